#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "Support/Shell.hpp"

namespace brivel::testing {
namespace {

using Line = std::pair<std::string, std::optional<std::int64_t>>;

const std::string user = R"({"type":"response_item","payload":{"role":"user","text":"hi"}})";
const std::string reply = R"({"type":"response_item","payload":{"role":"assistant","text":"ok"}})";

std::vector<Line> scan(std::string_view buffer, std::int64_t from = 0) {
    std::vector<Line> lines;
    ToolHistory::lines(buffer, from, [&](std::string_view line, std::int64_t offset) {
        lines.emplace_back(std::string(line), offset);
    });
    return lines;
}

std::vector<Line> scanFile(const std::filesystem::path& file, std::int64_t from, std::optional<std::int64_t> tail,
                           bool* result = nullptr) {
    std::vector<Line> lines;
    const bool read = ToolHistory::lines(file, from, tail, [&](std::string_view line, std::optional<std::int64_t> offset) {
        lines.emplace_back(std::string(line), offset);
    });
    if (result) *result = read;
    return lines;
}

std::string padded(size_t before, const std::string& text) { return std::string(before, ' ') + text; }

TEST(ToolHistoryLinesTests, FiltersLinesOnRawBytes) {
    const std::string compacted = R"("type":"compacted")";
    const std::string userRole = R"("role":"user")";
    const struct {
        const char* name;
        std::string line;
        bool passes;
    } cases[] = {
        {"user message", user, true},
        {"reply", reply, true},
        {"queued command", R"({"type":"queued_command","text":"ls"})", true},
        {"none of the wanted patterns", R"({"type":"event_msg","payload":{"type":"token_count"}})", false},
        {"reply holding a tool result", R"({"role":"assistant","content":[{"type":"tool_result"}]})", false},
        {"request blob", R"({"role":"user","type":"api-request-blob"})", false},
        {"compaction marker at byte 100", padded(100, compacted) + userRole, false},
        {"compaction marker ending at byte 128", padded(110, compacted) + userRole, false},
        {"compaction marker past byte 128", padded(111, compacted) + userRole, true},
        {"compaction marker at byte 200", userRole + padded(200 - userRole.size(), compacted), true},
        {"short line with the marker", compacted + userRole, false},
        {"patterns are case-sensitive", R"({"Role":"User"})", false},
        {"patterns are exact bytes", R"({"role": "user"})", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const auto lines = scan(each.line + "\n");
        EXPECT_EQ(lines.size(), each.passes ? 1u : 0u);
    }
}

// The filter as its rule reads, one search per pattern and line, against which the scanner's
// one pass is checked.
std::vector<Line> scanByRule(std::string_view buffer) {
    std::vector<Line> lines;
    const auto holds = [](std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; };
    for (size_t start = 0; start < buffer.size();) {
        const size_t end = std::min(buffer.find('\n', start), buffer.size());
        const std::string_view line = buffer.substr(start, end - start);
        const auto inLine = [&](std::string_view pattern) { return holds(line, pattern); };
        if (!line.empty() && !holds(line.substr(0, 128), R"("type":"compacted")") &&
            std::any_of(ToolHistory::wanted.begin(), ToolHistory::wanted.end(), inLine) &&
            std::none_of(ToolHistory::unwanted.begin(), ToolHistory::unwanted.end(), inLine)) {
            lines.emplace_back(std::string(line), std::int64_t(start));
        }
        start = end + 1;
    }
    return lines;
}

TEST(ToolHistoryLinesTests, OnePassFindsWhatASearchPerPatternFinds) {
    // Buffers of patterns, their near misses and line feeds at every place around the scanner's
    // blocks and the buffer's end, where its look-ahead is read from a copy.
    const std::vector<std::string> pieces = {
        R"("role":"user")", R"("role":"assistant")", R"("queued_command")", R"("type":"tool_result")",
        R"("type":"api-request-blob")", R"("type":"compacted")", R"("role":"use)", R"("type":"tool_resul)",
        R"("queued_comman)", R"("role")", R"(\"quoted\")", R"("text":"a")", "\n", "\n", "x", "abc", "\"", "_", "r"};
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string buffer;
        const int count = int(random() % 40);
        for (int index = 0; index < count; ++index) {
            if (random() % 3 == 0) buffer += std::string(random() % 70, 'a');
            buffer += pieces[random() % pieces.size()];
        }
        SCOPED_TRACE(buffer);
        ASSERT_EQ(scan(buffer), scanByRule(buffer));
    }
}

TEST(ToolHistoryLinesTests, CutsLinesAndTellsTheirOffsets) {
    const std::string buffer = user + "\n\n" + "noise\n" + reply + "\r\n" + user;
    const auto second = std::int64_t(user.size() + 8);  // after "\n\nnoise\n"
    const auto third = second + std::int64_t(reply.size() + 2);
    // Empty lines are never handed over; a carriage return stays part of its line; the bytes
    // after the last line feed form a last line.
    const std::vector<Line> all = {{user, 0}, {reply + "\r", second}, {user, third}};
    EXPECT_EQ(scan(buffer), all);

    // From m with a line feed at m - 1, the line at m comes first; from inside a line, it is
    // skipped; from a point after the last line feed, nothing comes.
    EXPECT_EQ(scan(buffer, second - 1), std::vector<Line>(all.begin() + 1, all.end()));
    EXPECT_EQ(scan(buffer, second), std::vector<Line>(all.begin() + 2, all.end()));
    EXPECT_TRUE(scan(buffer, third).empty());
    EXPECT_TRUE(scan(buffer, std::int64_t(buffer.size()) + 5).empty());
    EXPECT_TRUE(scan("").empty());
}

class ToolHistoryFileTests : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const auto file = folder.path() / name;
        Files::writeFileAtomically(file, bytes);
        return file;
    }
    std::filesystem::path compress(const std::filesystem::path& plain, const std::string& options = "-3") {
        const auto file = plain.string() + ".zst";
        EXPECT_EQ(runShell("zstd -q " + options + " -c " + shellQuoted(plain.string()) + " > " + shellQuoted(file)).status,
                  0);
        return file;
    }

