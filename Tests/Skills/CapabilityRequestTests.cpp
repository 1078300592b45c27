/*
 * Reads labelled text blocks into capability requests, writes a request back as a question and
 * reads that again, and tells which messages ask for a new ability. Most cases start from the
 * valid text of block() and change one part, so a refusal can be traced to that part. fromBlock
 * and reading report a bad text by ClientError, while fromQuestion answers with nullopt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrivelCore/Workspace/CapabilityRequest.hpp"

namespace brivel {
namespace {

// A block that passes every check; each case replaces or adds lines.
std::string block(const std::string& extra = "", const std::string& guide = "1. 收集进展\n  - 按项目分组") {
    // The lines mix bullets and both colon forms, so each test using them also covers label
    // reading. extra comes after the defaults because a later label replaces an earlier one: a
    // second 岗位 line with 运营 wins over hr. The method goes last, since the lines below its label
    // belong to the guide.
    return "\n- 名称: 周报整理\n* 岗位：hr\n• 用途：每周汇总进展\n作用：分析资料\n触发词：周报\n" + extra + "工作方法：\n" + guide + "\n";
}

// Gives the refusal sentence, or "" if the block is accepted. Only ClientError is caught; another
// exception fails the test.
std::string refusal(const std::string& text) {
    try {
        CapabilityRequest::fromBlock(text);
    } catch (const ClientError& error) {
        return error.message();
    }
    return "";
}

TEST(CapabilityRequest, ReadsTheBlock) {
    // Needs are split at ； but not at an ASCII comma, so three names give two entries.
    auto request = CapabilityRequest::fromBlock(block("需要资料：会议记录, 进度表；客户名单\n示例任务：整理本周周报\n"));
    EXPECT_EQ(request.name, "周报整理");
    EXPECT_EQ(request.duty, "HR");
    EXPECT_EQ(request.purpose, "每周汇总进展");
    EXPECT_EQ(request.effects, std::vector<Capability::Effect>{Capability::Effect::analyse});
    EXPECT_EQ(request.triggers, std::vector<std::string>{"周报"});
    EXPECT_EQ(request.needs, (std::vector<std::string>{"会议记录, 进度表", "客户名单"}));
    EXPECT_EQ(request.example, "整理本周周报");
    EXPECT_EQ(request.guide, "1. 收集进展\n  - 按项目分组");
    EXPECT_EQ(request.notice(), "「周报整理」能力已写好，同意后HR岗位就能用");
}

TEST(CapabilityRequest, ReadsListsAndLabels) {
    // Five separators leave 周报, 周报, Weekly, weekly, a blank and 无. Repeats are dropped without
    // regard to case, the first spelling stays, and blanks and 无 do not count, which leaves two.
    // Effects come out in a fixed order, not in the order written.
    auto lists = CapabilityRequest::fromBlock(block("触发词：周报，周报, Weekly；weekly、 、无\n作用：起草、分析资料、分析资料\n岗位：运营\n示例任务：无\n"));
    EXPECT_EQ(lists.triggers, (std::vector<std::string>{"周报", "Weekly"}));
    EXPECT_EQ(lists.effects, (std::vector<Capability::Effect>{Capability::Effect::analyse, Capability::Effect::draft}));
    EXPECT_EQ(lists.duty, "运营");
    EXPECT_EQ(lists.example, std::nullopt);

    // Bold labels are no labels; a name line inside the method belongs to the method.
    auto bold = CapabilityRequest::fromBlock(block("**名称**：别的名字\n", "步骤\n名称：别的名字"));
    EXPECT_EQ(bold.name, "周报整理");
    EXPECT_EQ(bold.guide, "步骤\n名称：别的名字");

    // Given directly, "\r\n" ends two lines, so the method keeps an empty line.
    auto crlf = CapabilityRequest::fromBlock(block("", "第一步\r\n第二步"));
    EXPECT_EQ(crlf.guide, "第一步\n\n第二步");
}

TEST(CapabilityRequest, RefusesWithTheFirstFailedCheck) {
    const std::string internal =
        "自己加的能力只能 分析资料、起草、改代码。联系外人、花钱、操作硬件和读取外部平台需要专门的审批程序。";
    // Gives 词0 to 词12, one more than the twelve allowed. Each is at least two characters long, so
    // the count alone is what fails.
    std::string thirteen = "触发词：";
    for (int i = 0; i < 13; ++i) thirteen += "词" + std::to_string(i) + "、";
    std::string nineNeeds = "需要资料：";
    for (int i = 0; i < 9; ++i) nineNeeds += "资料" + std::to_string(i) + "；";
    struct Case {
        const char* name;
        std::string block;
        std::string sentence;
    };
    // Rows that need a label to be absent write the whole block out, since block() supplies every
    // required one. The long example starts with the trigger 周报 and comes to 201 characters, so
    // its length fails and not the trigger check.
    const std::vector<Case> cases = {
        {"one-character name", block("名称：周\n"), "名称需要 2 到 20 个字。"},
        {"no duty", block("岗位：\n"), "没有写明给哪个岗位。"},
        {"long purpose", block("用途：" + std::string(201, 'p') + "\n"), "用途需要写一句话，不超过 200 字。"},
        {"outside effect", block("作用：分析资料、联系外部的人\n"), internal},
        {"unknown effect", block("作用：写作\n"), internal},
        {"no effect", "\n名称：周报整理\n岗位：HR\n用途：汇总\n触发词：周报\n工作方法：收集\n", internal},
        {"no trigger", "\n名称：周报整理\n岗位：HR\n用途：汇总\n作用：起草\n工作方法：收集\n", "触发词需要 1 到 12 个，每个 2 到 20 个字。"},
        {"thirteen triggers", block(thirteen + "\n"), "触发词需要 1 到 12 个，每个 2 到 20 个字。"},
        {"one-character trigger", block("触发词：周\n"), "触发词需要 1 到 12 个，每个 2 到 20 个字。"},
        {"nine needs", block(nineNeeds + "\n"), "需要资料或示例任务太长。"},
        {"long need", block("需要资料：" + std::string(101, 'n') + "\n"), "需要资料或示例任务太长。"},
        {"long example", block("示例任务：周报" + std::string(199, 'e') + "\n"), "需要资料或示例任务太长。"},
        {"example without trigger", block("示例任务：整理会议纪要\n"), "示例任务里没有出现触发词，派活时会用不上。"},
        {"method as a heading", "\n名称：周报整理\n岗位：HR\n用途：汇总\n作用：起草\n触发词：周报\n## 工作方法\n收集\n",
         "工作方法不能为空，也不能超过约 1300 个汉字。"},
        {"method of 4001 bytes", block("", std::string(4001, 'g')), "工作方法不能为空，也不能超过约 1300 个汉字。"},
        {"method with a code block", block("", "示例：\n```\nls\n```"), "工作方法里不能有代码块。"},
        {"method with the end heading", block("", "【工作方法结束】"), "工作方法里不能有代码块。"},
        {"password in the method", block("", "登录后台，密码：abcd1234"), "内容里像是有密码或密钥，请去掉。"},
        {"password on another line", block("备注：password=hunter22\n"), "内容里像是有密码或密钥，请去掉。"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(refusal(test.block), test.sentence);
    }
    // The example must contain a trigger, but case does not matter: WEEKLY satisfies weekly.
    EXPECT_EQ(refusal(block("触发词：weekly\n示例任务：WEEKLY 汇总\n")), "");
    // The limit is inclusive: 4000 bytes pass, while the row above with 4001 is refused.
    EXPECT_EQ(refusal(block("", std::string(4000, 'g'))), "");
}

TEST(CapabilityRequest, QuestionReadsBack) {
    // The effects are given as 起草、分析资料, yet the question lists 分析资料 first. This fixed form is what
    // lets a question be compared with its text later.
    auto request = CapabilityRequest::fromBlock(block("作用：起草、分析资料\n需要资料：会议记录；进度表\n"));
    auto question = request.question();
    EXPECT_EQ(question,
              "新岗位能力，同意后启用：\n名称：周报整理\n岗位：HR\n用途：每周汇总进展\n作用：分析资料、起草\n触发词：周报\n"
              "需要资料：会议记录；进度表\n示例任务：无\n工作方法：\n1. 收集进展\n  - 按项目分组");
    EXPECT_EQ(CapabilityRequest::fromQuestion(question), request);

    // Puts "\r" before every "\n". Unlike fromBlock, which keeps an extra empty line for "\r\n",
    // fromQuestion must give the same request, also with blank space around the text.
    std::string crlf;
    for (char c : question) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(CapabilityRequest::fromQuestion("\n  " + crlf + "\r\n\r\n"), request);

    // One added space is enough for nullopt: inside the text, fromQuestion takes only the form
    // that question() writes.
    auto spaced = question;
    spaced.replace(spaced.find("分析资料、"), std::string("分析资料、").size(), "分析资料、 ");
    EXPECT_EQ(CapabilityRequest::fromQuestion(spaced), std::nullopt);
    // hr would be read as HR, but question() never writes it in lower case for this request, so
    // the text is not accepted as a question.
    auto lowered = question;
    lowered.replace(lowered.find("岗位：HR"), std::string("岗位：HR").size(), "岗位：hr");
    EXPECT_EQ(CapabilityRequest::fromQuestion(lowered), std::nullopt);
    EXPECT_EQ(CapabilityRequest::fromQuestion("随便一段话"), std::nullopt);

    // reading is the more lenient way in: it takes the text that fromQuestion just turned down and
    // normalises the duty. What it cannot read is an error with its own sentence, not nullopt.
    EXPECT_EQ(CapabilityRequest::reading(lowered), request);
    try {
        CapabilityRequest::reading("名称：周报整理");
        // Reached only if reading did not throw; without it a wrongly accepted text would pass
        // unnoticed.
        FAIL();
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "这不是 Brivel 导出的能力文件。");
    }
}

TEST(CapabilityRequest, AskedInMessage) {
    struct Case {
        const char* message;
        bool asked;
    };
    // The rows work in near pairs. The same sentence counts for 产品经理 but not for 新成员, and 教会 needs
    // something to teach after it, for which a full stop is not enough.
    const std::vector<Case> cases = {
        {"招一个新员工", false},
        {"给新成员加一个写周报的能力", false},
        {"给产品经理加一个写周报的能力", true},
        {"优化一下你的工作方法", true},
        {"教会他整理会议纪要", true},
        {"教会", false},
        {"教会。", false},
        {"add a skill for reports", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        EXPECT_EQ(CapabilityRequest::asked(test.message), test.asked);
    }
}

}  // namespace
}  // namespace brivel
