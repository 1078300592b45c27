/*
 * Runs TeamDatabase::load on stored, new, legacy, changed and damaged files, and checks both the
 * archive it returns and what it leaves in the file. The revision in settings is the main witness:
 * the first save makes it 0 and each later one adds 1, so an unchanged number means that load
 * saved nothing. Tests often open another object on the same path, to see what was stored rather
 * than what the first object remembers. Rows are changed and inspected from outside through the
 * sqlite3 shell.
 */
#include <algorithm>
#include <set>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/StoredTeam.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::clientError;

// Says that another window has updated the data and the workbench should be opened again. The test
// compares the whole text.
constexpr const char* staleRefusal = "另一窗口已更新数据，请重新打开工作台。";

class TeamDatabaseLoadTest : public testing::StoredTeamTest {
protected:
    // The text keeps the shell's newline, hence "0\n" in the expectations.
    std::string revision() const { return query("SELECT revision FROM settings"); }
};

TEST_F(TeamDatabaseLoadTest, EveryStoredFieldComesBack) {
    std::vector<ChatFile> files;
    Archive archive;
    {
        // Opening the database creates the schema that fullTeam needs for its note. The scope ends
        // this object, so the load below can take nothing from its memory.
        TeamDatabase database(path);
        archive = fullTeam(files);
        database.save(archive, files);
    }
    TeamDatabase database(path);
    const Archive loaded = database.load(std::nullopt);
    expectSame(loaded, asStored(archive));
    EXPECT_EQ(revision(), "0\n") << "nothing was in flight, so nothing was saved";

    // The loaded state is what the next save compares with: saving it again adds no row.
    database.save(loaded, {});
    // A save raises the revision even when it adds no rows.
    EXPECT_EQ(revision(), "1\n");
    // Four events, two runs, two history lines of the lead plus one of the helper, two capability
    // versions and four indexed messages. Rows appended a second time would give 8|4|6|4|8.
    EXPECT_EQ(query("SELECT (SELECT count(*) FROM group_events),(SELECT count(*) FROM agent_runs),"
                    "(SELECT count(*) FROM employee_history),(SELECT count(*) FROM capability_versions),"
                    "(SELECT count(*) FROM messages)"),
              "4|2|3|2|4\n");
}

TEST_F(TeamDatabaseLoadTest, NewFileStartsLiveAndIsSavedAtOnce) {
    // A legacy location with no file there changes nothing.
    for (const std::optional<fs::path>& legacy :
         {std::optional<fs::path>(), std::optional(folder.path() / "none.json")}) {
        // has_value() turns into 0 or 1, so the two rounds use separate files, new-0.sqlite3 and
        // new-1.sqlite3.
        const fs::path file = folder.path() / ("new-" + std::to_string(legacy.has_value()) + ".sqlite3");
        TeamDatabase database(file);
        const Archive archive = database.load(legacy);
        EXPECT_TRUE(archive.live);
        EXPECT_TRUE(archive.projects.roles.empty());
        // A new team has the default secretary, and the count of 0 below shows that no row is
        // written for it.
        EXPECT_EQ(toJson(archive.projects.secretary), toJson(Role::secretary()));
        EXPECT_EQ(archive.demo.roles.size(), Role::allCases().size());
        // Absent is not the same as empty here: SideTablesExistOnlyWithRows gets an empty list of
        // references from a stored row.
        EXPECT_FALSE(archive.operations || archive.customers || archive.business || archive.shelf ||
                     archive.briefChoices || archive.projectAttachments || archive.projectReferences ||
                     archive.projectRecipientID);
        EXPECT_EQ(query(file, "SELECT revision,live FROM settings"), "0|1\n");
        EXPECT_EQ(query(file, "SELECT count(*) FROM secretary_profile"), "0\n");

        // The next load reads the stored team and writes nothing.
        TeamDatabase reopened(file);
        EXPECT_TRUE(reopened.load(legacy).live);
        EXPECT_EQ(query(file, "SELECT revision FROM settings"), "0\n");
    }
}

