/*
 * Checks how DecisionBlock::parse turns the body of a decision block into a question with options,
 * and how it limits their length and number. A table covers the line syntax, two further tests
 * cover the cuts and the fixed instruction text.
 */
#include <gtest/gtest.h>

#include <string>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/DecisionBlock.hpp"

namespace brivel {
namespace {

using Question = DecisionBlock::Question;

// Repeats whole pieces, so a count of 501 with a Chinese character means 501 characters, not 501
// bytes.
std::string repeated(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(DecisionBlock, ReadsQuestionAndOptions) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<Question> question;
    };
    // The keys differ in strictness: 选项1 and 选项B pass as options, but 问题一 is no question. Repeats
    // go before the limit of four applies, so A, A, B, C, D, E gives A to D.
    const std::vector<Case> cases = {
        {"options without a question", "\n选项：A\n选项：B\n", std::nullopt},
        {"question alone", "\n问题：发布吗？\n", Question{"发布吗？", {}}},
        {"bullets and an ASCII colon", "\n- 问题: 发布吗？ \n\t* 选项1 : 发布\n• 选项B：不发\n",
         Question{"发布吗？", {"发布", "不发"}}},
        {"empty question line skipped", "\n问题：\n问题：第二个\n问题：第三个\n", Question{"第二个", {}}},
        {"key with a suffix", "\n问题一：发布吗？\n选项：A\n", std::nullopt},
        {"CRLF and other line breaks", "\r\n问题：发布吗？\r\n选项：A\u2028选项：B\v", Question{"发布吗？", {"A", "B"}}},
        {"first four distinct options", "\n问题：选哪个\n选项：A\n选项：A\n选项：B\n选项：C\n选项：D\n选项：E\n",
         Question{"选哪个", {"A", "B", "C", "D"}}},
        {"first colon splits", "\n问题：时间: 明天？\n", Question{"时间: 明天？", {}}},
        {"no colon", "\n问题 发布吗？\n", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(DecisionBlock::parse(test.body), test.question);
    }
}

TEST(DecisionBlock, CutsLongTexts) {
    // Both texts are one character over their limits, 500 for the question and 200 for an option.
    auto question = DecisionBlock::parse("\n问题：" + repeated("问", 501) + "\n选项：" + repeated("选", 201) + "\n");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->question, repeated("问", 500));
    EXPECT_EQ(question->options, std::vector<std::string>{repeated("选", 200)});

    // Two long options that only differ past the cut would look the same: the second is dropped.
    auto twice = DecisionBlock::parse("\n问题：q\n选项：" + repeated("选", 200) + "甲\n选项：" + repeated("选", 200) + "乙\n");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->options.size(), 1u);
}

TEST(DecisionBlock, InstructionEndsWithTheExampleBlock) {
    const auto& text = DecisionBlock::instruction();
    EXPECT_TRUE(text.starts_with("遇到以下情况不要自行决定：改变产品或代码方向、花钱、对外发布或联系他人、删除重要数据。"));
    EXPECT_TRUE(text.ends_with("没有需要决定的事就不要附这个代码块。格式：\n```brivel-ask\n问题：……\n选项：……\n选项：……\n```"));
}

}  // namespace
}  // namespace brivel
