/*
 * Follows a member from stored Role and RoleState into an editable form and back out through
 * profile(), which trims and checks the fields and throws ClientError with the message of the
 * first broken rule. Plain fields are edited directly, but engine and folder go through setters,
 * because changing either withdraws write access. The later tests cover forms prefilled by
 * newMember and the folder check canGrant.
 */
#include "BrivelCore/Workspace/EmployeeForm.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Projects/MemberTemplate.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

// The count is in pieces, not bytes: repeated("名", 24) is 24 characters but 72 bytes of UTF-8, so
// the limit cases below fail if a rule measures size() instead of characters.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// Passes every profile() rule as it stands, with no keywords and avatar 0, so a case that edits
// one field can be refused only because of that field.
EmployeeForm validForm() {
    EmployeeForm form(std::nullopt, RoleState());
    form.name = "研发-小李";
    form.job = "负责技术开发";
    return form;
}

// Turns the outcome into one comparable string. Only ClientError is caught; another exception type
// escapes and fails the test instead of passing as a refusal.
std::string refusal(const EmployeeForm& form) {
    try {
        form.profile();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "accepted";
}

constexpr std::string_view nameRule = "姓名需为 1–24 个字，不含 @、逗号、冒号、分号或换行。";
constexpr std::string_view jobRule = "请填写 1–1500 字的岗位职责。";
constexpr std::string_view avatarRule = "请选择头像。";
constexpr std::string_view keywordRule = "最多 30 个关键词，每个不超过 40 字。";

TEST(EmployeeFormTest, FillsFromAMemberAndItsState) {
    const Role role{"A1", "销售-小王", "寻找客户", {"报价", "回款"}, 14, Department::marketing};
    RoleState state;
    state.engine = Engine::cursor;
    state.directory = "/p/app";
    state.writeEnabled = true;
    state.backupList = std::vector<BackupEngine>{{Engine::codex, true}};
    state.cached = true;
    state.handbook = "每天汇报";
    state.lead = "B2";

    const EmployeeForm form(role, state);
    EXPECT_EQ(form.original(), role);
    EXPECT_EQ(form.name, "销售-小王");
    EXPECT_EQ(form.job, "寻找客户");
    // Keywords are joined with the full-width comma, which profile() also splits on, so an
    // unedited list survives a save.
    EXPECT_EQ(form.words, "报价，回款");
    EXPECT_EQ(form.avatar, 14);
    EXPECT_EQ(form.unit, Department::marketing);
    EXPECT_EQ(form.engine(), Engine::cursor);
    EXPECT_EQ(form.directory(), "/p/app");
    EXPECT_EQ(form.access, EmployeeAccess::workspaceWrite);  // filling runs no setter rule
    EXPECT_EQ(form.backups, (std::vector<BackupEngine>{{Engine::codex, true}}));
    EXPECT_TRUE(form.cached);
    EXPECT_EQ(form.handbook, "每天汇报");
    EXPECT_EQ(form.lead, "B2");

    // No member and a default state: the starting point of a new form. Avatar 0 is already a valid
    // choice, so it does not mean "none chosen".
    const EmployeeForm fresh(std::nullopt, RoleState());
    EXPECT_FALSE(fresh.original());
    EXPECT_EQ(fresh.name, "");
    EXPECT_EQ(fresh.avatar, 0);
    EXPECT_EQ(fresh.access, EmployeeAccess::readOnly);
    EXPECT_TRUE(fresh.backups.empty());
    EXPECT_FALSE(fresh.cached);
    EXPECT_FALSE(fresh.lead);
}

TEST(EmployeeFormTest, AnotherEngineWithdrawsWriteAccessAndItsBackup) {
    RoleState state;
    state.writeEnabled = true;
    state.backupList = std::vector<BackupEngine>{{Engine::claude, true}, {Engine::cursor, false}};
    EmployeeForm form(std::nullopt, state);

    form.setEngine(Engine::codex);  // the same engine: nothing happens
    EXPECT_EQ(form.access, EmployeeAccess::workspaceWrite);
    EXPECT_EQ(form.backups.size(), 2u);

    // The new main engine cannot also be its own backup, so the claude entry goes and the cursor
    // entry stays.
    form.setEngine(Engine::claude);
    EXPECT_EQ(form.engine(), Engine::claude);
    EXPECT_EQ(form.access, EmployeeAccess::readOnly);
    EXPECT_EQ(form.backups, (std::vector<BackupEngine>{{Engine::cursor, false}}));
}

// Write permission belongs to a folder, so moving to another one clears the main access and the
// flag of each backup. The backup entries themselves and their order stay, unlike after an engine
// change.
TEST(EmployeeFormTest, AnotherFolderWithdrawsEveryWriteFlag) {
    RoleState state;
    state.writeEnabled = true;
    state.backupList = std::vector<BackupEngine>{{Engine::claude, true}, {Engine::cursor, true}};
    EmployeeForm form(std::nullopt, state);

    form.setDirectory(std::nullopt);  // absent stays absent: unchanged
    EXPECT_EQ(form.access, EmployeeAccess::workspaceWrite);

    form.setDirectory("/p/app");
    EXPECT_EQ(form.directory(), "/p/app");
    EXPECT_EQ(form.access, EmployeeAccess::readOnly);
    EXPECT_EQ(form.backups, (std::vector<BackupEngine>{{Engine::claude, false}, {Engine::cursor, false}}));

    // Access is granted again by hand, then the same path is set once more. The setter compares
    // with the current folder, so a repeated assignment must not take the new grant away.
    form.access = EmployeeAccess::workspaceWrite;
    form.setDirectory("/p/app");
    EXPECT_EQ(form.access, EmployeeAccess::workspaceWrite);
}

// The cases with two bad fields fix which message is seen first: name before job, and job before
// avatar. Swapping checks in profile() would break them even though each single rule still held.
TEST(EmployeeFormTest, ProfileRulesInTheirOrder) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture anything and each edit depends
        // only on the form it is given.
        void (*edit)(EmployeeForm&);
        std::string_view expected;
    };
    const Case cases[] = {
        {"24 characters", [](EmployeeForm& f) { f.name = repeated("名", 24); }, "accepted"},
        {"25 characters", [](EmployeeForm& f) { f.name = repeated("名", 25); }, nameRule},
        {"only white space", [](EmployeeForm& f) { f.name = " \n\t　"; }, nameRule},
        {"an inner line feed", [](EmployeeForm& f) { f.name = "小\n李"; }, nameRule},
        {"a full-width at sign", [](EmployeeForm& f) { f.name = "小＠李"; }, nameRule},
        {"a full-width semicolon", [](EmployeeForm& f) { f.name = "小；李"; }, nameRule},
        {"a zero-width joiner", [](EmployeeForm& f) { f.name = "小\u200d李"; }, nameRule},
        {"a job of 1500 characters", [](EmployeeForm& f) { f.job = "  " + repeated("职", 1500) + "\n"; }, "accepted"},
        {"a job of 1501 characters", [](EmployeeForm& f) { f.job = repeated("职", 1501); }, jobRule},
        {"a blank job", [](EmployeeForm& f) { f.job = " \n "; }, jobRule},
        {"avatar 19", [](EmployeeForm& f) { f.avatar = 19; }, avatarRule},
        {"avatar -1", [](EmployeeForm& f) { f.avatar = -1; }, avatarRule},
        {"avatar 18", [](EmployeeForm& f) { f.avatar = 18; }, "accepted"},
        {"bad name and bad avatar", [](EmployeeForm& f) { f.name = ""; f.avatar = 19; }, nameRule},
        {"bad job and bad avatar", [](EmployeeForm& f) { f.job = ""; f.avatar = 19; }, jobRule},
        {"31 keywords",
         [](EmployeeForm& f) {
             // Gives 词0 to 词30, 31 different keywords and so one above the limit.
             for (int i = 0; i < 31; ++i) f.words += "词" + std::to_string(i) + "，";
         },
         keywordRule},
        {"a keyword of 41 characters", [](EmployeeForm& f) { f.words = "甲，" + repeated("乙", 41); }, keywordRule},
        {"30 keywords of 40 characters",
         [](EmployeeForm& f) {
             // The numbers 10 to 39 have two digits each, so 2 + 38 makes exactly 40 characters,
             // 30 times. The separator after the last keyword leaves an empty piece, which must
             // not count as a 31st.
             for (int i = 10; i < 40; ++i) f.words += std::to_string(i) + repeated("词", 38) + "、";
         },
         "accepted"},
        {"31 pieces of which two repeat without regard to case",
         [](EmployeeForm& f) {
             // w0 to w29 plus W0 are 31 pieces, but W0 folds into w0 and 30 remain. The limit
             // therefore applies after duplicates are dropped.
             for (int i = 0; i < 30; ++i) f.words += "w" + std::to_string(i) + ";";
             f.words += "W0";
         },
         "accepted"},
    };
    for (const auto& c : cases) {
        // A fresh form for each case keeps one edit from leaking into the next.
        EmployeeForm form = validForm();
        c.edit(form);
        const EmployeeForm before = form;
        EXPECT_EQ(refusal(form), c.expected) << c.what;
        EXPECT_EQ(form.name, before.name) << c.what;  // profile() never changes the form
    }
}

