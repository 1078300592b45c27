/*
 * Checks when a save of a whole Archive is accepted and how it updates the rows of the members. A
 * save needs the revision in the file to be the one the object knows, refuses an archive that has
 * fewer records than the file, and otherwise moves the revision on by one. The first save writes
 * revision 0, so the expected number also counts the accepted saves. The tests then follow members
 * through changes of folder, avatar, name, place and lead, and the last one sends saves from
 * several threads through a DatabaseWriteQueue.
 */
#include <thread>

#include "BrivelCore/Persistence/DatabaseWriteQueue.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using testing::clientError;

// Compared as a whole text, so a refusal for another reason, such as a stale revision, does not
// pass for this one.
constexpr const char* lossRefusal = "检测到记录缺失，拒绝覆盖。";
constexpr const char* staleRefusal = "另一窗口已更新数据，请重新打开工作台。";

// The base fixture provides the path; the tests open the database themselves, because some need a
// second object on the same file.
class TeamDatabaseSaveTest : public testing::TeamFileTest {
protected:
    Role wang = member("A1", "小王", 1);
    Role li = member("B2", "小李", 2);

    // Builds a new archive on each call, with 小王 at position 0 and 小李 at position 1. Later
    // expectations on positions go back to these two values.
    Archive team() const {
        Archive archive;
        archive.live = true;
        archive.projects.roles.emplace(wang, seated(0));
        archive.projects.roles.emplace(li, seated(1));
        return archive;
    }
    // Gives a reference into the archive, so an assignment to it is what the next save sees. The
    // member must already be in the roster.
    RoleState& state(Archive& archive, const Role& role) const { return archive.projects.roles.at(role); }
};

TEST_F(TeamDatabaseSaveTest, EverySaveMovesTheRevisionOnByOne) {
    TeamDatabase database(path);
    Archive archive = team();
    archive.projectDraft = "草稿";
    archive.selectedHistory = UUID();
    database.save(archive, {});
    // The demonstration draft was never set and shows as nothing between two bars.
    EXPECT_EQ(query("SELECT revision,live,draft,demo_draft,selected_history FROM settings"),
              "0|1|草稿||" + archive.selectedHistory->text() + "\n");
    // Nothing changed since the last save, yet the revision goes from 0 to 1: it counts saves, not
    // changes.
    database.save(archive, {});
    EXPECT_EQ(query("SELECT revision FROM settings"), "1\n");

    // The demonstration team is stored whole, in the stored JSON form.
    const std::string demo = query("SELECT demo FROM settings");
    EXPECT_EQ(demo, TeamDatabase::json(archive.demo) + "\n");

    // Another object on the same file has read nothing, so it is a stale writer.
    TeamDatabase other(path);
    EXPECT_EQ(clientError([&] { other.save(archive, {}); }), staleRefusal);
    EXPECT_EQ(query("SELECT revision FROM settings"), "1\n");

    // So is this one, once another writer moved the stored revision on.
    shell("UPDATE settings SET revision=7");
    // The object still remembers revision 1 while the file now says 7, so the save is refused and
    // the 7 stays.
    EXPECT_EQ(clientError([&] { database.save(archive, {}); }), staleRefusal);
    EXPECT_EQ(query("SELECT revision FROM settings"), "7\n");
}