TEST_F(TeamDatabaseLoadTest, LegacyFileIsImportedOnceAndRepaired) {
    Archive legacy;
    // A new file starts live, so a false after the load can only come from the legacy file.
    legacy.live = false;
    legacy.projectDraft = "旧草稿";
    RoleState running;
    running.directory = "/work/app";
    running.current = brivel::Run{UUID(), Assignment(helper, "没做完的任务")};
    legacy.projects.roles.emplace(helper, running);  // no position: an old fixed-slot member
    const fs::path file = folder.path() / "archive.json";
    legacy.save(file);

    TeamDatabase database(path);
    const Archive imported = database.load(file);
    EXPECT_FALSE(imported.live) << "the file's flag";
    EXPECT_EQ(imported.projectDraft, "旧草稿");
    const RoleState& state = imported.projects.roles.at(helper);
    EXPECT_FALSE(state.current);
    // emplace copied `running`, so its own current still holds the assignment to compare with.
    EXPECT_EQ(state.retry, running.current->assignment);
    EXPECT_EQ(state.position, 2) << "slots migrated";
    // Revision 0 means that the import and the repair reached the file in a single save.
    EXPECT_EQ(query("SELECT revision,live,draft FROM settings"), "0|0|旧草稿\n");
    EXPECT_EQ(query("SELECT outcome FROM agent_runs"), "stopped\n");

    // From now on the tables hold the team: the file is not read again.
    Files::writeFileAtomically(file, "not json", Files::privateFileMode);
    TeamDatabase reopened(path);
    Archive expected = asStored(imported);
    expected.projects.roles.at(helper).writeEnabled = false;  // the stored flag is always there
    expectSame(reopened.load(file), expected);

    // A legacy file that is refused leaves the new file unwritten.
    const fs::path other = folder.path() / "other.sqlite3";
    TeamDatabase fresh(other);
    EXPECT_THROW(fresh.load(file), DecodingError);
    // The schema exists, so the query works, but there is no settings row.
    EXPECT_EQ(query(other, "SELECT count(*) FROM settings"), "0\n");
}

TEST_F(TeamDatabaseLoadTest, LegacySlotsOnHiredMembersPlacesAreImportedInOrder) {
    // Hired members at places 0 and 1; kept slots of index 0 and 2 and an unused one of index 3.
    const fs::path legacy = fs::path(BRIVEL_FIXTURES) / "Archive" / "legacy-slots.json";
    // The temporary is gone at the end of the statement, so the second load has only the tables to
    // read from.
    TeamDatabase(path).load(legacy);

    const Archive loaded = TeamDatabase(path).load(legacy);
    const Workspace& team = loaded.projects;
    std::vector<std::string> names;
    std::set<std::int64_t> positions;
    for (const Role& role : team.employees()) {
        names.push_back(role.title);
        positions.insert(*team.roles.at(role).position);
    }
    // An ASSERT, because sorting up to begin() + 2 needs at least two names.
    ASSERT_EQ(names.size(), 4u) << "the unused slot went";
    // Four different values for four members show that the tie at 0 was resolved and no place is
    // shared.
    EXPECT_EQ(positions, (std::set<std::int64_t>{0, 1, 2, 3}));
    // The hired member and the slot that both sat at 0 come first, in either order.
    std::sort(names.begin(), names.begin() + 2);
    // Probe and 小李 both sat at 0, so 小赵 from place 1 comes third and Rover from slot 2 fourth.
    // Probe sorts before 小李 because P is a smaller byte than the first one of 小.
    EXPECT_EQ(names, (std::vector<std::string>{"Probe", "小李", "小赵", "Rover"}));
    EXPECT_EQ(team.cached().size(), 2u);
    EXPECT_EQ(team.roles.at(Role::probe()).directory, "/work/app");
    EXPECT_EQ(query("SELECT revision FROM settings"), "0\n") << "imported once";
}

TEST_F(TeamDatabaseLoadTest, RowsWithoutSettingsAreNeverOverwritten) {
    TeamDatabase database(path);
    // With an employee but no settings row, the file is neither new nor a whole team. Load must
    // not take it for a new one and save a fresh team over the row.
    shell(
        "INSERT INTO employees VALUES('A1','小王','小王','研发','[]',1,0,0,'Codex',NULL,NULL,NULL,'{\"pending\":[]}')");
    const std::string before = dump();
    EXPECT_THROW(database.load(std::nullopt), CorruptFileError);
    EXPECT_EQ(dump(), before);
}