TEST(EmployeeFormTest, ProfileNormalisesAndCutsKeywords) {
    EmployeeForm form = validForm();
    form.name = "  Rene\u0301\n";  // decomposed é
    form.job = "\t做设计  ";
    // Splits at four kinds of separator into Excel, excel, PPT, a blank, ppt and AI. The blank is
    // dropped and the first spelling of a repeated word wins, which leaves Excel, PPT, AI in their
    // typed order.
    form.words = "Excel，excel; PPT、 、ppt\nAI";
    form.avatar = 12;
    form.unit = Department::other;

    const Role role = form.profile();
    // Without an original member the new role takes the form's own identifier; profile() does not
    // draw another one.
    EXPECT_EQ(role.rawValue, form.id().text());
    // The letter e and its combining accent are composed into the single character U+00E9. Strings
    // compare byte by byte, so a name left decomposed would fail here although it looks the same.
    EXPECT_EQ(role.title, "Ren\u00e9");
    EXPECT_EQ(role.responsibility, "做设计");
    EXPECT_EQ(role.keywords, (std::vector<std::string>{"Excel", "PPT", "AI"}));
    EXPECT_EQ(role.index, 12);
    EXPECT_EQ(role.unit, Department::other);
}

// Changes the text fields, avatar, department, engine and folder, and the role still carries the
// original rawValue. A save is thus an update of the same member, not a new one.
TEST(EmployeeFormTest, EditingKeepsTheIdentifier) {
    const Role original{"KEEP-ME", "小李", "开发", {}, 1, std::nullopt};
    EmployeeForm form(original, RoleState());
    form.name = "老李";
    form.job = "测试";
    form.words = "回归";
    form.avatar = 3;
    form.unit = Department::engineering;
    form.setEngine(Engine::claude);
    form.setDirectory("/p");
    const Role role = form.profile();
    EXPECT_EQ(role.rawValue, "KEEP-ME");
    EXPECT_EQ(role.title, "老李");
}