TEST_F(TeamDatabaseSaveTest, RefusesAnArchiveThatLosesRecords) {
    TeamDatabase database(path);
    Archive archive = team();
    const Role& writer = wang;
    archive.projects.events = {userMessage("一"), userMessage("二")};
    archive.projects.artifacts = {Artifact{"R1", writer, "r.md", "报告", "正文"}};
    archive.projects.runs = {RunRecord{UUID(), writer.rawValue, writer.title, Engine::codex, "/w", std::nullopt,
                                       std::nullopt, Date{10}, RunRecord::Outcome::completed, "做", std::nullopt}};
    // The memory names the id of the run it came from, so the run has to be in the archive before
    // this line reads it.
    archive.projects.memories = {ProjectMemory{1,
                                               "/w",
                                               ProjectMemory::Kind::todo,
                                               "记",
                                               writer.rawValue,
                                               writer.title,
                                               Engine::codex,
                                               std::nullopt,
                                               archive.projects.runs[0].id,
                                               Date{11},
                                               std::nullopt,
                                               false,
                                               {},
                                               false}};
    archive.projects.decisions = {Decision{UUID(),
                                           writer.rawValue,
                                           writer.title,
                                           "/w",
                                           "选哪个？",
                                           {"甲", "乙"},
                                           Date{12},
                                           Decision::Status::open,
                                           std::nullopt}};
    database.save(archive, {});

    // Each entry removes or replaces one thing. The loop applies it to a fresh copy, so the losses
    // do not add up and a refusal belongs to the entry named in the message.
    const std::pair<const char*, std::function<void(Archive&)>> losses[] = {
        {"a member", [&](Archive& a) { a.projects.roles.erase(li); }},
        {"an event", [](Archive& a) { a.projects.events.pop_back(); }},
        {"an artifact", [](Archive& a) { a.projects.artifacts.clear(); }},
        {"a run", [](Archive& a) { a.projects.runs.clear(); }},
        {"a memory", [](Archive& a) { a.projects.memories.clear(); }},
        {"a decision", [](Archive& a) { a.projects.decisions.clear(); }},
        {"a live demonstration team", [](Archive& a) { a.demo = Workspace(true); }},
        {"a live team that is not live", [](Archive& a) { a.projects = Workspace(false); }},
    };
    for (const auto& [name, lose] : losses) {
        Archive edited = archive;
        lose(edited);
        EXPECT_EQ(clientError([&] { database.save(edited, {}); }), lossRefusal) << name;
    }
    // All the refused saves left the file at the revision of the first one.
    EXPECT_EQ(query("SELECT revision FROM settings"), "0\n");

    // A growing roster is fine, and so is the same state saved again: no list row is added.
    const std::string counts =
        "SELECT (SELECT count(*) FROM group_events),(SELECT count(*) FROM messages),(SELECT count(*) FROM "
        "artifacts),(SELECT count(*) FROM agent_runs),(SELECT count(*) FROM project_memories),(SELECT count(*) "
        "FROM member_decisions),(SELECT count(*) FROM employee_history)";
    const std::string before = query(counts);
    // The two user messages give two events and two message rows; the last count is 0 because
    // neither member has any history yet.
    EXPECT_EQ(before, "2|2|1|1|1|1|0\n");
    archive.projects.roles.emplace(member("C3", "小张", 3), seated(2));
    database.save(archive, {});
    database.save(archive, {});
    EXPECT_EQ(query(counts), before);
    // Two more saves take the revision from 0 to 2, and the new member makes three.
    EXPECT_EQ(query("SELECT revision,(SELECT count(*) FROM employees) FROM settings"), "2|3\n");
}

