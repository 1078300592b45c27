/*
 * Checks what TeamDatabase makes of stored rows that were changed from outside. Most tests save a
 * team, edit its SQLite file with SQL while no TeamDatabase holds it, then load it and look at the
 * archive. The outcome depends on the column: some bad values refuse the whole load, others come
 * back as absent, and side rows for another folder or engine do not count. The remaining tests
 * cover memories and notes that share a number, a long event log and the inbox of notes not yet
 * adopted.
 */
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/StoredTeam.hpp"

namespace brivel {
namespace {

// storeFullTeam and load each open a TeamDatabase of their own and let it go on return. A test can
// therefore change rows with shell between the two calls, and the next load reads them from the
// file instead of from an object that was already open.
class LiveTeamReadTest : public testing::StoredTeamTest {
protected:
    // The full team stored at `path`, closed again; the archive as saved.
    Archive storeFullTeam() {
        TeamDatabase database(path);
        std::vector<ChatFile> files;
        Archive archive = fullTeam(files);
        database.save(archive, files);
        return archive;
    }
    Archive load() {
        TeamDatabase database(path);
        return database.load(std::nullopt);
    }
};

TEST_F(LiveTeamReadTest, DamagedRowsStopTheLoadAndChangeNothing) {
    storeFullTeam();
    using Failure = Damage::Failure;
    // Each entry is a label, the SQL that does the damage and, where given, the kind of failure.
    // Failure::decoding goes with columns that hold JSON text: '{}' for keywords is valid JSON but
    // no list, while '甲' for options is no JSON at all. The other entries break a plain column,
    // such as a position that is no integer or a tool that names no engine.
    const Damage damages[] = {
        {"unsupported avatar", "UPDATE employee_avatars SET avatar_id=40"},
        {"position that is no integer", "UPDATE employees SET position='first' WHERE id='A1'"},
        {"keywords that are no list", "UPDATE employees SET keywords='{}' WHERE id='A1'", Failure::decoding},
        {"queue without pending runs", "UPDATE employees SET queue='{}' WHERE id='B2'", Failure::decoding},
        {"parked session of no engine", "UPDATE employee_sessions SET tool='GPT' WHERE tool='Cursor'"},
        {"owed memories that are no list", "UPDATE owed_memories SET seqs='3'", Failure::decoding},
        {"backup of no engine", "UPDATE employee_backups SET tool='GPT'"},
        {"decision without a valid id", "UPDATE member_decisions SET id='not-a-uuid' WHERE seq=0"},
        {"decision closed", "UPDATE member_decisions SET status='closed' WHERE seq=1"},
        {"decision without a time", "UPDATE member_decisions SET created='later' WHERE seq=1"},
        {"decision options that are no list", "UPDATE member_decisions SET options='甲' WHERE seq=1",
         Failure::decoding},
        {"run that failed", "UPDATE agent_runs SET outcome='failed' WHERE seq=0"},
        {"run with an end that is no time", "UPDATE agent_runs SET finished='soon' WHERE seq=1"},
        {"run files that are no list", "UPDATE agent_runs SET files='a' WHERE seq=0", Failure::decoding},
        {"memory of an unknown kind", "UPDATE project_memories SET kind='想法' WHERE seq=1"},
        {"adopted note of no engine", "UPDATE outside_memories SET tool='GPT'"},
        {"adopted note with a seq that is no integer", "UPDATE outside_memories SET seq='third'"},
        {"mark of a memory that is gone", "UPDATE memory_marks SET seq=99 WHERE seq=1"},
        {"mark of a note where only a project memory has the number", "UPDATE memory_marks SET outside=1 WHERE seq=1"},
        {"mark readers that are no list", "UPDATE memory_marks SET readers='研发' WHERE seq=1", Failure::decoding},
        {"event that is no event", "UPDATE group_events SET body='{}' WHERE seq=2", Failure::decoding},
    };
    // One stored team serves the whole list, so a damage that outlived its turn would make later
    // entries fail for an earlier cause.
    for (const Damage& damage : damages) expectRefused(damage);
}

TEST_F(LiveTeamReadTest, OptionalValuesFallBackToAbsent) {
    storeFullTeam();
    // These columns hold values that cannot be used, such as 'x' for a thread or 'four' for a
    // number, yet none of them may stop the load. The last statement works whether or not a
    // profile row exists: it inserts one, or blanks the avatar of the one there.
    shell(
        "UPDATE employees SET thread='x',source='' WHERE id='A1';"
        "UPDATE employee_units SET unit='财务';"
        "UPDATE employee_sessions SET thread='x',source='y',read_memory='four' WHERE tool='Codex';"
        "UPDATE agent_runs SET thread='x',started='early' WHERE seq=0;"
        "INSERT INTO secretary_profile VALUES(1,'阿秘','') ON CONFLICT(id) DO UPDATE SET avatar=''");
    const Archive loaded = load();

    const auto member = loaded.projects.roles.find(lead);
    // The iterator is dereferenced next, so a lost member has to end the test here.
    ASSERT_NE(member, loaded.projects.roles.end());
    EXPECT_FALSE(member->first.unit) << "no department, no error";
    const RoleState& state = member->second;
    EXPECT_FALSE(state.thread() || state.linkedSource());
    // The stored marks still hold: a broken thread does not clear them.
    EXPECT_EQ(state.syncedTurn, "turn-7");
    // The member's own mark was not damaged and stays 3, while the parked session's read_memory
    // was set to 'four' and comes back empty.
    EXPECT_EQ(state.readMemory, 3);
    const ParkedSession parked = state.sessions().at(0);
    EXPECT_FALSE(parked.thread || parked.source || parked.readMemory);
    // The owed memories are kept even though the thread, source and read mark of the same parked
    // session are gone.
    EXPECT_EQ(parked.owedMemory, (std::vector<std::int64_t>{1, 3}));
    EXPECT_FALSE(loaded.projects.runs[0].thread || loaded.projects.runs[0].started);
    EXPECT_EQ(toJson(loaded.projects.secretary), toJson(Role::secretary())) << "an unusable profile is passed over";
}

TEST_F(LiveTeamReadTest, SideRowsAreMatchedToTheMember) {
    storeFullTeam();
    // Grants and backup flags count only for the member's present folder and engine.
    shell(
        "UPDATE employee_write_access SET tool='Codex'; UPDATE employee_backups SET project='/work/other';"
        "INSERT INTO employee_history VALUES('B2',11,'后来'),('B2',10,'先前')");
    Archive loaded = load();
    const RoleState& first = loaded.projects.roles.at(lead);
    // Only the engine of the grant was changed before this load. The second half of the test gives
    // the grant the engine Claude Code and another folder instead, and the access must stay off
    // there too.
    EXPECT_EQ(first.writeEnabled, false);
    EXPECT_EQ(first.backups(), (std::vector<BackupEngine>{{Engine::codex, false}, {Engine::cursor, false}}));
    // The row numbered 11 was inserted before the one numbered 10, yet 先前 comes ahead of 后来: the
    // history follows the numbers, not the order of insertion. The entry the team was stored with
    // stays in front.
    EXPECT_EQ(loaded.projects.roles.at(helper).history, (std::vector<std::string>{"已解绑项目", "先前", "后来"}));
    EXPECT_EQ(loaded.projects.roles.find(lead)->first.index, 15) << "the avatar table wins over employees.avatar";

    shell("UPDATE employee_write_access SET tool='Claude Code',project='/work/elsewhere'");
    EXPECT_EQ(load().projects.roles.at(lead).writeEnabled, false);
}

TEST_F(LiveTeamReadTest, AdoptedNotesShareNumbersWithProjectMemories) {
    storeFullTeam();
    // The note adopted as 3 now shares number 1 with a project memory; each keeps its own marks.
    shell(
        "UPDATE outside_memories SET seq=1; UPDATE memory_marks SET seq=1 WHERE seq=3;"
        "INSERT INTO outside_memories(project,kind,body,tool,created) VALUES('/work/app','待办','未收','Codex',1)");
    TeamDatabase database(path);
    Archive archive = database.load(std::nullopt);
    const std::vector<ProjectMemory>& memories = archive.projects.memories;
    // The note inserted without a seq is not adopted and does not appear: three memories, not
    // four.
    ASSERT_EQ(memories.size(), 3u);
    EXPECT_EQ(memories[0].seq, 1);
    EXPECT_FALSE(memories[0].outside) << "the project memory first";
    EXPECT_EQ(memories[0].readers, std::vector<std::string>{"研发"});
    EXPECT_TRUE(memories[0].retired);
    EXPECT_EQ(memories[1].seq, 1);
    // A shared seq no longer tells the two apart; outside does. It holds the row id of the adopted
    // note and is empty for a project memory.
    EXPECT_EQ(memories[1].outside, std::stoll(noteID));
    EXPECT_EQ(memories[1].employee, "直接对话");
    EXPECT_EQ(memories[1].readers, std::vector<std::string>{"全员"});
    EXPECT_FALSE(memories[1].retired);
    EXPECT_EQ(memories[2].seq, 2);

    // New marks for both are two rows, and each comes back on its own memory.
    archive.projects.memories[0].readers = {"市场"};
    archive.projects.memories[1].retired = true;
    database.save(archive, {});
    // Both rows have seq 1, and the outside column separates them. The project memory's row, 0,
    // gets the new readers and keeps its retired flag; the note's row, 1, keeps its readers and
    // becomes retired.
    EXPECT_EQ(query("SELECT seq,outside,readers,retired FROM memory_marks ORDER BY seq,outside"),
              "1|0|[\"市场\"]|1\n1|1|[\"全员\"]|1\n");
    const std::vector<ProjectMemory> reloaded = load().projects.memories;
    EXPECT_EQ(reloaded, archive.projects.memories);
}

TEST_F(LiveTeamReadTest, MarksOfAFileOfTheLastReleaseStayOnTheirMemories) {
    // The database is built from an SQL dump instead of storeFullTeam, so the tables are those of
    // the older schema until TeamDatabase opens the file. -bail makes sqlite3 stop at the first
    // statement that fails, which the status check then reports.
    const auto result = testing::runShell("sqlite3 -bail " + testing::shellQuoted(path.string()) + " < " +
                                          testing::shellQuoted(std::string(BRIVEL_FIXTURES) + "/TeamSchema/team-v3.sql"));
    ASSERT_EQ(result.status, 0) << result.output;
    TeamDatabase database(path);
    // The fixture leaves out the sample team, which is long and beside the point.
    database.connection().sql("UPDATE settings SET demo=?", {TeamDatabase::json(Archive().demo)});
    Archive archive = database.load(std::nullopt);
    std::vector<ProjectMemory>& memories = archive.projects.memories;
    ASSERT_EQ(memories.size(), 3u);
    EXPECT_FALSE(memories[0].outside);
    EXPECT_TRUE(memories[0].readers.empty()) << "that release read the shared number's mark as the note's";
    EXPECT_EQ(memories[1].outside, 7);
    EXPECT_EQ(memories[1].readers, std::vector<std::string>{"市场"});
    EXPECT_EQ(memories[2].readers, std::vector<std::string>{"研发"});
    EXPECT_TRUE(memories[2].retired);

    // Giving the project memory readers of its own leaves the note's as they were.
    memories[0].readers = {"研发"};
    database.save(archive, {});
    const std::vector<ProjectMemory> reloaded = load().projects.memories;
    ASSERT_EQ(reloaded.size(), 3u);
    EXPECT_EQ(reloaded[0].readers, std::vector<std::string>{"研发"});
    // The save wrote a mark for the project memory under the number it shares with the note. The
    // note's 市场 must not be replaced by 研发.
    EXPECT_EQ(reloaded[1].readers, std::vector<std::string>{"市场"});
    EXPECT_EQ(reloaded, memories);
}

TEST_F(LiveTeamReadTest, ALongLogComesBackInOrderWithItsFirstDamage) {
    // Filled in the order the events are appended, so the loop after the reload can compare
    // position by position.
    std::vector<UUID> ids;
    {
        TeamDatabase database(path);
        Archive archive = database.load(std::nullopt);
        for (int i = 0; i < 2100; ++i) {  // two parts of decoding work
            archive.projects.events.push_back(userMessage("第 " + std::to_string(i) + " 条"));
            ids.push_back(archive.projects.events.back().id);
        }
        database.save(archive, {});
    }
    const std::vector<GroupEvent> events = load().projects.events;
    ASSERT_EQ(events.size(), ids.size());
    for (std::size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i].id, ids[i]) << i;