    TemporaryFolder folder{"brivel-lines-"};
};

TEST_F(ToolHistoryFileTests, ReadsAPlainFileFromAnOffsetAndWithinATail) {
    const std::string text = user + "\n" + reply + "\n" + user + "\n";
    const auto file = write("log.jsonl", text);
    const auto second = std::int64_t(user.size() + 1), third = second + std::int64_t(reply.size() + 1);
    const std::vector<Line> all = {{user, 0}, {reply, second}, {user, third}};
    bool result = false;
    EXPECT_EQ(scanFile(file, 0, std::nullopt, &result), all);
    EXPECT_TRUE(result);
    // A resume point is the offset of a line's first byte.
    EXPECT_EQ(scanFile(file, second, std::nullopt), std::vector<Line>(all.begin() + 1, all.end()));
    EXPECT_EQ(scanFile(file, second + 1, std::nullopt), std::vector<Line>(all.begin() + 2, all.end()));
    // A tail cutting into the second line starts with the third; a tail longer than the file
    // reads it all; the larger of the two starts wins.
    EXPECT_EQ(scanFile(file, 0, std::int64_t(text.size()) - second - 1), std::vector<Line>(all.begin() + 2, all.end()));
    EXPECT_EQ(scanFile(file, 0, std::int64_t(text.size()) + 100), all);
    EXPECT_EQ(scanFile(file, third, std::int64_t(text.size())), std::vector<Line>(all.begin() + 2, all.end()));
}

TEST_F(ToolHistoryFileTests, ReportsUnreadableFilesAndReadsEmptyOnes) {
    bool result = true;
    EXPECT_TRUE(scanFile(folder.path() / "missing.jsonl", 0, std::nullopt, &result).empty());
    EXPECT_FALSE(result);
    EXPECT_TRUE(scanFile(folder.path(), 0, std::nullopt, &result).empty());
    EXPECT_FALSE(result);
    EXPECT_TRUE(scanFile(write("empty.jsonl", ""), 0, std::nullopt, &result).empty());
    EXPECT_TRUE(result);
}

TEST_F(ToolHistoryFileTests, StreamsACompressedFileIntoLines) {
    // Over a megabyte of lines, so that decoded pieces end inside lines; the last line has no
    // line feed and a carriage return stays in its line.
    std::string text;
    std::vector<Line> expected;
    for (int i = 0; text.size() < 1'200'000; ++i) {
        const std::string line = i % 3 == 0 ? R"({"noise":)" + std::to_string(i) + "}"
                                            : R"({"role":"user","n":)" + std::to_string(i) + (i % 7 ? "}" : "}\r");
        if (i % 3 != 0) expected.emplace_back(line, std::nullopt);
        text += line + "\n";
    }
    text += reply;
    expected.emplace_back(reply, std::nullopt);
    const auto file = compress(write("log.jsonl", text));

    bool result = false;
    EXPECT_EQ(scanFile(file, 999, 10, &result), expected);  // offset and tail do not apply
    EXPECT_TRUE(result);
}

TEST_F(ToolHistoryFileTests, KeepsTheLinesDecodedBeforeADamagedEnd) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += R"({"role":"user","n":)" + std::to_string(i) + "}\n";
    const std::string compressed = Files::readFile(compress(write("log.jsonl", text), "-1 --no-check"));
    const auto cut = write("cut.jsonl.zst", compressed.substr(0, compressed.size() - 10));

    bool result = true;
    const auto lines = scanFile(cut, 0, std::nullopt, &result);
    EXPECT_FALSE(result);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().first, R"({"role":"user","n":0})");
    EXPECT_LT(lines.size(), 20000u);
}

TEST_F(ToolHistoryFileTests, UnpackStreamsPiecesAndStopsEarly) {
    const std::string text = std::string(300'000, 'a') + "\n" + std::string(300'000, 'b');
    const auto file = compress(write("log.jsonl", text));

    std::string whole;
    EXPECT_TRUE(ToolHistory::unpack(file, [&](std::string_view piece) {
        whole += piece;
        return true;
    }));
    EXPECT_TRUE(whole == text);

    size_t pieces = 0, seen = 0;
    EXPECT_TRUE(ToolHistory::unpack(file, [&](std::string_view piece) {
        ++pieces;
        seen += piece.size();
        return false;
    }));
    EXPECT_EQ(pieces, 1u);
    EXPECT_LT(seen, text.size());

    EXPECT_FALSE(ToolHistory::unpack(write("plain.zst", text), [](std::string_view) { return true; }));
    EXPECT_FALSE(ToolHistory::unpack(folder.path() / "missing.zst", [](std::string_view) { return true; }));
}

}  // namespace
}  // namespace brivel::testing
