/*
 * Feeds text to a `LineBuffer` in pieces and checks that the same lines come out wherever the
 * pieces end. After every `append`, `next` is called until it returns nothing; `rest` then gives
 * the unfinished tail.
 */
#include "BrivelCore/Foundation/LineBuffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel {
namespace {

struct Cut {
    std::vector<std::string> lines;
    std::string rest;
};

// The lines of `input` handed over in pieces of `piece` bytes, and what is left at the end.
Cut cut(const std::string& input, std::size_t piece) {
    LineBuffer buffer;
    Cut result;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        // `substr` shortens the last piece when fewer than `piece` bytes remain.
        buffer.append(std::string_view(input).substr(at, piece));
        while (auto line = buffer.next()) result.lines.push_back(std::move(*line));
    }
    result.rest = buffer.rest();
    return result;
}

TEST(LineBuffer, CutsLinesWhereverThePiecesEnd) {
    const std::string longLine(200'000, 'x');
    const struct {
        std::string input;
        std::vector<std::string> lines;
        std::string rest;
    } cases[] = {
        {"a\nbc\n\nd", {"a", "bc", ""}, "d"},
        {"\n\n", {"", ""}, ""},
        {"one\r\ntwo\n", {"one\r", "two"}, ""},  // a carriage return is the reader's to drop
        {longLine + "\n" + longLine + "y\nz", {longLine, longLine + "y"}, "z"},
        {longLine, {}, longLine},
    };
    for (const auto& c : cases) {
        // A piece of 1 puts a boundary after every byte, and `size() + 1` hands over the whole
        // input at once. The long lines of 200,000 bytes span many pieces of 4096.
        for (const std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4096), c.input.size() + 1}) {
            SCOPED_TRACE(piece);
            const Cut result = cut(c.input, piece);
            EXPECT_EQ(result.lines, c.lines);
            EXPECT_EQ(result.rest, c.rest);
        }
    }
}

TEST(LineBuffer, IsEmptyAfterItsRest) {
    LineBuffer buffer;
    buffer.append("a\nb");
    EXPECT_EQ(buffer.next(), "a");
    // `rest` hands the tail over and clears it, so the `c` appended later does not become `bc`.
    EXPECT_EQ(buffer.rest(), "b");
    EXPECT_EQ(buffer.rest(), "");
    buffer.append("c\n");
    EXPECT_EQ(buffer.next(), "c");
    EXPECT_EQ(buffer.next(), std::nullopt);
}

}  // namespace
}  // namespace brivel
