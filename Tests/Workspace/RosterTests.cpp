/*
 * Exercises hiring, editing, ordering and migrating members in a workspace held in memory, and
 * renaming its secretary. Each edit starts from a form, which goes to upsert; that call either
 * throws a ClientError with the text for the user or returns the stored role. A form captures the
 * member at the time it is built, so the tests take a new one from the workspace for each further
 * edit. Refusals are checked by comparing a text snapshot of the workspace from before and after.
 */
#include "BrivelCore/Workspace/Workspace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Workspace/EmployeeForm.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

using Edit = std::function<void(EmployeeForm&)>;

// The form starts without a role and with an empty state, which is what marks it as a new hire.
// The edit runs last and can override the name and job filled in here.
EmployeeForm newForm(std::string name, const Edit& edit = {}) {
    EmployeeForm form(std::nullopt, RoleState());
    // The job has to be built before the next line moves the name away. For 甲 it becomes 负责甲.
    form.job = "负责" + name;
    form.name = std::move(name);
    if (edit) edit(form);
    return form;
}

// The form for editing a member as it is stored now.
EmployeeForm editForm(const Workspace& workspace, const Role& role, const Edit& edit = {}) {
    // The form is built from the stored key, not from the caller's role: roles compare by
    // identifier, so the caller's copy may still hold an old name. The member must be in the
    // workspace, because the result of the lookup is used unchecked.
    const auto entry = workspace.roles.find(role);
    EmployeeForm form(entry->first, entry->second);
    if (edit) edit(form);
    return form;
}

// Everything a roster edit could touch.
std::string snapshot(const Workspace& workspace) {
    // The secretary and the finished topics are added separately, so a change to either shows up
    // whatever the workspace's own JSON contains.
    std::string text = encodeJson(workspace) + encodeJson(workspace.secretary);
    for (const auto& [role, sets] : workspace.completed()) text += role.rawValue + encodeJson(sets);
    return text;
}

// Returns the message of the refusal, or "accepted" if nothing was thrown, so that a missing
// refusal shows as a readable mismatch. Other exceptions pass through and fail the test.
std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "accepted";
}

// The folder and topics in the routing are what the finished topics are rebuilt from when a member
// changes folder.
GroupEvent routedReport(const Role& role, std::string directory, std::set<std::string> topics) {
    GroupEvent event;
    event.kind = GroupEvent::Kind::report(role, "完成了");
    event.routing = GroupEvent::Routing{std::move(directory), std::move(topics)};
    return event;
}

// A live team: a lead with one report, a member in the cache area and a busy member, the
// secretary renamed to Anna.
struct Team {
    Workspace workspace{true};
    Role lead, report, amy, busy;

    Team() {
        workspace.nameSecretary("Anna", 3);
        // The hiring order gives the positions 0 to 3, and later tests rely on it: Amy is at 2.
        // The lead must exist before the report that names it, and 小李 alone is enough to find
        // 研发-小李.
        lead = workspace.upsert(newForm("研发-小李"));
        report = workspace.upsert(newForm("销售-小王", [](EmployeeForm& f) { f.lead = "小李"; }));
        amy = workspace.upsert(newForm("Amy", [](EmployeeForm& f) { f.cached = true; }));
        busy = workspace.upsert(newForm("忙碌"));
        // The run is set directly on the stored state after hiring, since a member with a task can
        // no longer be saved through a form.
        workspace.roles.at(busy).current = Run{UUID(), Assignment(busy, "写周报")};
    }
};

