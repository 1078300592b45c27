#include <gtest/gtest.h>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProductFile.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Projects/LocalProject.hpp"

namespace brivel {
namespace {

using Strings = std::vector<std::string>;

LocalProject folder(std::string path) {
    LocalProject project;
    project.directory = std::move(path);
    project.name = "any";
    return project;
}

ProductFile file(std::string name, Strings keys, std::optional<Strings> folders = {}) {
    ProductFile made;
    made.name = std::move(name);
    made.keys = std::move(keys);
    made.localFolders = std::move(folders);
    return made;
}

std::vector<ProductFile> files(const Business& business) {
    std::vector<ProductFile> result;
    for (const Json& stored : business.projectFiles.value_or(std::vector<Json>())) fromJson(stored, result.emplace_back());
    return result;
}

// Stored files this build cannot read: a required key missing, a list stored as a text.
std::vector<Json> malformed() {
    return {Json::parse(R"({"name":"Atlas"})"),
            Json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Atlas","summary":"","keys":["atlas"],)"
                        R"("localFolders":"/w/atlas"})")};
}

TEST(ProductLinks, FindsTheFirstFileListingTheFolder) {
    ProductFile first = file("First", {"first"}, Strings{"/w/app"});
    first.initiative = UUID();
    const ProductFile second = file("Second", {"second"}, Strings{"/w/app"});
    Business business;
    business.projectFiles = std::vector<Json>{toJson(file("None", {"none"})), toJson(first), toJson(second)};
    EXPECT_EQ(business.localFile(folder("/w/./x/../app"))->id, first.id);
    EXPECT_EQ(business.localFile(folder("/w/other")), std::nullopt);

    const Business before = business;
    EXPECT_EQ(business.collectLocalProject(folder("/w/app"), "Whatever"), *first.initiative);
    EXPECT_EQ(business, before);
}

TEST(ProductLinks, FilesTheFolderUnderTheFileOfTheNameKey) {
    Business business;
    ProductFile stars = file("星图 Atlas", {"atlas", "星图atlas"});
    business.projectFiles = std::vector<Json>{toJson(stars)};

    EXPECT_EQ(business.collectLocalProject(folder("/w/atlas"), "ATLAS"), stars.id);
    std::vector<ProductFile> after = files(business);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, "星图 Atlas");
    EXPECT_EQ(after[0].localFolders, Strings{"/w/atlas"});

    const UUID created = business.collectLocalProject(folder("/w/comet/"), "Comet");
    after = files(business);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].id, created);
    EXPECT_EQ(after[1].name, "Comet");
    EXPECT_EQ(after[1].summary, "");
    EXPECT_EQ(after[1].keys, Strings{"comet"});
    EXPECT_EQ(after[1].localFolders, Strings{"/w/comet"});

    const Business before = business;
    EXPECT_THROW(business.collectLocalProject(folder("/w/x"), "-- !!"), ClientError);
    EXPECT_EQ(business, before);
}

TEST(ProductLinks, PassesOverFilesThatDoNotRead) {
    Business business;
    business.projectFiles = malformed();
    EXPECT_EQ(business.localFile(folder("/w/atlas")), std::nullopt);

    const UUID created = business.collectLocalProject(folder("/w/atlas"), "Atlas");
    ASSERT_EQ(business.projectFiles->size(), 3u);
    EXPECT_EQ(std::vector<Json>(business.projectFiles->begin(), business.projectFiles->begin() + 2), malformed());
    ProductFile linked;
    fromJson(business.projectFiles->back(), linked);
    EXPECT_EQ(linked.id, created);
    EXPECT_EQ(linked.localFolders, Strings{"/w/atlas"});
    EXPECT_EQ(business.localFile(folder("/w/atlas"))->id, created);

    // Filing again finds the file that reads, beside the ones that do not.
    EXPECT_EQ(business.collectLocalProject(folder("/w/atlas-2"), "ATLAS"), created);
    fromJson(business.projectFiles->back(), linked);
    EXPECT_EQ(linked.localFolders, (Strings{"/w/atlas", "/w/atlas-2"}));
    EXPECT_EQ(business.projectFiles->size(), 3u);
}

}  // namespace
}  // namespace brivel
