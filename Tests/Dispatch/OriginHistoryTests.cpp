// The newer part of an origin Codex thread for a hand-over: checkpoint, size budget and cuts.
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Workspace/OriginHistory.hpp"
#include "Runner/CodexTurns.hpp"

namespace brivel {
namespace {

using testing::turn;

TEST(OriginHistoryTest, WalksBackToTheCheckpoint) {
    JsonObject unnamed = turn("x");
    unnamed.set("id", 7);
    JsonObject silent = turn("t4");
    silent.set("items", Json::Array{});
    const std::vector<JsonObject> turns = {turn("t5", "inProgress"), silent, unnamed, turn("t3", "failed"),
                                           turn("t2", "completed", "key sk-ant-api03-Xq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG-AA"),
                                           turn("t1"), turn("t0")};
    const std::optional<OriginHistory> history = OriginHistory::make(turns, "t1", false);
    ASSERT_TRUE(history);
    // The newest completed turn gives `through` even without a message of its own.
    EXPECT_EQ(history->through, "t4");
    EXPECT_TRUE(history->complete);
    EXPECT_EQ(history->messages,
              (std::vector<HistoryMessage>{{"t2-u", true, SessionCatalog::clean("key sk-ant-api03-Xq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG-AA")},
                                           {"t2-a", false, "答"}}));
    EXPECT_EQ(history->messages[0].text.find("Xq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG"), std::string::npos);

    // Without a checkpoint the walk runs out: complete only when the turns reach the start.
    EXPECT_TRUE(OriginHistory::make(turns, std::nullopt, true)->complete);
    const std::optional<OriginHistory> partial = OriginHistory::make(turns, std::nullopt, false);
    EXPECT_FALSE(partial->complete);
    EXPECT_EQ(partial->messages.size(), 6u);
    EXPECT_EQ(partial->messages.front().id, "t0-u");

    // Nothing taken: the checkpoint is the newest turn, or no turn has a message.
    EXPECT_FALSE(OriginHistory::make(turns, "t5", true));
    EXPECT_FALSE(OriginHistory::make({silent, turn("t3", "failed")}, std::nullopt, true));
    EXPECT_FALSE(OriginHistory::make({}, std::nullopt, true));
}

TEST(OriginHistoryTest, SizeBudgetAndCuts) {
    // The newest completed turn always fits, whatever its size; its long text is cut.
    const std::string huge = std::string(80'000, 'h');
    const std::optional<OriginHistory> history =
        OriginHistory::make({turn("t3", "completed", huge), turn("t2"), turn("t1")}, "t1", true);
    ASSERT_TRUE(history);
    EXPECT_FALSE(history->complete);
    EXPECT_EQ(history->through, "t3");
    ASSERT_EQ(history->messages.size(), 2u);
    EXPECT_EQ(history->messages[0].text, std::string(12'000, 'h') + "……（此处有节选）");

    // Older turns fit while the sum of their texts stays within 60,000 bytes (taken before the cut).
    const auto fill = [](std::size_t bytes) { return std::string(bytes - 3, 'f'); };  // and "答"
    const std::optional<OriginHistory> full =
        OriginHistory::make({turn("t3", "completed", fill(30'000)), turn("t2", "completed", fill(30'000)), turn("t1")}, std::nullopt,
                            true);
    EXPECT_FALSE(full->complete);
    EXPECT_EQ(full->messages.size(), 4u);
    EXPECT_EQ(Text::characterCount(full->messages[0].text), 12'000u + Text::characterCount("……（此处有节选）"));
    const std::optional<OriginHistory> fits =
        OriginHistory::make({turn("t3", "completed", fill(30'000)), turn("t2", "completed", fill(29'997))}, std::nullopt, true);
    EXPECT_TRUE(fits->complete);
    EXPECT_EQ(fits->messages.size(), 4u);
}

}  // namespace
}  // namespace brivel