TEST(RosterTest, RefusedEditsSayWhyAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<EmployeeForm(Team&)> prepare;
        std::string expected;
    };
    // One character over the limit; a handbook of exactly 6000 is accepted in
    // HandbookAndBackupsAreStoredTidy.
    const std::string handbook = std::string(6001, 'x');
    const Case cases[] = {
        {"a bad profile", [](Team&) { return newForm(" "); }, "姓名需为 1–24 个字，不含 @、逗号、冒号、分号或换行。"},
        {"the secretary's name", [](Team&) { return newForm("ANNA"); }, "这个名字用于团队秘书，请换一个员工名。"},
        {"the secretary's other call name",
         [](Team& t) { return editForm(t.workspace, t.report, [](EmployeeForm& f) { f.name = "秘书"; }); },
         "这个名字用于团队秘书，请换一个员工名。"},
        {"a form saved twice",
         [](Team& t) {
             // After the first save the name 小赵 is taken as well, yet the expected message is the
             // one about a changed record. The check for a stale form thus comes before the check
             // for a taken name.
             EmployeeForm form = newForm("小赵");
             t.workspace.upsert(form);
             return form;
         },
         "员工记录已变更，请重新打开。"},
        {"an employee removed meanwhile",
         [](Team& t) {
             // The form is built while Amy still exists and she is erased afterwards. Saving it
             // must not bring her back as a new hire.
             EmployeeForm form = editForm(t.workspace, t.amy);
             t.workspace.roles.erase(t.amy);
             return form;
         },
         "员工记录已变更，请重新打开。"},
        {"a cached member's name in another case", [](Team&) { return newForm("amy"); }, "姓名已被占用，请检查在岗和缓存员工。"},
        {"another member's name",
         [](Team& t) { return editForm(t.workspace, t.report, [](EmployeeForm& f) { f.name = "研发-小李"; }); },
         "姓名已被占用，请检查在岗和缓存员工。"},
        {"a busy member, even unchanged", [](Team& t) { return editForm(t.workspace, t.busy); },
         "该员工有任务，结束后才能修改或移入缓存。"},
        {"a member with queued work",
         [](Team& t) {
             // Queued work blocks an edit just as a running task does, even if nothing has started
             // yet.
             t.workspace.roles.at(t.amy).pending.push_back(brivel::Run{UUID(), Assignment(t.amy, "排队")});
             return editForm(t.workspace, t.amy, [](EmployeeForm& f) { f.cached = false; });
         },
         "该员工有任务，结束后才能修改或移入缓存。"},
        {"write access without a folder",
         [](Team&) { return newForm("小赵", [](EmployeeForm& f) { f.access = EmployeeAccess::workspaceWrite; }); },
         "请先选择有效的项目文件夹，不能向根目录或用户主目录授权。"},
        {"write access to the root",
         [](Team&) {
             return newForm("小赵", [](EmployeeForm& f) {
                 f.setDirectory("/");
                 f.access = EmployeeAccess::workspaceWrite;
             });
         },
         "请先选择有效的项目文件夹，不能向根目录或用户主目录授权。"},
        {"an unknown lead", [](Team&) { return newForm("小赵", [](EmployeeForm& f) { f.lead = "无名"; }); },
         "没有找到上级「无名」。"},
        {"the member as its own lead",
         [](Team& t) { return editForm(t.workspace, t.amy, [](EmployeeForm& f) { f.lead = "Amy"; }); },
         "没有找到上级「Amy」。"},
        {"a lead that has a lead", [](Team&) { return newForm("小赵", [](EmployeeForm& f) { f.lead = "销售-小王"; }); },
         "销售-小王 自己也有上级。部门只有一层，请选直接向你汇报的成员。"},
        {"a lead for a member with reports",
         [](Team& t) {
             return editForm(t.workspace, t.lead, [](EmployeeForm& f) {
                 // The name is changed in the same edit to show that the refusal quotes the name
                 // in the form, not the stored one.
                 f.name = "研发-老李";
                 f.lead = "Amy";
             });
         },
         "研发-老李 还带着下属，不能再归到别人名下。"},
        {"a long handbook", [&](Team&) { return newForm("小赵", [&](EmployeeForm& f) { f.handbook = handbook; }); },
         "配置文件最多 6000 字。"},
    };
    for (const auto& c : cases) {
        // Each case gets its own team, because some of them alter it while preparing the form.
        Team team;
        const EmployeeForm form = c.prepare(team);
        // The snapshot is taken after the preparation, so changes made there are not mistaken for
        // effects of the refused save.
        const std::string before = snapshot(team.workspace);
        EXPECT_EQ(refusal([&] { team.workspace.upsert(form); }), c.expected) << c.what;
        EXPECT_EQ(snapshot(team.workspace), before) << c.what;
    }
}

TEST(RosterTest, TheDemoTeamRefusesEveryRosterChange) {
    Workspace demo(false);
    const std::string before = snapshot(demo);
    EXPECT_EQ(refusal([&] { demo.upsert(newForm("小赵")); }), "演示名册不支持修改。");
    EXPECT_EQ(refusal([&] { demo.upsert(newForm("")); }), "演示名册不支持修改。");  // before the form's own checks
    EXPECT_EQ(refusal([&] { demo.nameSecretary("小秘", 3); }), "演示里不能修改，请先回到我的团队。");
    EXPECT_EQ(snapshot(demo), before);
}