TEST_F(TeamDatabaseLoadTest, RunsLeftInFlightAreStoppedAndSaved) {
    std::vector<ChatFile> files;
    Archive archive;
    {
        TeamDatabase database(path);
        archive = fullTeam(files);
        // The fixture already has one queued task and a retry in this state, so the run in flight
        // meets both.
        RoleState& state = archive.projects.roles.at(lead);
        state.current = brivel::Run{UUID(), Assignment(lead, "进行中的任务")};
        archive.demo.roles.at(Role::probe()).current = brivel::Run{UUID(), Assignment(Role::probe(), "演示任务")};
        database.save(archive, files);
    }

    TeamDatabase database(path);
    const Archive loaded = database.load(std::nullopt);
    EXPECT_EQ(revision(), "1\n");
    const RoleState& state = loaded.projects.roles.at(lead);
    EXPECT_FALSE(state.current);
    EXPECT_TRUE(state.pending.empty());
    EXPECT_EQ(state.retry->instruction, "进行中的任务");
    // Says that no result had arrived at the last exit, that nothing was sent again, and that 1
    // more item was not run. The 1 is the fixture's single queued task.
    EXPECT_EQ(state.history.back(), "上次退出时未收到结果，未自动重发；另有 1 项未执行，原文保留在角色会话。");
    EXPECT_FALSE(loaded.demo.roles.at(Role::probe()).current);
    // The two runs of fullTeam have seq 0 and 1, so the interrupted one is the third row.
    EXPECT_EQ(query("SELECT outcome,instruction FROM agent_runs WHERE seq=2"), "stopped|进行中的任务\n");
    // The fixture's four events plus one that load added while stopping the work.
    EXPECT_EQ(query("SELECT count(*) FROM group_events"), "5\n");

    // The saved state is the object's prior one: the next save goes through and adds nothing.
    database.save(loaded, {});
    EXPECT_EQ(query("SELECT revision,(SELECT count(*) FROM group_events) FROM settings"), "2|5\n");
}

TEST_F(TeamDatabaseLoadTest, LoadingAgainFollowsAnotherWindow) {
    TeamDatabase first(path);
    const Archive archive = first.load(std::nullopt);
    TeamDatabase second(path);
    Archive edited = second.load(std::nullopt);
    edited.projectDraft = "另一窗口";
    second.save(edited, {});

    // `first` still knows revision 0 while the other save has brought the file to 1.
    EXPECT_EQ(clientError([&] { first.save(archive, {}); }), staleRefusal);
    EXPECT_EQ(first.load(std::nullopt).projectDraft, "另一窗口");
    // `archive` is still the old state, without the other window's draft. It can be saved because
    // the load above taught the object revision 1: the check is on revisions, not on contents.
    EXPECT_NO_THROW(first.save(archive, {}));
    EXPECT_EQ(revision(), "2\n");
}

TEST_F(TeamDatabaseLoadTest, MessageIndexCatchesUpOnEveryLoad) {
    std::vector<ChatFile> files;
    {
        TeamDatabase database(path);
        database.save(fullTeam(files), files);
    }
    const std::string index = query("SELECT * FROM messages ORDER BY seq");
    // Removes the index rows after seq 0 but leaves the events, from which load can write them
    // again.
    shell("DELETE FROM message_tasks; DELETE FROM messages WHERE seq>0");
    TeamDatabase database(path);
    database.load(std::nullopt);
    EXPECT_EQ(query("SELECT * FROM messages ORDER BY seq"), index);
    // Filling in the index does not count as a save.
    EXPECT_EQ(revision(), "0\n");
}

