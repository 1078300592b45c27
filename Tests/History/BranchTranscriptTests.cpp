#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/BranchTranscript.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "Support/Shell.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

// Codex logs of a fork chain: A forked from B at 10, B forked from C at 4.
class ForkChainTest : public ::testing::Test {
protected:
    static std::string meta(const std::string& id, const std::string& fork, std::optional<int> ordinal = {}) {
        std::string line = R"({"type":"session_meta",)";
        if (ordinal) line += R"("ordinal":)" + std::to_string(*ordinal) + ",";
        return line + R"("payload":{"id":")" + id + R"(","cwd":"/work/p","source":"cli")" + fork + "}}\n";
    }
    static std::string forked(const std::string& parent, int point) {
        return R"(,"forked_from_id":")" + parent + R"(","forked_from_ordinal_exclusive":)" + std::to_string(point);
    }
    // One exchange: the user line at `ordinal`, the reply at `ordinal` + 1.
    static std::string exchange(int ordinal, const std::string& user, const std::string& reply) {
        return R"({"ordinal":)" + std::to_string(ordinal) +
               R"(,"timestamp":"2025-06-01T10:00:)" + (ordinal < 10 ? "0" : "") + std::to_string(ordinal) +
               R"(.000Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
               user + "\"}]}}\n" + R"({"ordinal":)" + std::to_string(ordinal + 1) +
               R"(,"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
               reply + "\"}]}}\n";
    }
    void write(const std::string& name, const std::string& text) {
        fs::create_directories(sessions);
        std::ofstream(sessions / name) << text;
    }
    static std::vector<SavedTurn> local(std::vector<std::pair<std::string, std::string>> pairs) {
        std::vector<SavedTurn> turns;
        for (auto& [user, reply] : pairs) turns.push_back(SavedTurn{"k", false, false, false, user, reply, std::nullopt});
        return turns;
    }
    static std::vector<std::string> users(const BranchTranscript& transcript) {
        std::vector<std::string> found;
        for (const auto& row : transcript.rows) found.push_back(row.user);
        return found;
    }

    TemporaryFolder folder{"brivel-fork-"};
    fs::path home = folder.path() / "home";
    fs::path sessions = home / ".codex/sessions/2025/06/01";
    std::string a = "0197a1b2-0000-7000-8000-00000000000a";
    std::string b = "0197a1b2-0000-7000-8000-00000000000b";
    std::string c = "0197a1b2-0000-7000-8000-00000000000c";
};

TEST_F(ForkChainTest, AChainRebuildsItsTranscriptRootFirst) {
    write("rollout-" + c + ".jsonl", meta(c, "") + exchange(0, "c0", "r") + exchange(2, "c1 password=Hunter2024", "r") +
                                         exchange(4, "c2", "r"));
    write("rollout-" + b + ".jsonl", meta(b, forked(c, 4)) + exchange(6, "b0", "r") + exchange(8, "b1", "r") +
                                         exchange(10, "b2", "r"));
    // B's second file starts beyond A's fork point: it is not read.
    write("rollout-" + b + "_2.jsonl", meta(b, forked(c, 4), 12) + exchange(12, "b3", "r"));
    write("rollout-" + a + ".jsonl", meta(a, forked(b, 10)));
    runChecked("zstd -q --rm " + shellQuoted((sessions / ("rollout-" + c + ".jsonl")).string()));

    ToolHistory reader(home);
    // A's own turns begin with B's last inherited turn: that row appears once.
    const BranchTranscript transcript = reader.codexBranch(a, local({{"b1", "r"}, {"a0", "r"}}));
    EXPECT_FALSE(transcript.incomplete);
    EXPECT_EQ(transcript.depth, 3u);
    // C's turns before 4 (the smaller point), then B's before 10, then A's own.
    EXPECT_EQ(users(transcript), (std::vector<std::string>{"c0", "c1 〔密码已隐去〕", "b0", "b1", "a0"}));
    EXPECT_EQ(transcript.rows.front().start, true);
    EXPECT_EQ(transcript.rows[2].start, true);  // each segment starts a conversation
    EXPECT_EQ(transcript.inheritedCount, 3u);
    EXPECT_EQ(transcript.localCount(), 2u);
    EXPECT_FALSE(transcript.history(3));
    EXPECT_TRUE(transcript.history(2));
}

TEST_F(ForkChainTest, BrokenChainsAreIncomplete) {
    ToolHistory reader(home);
    // Not in the list at all.
    EXPECT_TRUE(reader.codexBranch(a, local({{"x", "y"}})).incomplete);

    // A fork point without a parent.
    write("rollout-" + a + ".jsonl", R"({"type":"session_meta","payload":{"id":")" + a +
                                         R"(","source":"cli","forked_from_ordinal_exclusive":3}})" "\n");
    BranchTranscript alone = reader.codexBranch(a, local({{"x", "y"}}));
    EXPECT_TRUE(alone.incomplete);
    EXPECT_EQ(alone.depth, 1u);
    EXPECT_EQ(alone.inheritedCount, 0u);

    // A cycle: A from B, B from A.
    write("rollout-" + a + ".jsonl", meta(a, forked(b, 4)));
    write("rollout-" + b + ".jsonl", meta(b, forked(a, 4)) + exchange(0, "b0", "r"));
    const BranchTranscript cycle = reader.codexBranch(a, local({{"x", "y"}}));
    EXPECT_TRUE(cycle.incomplete);
    EXPECT_EQ(users(cycle), (std::vector<std::string>{"b0", "x"}));

    // A root session started by a program is unreadable.
    write("rollout-" + a + ".jsonl", R"({"type":"session_meta","payload":{"id":")" + a + R"(","source":"exec"}})" "\n");
    EXPECT_TRUE(reader.codexBranch(a, local({{"x", "y"}})).incomplete);

    // A plain root: complete, local turns alone.
    write("rollout-" + a + ".jsonl", meta(a, ""));
    const BranchTranscript root = reader.codexBranch(a, local({{"x", "y"}}));
    EXPECT_FALSE(root.incomplete);
    EXPECT_EQ(root.depth, 1u);
}

TEST_F(ForkChainTest, PrefixesAreReadOncePerStateOfTheirFiles) {
    write("rollout-" + c + ".jsonl", meta(c, "") + exchange(0, "c0", "r") + exchange(2, "c1", "r"));
    ToolHistory reader(home);
    const std::vector<fs::path> files{sessions / ("rollout-" + c + ".jsonl")};
    const auto first = reader.codexPrefix(c, files, 2);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].user, "c0");
    EXPECT_EQ(reader.codexPrefix(c, files, 0)->size(), 0u);
    // A message without an ordinal makes the reading give nothing.
    std::ofstream(files[0], std::ios::app)
        << R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"x"}]}})" "\n";
    EXPECT_FALSE(reader.codexPrefix(c, files, 2));
}

}  // namespace
}  // namespace brivel::testing
