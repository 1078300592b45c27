/*
 * Checks the JSON form of a capability: what is written, what is left out and which damaged texts
 * are refused. Guide and version stay outside this form, so a round trip gives an equal module
 * only if both are unset.
 */
#include "BrivelCore/Workspace/Capability.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

TEST(CapabilityTest, JsonFormLeavesOutGuideAndVersion) {
    Capability module;
    module.id = "weekly-report";
    module.name = "周报";
    module.duty = "产品";
    module.purpose = "写周报";
    module.stage = Capability::Stage::ready;
    module.effects = {Capability::Effect::draft, Capability::Effect::collect};
    module.triggers = {"周报"};
    module.needs = {};
    module.guide = "步骤";
    module.version = 2;
    const std::string text = encodeJson(module);
    // The empty needs list is still written, while the unset connector and example leave no key.
    EXPECT_EQ(text, R"({"id":"weekly-report","name":"周报","duty":"产品","purpose":"写周报","stage":"ready",)"
                    R"("effects":["draft","collect"],"triggers":["周报"],"needs":[]})");
    const Capability back = decodeJson<Capability>(text);
    EXPECT_TRUE(back.guide.empty());
    EXPECT_FALSE(back.version);
    // Both are cleared before comparing, since the decoded module cannot have them.
    module.guide.clear();
    module.version.reset();
    EXPECT_EQ(back, module);

    module.connector = Capability::Connector::publicSearch;
    module.example = "写本周周报";
    EXPECT_EQ(decodeJson<Capability>(encodeJson(module)), module);
    EXPECT_NE(encodeJson(module).find(R"("connector":"public-search")"), std::string::npos);
}

TEST(CapabilityTest, DamagedModulesAreRefused) {
    const std::string head = R"({"id":"m","name":"n","duty":"d","purpose":"p",)";
    // Each text has one defect: an unknown stage, an unknown effect, then a missing needs key. An
    // empty list would be accepted there, a missing one is not.
    EXPECT_THROW(decodeJson<Capability>(head + R"("stage":"done","effects":[],"triggers":[],"needs":[]})"), DecodingError);
    EXPECT_THROW(decodeJson<Capability>(head + R"("stage":"ready","effects":["fly"],"triggers":[],"needs":[]})"), DecodingError);
    EXPECT_THROW(decodeJson<Capability>(head + R"("stage":"ready","effects":[],"triggers":[]})"), DecodingError);
}

TEST(CapabilityTest, EffectLabels) {
    EXPECT_EQ(label(Capability::Effect::code), "改代码");
    EXPECT_FALSE(external(Capability::Effect::analyse));
    EXPECT_TRUE(external(Capability::Effect::spend));
}

}  // namespace
}  // namespace brivel
