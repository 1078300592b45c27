/*
 * Checks how TokenUsage takes token counts from the JSON of each command line tool, from plain
 * numbers and from its own stored JSON. Counts that break a rule give no value at all, never a
 * partly filled one, while stored JSON that lacks a required key throws. The read() helper turns a
 * JSON text into the object pointer that TokenUsage::read() expects.
 */
#include "BrivelCore/Business/TokenUsage.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

// The text must hold a JSON object. The parsed value stays in a local because the call takes a
// pointer into it.
std::optional<TokenUsage> read(std::string_view usage, Engine engine) {
    const Json json = Json::parse(usage);
    return TokenUsage::read(&json.objectValue(), engine);
}

TEST(TokenUsageTest, ReadsEachToolsFields) {
    struct Case {
        std::string usage;
        Engine engine;
        std::optional<TokenUsage> expected;
    };
    // Codex input already includes the cached part, so 1200 stays 1200 and 11 cached of 10 is
    // refused. Claude reports the parts apart, so they are added: 10 + 100 + 1000 = 1110, of which
    // 1000 cached. An absent cache count means unknown, but a null one is refused. 12.0 counts as
    // the whole number 12, 12.5 does not, and 1,000,000,000 is the largest input accepted.
    const std::vector<Case> cases = {
        {R"({"input_tokens":1200,"cached_input_tokens":200,"output_tokens":34})", Engine::codex, TokenUsage{1200, 200, 34}},
        {R"({"input_tokens":5,"output_tokens":1})", Engine::cursor, TokenUsage{5, std::nullopt, 1}},
        {R"({"input_tokens":10,"cache_creation_input_tokens":100,"cache_read_input_tokens":1000,"output_tokens":5})",
         Engine::claude, TokenUsage{1110, 1000, 5}},
        // Claude's cache comes only from its own key.
        {R"({"input_tokens":10,"cached_input_tokens":4,"output_tokens":5})", Engine::claude, TokenUsage{10, std::nullopt, 5}},
        {R"({"input_tokens":12.0,"output_tokens":1})", Engine::codex, TokenUsage{12, std::nullopt, 1}},
        {R"({"input_tokens":1000000000,"output_tokens":7})", Engine::codex, TokenUsage{1000000000, std::nullopt, 7}},
        {R"({"input_tokens":0,"output_tokens":0})", Engine::codex, std::nullopt},
        {R"({"input_tokens":10,"cached_input_tokens":11,"output_tokens":1})", Engine::codex, std::nullopt},
        {R"({"input_tokens":10,"cached_input_tokens":null,"output_tokens":1})", Engine::codex, std::nullopt},
        {R"({"input_tokens":12.5,"output_tokens":1})", Engine::codex, std::nullopt},
        {R"({"input_tokens":"12","output_tokens":1})", Engine::codex, std::nullopt},
        {R"({"input_tokens":true,"output_tokens":1})", Engine::codex, std::nullopt},
        {R"({"input_tokens":-1,"output_tokens":1})", Engine::codex, std::nullopt},
        {R"({"input_tokens":1000000001,"output_tokens":1})", Engine::codex, std::nullopt},
        {R"({"output_tokens":1})", Engine::codex, std::nullopt},
        {R"({"input_tokens":1,"cache_creation_input_tokens":"x","output_tokens":1})", Engine::claude, std::nullopt},
        // The cache counts push Claude's input over the limit.
        {R"({"input_tokens":600000000,"cache_read_input_tokens":500000000,"output_tokens":1})", Engine::claude, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.usage, c.engine), c.expected) << c.usage;
    EXPECT_EQ(TokenUsage::read(nullptr, Engine::codex), std::nullopt);
}

TEST(TokenUsageTest, ChecksDetailAndJson) {
    // The total is input plus output, 1200 + 34 = 1234; the cached 200 is part of the input and is
    // not added again.
    EXPECT_EQ(TokenUsage::make(1200, 200, 34)->detail(), "1234（输入 1200，其中缓存 200，输出 34）");
    EXPECT_EQ(TokenUsage::make(3, std::nullopt, 0)->detail(), "3（输入 3，其中缓存 未知，输出 0）");
    // Two zero counts give no value, though a zero output beside a real input is fine, as above.
    EXPECT_EQ(TokenUsage::make(0, std::nullopt, 0), std::nullopt);
    EXPECT_EQ(TokenUsage::make(5, -1, 1), std::nullopt);
    const auto decoded = decodeJson<TokenUsage>(R"({"input":5,"output":0})");
    EXPECT_EQ(decoded, (TokenUsage{5, std::nullopt, 0}));
    // An unknown cache count is left out when written, not stored as null.
    EXPECT_EQ(encodeJson(decoded), R"({"input":5,"output":0})");
    // Stored JSON may hold a null cache count, unlike the usage a tool reports, where null voids
    // the whole reading.
    EXPECT_EQ(decodeJson<TokenUsage>(R"({"input":5,"cached":null,"output":0})").cached, std::nullopt);
    EXPECT_EQ(encodeJson(TokenUsage{9, 2, 1}), R"({"input":9,"cached":2,"output":1})");
    EXPECT_THROW(decodeJson<TokenUsage>(R"({"input":5})"), DecodingError);
}

}  // namespace
}  // namespace brivel
