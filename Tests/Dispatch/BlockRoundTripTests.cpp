// What question() writes reads back equal through fromQuestion, for every request a block gives:
// over the fuzz corpus, and for the values that used to come back changed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"
#include "Fuzz/BlockRoundTrip.hpp"

namespace brivel::testing {
namespace {

const std::filesystem::path corpus = std::filesystem::path(BRIVEL_FIXTURES) / "../Fuzz/corpus/blocks";

TEST(BlockRoundTrip, HoldsOverTheFuzzCorpus) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(blockRoundTripFailure(Files::readFile(entry.path())), "");
        ++files;
    }
    EXPECT_GT(files, 0);
}

// A list item, a name or a duty text may end in a bullet character: it is part of the value.
TEST(BlockRoundTrip, KeepsValuesEndingInBulletCharacters) {
    const MemoryNotes::Split hire = MemoryNotes::split(Files::readFile(corpus / "blocks-hire-keyword-trailing-dash.txt"));
    ASSERT_EQ(hire.hires.size(), 1u);
    EXPECT_EQ(hire.hires[0].words, (std::vector<std::string>{"线索-"}));
    EXPECT_EQ(HireRequest::fromQuestion(hire.hires[0].question()), hire.hires[0]);

    const MemoryNotes::Split skill = MemoryNotes::split(Files::readFile(corpus / "blocks-skill-trigger-trailing-dash.txt"));
    ASSERT_EQ(skill.skills.size(), 1u);
    const auto& request = std::get<CapabilityRequest>(skill.skills[0]);
    EXPECT_EQ(request.triggers, (std::vector<std::string>{"周总结", "周报-"}));
    EXPECT_EQ(CapabilityRequest::fromQuestion(request.question()), request);

    const auto collect = CollectRequest::fromBlock(
        ReplyBlocks::cut(Files::readFile(corpus / "blocks-collect-keyword-trailing-dash.txt"), ReplyBlocks::collectTag)
            ->inner);
    ASSERT_TRUE(collect);
    EXPECT_EQ(collect->words(), (std::vector<std::string>{"wal-"}));
    EXPECT_EQ(CollectRequest::fromQuestion(collect->question()), collect);

    for (const char* body : {"姓名：小李*\n岗位职责：写周报 •\n上级：王总-\n配置文件：# 手册",
                             "姓名：小李\n岗位职责：写周报\n关键词：a*、b•\n配置文件：# 手册"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(blockRoundTripFailure(body), "");
        EXPECT_TRUE(HireRequest::fromBlock(body));
    }
}

// A duty text or a lead cut at its limit may end in a blank, which reading back would trim.
TEST(BlockRoundTrip, TrimsValuesCutAtTheirLimit) {
    const std::string job = std::string(1499, 'j') + " tail";
    const std::string lead = std::string(23, 'l') + " tail";
    const auto request = HireRequest::fromBlock("姓名：小李\n岗位职责：" + job + "\n上级：" + lead + "\n配置文件：# 手册");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->job, std::string(1499, 'j'));
    EXPECT_EQ(request->lead, std::string(23, 'l'));
    EXPECT_EQ(HireRequest::fromQuestion(request->question()), request);
}

}  // namespace
}  // namespace brivel::testing
