#include "BrivelCore/History/SavedTalks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/TeamSchema.hpp"
#include "BrivelSQLite/SQLiteConnection.hpp"

namespace brivel {
namespace {

class SavedTalksTest : public ::testing::Test {
protected:
    void SetUp() override {
        SQLiteConnection connection(file);
        prepareTeamSchema(connection);
        for (const char* session : {"Codex:a", "Codex:b"}) {
            connection.sql("INSERT INTO tool_sessions(id,data) VALUES(?,'{}')", {session});
        }
        const struct {
            const char* session;
            const char* seq;
            const char* key;
            const char* user;
            const char* reply;
            std::optional<std::string> date;
        } rows[] = {
            {"Codex:a", "0", "k3", "third", "Build FAILED", "3"},
            {"Codex:a", "1", "k1", "first", "ok", "1"},
            {"Codex:a", "2", "n0", "undated", "build failed again", std::nullopt},
            {"Codex:a", "3", "k1b", "same date", "later seq", "1"},
            {"Codex:b", "0", "x", "构建 失败", "日志", "5"},
        };
        for (const auto& row : rows) {
            connection.sql("INSERT INTO tool_turns(session,seq,key,user,reply,date) VALUES(?,?,?,?,?,?)",
                           {row.session, row.seq, row.key, row.user, row.reply, row.date});
        }
    }

    TemporaryFolder folder{"brivel-saved-"};
    std::filesystem::path file = folder.path() / "team.sqlite3";
};

std::vector<std::string> keys(const std::vector<SavedTurn>& turns) {
    std::vector<std::string> found;
    for (const SavedTurn& turn : turns) found.push_back(turn.key);
    return found;
}

TEST_F(SavedTalksTest, TurnsComeDatedInDateOrderThenUndated) {
    const auto turns = SavedTalks(file).turns("Codex:a");
    EXPECT_EQ(keys(turns), (std::vector<std::string>{"k1", "k1b", "k3", "n0"}));
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[0], (SavedTurn{"k1", false, false, false, "first", "ok", Date::fromUnix(1)}));
    EXPECT_EQ(turns[3].date, std::nullopt);
    EXPECT_TRUE(SavedTalks(file).turns("Codex:none").empty());
}

TEST_F(SavedTalksTest, SearchCountsTurnsHoldingEveryWord) {
    const SavedTalks talks(file);
    EXPECT_EQ(talks.search("Build FAILED"), (std::map<std::string, int>{{"Codex:a", 2}}));
    EXPECT_EQ(talks.search("构建\t失败"), (std::map<std::string, int>{{"Codex:b", 1}}));
    EXPECT_EQ(talks.search("build failed again"), (std::map<std::string, int>{{"Codex:a", 1}}));
    // Only the first six words count: the seventh would match nothing.
    EXPECT_EQ(talks.search("again b u i l d nowhere"), (std::map<std::string, int>{{"Codex:a", 1}}));
    EXPECT_TRUE(talks.search(" \n\u3000 ").empty());
}

TEST(SavedTalksFailureTest, AMissingDatabaseGivesNothingAndIsNotCreated) {
    TemporaryFolder folder{"brivel-saved-"};
    const auto file = folder.path() / "team.sqlite3";
    EXPECT_TRUE(SavedTalks(file).turns("Codex:a").empty());
    EXPECT_TRUE(SavedTalks(file).search("word").empty());
    EXPECT_FALSE(std::filesystem::exists(file));

    SQLiteConnection(folder.path() / "other.sqlite3").sql("CREATE TABLE x(y)");  // no tool_turns table
    EXPECT_TRUE(SavedTalks(folder.path() / "other.sqlite3").turns("Codex:a").empty());
}

}  // namespace
}  // namespace brivel
