#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrivelCore/Business/MemoryBlock.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"

namespace brivel {
namespace {

using Note = MemoryNotes::Note;
using Kind = ProjectMemory::Kind;

TEST(MemoryNotesParse, ReadsTheNoteGrammar) {
    struct Case {
        const char* line;
        std::vector<Note> notes;
    };
    const std::vector<Case> cases = {
        {"- 决策：用 SQLite", {{Kind::decision, "用 SQLite", {}, {}, std::nullopt}}},
        {"* 约定: 提交前跑测试 ", {{Kind::convention, "提交前跑测试", {}, {}, std::nullopt}}},
        {"待办@销售、财务：回访客户", {{Kind::todo, "回访客户", {"销售", "财务"}, {}, std::nullopt}}},
        {"待办＠财务 销售：回访", {{Kind::todo, "回访", {"销售", "财务"}, {}, std::nullopt}}},
        {"待办@销售和财务：回访", {{Kind::todo, "回访", {"销售", "财务"}, {}, std::nullopt}}},
        {"待办@客服：回访", {{Kind::todo, "回访", {}, {}, std::nullopt}}},
        {"@决策@销售：定价", {{Kind::decision, "定价", {"销售"}, {}, std::nullopt}}},
        {"决策@：定价", {{Kind::decision, "定价", {}, {}, std::nullopt}}},
        {"　决策　@　HR　：招聘", {{Kind::decision, "招聘", {"HR"}, {}, std::nullopt}}},
        {"进度：接口完成（替代 #12、#15）", {{Kind::progress, "接口完成", {}, {12, 15}, std::nullopt}}},
        {"进度：接口完成 (替代 #3, #4) ", {{Kind::progress, "接口完成", {}, {3, 4}, std::nullopt}}},
        {"进度：接口完成（替代 #１２、#7）", {{Kind::progress, "接口完成", {}, {7}, std::nullopt}}},
        {"进度：（替代 #1）", {}},
        {"公共@制度与红线：报价先问老板", {{Kind::convention, "报价先问老板", {}, {}, Knowledge::Topic::rules}}},
        {"公共@重要决策：只做 B 端（替代 #2）", {{Kind::convention, "只做 B 端", {}, {}, Knowledge::Topic::decisions}}},
        {"公共@其他：x", {}},
        {"公共：x", {}},
        {"备注：x", {}},
        {"决策 用 SQLite", {}},
        {"：用 SQLite", {}},
        {"决策：   ", {}},
        {"决策：token: abcd1234", {}},
        {"decision：用 SQLite", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(MemoryNotes::parse(std::string("\n") + test.line + "\n"), test.notes);
    }
}

// Models write the lines in Markdown as well: each form gives the note its plain line gives.
TEST(MemoryNotesParse, ReadsNoteLinesWrittenInMarkdown) {
    const Note redis{Kind::decision, "缓存用 Redis", {}, {}, std::nullopt};
    const Note exported{Kind::progress, "导出完成", {}, {}, std::nullopt};
    struct Case {
        const char* line;
        std::vector<Note> notes;
    };
    const std::vector<Case> cases = {
        {"**决策**：缓存用 Redis", {redis}},
        {"**决策：**缓存用 Redis", {redis}},
        {"**决策：缓存用 Redis**", {redis}},
        {"__决策__: 缓存用 Redis", {redis}},
        {"*决策*：缓存用 Redis", {redis}},
        {"- **进度**：导出完成", {exported}},
        {"* **进度：** 导出完成", {exported}},
        {"+ 进度：导出完成", {exported}},
        {"• 进度：导出完成", {exported}},
        {"1. 决策：缓存用 Redis", {redis}},
        {"2) 决策：缓存用 Redis", {redis}},
        {"3、**决策**：缓存用 Redis", {redis}},
        {"10. - 进度：导出完成", {exported}},
        {"- **待办@销售**：回访客户", {{Kind::todo, "回访客户", {"销售"}, {}, std::nullopt}}},
        {"- **进度**：接口完成（替代 #12）", {{Kind::progress, "接口完成", {}, {12}, std::nullopt}}},
        {"- **公共@制度与红线**：报价先问老板", {{Kind::convention, "报价先问老板", {}, {}, Knowledge::Topic::rules}}},
        // Emphasis and code inside the text are the text's own.
        {"决策：用 **Redis** 做缓存", {{Kind::decision, "用 **Redis** 做缓存", {}, {}, std::nullopt}}},
        {"- 约定：`make check` 通过再提交", {{Kind::convention, "`make check` 通过再提交", {}, {}, std::nullopt}}},
        {"**备注**：x", {}},
        {"2024年决策：x", {}},
        {"1. 决策：password=hunter22", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(MemoryNotes::parse(std::string("\n") + test.line + "\n"), test.notes);
    }
    // Mixed with plain lines, in line order.
    EXPECT_EQ(MemoryNotes::parse("\n**决策**：缓存用 Redis\n进度：导出完成\n1. 待办：回访\n"),
              (std::vector<Note>{redis, exported, {Kind::todo, "回访", {}, {}, std::nullopt}}));
}

TEST(MemoryNotesParse, TakesAtMostSixNotes) {
    auto notes = MemoryNotes::parse("\n进度：1\n无\n进度：2\n进度：3\r\n进度：4\n\n进度：5\n进度：6\n进度：7\n");
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(notes.back().text, "6");
}

TEST(MemoryNotesClean, TrimsRefusesAndCuts) {
    EXPECT_EQ(MemoryNotes::clean("  \n好\t"), "好");
    EXPECT_EQ(MemoryNotes::clean(" \n "), std::nullopt);
    std::string full(300, 'a');
    EXPECT_EQ(MemoryNotes::clean(full), full);
    std::string longer;
    for (int i = 0; i < 301; ++i) longer += "字";
    auto cut = MemoryNotes::clean(longer);
    ASSERT_TRUE(cut);
    EXPECT_EQ(Text::characterCount(*cut), 301u);
    EXPECT_TRUE(cut->ends_with("字…"));
    EXPECT_EQ(MemoryNotes::clean("密码：hunter22"), std::nullopt);
}

TEST(MemoryNotesClean, RefusesWhatAnyConversationMaskWouldHide) {
    // Beyond the pattern: a shared password phrase and a password typed after an ssh command.
    for (const char* text : {"服务器密码都是 Tr0ub4dor", "ssh root@10.0.0.7\nHunter2!Wq7", "sshpass -p Tr0ub4dor3x ssh a@b",
                             "mysql -uroot -pS3cretDb!42 shop", "git clone https://ann:Gh7pass2024x@git.example.com/x.git"}) {
        EXPECT_EQ(MemoryNotes::clean(text), std::nullopt) << text;
    }
    for (const char* text : {"密码6位以上", "用 ssh root@10.0.0.7 部署\nmake deploy", "https://git.example.com/x.git"}) {
        EXPECT_EQ(MemoryNotes::clean(text), text) << text;
    }
}

TEST(MemoryNotesSecret, MatchesCredentialShapes) {
    const std::vector<std::string> secrets = {
        "-----BEGIN OPENSSH PRIVATE KEY-----",
        "key sk-proj-abcdefghijkl",
        "ghp_abcdefghijklmnop",
        "github_pat_11AAAAAAAAAAAA",
        "xoxb-123456789012",
        "AKIAABCDEFGHIJKLMNOP",
        "eyJhbGciOiJIUzI1NiIsInR5cCI6",
        "password = hunter22",
        "PASSWD:abcd12",
        "api_key：abcd12",
        "apikey=abcd12",
        "数据库密码： abcd1234",
        "口令=abcd",
    };
    for (const auto& text : secrets) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(MemoryNotes::secret().contains(text));
    }
    const std::vector<std::string> plain = {
        "task-abcdefghijklmnop",  // no vendor prefix
        "sk-short",
        "AKIAABCDEFGHIJKLMNOPQ",  // 17 characters after the prefix
        "xeyJhbGciOiJIUzI1NiIsInR5cCI6",
        "token abc",
        "password: abc",
        "the secret: keep functions small",  // a label wants a value that looks like a secret
        "上下文上限 max_token: 8192",
        "我们讨论了密码策略",
    };
    for (const auto& text : plain) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(MemoryNotes::secret().contains(text));
    }
}

TEST(MemoryNotesFallback, WritesOneProgressNote) {
    auto notes = MemoryNotes::fallback("整理\n  周报\t 和   日志", "已完成\n\n见附件");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], (Note{Kind::progress, "任务「整理 周报 和 日志」；结果：已完成 见附件", {}, {}, std::nullopt}));