TEST(MemberTemplateTest, NewMembersTakeTheDutyTemplate) {
    const EmployeeForm product = newMember("产品");
    EXPECT_EQ(product.name, "产品经理");
    EXPECT_EQ(product.job, "挖掘客户需求，分析竞品和付费意愿，决定先做什么");
    EXPECT_FALSE(product.original());
    EXPECT_EQ(product.engine(), Engine::codex);
    EXPECT_EQ(product.access, EmployeeAccess::readOnly);
    EXPECT_EQ(product.avatar, 0);

    const EmployeeForm operations = newMember("运维");
    EXPECT_EQ(operations.name, "运维");
    EXPECT_EQ(operations.job, "负责环境配置、部署验证、监控、备份与回滚");

    // Here the duty text itself serves as both name and job, and the result already passes
    // profile().
    const EmployeeForm design = newMember("设计");
    EXPECT_EQ(design.name, "设计");
    EXPECT_EQ(design.job, "设计");
    EXPECT_EQ(design.profile().title, "设计");

    // Compares only the job, because a template may give a name that differs from its duty, as 产品
    // becomes 产品经理.
    for (const auto& entry : memberTemplates) EXPECT_EQ(newMember(entry.duty).job, entry.job);
}

TEST(EmployeeAccessTest, WriteAccessOnlyInARealProjectFolder) {
    const TemporaryFolder temporary("brivel-grant-");
    // The system's temporary folder may itself lie behind a symbolic link, as on macOS. Without
    // resolving it first, the one path that should be granted would be refused as a link.
    const std::filesystem::path root = std::filesystem::canonical(temporary.path());
    const std::filesystem::path home = root / "home";
    const std::filesystem::path project = home / "project";
    std::filesystem::create_directories(project);
    std::filesystem::create_directory_symlink(project, root / "link");
    // HOME has to point into the temporary tree before canGrant runs, or the case of the home
    // folder itself would test an ordinary folder.
    testing::ScopedEnvironment environment{{"HOME", home.string()}};

    // The path must already be in its canonical spelling. The trailing slash, the link and the
    // ".." path all lead to the very folder granted in the last case, yet each is refused.
    const struct {
        std::optional<std::string> folder;
        bool granted;
    } cases[] = {
        {std::nullopt, false},
        {"/", false},
        {home.string(), false},
        {"relative/project", false},
        {project.string() + "/", false},
        {(root / "link").string(), false},
        {(home / "project" / ".." / "project").string(), false},
        {(home / "missing").string(), false},
        {project.string(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(canGrant(c.folder), c.granted) << c.folder.value_or("(none)");
}

}  // namespace
}  // namespace brivel