    // Damage early and late in the log: the early one is reported, as reading one by one would.
    shell("UPDATE group_events SET body='{}' WHERE seq=500; UPDATE group_events SET body='[' WHERE seq=2000");
    // '{}' at seq 500 is well-formed but lacks keys, while '[' at seq 2000 is cut-off JSON. The
    // kind keyNotFound therefore shows that the error of row 500 was reported, even if a later
    // part of the log was decoded sooner.
    try {
        load();
        ADD_FAILURE() << "loaded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
    }
}

TEST_F(LiveTeamReadTest, InboxListsTheNotesNotYetAdopted) {
    // Opened before the inserts, which need the tables; nothing else in this test creates them.
    TeamDatabase database(path);
    shell(
        "INSERT INTO outside_memories(id,project,kind,body,tool,created) VALUES"
        "(7,'/work/app','待办','后写的','Claude Code',1767139200.5),"
        "(3,'/work/app','约定','先写的','Codex',1767139100),"
        "(5,'/work/app','想法','不认识的种类','Codex',1767139150),"
        "(9,'/work/app','进度','时间坏了','Codex','soon'),"
        "(11,'/work/app','待办','不认识的工具','Vim',1767139300);"
        "INSERT INTO outside_memories(id,project,kind,body,tool,created,seq) VALUES"
        "(4,'/work/app','决策','已收下','Codex',1,12)");
    // Two of the six notes remain. Note 5 has an unknown kind, 9 a time that is no number, 11 an
    // unknown tool, and 4 has a seq and so is adopted already. An unreadable note is passed over
    // here, whereas an adopted note with an unknown tool stops a load.
    const std::vector<OutsideNote> notes = database.inbox();
    EXPECT_EQ(
        notes,
        (std::vector<OutsideNote>{
            {3, "/work/app", ProjectMemory::Kind::convention, "先写的", Engine::codex, Date::fromUnix(1767139100)},
            {7, "/work/app", ProjectMemory::Kind::todo, "后写的", Engine::claude, Date::fromUnix(1767139200.5)},
        }));
}

}  // namespace
}  // namespace brivel