// A member is one row in employees plus rows in side tables for what not everyone has. The test
// first fills those tables, then changes the member so that rows must go, move or be added.
TEST_F(TeamDatabaseSaveTest, MembersAreStoredWithTheirSideRows) {
    TeamDatabase database(path);
    Archive archive = team();
    Role character = member("C3", "Gengar", 15);
    character.unit = Department::engineering;
    RoleState& charState = archive.projects.roles.emplace(character, RoleState()).first->second;  // no position
    charState.engine = Engine::claude;
    charState.directory = "/work/app";
    charState.writeEnabled = true;
    charState.handbook = "手册";
    charState.lead = wang.rawValue;
    charState.setBackups({BackupEngine{Engine::codex, true}, BackupEngine{Engine::cursor, false}});
    // The first parked session is nearly full and the second has just a tool and a folder, which
    // shows how missing values are stored.
    charState.parked = std::vector<ParkedSession>{
        ParkedSession{Engine::codex, "/work/old", UUID(), std::nullopt, "t1", 4, std::vector<std::int64_t>{1, 3}},
        ParkedSession{Engine::cursor, "/work/old", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt}};
    charState.history = {"项目设置：/work/app", "执行权限：工作区读写"};
    database.save(archive, {});

    // The state has no position, so the avatar index 15 is stored as the position. The avatar
    // column holds 0 for this picture, and the real number goes to employee_avatars.
    EXPECT_EQ(query("SELECT id,name,name_key,job,keywords,avatar,position,cached,engine,directory,queue FROM "
                    "employees WHERE id='C3'"),
              "C3|Gengar|gengar|Gengar的工作|[\"关键词\"]|0|15|0|Claude Code|/work/app|{\"pending\":[]}\n");
    EXPECT_EQ(query("SELECT avatar_id FROM employee_avatars"), "15\n");
    EXPECT_EQ(query("SELECT employee_id,unit FROM employee_units"), "C3|技术\n");
    EXPECT_EQ(query("SELECT * FROM employee_write_access"), "C3|/work/app|Claude Code\n");
    EXPECT_EQ(query("SELECT * FROM employee_handbooks"), "C3|手册\n");
    EXPECT_EQ(query("SELECT * FROM employee_leads"), "C3|A1\n");
    // The list order becomes the position, and the folder is taken from the member's state, since
    // a backup engine carries none of its own.
    EXPECT_EQ(query("SELECT * FROM employee_backups ORDER BY position"),
              "C3|0|Codex|/work/app|1\nC3|1|Cursor|/work/app|0\n");
    // The thread id is random, so the query just asks whether there is one. Missing values print
    // as nothing between the bars.
    EXPECT_EQ(query("SELECT employee_id,tool,project,thread IS NOT NULL,source,synced_turn,read_memory FROM "
                    "employee_sessions ORDER BY rowid"),
              "C3|Codex|/work/old|1||t1|4\nC3|Cursor|/work/old|0|||\n");
    // Only the first session has a list of owed memories, so the second gets no row here.
    EXPECT_EQ(query("SELECT * FROM owed_memories"), "C3|Codex|/work/old|[1,3]\n");
    EXPECT_EQ(query("SELECT seq,message FROM employee_history ORDER BY seq"),
              "0|项目设置：/work/app\n1|执行权限：工作区读写\n");

    // A robot avatar, another folder, no department, no handbook and three new history lines.
    Role robot = character;
    robot.index = 3;
    robot.unit.reset();
    // charState refers to the entry erased on the next line, so the state must be copied before
    // that. The role is part of the key and cannot be changed in place.
    RoleState moved = charState;
    archive.projects.roles.erase(character);
    moved.directory = "/work/new";
    moved.handbook.reset();
    moved.history.insert(moved.history.end(), {"绑定项目：/work/new", "三", "四"});
    archive.projects.roles.emplace(robot, moved);
    database.save(archive, {});
    // A robot's picture is stored directly in the avatar column, and the position again follows
    // the index, now 3.
    EXPECT_EQ(query("SELECT avatar,position FROM employees WHERE id='C3'"), "3|3\n");
    EXPECT_EQ(query("SELECT count(*) FROM employee_avatars"), "0\n");
    EXPECT_EQ(query("SELECT count(*) FROM employee_units"), "0\n");
    EXPECT_EQ(query("SELECT count(*) FROM employee_handbooks"), "0\n");
    EXPECT_EQ(query("SELECT * FROM employee_write_access"), "C3|/work/new|Claude Code\n");
    // Both backup rows moved to the new folder, so DISTINCT leaves one value.
    EXPECT_EQ(query("SELECT DISTINCT project FROM employee_backups"), "/work/new\n");
    // Two lines were stored before and three are appended, giving seq 0 to 4.
    EXPECT_EQ(query("SELECT group_concat(seq) FROM employee_history"), "0,1,2,3,4\n");

    RoleState& edited = archive.projects.roles.at(robot);
    // Four lines against five stored ones: personal history has its own check and its own message.
    edited.history.pop_back();
    EXPECT_EQ(clientError([&] { database.save(archive, {}); }), "检测到个人历史缺失，拒绝覆盖。");
    edited.history.push_back("四");
    // Another copy taken before the erase, for the same reason: edited refers into the map.
    const RoleState whole = edited;
    archive.projects.roles.erase(robot);
    Role unknown = robot;
    unknown.index = 40;
    archive.projects.roles.emplace(unknown, whole);
    EXPECT_EQ(clientError([&] { database.save(archive, {}); }), "无法保存未知头像。");
    EXPECT_EQ(query("SELECT revision FROM settings"), "1\n");

    // What was written passes the integrity and reference checks of the next opening.
    EXPECT_NO_THROW(TeamDatabase reopened(path));
}

TEST_F(TeamDatabaseSaveTest, MembersMaySwapNamesAndPositions) {
    TeamDatabase database(path);
    Archive archive = team();
    database.save(archive, {});

    // Each member takes the other's name and place in one save.
    const auto swap = [&](const Role& a, const Role& b) {
        // Works on copies, since both entries are removed before the changed ones are added. The
        // ids stay with their members; just title and position cross over.
        Role first = a, second = b;
        std::swap(first.title, second.title);
        RoleState firstState = archive.projects.roles.at(a), secondState = archive.projects.roles.at(b);
        std::swap(firstState.position, secondState.position);
        archive.projects.roles.erase(a);
        archive.projects.roles.erase(b);
        archive.projects.roles.emplace(first, firstState);
        archive.projects.roles.emplace(second, secondState);
    };
    swap(wang, li);
    // The column name_key is unique, so giving 小李 to A1 while B2 still holds it would fail. The
    // save must therefore free the old names before it writes the new ones.
    database.save(archive, {});
    EXPECT_EQ(query("SELECT id,name,name_key,position FROM employees ORDER BY id"), "A1|小李|小李|1\nB2|小王|小王|0\n");

    // And the saves after it still work, a plain rename included.
    Role renamed = archive.projects.roles.find(wang)->first;
    const RoleState kept = archive.projects.roles.at(wang);
    renamed.title = "Wang";
    // wang still has the old title and yet finds the renamed member, so the title plays no part in
    // looking up a role.
    archive.projects.roles.erase(wang);
    archive.projects.roles.emplace(renamed, kept);
    database.save(archive, {});
    EXPECT_EQ(query("SELECT id,name_key,position FROM employees ORDER BY id"), "A1|wang|1\nB2|小王|0\n");

    // Two members can still not end up with one name.
    Role clash = renamed;
    // After the swap this name belongs to B2, so the clash is real and not a leftover of A1's
    // former name.
    clash.title = "小王";
    archive.projects.roles.erase(renamed);
    archive.projects.roles.emplace(clash, kept);
    // The text comes from SQLite's own constraint, so the test looks for the part that names the
    // column instead of comparing the whole message.
    EXPECT_NE(clientError([&] { database.save(archive, {}); }).find("UNIQUE constraint failed: employees.name_key"),
              std::string::npos);
    EXPECT_EQ(query("SELECT revision FROM settings"), "2\n");
}

