#include <gtest/gtest.h>

#include <filesystem>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Files.hpp"

namespace brivel {
namespace {

// A business document written while initiatives were still kept as raw JSON: its initiatives
// now read as records, with every nested record, and are written back unchanged.
TEST(InitiativeLoading, ADocumentWrittenBeforeInitiativesHadTypesStillLoads) {
    const std::string text = Files::readFile(std::filesystem::path(BRIVEL_FIXTURES) / "Business" / "initiatives.json");
    const Business business = decodeJson<Business>(text);
    ASSERT_TRUE(business.initiatives);
    ASSERT_EQ(business.initiatives->size(), 2u);
    const Initiative& running = business.initiatives->front();
    EXPECT_EQ(running.stage, Initiative::Stage::running);
    EXPECT_EQ(running.title(), "给连锁奶茶店做一个排班小工具");
    EXPECT_EQ(running.steps.back().work, Initiative::Work::package(1));
    EXPECT_EQ(running.job(running.steps.back().work)->task, "写测试");
    EXPECT_EQ(running.trial->writers, (std::set<std::string>{"R1", "R2"}));
    EXPECT_EQ(running.posts[0].views, 1200);
    EXPECT_EQ(business.initiatives->back().publicResearch, false);

    std::string expected = text;
    expected.pop_back();  // the file's final line feed
    // The stored trial writers come back in set order.
    const std::string storedWriters = R"("writers":["R2","R1"])";
    expected.replace(expected.find(storedWriters), storedWriters.size(), R"("writers":["R1","R2"])");
    EXPECT_EQ(encodeJson(business), expected);
}

TEST(InitiativeLoading, OneInitiativeThatFailsFailsTheWholeDocument) {
    const char* const documents[] = {
        R"({"products":[],"issues":[],"purchases":[],"batches":[],"initiatives":[{"stage":"running","steps":[{"work":{"package":{"_0":2}}}]}]})",
        R"({"products":[],"issues":[],"purchases":[],"batches":[],"initiatives":[{"id":"9A8B7C6D-5E4F-4321-8123-456789ABCDEF",)"
        R"("created":1,"goal":"x","stage":"不做","steps":[{"work":"task0","status":"done","result":""}],"note":"","posts":[]}]})",
    };
    for (const char* document : documents) EXPECT_THROW(decodeJson<Business>(document), DecodingError) << document;
}

}  // namespace
}  // namespace brivel