TEST(RosterTest, RosterOrderIsPositionElseIndex) {
    Workspace workspace(true);
    // The secretary is kept apart from the members, so a new live workspace lists nobody.
    EXPECT_TRUE(workspace.employees().empty());
    EXPECT_TRUE(workspace.active().empty());
    EXPECT_TRUE(workspace.cached().empty());

    const Role first = workspace.upsert(newForm("甲"));
    const Role second = workspace.upsert(newForm("乙", [](EmployeeForm& f) { f.cached = true; }));
    EXPECT_EQ(workspace.roles.at(first).position, 0);
    EXPECT_EQ(workspace.roles.at(second).position, 1);
    EXPECT_EQ(workspace.roles.at(second).cached, true);
    EXPECT_EQ(workspace.roles.at(first).cached, false);  // never left absent

    // A member without a position sorts by its avatar index among the positions.
    const Role slot{"slot", "丙", "旧岗位", {}, 1, std::nullopt};
    workspace.roles.emplace(slot, RoleState());
    workspace.roles.at(first).position = 4;
    // The sort values are 1 for second, 1 for slot from its index, and 4 for first. The tie leaves
    // second ahead of slot.
    EXPECT_EQ(workspace.employees(), (std::vector<Role>{second, slot, first}));
    EXPECT_EQ(workspace.active(), (std::vector<Role>{slot, first}));
    EXPECT_EQ(workspace.cached(), (std::vector<Role>{second}));

    // The next hire goes after the largest position.
    EXPECT_EQ(workspace.roles.at(workspace.upsert(newForm("丁"))).position, 5);
}

TEST(RosterTest, AcceptedEditsKeepTheMemberAndItsPlace) {
    Team team;
    Workspace& workspace = team.workspace;

    // Its own name in another letter case, into the cache area and out again.
    const Role renamed = workspace.upsert(editForm(workspace, team.amy, [](EmployeeForm& f) {
        f.name = "AMY";
        f.cached = false;
    }));
    EXPECT_EQ(renamed.rawValue, team.amy.rawValue);
    // The role from before the rename still finds the entry, because only the identifier is
    // compared.
    const auto entry = workspace.roles.find(team.amy);
    EXPECT_EQ(entry->first.title, "AMY");  // the key carries the new name
    EXPECT_EQ(entry->second.position, 2);
    // Lead, report and busy member were active already; Amy has just left the cache area and makes
    // four.
    EXPECT_EQ(workspace.active().size(), 4u);

    // A lead edited without being given a lead; the lead found by identifier before name.
    EXPECT_NO_THROW(workspace.upsert(editForm(workspace, team.lead, [](EmployeeForm& f) { f.job = "带队开发"; })));
    // The title of this member is the identifier of the lead, so the text given as lead below
    // matches one member by identifier and another by name.
    const Role impostor{"X", team.lead.rawValue, "同名", {}, 0, std::nullopt};
    workspace.roles.emplace(impostor, RoleState());
    workspace.upsert(editForm(workspace, renamed, [&](EmployeeForm& f) { f.lead = team.lead.rawValue; }));
    EXPECT_EQ(workspace.roles.at(renamed).lead, team.lead.rawValue);
    // The reports come in roster order: position 1, then position 2.
    EXPECT_EQ(workspace.team(team.lead), (std::vector<Role>{team.report, renamed}));

    // A member whose name is already one of the secretary's call names keeps it.
    const Role clerk{"C", "秘书", "打杂", {}, 0, std::nullopt};
    RoleState clerkState;
    clerkState.position = 9;
    workspace.roles.emplace(clerk, clerkState);
    EXPECT_NO_THROW(workspace.upsert(editForm(workspace, clerk, [](EmployeeForm& f) { f.job = "整理"; })));
}

