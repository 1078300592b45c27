/*
 * Checks how a block of "key：value" lines becomes a HireRequest, and how the request turns into
 * the question shown for confirmation and into the hiring form. fromBlock is lenient: it cleans
 * values, applies limits and falls back to defaults, but needs a name, a job and a handbook.
 * question() writes the cleaned values in one fixed form, and fromQuestion accepts that exact form
 * only. The handbook must come last in a block, since it takes in everything after its key.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BrivelCore/Workspace/HireRequest.hpp"

namespace brivel {
namespace {

// Packs the awkward inputs together: a list dash before the first key, punctuation inside the
// name, mixed keyword separators, a repeated keyword, one of 41 letters, and a handbook line that
// looks like a key.
const std::string fullBlock =
    "\n- 姓名：小@李,：;\n"
    "职能：hr\n"
    "岗位职责：负责招聘\n"
    "关键词：招聘、面试;Offer；offer、" + std::string(41, 'k') + "\n"
    "头像：皮卡丘\n"
    "AI：claude code\n"
    "备用：Cursor\n"
    "权限：工作区读写\n"
    "上级：王总\n"
    "配置文件：# 招聘专员\n"
    "- 先看简历\n"
    "姓名：不是新名字\n";

TEST(HireRequest, ReadsEveryKey) {
    auto request = HireRequest::fromBlock(fullBlock);
    ASSERT_TRUE(request);
    // The mention sign and the separators are removed from within the name, not only from its
    // ends.
    EXPECT_EQ(request->name, "小李");
    EXPECT_EQ(request->unit, Department::hr);
    EXPECT_EQ(request->job, "负责招聘");
    // The second "offer" differs only in case and is dropped in favour of the first spelling. The
    // 41-letter word is left out entirely, not shortened.
    EXPECT_EQ(request->words, (std::vector<std::string>{"招聘", "面试", "Offer"}));
    EXPECT_EQ(request->avatar, 14);
    EXPECT_EQ(request->engine, Engine::claude);
    EXPECT_EQ(request->backup, Engine::cursor);
    EXPECT_EQ(request->access, EmployeeAccess::workspaceWrite);
    EXPECT_EQ(request->lead, "王总");
    // The handbook keeps its lines as written, also those that look like keys.
    EXPECT_EQ(request->handbook, "# 招聘专员\n- 先看简历\n姓名：不是新名字");
}

TEST(HireRequest, AppliesDefaultsAndLimits) {
    struct Case {
        const char* name;
        std::string lines;
        std::function<void(const HireRequest&)> check;
    };
    // The extra lines go before the handbook key, because after it they would become handbook
    // text. The name given first can still be replaced, as a later line for the same key wins.
    auto block = [](const std::string& lines) { return "\n姓名：甲\n岗位职责：写代码\n" + lines + "配置文件：\n手册\n"; };
    const std::vector<Case> cases = {
        {"defaults", "",
         [](const HireRequest& r) {
             EXPECT_EQ(r.unit, std::nullopt);
             EXPECT_EQ(r.avatar, 0);
             EXPECT_EQ(r.engine, Engine::codex);
             EXPECT_EQ(r.backup, std::nullopt);
             // An absent or unrecognised access value falls back to read-only, so a typing error
             // does not grant write access.
             EXPECT_EQ(r.access, EmployeeAccess::readOnly);
             EXPECT_EQ(r.lead, std::nullopt);
         }},
        {"name cut to 24", "姓名：" + std::string(30, 'n') + "\n", [](const HireRequest& r) { EXPECT_EQ(r.name, std::string(24, 'n')); }},
        {"automatic department", "职能：自动识别\n", [](const HireRequest& r) { EXPECT_EQ(r.unit, std::nullopt); }},
        {"robot avatar", "头像：机器人3\n", [](const HireRequest& r) { EXPECT_EQ(r.avatar, 2); }},
        {"unknown avatar", "头像：机器人20\n", [](const HireRequest& r) { EXPECT_EQ(r.avatar, 0); }},
        {"unknown engine", "AI：Gemini\n", [](const HireRequest& r) { EXPECT_EQ(r.engine, Engine::codex); }},
        {"backup equal to the engine is dropped", "AI：Cursor\n备用：cursor\n",
         [](const HireRequest& r) { EXPECT_EQ(r.backup, std::nullopt); }},
        {"other access", "权限：读写\n", [](const HireRequest& r) { EXPECT_EQ(r.access, EmployeeAccess::readOnly); }},
        {"lead CEO", "上级：CEO\n", [](const HireRequest& r) { EXPECT_EQ(r.lead, std::nullopt); }},
        {"lead 用户", "上级：用户\n", [](const HireRequest& r) { EXPECT_EQ(r.lead, std::nullopt); }},
        {"later line replaces", "职能：技术\n职能：市场\n", [](const HireRequest& r) { EXPECT_EQ(r.unit, Department::marketing); }},
        {"keywords capped at 30", [] {
             std::string words = "关键词：";
             // Generates w0 to w34. The cap keeps the first 30 in order, which makes w29 the last.
             for (int i = 0; i < 35; ++i) words += "w" + std::to_string(i) + "、";
             return words + "\n";
         }(),
         [](const HireRequest& r) {
             ASSERT_EQ(r.words.size(), 30u);
             EXPECT_EQ(r.words.back(), "w29");
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto request = HireRequest::fromBlock(block(test.lines));
        ASSERT_TRUE(request);
        test.check(*request);
    }
}

TEST(HireRequest, NeedsNameJobAndHandbook) {
    EXPECT_FALSE(HireRequest::fromBlock("\n岗位职责：写代码\n配置文件：手册\n"));
    // The name consists only of characters that are removed, so it ends up empty and counts as
    // missing.
    EXPECT_FALSE(HireRequest::fromBlock("\n姓名：@,\n岗位职责：写代码\n配置文件：手册\n"));
    EXPECT_FALSE(HireRequest::fromBlock("\n姓名：甲\n配置文件：手册\n"));
    // A handbook of nothing but blank space is also treated as missing.
    EXPECT_FALSE(HireRequest::fromBlock("\n姓名：甲\n岗位职责：写代码\n配置文件：\n  \n"));
    // The handbook takes every line after its key: this duty text is part of it.
    EXPECT_FALSE(HireRequest::fromBlock("\n姓名：甲\n配置文件：\n岗位职责：写代码\n"));
}

TEST(HireRequest, QuestionReadsBack) {
    auto request = HireRequest::fromBlock(fullBlock);
    ASSERT_TRUE(request);
    // Values are written in their standard spelling whatever the input was: hr becomes HR, claude
    // code becomes Claude Code, and all keyword separators become "、".
    EXPECT_EQ(request->question(),
              "新成员档案，确认后上岗：\n姓名：小李\n职能：HR\n岗位职责：负责招聘\n关键词：招聘、面试、Offer\n头像：皮卡丘\n"
              "AI：Claude Code\n备用：Cursor\n权限：工作区读写\n上级：王总\n配置文件：\n# 招聘专员\n- 先看简历\n姓名：不是新名字");
    EXPECT_EQ(request->notice(), "「小李」的档案已备好，确认后上岗");
    // The round trip must restore every field, because the question text is all that fromQuestion
    // receives.
    EXPECT_EQ(HireRequest::fromQuestion(request->question()), request);

    auto plain = HireRequest::fromBlock("\n姓名：甲\n岗位职责：写代码\n配置文件：手册\n");
    ASSERT_TRUE(plain);
    // Unset values are spelled out, for example "无" for no backup, and must read back as unset. An
    // absent lead is the exception: its line is left out.
    EXPECT_EQ(plain->question(),
              "新成员档案，确认后上岗：\n姓名：甲\n职能：自动识别\n岗位职责：写代码\n关键词：\n头像：机器人1\nAI：Codex\n"
              "备用：无\n权限：只读\n配置文件：\n手册");
    EXPECT_EQ(HireRequest::fromQuestion(plain->question()), plain);

    // Texts that read as the same proposal but are not its exact question are not recognised.
    for (auto [from, to] : {std::pair{"职能：HR", "职能：hr"}, {"关键词：招聘、", "关键词：招聘，"}, {"姓名：小李", "姓名： 小李"}}) {
        SCOPED_TRACE(to);
        auto edited = request->question();
        // Each searched text has to occur in the question, since replace throws when find returns
        // npos. A change to the wording of question() must be repeated in these pairs.
        edited.replace(edited.find(from), std::string(from).size(), to);
        EXPECT_EQ(HireRequest::fromQuestion(edited), std::nullopt);
    }
    // A single trailing newline is enough to make the text differ from the exact question.
    EXPECT_EQ(HireRequest::fromQuestion(request->question() + "\n"), std::nullopt);
}

TEST(HireRequest, FillsTheHiringForm) {
    auto request = HireRequest::fromBlock(fullBlock);
    ASSERT_TRUE(request);
    auto form = request->form("/work/app");
    // No original means the form describes a new member and not a change to an existing one.
    EXPECT_EQ(form.original(), std::nullopt);
    EXPECT_EQ(form.name, "小李");
    EXPECT_EQ(form.unit, Department::hr);
    EXPECT_EQ(form.job, "负责招聘");
    // The form joins keywords with "，", while the question uses "、".
    EXPECT_EQ(form.words, "招聘，面试，Offer");
    EXPECT_EQ(form.avatar, 14);
    EXPECT_EQ(form.directory(), "/work/app");
    EXPECT_EQ(form.engine(), Engine::claude);
    EXPECT_EQ(form.access, EmployeeAccess::workspaceWrite);
    // The single optional backup becomes a list of one entry; without a backup the list is empty,
    // as checked below.
    EXPECT_EQ(form.backups, (std::vector<BackupEngine>{{Engine::cursor, true}}));
    EXPECT_EQ(form.handbook, request->handbook);
    EXPECT_EQ(form.lead, "王总");

    request->access = EmployeeAccess::readOnly;
    request->backup.reset();
    auto plain = request->form("/work/app");
    EXPECT_EQ(plain.access, EmployeeAccess::readOnly);
    EXPECT_TRUE(plain.backups.empty());
}

TEST(HireRequest, AvatarLabels) {
    EXPECT_EQ(HireRequest::label(0), "机器人1");
    EXPECT_EQ(HireRequest::label(11), "机器人12");
    EXPECT_EQ(HireRequest::label(12), "耿鬼");
    EXPECT_EQ(HireRequest::label(18), "喵猫");
    const auto& names = HireRequest::avatarNames();
    ASSERT_EQ(names.size(), 19u);
    EXPECT_EQ(names.front(), "耿鬼");
    // The order of this list is not the avatar number. Numbers 0 to 11 are the robots and 12 to 18
    // the pictures, but the list puts the seven pictures first, so position 7 holds the label of
    // avatar 0.
    EXPECT_EQ(names[7], "机器人1");
    EXPECT_EQ(names.back(), "机器人12");
}

}  // namespace
}  // namespace brivel
