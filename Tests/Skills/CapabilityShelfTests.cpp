/*
 * Pins the identity of stored capability versions and the exact JSON of the shelf that holds them.
 * Versions are kept in a list, and active maps a module to the number in use. The same pinned text
 * is checked in both directions, so a change of key order or names shows up at once.
 */
#include "BrivelCore/Skills/CapabilityShelf.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

TEST(CapabilityShelf, VersionsAreIdentifiedByModuleAndNumber) {
    CapabilityVersion version;
    version.module = "demand-research";
    version.number = 3;
    EXPECT_EQ(version.id(), "demand-research/3");
    EXPECT_EQ(CapabilityShelf::fixed(),
              (std::set<std::string>{"employee-hire", "capability-write", "skill-review", "local-projects"}));
}

TEST(CapabilityShelf, JsonFormRoundTrips) {
    CapabilityShelf shelf;
    CapabilityVersion adopted{"own-0a1b2c3d-0000-4000-8000-000000000001", 1, "新岗位能力，同意后启用：\n…", std::nullopt,
                              Date{760000000.5}};
    CapabilityVersion approved = adopted;
    approved.number = 2;
    approved.authorID = "analyst";
    shelf.versions = {adopted, approved};
    shelf.active[adopted.module] = 2;

    // In these raw strings \n is the two-character JSON escape, while the text above holds a real
    // line break. The first version has no author, so its key is left out and not written as null.
    const std::string pinned =
        R"({"versions":[{"module":"own-0a1b2c3d-0000-4000-8000-000000000001","number":1,"text":"新岗位能力，同意后启用：\n…",)"
        R"("created":760000000.5},{"module":"own-0a1b2c3d-0000-4000-8000-000000000001","number":2,)"
        R"("text":"新岗位能力，同意后启用：\n…","authorID":"analyst","created":760000000.5}],)"
        R"("active":{"own-0a1b2c3d-0000-4000-8000-000000000001":2}})";
    EXPECT_EQ(encodeJson(shelf), pinned);
    EXPECT_EQ(decodeJson<CapabilityShelf>(pinned), shelf);

    EXPECT_EQ(decodeJson<CapabilityShelf>(R"({"versions":[],"active":{}})"), CapabilityShelf());
    // Both keys are required even when empty; a version without text is refused too.
    EXPECT_THROW(decodeJson<CapabilityShelf>(R"({"versions":[]})"), DecodingError);
    EXPECT_THROW(decodeJson<CapabilityShelf>(R"({"active":{}})"), DecodingError);
    EXPECT_THROW(decodeJson<CapabilityShelf>(R"({"versions":[{"module":"m","number":1,"created":0}],"active":{}})"),
                 DecodingError);
}

}  // namespace
}  // namespace brivel