TEST(RosterTest, HistoryLinesRecordEngineFolderAndAccessChanges) {
    const TemporaryFolder temporary("brivel-roster-");
    // Resolving the temporary path first means that the same text is used in the report, the form
    // and the expected history lines.
    const std::filesystem::path project = std::filesystem::canonical(temporary.path()) / "app";
    // The folder has to exist, since write access is granted only for a valid project folder.
    std::filesystem::create_directory(project);
    // The home folder is refused for write access, so HOME points elsewhere and the result does
    // not depend on the machine.
    testing::ScopedEnvironment environment{{"HOME", "/nonexistent-home"}};

    Workspace workspace(true);
    const Role member = workspace.upsert(newForm("小李"));
    workspace.events.push_back(routedReport(member, project.string(), {"登录"}));
    // Looks the member up again on each call and returns a copy, so earlier results are unaffected
    // by later saves.
    auto history = [&] { return workspace.roles.at(member).history; };

    workspace.upsert(editForm(workspace, member));
    EXPECT_TRUE(history().empty());  // an unchanged form writes nothing

    workspace.upsert(editForm(workspace, member, [&](EmployeeForm& f) {
        f.setDirectory(project.string());
        f.access = EmployeeAccess::workspaceWrite;
    }));
    // One save can write two lines, the project setting first and the access change after it.
    EXPECT_EQ(history(), (std::vector<std::string>{"项目设置：Codex · " + project.string(),
                                                   "执行权限：工作区读写 · " + project.string()}));
    EXPECT_EQ(workspace.roles.at(member).writeEnabled, true);
    // The folder changed, so the finished topics were rebuilt from the report of that folder.
    EXPECT_EQ(workspace.completed().at(member), (std::vector<std::set<std::string>>{{"登录"}}));

    // An engine change alone keeps the topics; the move itself revokes write access, so read-only
    // as asked needs no line of its own.
    workspace.events.push_back(routedReport(member, project.string(), {"支付"}));
    workspace.upsert(editForm(workspace, member, [](EmployeeForm& f) { f.setEngine(Engine::cursor); }));
    EXPECT_EQ(history().size(), 3u);
    EXPECT_EQ(history()[2], "项目设置：Cursor · " + project.string());
    EXPECT_EQ(workspace.roles.at(member).writeEnabled, false);
    // The report about 支付 was added to the events directly. A rebuild would have picked it up as a
    // second entry, so a size of 1 shows that none took place.
    EXPECT_EQ(workspace.completed().at(member).size(), 1u);
}

TEST(RosterTest, MovingBackTakesTheParkedSessionBack) {
    Workspace workspace(true);
    const Role member = workspace.upsert(newForm("小李", [](EmployeeForm& f) { f.setDirectory("/a"); }));
    const UUID thread;
    // The session belongs to the engine and folder the member has now, so leaving /a below parks
    // it under that pair.
    workspace.roles.at(member).setThread(thread);
    workspace.roles.at(member).retry = Assignment(member, "重试我");

    workspace.upsert(editForm(workspace, member, [](EmployeeForm& f) { f.setDirectory("/b"); }));
    EXPECT_FALSE(workspace.roles.at(member).thread());
    // The assignment kept for a retry is dropped with the move, not parked with the session.
    EXPECT_FALSE(workspace.roles.at(member).retry);
    // The stop without a folder shows that a parked session outlasts several moves, not just the
    // next one.
    workspace.upsert(editForm(workspace, member, [](EmployeeForm& f) { f.setDirectory(std::nullopt); }));
    workspace.upsert(editForm(workspace, member, [](EmployeeForm& f) { f.setDirectory("/a"); }));

    EXPECT_EQ(workspace.roles.at(member).thread(), thread);
    // The first line comes from hiring, as the new member was given a folder at once. Only the
    // last line mentions a continued session, because only that move found one parked.
    EXPECT_EQ(workspace.roles.at(member).history,
              (std::vector<std::string>{"项目设置：Codex · /a", "项目设置：Codex · /b", "项目设置：Codex · 未绑定",
                                        "项目设置：Codex · /a · 继续原会话"}));
}

