/*
 * Tests how a tool's log file becomes a list of turns with stable keys, how reading can go on from
 * a mark, how a reply is shortened to the shown text, and how folders become project names. The
 * log tests write JSON lines to a temporary file, open it as a session and read it with
 * ToolHistory::whole. A mark from one reading is passed to the next after the file has changed, so
 * the key, byte offset and fingerprint must agree. The reply and project tests use no file: one
 * compares against the full splitter, the other works on paths and session records.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/ProjectGuess.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

// Builds one log line for a user message, ending in a line break. An empty time or a missing
// ordinal leaves its key out altogether. The text is pasted in unescaped, so it must hold no quote
// or backslash.
std::string user(std::string_view text, std::string_view time, std::optional<int> ordinal = {}) {
    std::string line = "{";
    if (ordinal) line += R"("ordinal":)" + std::to_string(*ordinal) + ",";
    if (!time.empty()) line += R"("timestamp":")" + std::string(time) + R"(",)";
    return line + R"("type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
           std::string(text) + "\"}]}}\n";
}

class WholeLogTest : public ::testing::Test {
protected:
    ToolHistory::Session write(const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the session below opens the file.
        std::ofstream(file, std::ios::trunc) << text;
        return *ToolHistory::session(Engine::codex, "s", {file});
    }
    static std::vector<std::string> keys(const ToolHistory::Reading& reading) {
        std::vector<std::string> found;
        for (const SavedTurn& turn : reading.turns) found.push_back(turn.key);
        return found;
    }
    TemporaryFolder folder{"brivel-whole-"};
    // Must stay declared after folder, because members are initialised in this order and the path
    // is made from it.
    fs::path file = folder.path() / "log.jsonl";
};

TEST_F(WholeLogTest, KeysMarksAndFingerprints) {
    const std::string first = user("a", "2025-06-01T10:00:00.000Z");
    const auto session = write(first + user("b", "2025-06-01T10:00:00.000Z") + user("c", "") + user("d", ""));
    const auto reading = ToolHistory::whole(session, std::nullopt, std::nullopt);
    ASSERT_TRUE(reading);
    // Keys are the time in milliseconds. The second turn with the same time gets the suffix -2,
    // and undated turns count separately from n0.
    EXPECT_EQ(keys(*reading), (std::vector<std::string>{"1748772000000", "1748772000000-2", "n0", "n1"}));
    EXPECT_FALSE(reading->mark);  // the last turn has no date

    // At offset 0 only the first line is hashed; inside a line there is no fingerprint.
    EXPECT_TRUE(ToolHistory::check(file, 0));
    EXPECT_EQ(ToolHistory::check(file, 0), ToolHistory::check(file, 0));
    EXPECT_FALSE(ToolHistory::check(file, 3));
    // The offset just past the first line is where the second line starts, so it has a
    // fingerprint; the end of the file, checked next, starts no line and has none.
    EXPECT_TRUE(ToolHistory::check(file, std::int64_t(first.size())));
    EXPECT_FALSE(ToolHistory::check(file, std::int64_t(fs::file_size(file))));
}

TEST_F(WholeLogTest, ResumingAtAMarkGivesTheMarkedTurnItsKeyAgain) {
    const std::string head = user("a", "2025-06-01T10:00:00.000Z") + user("b", "2025-06-01T10:00:00.000Z");
    const std::string marked = user("c", "2025-06-01T10:00:00.000Z");
    auto session = write(head + marked);
    const auto reading = ToolHistory::whole(session, std::nullopt, std::nullopt);
    ASSERT_TRUE(reading && reading->mark);
    // Three turns share one time, so the last has the suffix -3, and its mark points at the first
    // byte of its line.
    EXPECT_EQ(reading->mark->key, "1748772000000-3");
    EXPECT_EQ(reading->mark->offset, std::int64_t(head.size()));

    // A mark at the end of the file is refused: the whole log is read again.
    ReadMark atEnd = *reading->mark;
    atEnd.offset = std::int64_t(fs::file_size(file));
    EXPECT_FALSE(ToolHistory::whole(session, atEnd, std::nullopt)->resumed);

    session = write(head + marked + user("d", "2025-06-01T10:00:00.000Z"));
    const auto resumed = ToolHistory::whole(session, reading->mark, std::nullopt);
    ASSERT_TRUE(resumed);
    EXPECT_TRUE(resumed->resumed);
    // Only the marked line and the new one are read, yet the numbering goes on at -3 and -4.
    // Counting afresh from the mark would give the marked turn a second key.
    EXPECT_EQ(keys(*resumed), (std::vector<std::string>{"1748772000000-3", "1748772000000-4"}));

    // A rewritten log fails the fingerprint and is read from its start.
    session = write(user("x", "2025-06-01T10:00:00.000Z") + user("y", "2025-06-01T10:00:00.000Z") + marked + marked);
    EXPECT_FALSE(ToolHistory::whole(session, reading->mark, std::nullopt)->resumed);
}

TEST_F(WholeLogTest, AnOrdinalBoundUsesOnlyTheFirstMessagesBelowIt) {
    auto session = write(user("three", "", 3) + user("four", "", 4) + user("again", "", 4) + user("six", "", 6) +
                         user("five", "", 5));
    const auto reading = ToolHistory::whole(session, std::nullopt, 5);
    ASSERT_TRUE(reading);
    // With the bound 5, ordinals 3 and 4 count. The repeated 4 is left out, as are 6 and the 5
    // after it.
    ASSERT_EQ(reading->turns.size(), 2u);
    EXPECT_EQ(reading->turns[1].user, "four");
    // One message without an ordinal makes a bounded reading give no result, even though the first
    // message is below the bound.
    session = write(user("three", "", 3) + user("none", ""));
    EXPECT_FALSE(ToolHistory::whole(session, std::nullopt, 5));
}

TEST(ReplyTextTest, OnlyAReplyWithoutABlockFenceSkipsTheSplitter) {
    // Random replies of block pieces and near misses: the text shown is the splitter's in every
    // case, also where the quick fence test sends the reply past it.
    const std::vector<std::string> tags = {"brivel-memory", "brivel-ask", "brivel-collect", "brivel-hire", "brivel-skill",
                                           "brivel-record", "brivel-", "brivel", "memory", ""};
    const std::vector<std::string> pieces = {"进度：完成", "决策：用 A", "待办@销售：回电", "问题：选哪个？", "选项：甲",
                                             "名字：小王", "岗位：销售", "好的", "x", "`", "``", "```", " ", "\t", "\n", "\n"};
    // The fixed seed makes a failing round repeat on the same toolchain. Distributions, and the
    // order in which the operands below draw numbers, may differ between compilers.
    std::mt19937 random(2212);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), tag(0, tags.size() - 1), length(0, 6),
        blocks(0, 3);
    const auto some = [&] {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
        return text;
    };
    int split = 0, passed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string reply = some();
        for (std::size_t n = blocks(random); n > 0; --n) {
            // Three in four fences open on a new line, three in four tags end with one, and three
            // in four blocks are closed. The others are the near misses.
            reply += (random() % 4 ? "\n```" : "```") + tags[tag(random)] + (random() % 4 ? "\n" : "") + some() +
                     (random() % 4 ? "\n```" : "") + (random() % 3 ? "" : some());
        }
        const std::string expected = MemoryNotes::split(reply).text;
        (expected == reply ? passed : split) += 1;
        ASSERT_EQ(ToolHistory::replyText(reply), expected) << reply;
    }
    // Equal results would prove little if nearly all replies were of one sort. The counts tell
    // whether the splitter changed the reply, not which way replyText took.
    EXPECT_GT(split, 200);  // the generator does make blocks the splitter takes
    EXPECT_GT(passed, 5000);
}

TEST(ProjectGuessTest, NamesAndGuesses) {
    for (const char* none : {"/Users/u/Desktop", "/Users/u", "/tmp/x", "/p/w/.git", "/a/Codex/2025-01-31/x"})
        EXPECT_FALSE(ProjectGuess::name(none)) << none;
    EXPECT_EQ(ProjectGuess::name("/Users/u/Desktop/site"), "site");
    EXPECT_EQ(ProjectGuess::name("/Volumes/Data/x"), "x");
    // A version with dots is cut off after a hyphen or a space, while the plain number in app-2
    // stays part of the name.
    EXPECT_EQ(ProjectGuess::name("/p/w/app-v1.2.3"), "app");
    EXPECT_EQ(ProjectGuess::name("/p/w/app 2.0"), "app");
    EXPECT_EQ(ProjectGuess::name("/p/w/app-2"), "app-2");
    // The dated folder is refused only under the capitalised spelling tested above; here the last
    // part is taken as usual.
    EXPECT_EQ(ProjectGuess::name("/a/codex/2025-01-31/x"), "x");

    const auto session = [](std::string id, std::string folder, std::int64_t exchanges) {
        ToolSession made;
        made.session = std::move(id);
        made.folder = std::move(folder);
        made.exchanges = exchanges;
        return made;
    };
    // Two folders differ only in case, and the one with 30 exchanges beats the one with 5. Session
    // 3's folder contains session 4's, so its own name is not used.
    const std::vector<ToolSession> sessions = {session("1", "/p/w/Site", 5), session("2", "/p/w/site", 30),
                                               session("3", "/p/w/api", 39), session("4", "/p/w/api/inner", 1)};
    const auto guesses = ProjectGuess::all(sessions, [](const std::string& id, const std::string& name) {
        return id == "Codex:3" && name == "site" ? 2 : 0;
    });
    EXPECT_EQ(guesses.at("Codex:1"), "site");  // the busier session's written form
    EXPECT_EQ(guesses.at("Codex:2"), "site");
    EXPECT_EQ(guesses.at("Codex:3"), "site");  // a container, guessed by its mentions
    EXPECT_EQ(guesses.at("Codex:4"), "inner");
}

}  // namespace
}  // namespace brivel::testing