TEST_F(TeamDatabaseLoadTest, SideTablesExistOnlyWithRows) {
    TeamDatabase database(path);
    // Creates the settings row first; RowsWithoutSettingsAreNeverOverwritten shows a file with
    // rows but no settings being refused.
    database.load(std::nullopt);
    shell(
        "INSERT INTO operating_months VALUES('2026-05','null'),('2026-06','{\"source\":\"表\",\"goals\":{}}');"
        "INSERT INTO brief_choices VALUES('focus-1','稍后');"
        "INSERT INTO business_records VALUES(1,'null');"
        "INSERT INTO chat_draft VALUES(1,'null');"
        "INSERT INTO conversation_draft VALUES(1,'[]');"
        "INSERT INTO secretary_profile VALUES(1,'阿秘',99)");
    const Archive archive = database.load(std::nullopt);
    ASSERT_TRUE(archive.operations);
    EXPECT_EQ(archive.operations->size(), 1u) << "a null month leaves no entry";
    EXPECT_EQ(archive.operations->at("2026-06").source, "表");
    EXPECT_EQ(archive.briefChoices, (std::map<std::string, std::string>{{"focus-1", "稍后"}}));
    EXPECT_FALSE(archive.business) << "the null document";
    EXPECT_FALSE(archive.projectAttachments);
    // A stored empty list comes back as a list with no entries, while the null in chat_draft gives
    // no value at all, just like a customers table without rows.
    EXPECT_EQ(archive.projectReferences, std::vector<ConversationReference>());
    EXPECT_FALSE(archive.customers);
    EXPECT_EQ(archive.projects.secretary.title, "阿秘");
    EXPECT_EQ(archive.projects.secretary.index, Role::secretary().index) << "an unknown picture gives the default";
}

TEST_F(TeamDatabaseLoadTest, DamagedSettingsAndSideRowsStopTheLoad) {
    {
        // Gives the copies a valid settings row to damage. The scope closes the file before
        // expectRefused copies it.
        TeamDatabase database(path);
        database.load(std::nullopt);
    }
    Workspace shortDemo(false);
    shortDemo.roles.erase(Role::probe());
    // The quoted JSON has to serve as an SQL string literal here; expectRefused quotes the whole
    // statement once more for the shell.
    const auto demo = [](const Workspace& workspace) {
        return "UPDATE settings SET demo=" + testing::shellQuoted(TeamDatabase::json(workspace));
    };
    using Failure = Damage::Failure;
    // An entry that names no failure expects CorruptFileError, the default. The two client entries
    // also give the exact message.
    const Damage damages[] = {
        {"negative revision", "UPDATE settings SET revision=-1"},
        {"empty revision", "UPDATE settings SET revision=''"},
        {"revision that is no number", "UPDATE settings SET revision=' 3x'"},
        {"demonstration team short of a sample role", demo(shortDemo)},
        {"live demonstration team", demo(Workspace(true))},
        {"demonstration team that is no JSON", "UPDATE settings SET demo='{'", Failure::decoding},
        {"customer that is no customer", "INSERT INTO customers VALUES('C',0,'{}')", Failure::decoding},
        {"capability version without a time", "INSERT INTO capability_versions VALUES('plan',1,'正文',NULL,'soon')",
         Failure::client, "能力记录损坏。"},
        {"secretary name refused", "INSERT INTO secretary_profile VALUES(1,'a@b',5)", Failure::client,
         "姓名需为 1–24 个字，不含 @、逗号、冒号、分号或换行。"},
    };
    // Each damage is applied to its own copy, so none can be masked by an earlier one.
    for (const Damage& damage : damages) expectRefused(damage);
}

TEST_F(TeamDatabaseLoadTest, AFailedLoadKeepsWhatTheObjectKnew) {
    TeamDatabase database(path);
    const Archive archive = database.load(std::nullopt);
    // The object knows revision 0 from the first load, and the failed load must neither replace
    // nor clear it.
    shell("UPDATE settings SET revision='damaged'");
    EXPECT_THROW(database.load(std::nullopt), CorruptFileError);
    // Unlike ' 3x' in the test above, '+0' is accepted as a number and equals 0. The save goes
    // through because the object still has 0 to match it.
    shell("UPDATE settings SET revision='+0'");
    EXPECT_NO_THROW(database.save(archive, {})) << "still revision 0";
    EXPECT_EQ(revision(), "1\n");
}

}  // namespace
}  // namespace brivel