TEST(RosterTest, HandbookAndBackupsAreStoredTidy) {
    Workspace workspace(true);
    const Role member = workspace.upsert(newForm("小李", [](EmployeeForm& f) {
        // With the six blanks and newlines around it the text has 6006 characters, so it passes
        // only if it is trimmed before its length is checked.
        f.handbook = "\n  " + std::string(6000, 'h') + "  \n";
        f.backups = {{Engine::codex, true}, {Engine::claude, false}};
    }));
    const RoleState& state = workspace.roles.at(member);
    EXPECT_EQ(state.handbook, std::string(6000, 'h'));
    // The form sets no engine and the member therefore runs on codex. That entry is left out of
    // the backups, while claude stays with its flag unchanged.
    EXPECT_EQ(state.backupList, (std::vector<BackupEngine>{{Engine::claude, false}}));  // not its own engine

    workspace.upsert(editForm(workspace, member, [](EmployeeForm& f) {
        // A handbook of blanks and a backup list holding only the member's own engine both end up
        // absent, not stored as empty values.
        f.handbook = " \n";
        f.backups = {{Engine::codex, false}};
    }));
    EXPECT_FALSE(workspace.roles.at(member).handbook);
    EXPECT_FALSE(workspace.roles.at(member).backupList);
}

TEST(RosterTest, NamingTheSecretary) {
    Team team;
    Workspace& workspace = team.workspace;
    const std::string before = snapshot(workspace);
    // Amy is in the cache area and spelled differently, and still her name counts as taken.
    EXPECT_EQ(refusal([&] { workspace.nameSecretary("amy", 3); }), "已有员工叫这个名字，请换一个。");
    EXPECT_EQ(refusal([&] { workspace.nameSecretary("小秘", 19); }), "请选择头像。");
    EXPECT_EQ(refusal([&] { workspace.nameSecretary("小：秘", 3); }), "姓名需为 1–24 个字，不含 @、逗号、冒号、分号或换行。");
    EXPECT_EQ(snapshot(workspace), before);

    // The name is trimmed as for any secretary, and only the name and avatar change, not the
    // identifier.
    workspace.nameSecretary(" 小秘\n", 13);
    EXPECT_EQ(workspace.secretary.title, "小秘");
    EXPECT_EQ(workspace.secretary.index, 13);
    EXPECT_EQ(workspace.secretary.rawValue, "secretary");
}

TEST(RosterTest, SlotMigrationDropsUnusedSlotsAndCachesTheRest) {
    Workspace positioned(true);
    // This member has a position already, so the migration has nothing to do and must leave the
    // workspace as it is.
    positioned.upsert(newForm("甲"));
    const std::string before = snapshot(positioned);
    positioned.migrateSlots();
    EXPECT_EQ(snapshot(positioned), before);

    Workspace workspace(true);
    // A slot is a member with a default state: without a position, and with nothing recorded about
    // the cache area.
    auto slot = [&](std::string id, std::int64_t index) {
        const Role role{std::move(id), "位" + std::to_string(index), "岗位", {}, index, std::nullopt};
        workspace.roles.emplace(role, RoleState());
        return role;
    };
    const Role unused = slot("unused", 0);
    // Each slot from here on has one reason to survive: a dispatch, a report, an artifact, a
    // folder, another engine or, for the last, a position.
    const Role dispatched = slot("dispatched", 1);
    const Role reported = slot("reported", 2);
    const Role filed = slot("filed", 3);
    const Role bound = slot("bound", 4);
    const Role other = slot("other", 5);
    const Role kept = slot("kept", 6);
    workspace.roles.at(bound).directory = "/p";
    workspace.roles.at(other).engine = Engine::claude;
    workspace.roles.at(kept).position = 0;

    GroupEvent dispatch;
    dispatch.kind = GroupEvent::Kind::dispatch({Assignment(dispatched, "旧任务")});
    dispatch.branchID = UUID();  // branch events count as references too
    workspace.events.push_back(dispatch);
    workspace.events.push_back(routedReport(reported, "/p", {}));
    workspace.artifacts.push_back(Artifact{"a", filed, "a.md", "A", "正文"});

    workspace.migrateSlots();
    EXPECT_FALSE(workspace.roles.contains(unused));
    for (const Role& role : {dispatched, reported, filed, bound, other}) {
        const RoleState& state = workspace.roles.at(role);
        // The old index becomes the position, so the slot named filed goes to 3 and the order of
        // the slots is kept.
        EXPECT_EQ(state.position, role.index) << role.rawValue;
        EXPECT_EQ(state.cached, true) << role.rawValue;
    }
    // This slot had a position before the migration, so it is skipped and its cache flag stays
    // absent.
    EXPECT_EQ(workspace.roles.at(kept).cached, std::nullopt);
    // Seven slots less the unused one.
    EXPECT_EQ(workspace.roles.size(), 6u);
}

}  // namespace
}  // namespace brivel
