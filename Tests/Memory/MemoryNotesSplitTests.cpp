#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/History/MemoryNotes.hpp"

namespace brivel {
namespace {

std::string block(const std::string& tag, const std::string& body) { return "```" + tag + "\n" + body + "```"; }

const std::string memory = block("brivel-memory", "决策：用 SQLite\n");
const std::string question = block("brivel-ask", "问题：要发布吗？\n选项：发布\n选项：先不发\n");
const std::string refusedQuestion = block("brivel-ask", "选项：发布\n");
const std::string collect = block("brivel-collect", "来源：GitHub\n关键词：sqlite wal\n");
const std::string skill = block("brivel-skill", "名称：周报整理\n岗位：HR\n用途：每周汇总进展\n作用：分析资料\n触发词：周报\n工作方法：\n1. 收集进展\n");
const std::string refusedSkill = block("brivel-skill", "名称：周报整理\n岗位：HR\n用途：每周汇总进展\n作用：分析资料\n工作方法：收集\n");
const std::string record = block("brivel-record", "登记：客户\n名称：Acme\n");

std::string hire(const std::string& name, const std::string& job = "写代码") {
    return block("brivel-hire", "姓名：" + name + "\n岗位职责：" + job + "\n配置文件：\n# 手册\n");
}

// What one split should give: hires as "name/job", skills as the request's name or the refusal.
struct Expected {
    std::string text;
    std::optional<std::size_t> notes = {};
    std::optional<std::string> question = {};
    std::vector<std::string> hires = {};
    std::size_t records = 0;
    std::vector<std::string> skills = {};
};

struct Case {
    const char* name;
    std::string reply;
    Expected expected;
};

TEST(MemoryNotesSplit, TakesTrailingBlocksFromTheEnd) {
    const std::vector<Case> cases = {
        {"no block keeps the reply as it is", "  正文 \n", {"  正文 \n"}},
        {"blanks after the last fence", "正文\n" + memory + "\n  \t", {"正文", 1}},
        {"only a memory block", memory, {"已完成，未附正文。", 1}},
        {"only a question block", question, {"需要你决定后再继续。", std::nullopt, "要发布吗？"}},
        {"blank between tag and line break", "正文\n```brivel-memory \n决策：x\n```", {"正文\n```brivel-memory \n决策：x\n```"}},
        {"marker after text on its line", "正文 ```brivel-memory\n决策：x\n```", {"正文 ```brivel-memory\n决策：x\n```"}},
        {"body that holds a fence", "正文\n```brivel-memory\n决策：用 ``` 围栏\n```", {"正文\n```brivel-memory\n决策：用 ``` 围栏\n```"}},
        {"closing fence right after the note", "正文\n```brivel-memory\n决策：x```", {"正文", 1}},
        {"block in the middle of prose", "前文\n" + memory + "\n后文", {"前文\n" + memory + "\n后文"}},
        {"unterminated fence", "正文\n```brivel-memory\n决策：x\n", {"正文\n```brivel-memory\n决策：x\n"}},
        {"CRLF line ends", "正文\r\n```brivel-memory\r\n决策：用 SQLite\r\n进度：接口完成\r\n```\r\n", {"正文", 2}},
        {"hire, memory, hire, skill", "正文\n" + hire("甲") + "\n" + memory + "\n" + hire("乙") + "\n" + skill,
         {"正文", 1, std::nullopt, {"甲/写代码", "乙/写代码"}, 0, {"周报整理"}}},
        {"four hires keep the last three", "正文\n" + hire("甲") + "\n" + hire("乙") + "\n" + hire("丙") + "\n" + hire("丁"),
         {"正文\n" + hire("甲"), std::nullopt, std::nullopt, {"乙/写代码", "丙/写代码", "丁/写代码"}}},
        {"the later hire of a name wins", "正文\n" + hire("甲", "旧职责") + "\n" + hire("甲", "新职责"),
         {"正文", std::nullopt, std::nullopt, {"甲/新职责"}}},
        {"refused question with memory before it", "正文\n" + memory + "\n" + refusedQuestion,
         {"正文\n" + memory + "\n" + refusedQuestion}},
        {"refused question stops the blocks before it", "正文\n" + question + "\n" + refusedQuestion + "\n" + memory,
         {"正文\n" + question + "\n" + refusedQuestion, 1}},
        {"second memory block stays", "正文\n" + memory + "\n" + memory, {"正文\n" + memory, 1}},
        {"second question block stays", "正文\n" + question + "\n" + collect,
         {"正文\n" + question, std::nullopt,
          "允许我查公开资料吗？只读，不登录，不联系任何人。\n来源：GitHub\n关键词：sqlite wal"}},
        {"refused skill is kept as its sentence", refusedSkill,
         {"需要你决定后再继续。", std::nullopt, std::nullopt, {}, 0, {"触发词需要 1 到 12 个，每个 2 到 20 个字。"}}},
        {"third skill block stays", "正文\n" + skill + "\n" + refusedSkill + "\n" + skill,
         {"正文\n" + skill, std::nullopt, std::nullopt, {}, 0,
          {"触发词需要 1 到 12 个，每个 2 到 20 个字。", "周报整理"}}},
        {"record block", "正文\n" + record + "\n" + memory, {"正文", 1, std::nullopt, {}, 1}},
        {"record block without entries is still taken", "正文\n" + block("brivel-record", "名称：Acme\n"),
         {"正文", std::nullopt, std::nullopt, {}, 0}},
        {"Markdown notes", "正文\n" + block("brivel-memory", "- **决策**：缓存用 Redis\n1. 进度：导出完成\n"), {"正文", 2}},
        // A block that gives no note is cut, and counts as no memory, so the run's fallback note
        // stands in; one that says there is nothing to keep gives an empty list.
        {"block without a readable note", "正文\n" + block("brivel-memory", "备注：x\n随便写写\n"), {"正文"}},
        {"empty block", "正文\n```brivel-memory\n```", {"正文"}},
        {"nothing to keep", "正文\n" + block("brivel-memory", "无\n"), {"正文", 0}},
        {"nothing to keep, as a list item", "正文\n" + block("brivel-memory", "- **无**。\n"), {"正文", 0}},
        {"transfer block is left for its reader", "正文\n" + block("brivel-transfer", "[]\n") + "\n" + memory,
         {"正文\n" + block("brivel-transfer", "[]\n"), 1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto split = MemoryNotes::split(test.reply);
        EXPECT_EQ(split.text, test.expected.text);
        EXPECT_EQ(split.notes.has_value(), test.expected.notes.has_value());
        if (split.notes && test.expected.notes) {
            EXPECT_EQ(split.notes->size(), *test.expected.notes);
        }
        EXPECT_EQ(split.ask ? std::optional(split.ask->question) : std::nullopt, test.expected.question);
        std::vector<std::string> hires;
        for (const auto& request : split.hires) hires.push_back(request.name + "/" + request.job);
        EXPECT_EQ(hires, test.expected.hires);
        EXPECT_EQ(split.records.size(), test.expected.records);
        std::vector<std::string> skills;
        for (const auto& result : split.skills) {
            if (auto request = std::get_if<CapabilityRequest>(&result)) {
                skills.push_back(request->name);
            } else {
                skills.push_back(std::get<ClientError>(result).message());
            }
        }
        EXPECT_EQ(skills, test.expected.skills);
    }
}

TEST(MemoryNotesSplit, HandsEachBodyToItsReader) {
    auto split = MemoryNotes::split("正文\n" + record + "\n" + question + "\n" + memory);
    ASSERT_TRUE(split.ask);
    EXPECT_EQ(split.ask->options, (std::vector<std::string>{"发布", "先不发"}));
    ASSERT_EQ(split.records.size(), 1u);
    EXPECT_EQ(split.records[0].fields.at("名称"), "Acme");
    ASSERT_TRUE(split.notes);
    EXPECT_EQ(split.notes->at(0).text, "用 SQLite");

    auto research = MemoryNotes::split(collect);
    ASSERT_TRUE(research.ask);
    EXPECT_EQ(research.ask->options, std::vector<std::string>{"批准查找"});
}

}  // namespace
}  // namespace brivel