TEST_F(TeamDatabaseSaveTest, LeadsMayBeExchanged) {
    TeamDatabase database(path);
    Archive archive = team();
    state(archive, li).lead = wang.rawValue;
    database.save(archive, {});
    EXPECT_EQ(query("SELECT * FROM employee_leads"), "B2|A1\n");

    state(archive, li).lead.reset();
    // The pair is turned round in one save. If the new row were added while B2 still had A1 as its
    // lead, the file would briefly hold two levels, which it refuses.
    state(archive, wang).lead = li.rawValue;
    database.save(archive, {});
    EXPECT_EQ(query("SELECT * FROM employee_leads"), "A1|B2\n");
    EXPECT_EQ(query("SELECT lead,member FROM team_overview ORDER BY member_id"), "小李|小王\n|小李\n");

    // Two levels are refused by the file itself.
    archive.projects.roles.emplace(member("C3", "小张", 3), seated(2));
    // 小李 already leads 小王, so giving 小李 a lead would make a chain of three members.
    state(archive, li).lead = "C3";
    EXPECT_NE(clientError([&] { database.save(archive, {}); }).find("部门只有一层"), std::string::npos);
}

TEST_F(TeamDatabaseSaveTest, SecretaryDraftsAndRecipientAreStoredWhenChanged) {
    TeamDatabase database(path);
    Archive archive = team();
    database.save(archive, {});
    // Values left at their defaults get no row at all, so an untouched archive leaves these tables
    // empty.
    EXPECT_EQ(query("SELECT (SELECT count(*) FROM secretary_profile),(SELECT count(*) FROM conversation_draft),"
                    "(SELECT count(*) FROM chat_recipient),(SELECT count(*) FROM chat_draft)"),
              "0|0|0|0\n");

    archive.projects.secretary = Role::secretary("小秘书", 14);
    archive.projectRecipientID = li.rawValue;
    archive.projectReferences = std::vector<ConversationReference>{{"Codex:7", "旧对话", "/w", Engine::codex}};
    database.save(archive, {});
    EXPECT_EQ(query("SELECT * FROM secretary_profile"), "1|小秘书|14\n");
    EXPECT_EQ(query("SELECT member FROM chat_recipient"), "B2\n");
    // The stored JSON writes a slash as \/, so the expected text needs the backslash, doubled once
    // more for the C++ literal.
    EXPECT_EQ(query("SELECT refs FROM conversation_draft"),
              "[{\"id\":\"Codex:7\",\"title\":\"旧对话\",\"project\":\"\\/w\",\"engine\":\"Codex\"}]\n");

    // Clearing the recipient deletes its row, while clearing the references leaves a row with an
    // empty list.
    archive.projectRecipientID.reset();
    archive.projectReferences.reset();
    database.save(archive, {});
    EXPECT_EQ(query("SELECT count(*) FROM chat_recipient"), "0\n");
    EXPECT_EQ(query("SELECT refs FROM conversation_draft"), "[]\n") << "the draft row is never deleted";
}

TEST_F(TeamDatabaseSaveTest, WriteQueueRunsConcurrentSavesOneAtATime) {
    auto database = std::make_shared<TeamDatabase>(path);
    DatabaseWriteQueue queue(database);
    const Archive archive = team();
    // Writes revision 0 before the threads start, so the final number depends on the four
    // concurrent saves alone.
    queue.save(archive, {});
    std::vector<std::thread> savers;
    // The threads use queue and archive by reference, which is valid because all of them are
    // joined before either goes out of scope. An exception leaving a thread would end the whole
    // process.
    for (int i = 0; i < 4; ++i) savers.emplace_back([&] { queue.save(archive, {}); });
    for (auto& saver : savers) saver.join();
    // Four saves after revision 0 give 4. Each one counted, so none was lost or refused as stale.
    EXPECT_EQ(query("SELECT revision FROM settings"), "4\n");
}

}  // namespace
}  // namespace brivel