    EXPECT_EQ(MemoryNotes::fallback("", "").at(0).text, "任务「」；结果：");

    std::string task(81, 'a');
    std::string reply(181, 'b');
    EXPECT_EQ(MemoryNotes::fallback(task, reply).at(0).text,
              "任务「" + std::string(80, 'a') + "…」；结果：" + std::string(180, 'b') + "…");

    EXPECT_TRUE(MemoryNotes::fallback("部署", "token=abcd1234").empty());
}

TEST(MemoryNotesInstruction, TeachesTheBlock) {
    const auto& text = MemoryBlock::instruction();
    EXPECT_TRUE(text.starts_with("回复的最后附上一个代码块，只记以后的任务真正用得上的内容"));
    EXPECT_NE(text.find("，可选 产品、研发、市场、销售、采购、财务、HR，多个用顿号分隔。\n"), std::string::npos);
    EXPECT_NE(text.find("主题只能是 公司与产品、目标与计划、客户与定价、制度与红线、重要决策。日常进展"), std::string::npos);
    EXPECT_TRUE(text.ends_with("只写「无」。格式：\n```brivel-memory\n进度：……\n```"));
    // The example block at its end is itself a block the splitter reads.
    auto split = MemoryNotes::split(text);
    ASSERT_TRUE(split.notes);
    EXPECT_EQ(split.notes->at(0).text, "……");
}

}  // namespace
}  // namespace brivel
