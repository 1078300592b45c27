/*
 * Saves an in-memory Archive through a TeamDatabase, then checks the SQLite file with direct SQL
 * or by loading it through a second object. The tests start from one seated member, change the
 * archive step by step and save it again, so a later expectation depends on the saves before it.
 * They cover lists that grow, memories and the notes they came from, documents rewritten on
 * change, draft files and the undoing of a failed save. Rows that shell() writes are unknown to
 * the database object, which is how the tests tell a skipped write from a repeated one.
 */
#include <openssl/evp.h>

#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using testing::clientError;

// Members are initialised in the order they are declared, and the archive's initialiser copies
// wang into its roster, so wang has to stay above archive. The path comes from the base fixture,
// which is complete before database opens it.
class TeamDatabaseRecordsTest : public testing::TeamFileTest {
protected:
    Role wang = member("A1", "小王", 1);
    TeamDatabase database{path};
    Archive archive = [this] {
        Archive team;
        team.live = true;
        team.projects.roles.emplace(wang, seated(0));
        return team;
    }();

    // Each call draws a new UUID, so two runs with the same instruction are still two records.
    // Dates count seconds from the start of 2001, which is Unix time 978307200, so Date{100.5} is
    // found in the file as 978307300.5.
    RunRecord run(const std::string& instruction) const {
        return RunRecord{UUID(),
                         wang.rawValue,
                         wang.title,
                         Engine::cursor,
                         "/work/app",
                         std::nullopt,
                         Date{100.5},
                         Date{200.25},
                         RunRecord::Outcome::stopped,
                         instruction,
                         std::vector<std::string>{"a.swift"}};
    }
    // The number is also part of the text, so memory(2, run) reads 约定2. The empty value after
    // Date{300} is the number of the note row the memory was taken from; the flag, list and flag
    // after it are hidden, readers and retired.
    ProjectMemory memory(std::int64_t seq, const UUID& run) const {
        return ProjectMemory{seq,
                             "/work/app",
                             ProjectMemory::Kind::convention,
                             "约定" + std::to_string(seq),
                             wang.rawValue,
                             wang.title,
                             Engine::codex,
                             std::nullopt,
                             run,
                             Date{300},
                             std::nullopt,
                             false,
                             {},
                             false};
    }
    // A note that the memory tool wrote; its row number.
    std::string outsideNote(const std::string& text) {
        // The text is placed between single quotes unchanged, so it must not contain a quote
        // itself. The created value is the stored form of Date{0}, which the tests give to the
        // memory that adopts the note.
        shell("INSERT INTO outside_memories(project,kind,body,tool,created) VALUES('/work/app','进度','" + text +
              "','Codex',978307200)");
        // The result still carries the line feed that query puts after a row, such as "3\n".
        // std::stoll stops at it, SQL ignores it as white space, and code that builds an expected
        // row has to cut it off.
        return query("SELECT max(id) FROM outside_memories");
    }
    // Size and checksum are computed from the same bytes that go into the file, so the reference
    // always describes its content. The id comes with the new ChatAttachment, and the tests look
    // up the stored row by it.
    static ChatFile chatFile(const std::string& name, const std::string& text) {
        const Data bytes(text.begin(), text.end());
        ChatAttachment ref;
        ref.name = name;
        ref.size = static_cast<std::int64_t>(bytes.size());
        // A SHA-256 digest has 32 bytes, and EVP_Digest writes into memory the caller provides, so
        // the vector needs its full length before the call. The length output is passed as null
        // because the size is fixed.
        ref.checksum.resize(32);
        EVP_Digest(bytes.data(), bytes.size(), ref.checksum.data(), nullptr, EVP_sha256(), nullptr);
        return ChatFile(ref, bytes);
    }
};

// Runs, decisions and artifacts are stored under their index in the list. A save compares the list
// with what is stored and appends the tail, so the tests look at seq to see which rows were added.
TEST_F(TeamDatabaseRecordsTest, LogsGrowByPosition) {
    for (int i = 0; i < 5; ++i) archive.projects.runs.push_back(run("任务" + std::to_string(i)));
    database.save(archive, {});
    archive.projects.runs[0].instruction = "改过的记录";  // stored runs are never rewritten
    archive.projects.runs.push_back(run("任务5"));
    archive.projects.runs.push_back(run("任务6"));
    database.save(archive, {});
    // Five runs took seq 0 to 4 in the first save, and the two new ones take 5 and 6. Row 0 still
    // reads 任务0, so the edit made in memory did not reach the file.
    EXPECT_EQ(query("SELECT seq,instruction FROM agent_runs WHERE seq IN (0,5,6)"), "0|任务0\n5|任务5\n6|任务6\n");
    // The run has no thread, which shows as nothing between two bars. 978307300.5 and 978307400.25
    // are 100.5 and 200.25 seconds after the base date, so fractions of a second survive.
    EXPECT_EQ(query("SELECT employee_id,employee,tool,project,thread,started,finished,outcome,files FROM agent_runs "
                    "WHERE seq=6"),
              "A1|小王|Cursor|/work/app||978307300.5|978307400.25|stopped|[\"a.swift\"]\n");

    const Decision asked{UUID(),  wang.rawValue,          wang.title,  "/work/app", "选哪个？", {"甲", "乙"},
                         Date{0}, Decision::Status::open, std::nullopt};
    // The three copies share one id, so the second and third get their own before the save; the
    // first keeps the id of asked.
    archive.projects.decisions = {asked, asked, asked};
    archive.projects.decisions[1].id = UUID();
    archive.projects.decisions[2].id = UUID();
    database.save(archive, {});
    // Unlike a run, a stored decision can still change: its status and answer are filled in later.
    // The same save also appends a fourth decision, so an update in place and an append are
    // checked together.
    archive.projects.decisions[1].status = Decision::Status::answered;
    archive.projects.decisions[1].answer = "乙";
    archive.projects.decisions.push_back(asked);
    archive.projects.decisions.back().id = UUID();
    database.save(archive, {});
    EXPECT_EQ(query("SELECT seq,options,created,status,answer FROM member_decisions ORDER BY seq"),
              "0|[\"甲\",\"乙\"]|978307200.0|open|\n1|[\"甲\",\"乙\"]|978307200.0|answered|乙\n"
              "2|[\"甲\",\"乙\"]|978307200.0|open|\n3|[\"甲\",\"乙\"]|978307200.0|open|\n");

    // The author is stored as the member's id, A1, rather than as a name. SELECT * also fixes the
    // order of the columns, so a column added to the table would change the expected text.
    archive.projects.artifacts = {Artifact{"R1", wang, "r.md", "报告", "正文"}};
    database.save(archive, {});
    archive.projects.artifacts.push_back(Artifact{"R2", wang, "s.md", "总结", "更多"});
    database.save(archive, {});
    EXPECT_EQ(query("SELECT * FROM artifacts ORDER BY seq"), "0|R1|A1|r.md|报告|正文\n1|R2|A1|s.md|总结|更多\n");
}

// Every field of the records stored column by column, none at its default, comes back as saved:
// with the schema's fixed text (TeamSchemaTest), a column left out of a table's description or a
// value its columns do not hold shows here.
TEST_F(TeamDatabaseRecordsTest, EveryColumnOfARecordComesBack) {
    RunRecord ran = run("全部字段");
    ran.thread = UUID();
    archive.projects.runs = {ran};
    const Decision decision{UUID(),    wang.rawValue,   wang.title, "/work/app", "选哪个？", {"甲"},
                            Date{7.5}, Decision::Status::answered, "甲"};
    archive.projects.decisions = {decision};
    // The numbers 9 and 10 differ from the list positions 0 and 1, so a save that numbered
    // memories by index would be noticed here.
    ProjectMemory remembered = memory(9, ran.id);
    remembered.thread = UUID();
    remembered.hidden = true;
    remembered.readers = {"研发"};
    remembered.retired = true;
    // A note of the memory tool taken in, as the load gives it back.
    const ProjectMemory adopted{10,           "/work/app", ProjectMemory::Kind::progress,
                                "收下的笔记", "",          "直接对话",
                                Engine::codex, std::nullopt, std::nullopt,
                                Date{0},      std::stoll(outsideNote("收下的笔记")), false,
                                {"全员"},     false};
    // The adopted memory has to agree with the row outsideNote wrote: the same text and project,
    // progress for 进度, Codex as the tool and Date{0} for 978307200. Its author id is empty, as the
    // insert names no member.
    archive.projects.memories = {remembered, adopted};
    archive.projects.artifacts = {Artifact{"R9", wang, "r.md", "报告", "正文"}};
    archive.shelf = CapabilityShelf{{CapabilityVersion{"demand-research", 1, "问预算", wang.rawValue, Date{8.25}}},
                                    {{"demand-research", 1}}};
    archive.briefChoices = std::map<std::string, std::string>{{"card-1", "稍后"}, {"card-2", "不再提醒"}};
    archive.projectRecipientID = wang.rawValue;
    archive.projects.secretary = Role::secretary("小秘书", 14);
    archive.projectDraft = "草稿";
    archive.demoDraft = "演示草稿";
    archive.selectedHistory = UUID();
    archive.projects.events = {userMessage("第一句"), userMessage("第二句")};
    // wang is about to change and is part of the map's key, so the old entry is removed first and
    // the changed role is added as a new one.
    archive.projects.roles.clear();
    wang.index = 15;  // a picture past the robots'
    wang.unit = Department::engineering;
    RoleState& working = archive.projects.roles.emplace(wang, seated(0)).first->second;
    // working refers to the state inside the map, so these assignments fill the archive directly
    // and nothing has to be put back.
    working.handbook = "先读需求再动手";
    working.history = {"第一行", "第二行"};
    working.engine = Engine::claude;
    working.directory = "/work/app";
    working.writeEnabled = true;
    working.cached = false;  // the load gives both flags
    working.setThread(UUID());
    working.setLinkedSource(UUID());
    // The first parked session has all its optional values and the second has none, so both filled
    // and empty columns make the round trip.
    working.parked = std::vector<ParkedSession>{
        {Engine::cursor, "/work/old", UUID(), UUID(), "turn-7", 4, std::vector<std::int64_t>{1, 3}},
        {Engine::codex, "/work/app", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    // The second member turns both flags round, cached true and writing false, so a load that gave
    // a fixed value for either would fail for one of the two.
    RoleState led = seated(1);
    led.cached = true;
    led.writeEnabled = false;
    led.lead = wang.rawValue;
    led.directory = "/work/app";
    led.setBackups({BackupEngine{Engine::claude, true}, BackupEngine{Engine::cursor, false}});
    archive.projects.roles.emplace(member("A2", "小李", 2), led);
    Customer first(Date{1}), second(Date{2});
    first.name = "甲";
    second.name = "乙";
    archive.customers = std::vector<Customer>{first, second};
    OperatingMonth month;
    month.revenue = Decimal(1200);
    month.source = "账本，截至 1 月 31 日";
    archive.operations = std::map<std::string, OperatingMonth>{{"2025-01", month}};
    archive.business = Business();
    archive.business->secretaryTurns = std::vector<Json>{Json(JsonObject{{"question", "看看"}})};
    const ChatFile attached = chatFile("notes.txt", "会议纪要");
    archive.projectAttachments = std::vector<ChatAttachment>{attached.ref};
    archive.projectReferences =
        std::vector<ConversationReference>{{"Codex:t-1", "登录页改版", "/work/app", Engine::codex}};
    // The bytes of the attachment travel beside the archive, which holds just the reference; the
    // draft names a file that is not stored yet, so it must be handed over here.
    database.save(archive, {attached});
    // The key of a table of one row is stored as the integer 1, as the literal of a statement was.
    EXPECT_EQ(query("SELECT id,typeof(id),member FROM chat_recipient"), "1|integer|A1\n");

    // A new object on the same path has nothing in memory from the save, so what it returns was
    // read from the file.
    const Archive loaded = TeamDatabase(path).load(std::nullopt);
    EXPECT_EQ(loaded.projects.runs, archive.projects.runs);
    EXPECT_EQ(loaded.projects.decisions, archive.projects.decisions);
    EXPECT_EQ(loaded.projects.memories, archive.projects.memories);
    EXPECT_EQ(loaded.projects.artifacts, archive.projects.artifacts);
    EXPECT_EQ(loaded.shelf, archive.shelf);
    EXPECT_EQ(loaded.briefChoices, archive.briefChoices);
    EXPECT_EQ(loaded.projectRecipientID, archive.projectRecipientID);
    EXPECT_EQ(loaded.projectAttachments, archive.projectAttachments);
    EXPECT_EQ(loaded.projectReferences, archive.projectReferences);
    EXPECT_EQ(loaded.business, archive.business);
    EXPECT_EQ(loaded.customers, archive.customers);
    EXPECT_EQ(loaded.projects.secretary.title, "小秘书");
    EXPECT_EQ(loaded.projects.secretary.index, 14);
    EXPECT_EQ(loaded.operations, archive.operations);
    EXPECT_EQ(loaded.projectDraft, archive.projectDraft);
    EXPECT_EQ(loaded.demoDraft, archive.demoDraft);
    EXPECT_EQ(loaded.selectedHistory, archive.selectedHistory);
    // The size must match before the loop, which indexes both lists by the archive's length;
    // ASSERT stops the test here instead of reading past the end.
    ASSERT_EQ(loaded.projects.events.size(), archive.projects.events.size());
    for (std::size_t i = 0; i < archive.projects.events.size(); ++i)
        EXPECT_EQ(toJson(loaded.projects.events[i]).write(), toJson(archive.projects.events[i]).write()) << i;
    ASSERT_EQ(loaded.projects.roles.size(), archive.projects.roles.size());
    // Both maps are walked in step and the loop ends with the loaded one. The size check above
    // keeps the other iterator in range.
    for (auto stored = archive.projects.roles.cbegin(), back = loaded.projects.roles.cbegin();
         back != loaded.projects.roles.end(); ++stored, ++back) {
        EXPECT_EQ(toJson(back->first).write(), toJson(stored->first).write());
        EXPECT_EQ(toJson(back->second).write(), toJson(stored->second).write()) << stored->first.rawValue;
    }
}

// A memory lives in one of two tables: project_memories when a run produced it, outside_memories
// when it was received from a note. Readers and the retired flag go to memory_marks in both cases.
TEST_F(TeamDatabaseRecordsTest, MemoriesMarksAndAdoptedNotes) {
    archive.projects.runs = {run("记忆来源")};
    const UUID source = archive.projects.runs[0].id;
    archive.projects.memories = {memory(1, source), memory(2, source)};
    archive.projects.memories[1].readers = {"研发"};
    database.save(archive, {});
    // The run's id is random, so the comparison is made inside the SQL and yields 1 for a match.
    // 978307500.0 is the base date plus the 300 seconds given by memory().
    EXPECT_EQ(query("SELECT seq,project,kind,body,employee_id,employee,tool,thread,run_id='" + source.text() +
                    "',created,hidden FROM project_memories ORDER BY seq"),
              "1|/work/app|约定|约定1|A1|小王|Codex||1|978307500.0|0\n"
              "2|/work/app|约定|约定2|A1|小王|Codex||1|978307500.0|0\n");
    EXPECT_EQ(query("SELECT * FROM memory_marks"), "2|[\"研发\"]|0|0\n") << "a memory without readers gets no mark";

    // A note of the memory tool taken into the team's memory, and one that was adopted before.
    const std::string fresh = outsideNote("新笔记");
    const std::string taken = outsideNote("已收");
    // A seq in the note row means that some memory has adopted it. No memory in this archive has
    // number 9, so the save must leave the claim as it is.
    shell("UPDATE outside_memories SET seq=9 WHERE id=" + taken);
    // The memory is created hidden, and its note row is not. The save has to bring both the number
    // 3 and the hidden flag into that row.
    ProjectMemory adopted{3,
                          "/work/app",
                          ProjectMemory::Kind::progress,
                          "新笔记",
                          "",
                          "直接对话",
                          Engine::codex,
                          std::nullopt,
                          std::nullopt,
                          Date{0},
                          std::stoll(fresh),
                          true,
                          {"全员"},
                          false};
    ProjectMemory again = adopted;
    again.seq = 4;
    // This claims the note that already belongs to memory 9, so the row cannot be taken over
    // without losing the earlier adoption.
    again.outside = std::stoll(taken);
    again.retired = true;
    archive.projects.memories.push_back(adopted);
    archive.projects.memories.push_back(again);
    // If the notes have ids 1 and 2, memory 3 is written into row 1, row 2 keeps seq 9, and memory
    // 4 is inserted as row 3 with the text 新笔记.
    database.save(archive, {});
    // The note adopted before keeps its number; the memory received from it again gets a note row
    // of its own.
    EXPECT_EQ(query("SELECT id,body,seq,hidden FROM outside_memories ORDER BY id"),
              fresh.substr(0, fresh.size() - 1) + "|新笔记|3|1\n" + taken.substr(0, taken.size() - 1) +
                  "|已收|9|0\n" + std::to_string(std::stoll(taken) + 1) + "|新笔记|4|1\n");
    // The last column tells where the body is held: 0 for memory 2 in project_memories, 1 for
    // memories 3 and 4 in outside_memories.
    EXPECT_EQ(query("SELECT seq,readers,retired,outside FROM memory_marks ORDER BY seq"),
              "2|[\"研发\"]|0|0\n3|[\"全员\"]|0|1\n4|[\"全员\"]|1|1\n");

    // Hiding and rewording go to the row that holds the memory.
    archive.projects.memories[0].hidden = true;
    // Index 2 is memory 3, whose body is held in a note row, so the new wording is expected in
    // outside_memories and not in project_memories.
    archive.projects.memories[2].text = "改写";
    archive.projects.memories[3].readers = {"市场"};
    database.save(archive, {});
    EXPECT_EQ(query("SELECT seq,hidden,body FROM project_memories WHERE seq=1"), "1|1|约定1\n");
    EXPECT_EQ(query("SELECT seq,hidden,body FROM outside_memories WHERE seq=3"), "3|1|改写\n");
    // Memory 1 was hidden and still has no mark, since the hidden flag is kept in the row of the
    // memory itself.
    EXPECT_EQ(query("SELECT group_concat(seq) FROM memory_marks"), "2,3,4\n");
    EXPECT_EQ(query("PRAGMA foreign_key_check"), "");
}

TEST_F(TeamDatabaseRecordsTest, EveryNewMemoryIsStoredWhateverBecameOfItsNote) {
    archive.projects.runs = {run("记忆来源")};
    const UUID source = archive.projects.runs[0].id;
    const std::string note = outsideNote("外部笔记");
    const std::int64_t noteID = std::stoll(note);
    archive.projects.memories = {memory(1, source), memory(2, source)};
    database.save(archive, {});
    // The note is received from the inbox and saved; then two more memories claim notes: the same
    // one a second time, and one whose row is gone. Each must still be stored.
    archive.projects.receive({OutsideNote{noteID, "/work/app", ProjectMemory::Kind::progress, "外部笔记",
                                          Engine::codex, Date::fromUnix(978307200)}});
    database.save(archive, {});
    // The third memory is the one receive() added from the note. The copy keeps its outside
    // number, so two memories now claim the same row.
    ProjectMemory twice = archive.projects.memories[2];
    twice.seq = 4;
    twice.readers = {"研发"};
    ProjectMemory gone = twice;
    gone.seq = 5;
    // No note was inserted with this id, so an update aimed at it would change nothing, and the
    // memory would be lost without an error.
    gone.outside = noteID + 40;
    gone.text = "没有行的笔记";
    gone.readers = {};
    gone.retired = true;
    archive.projects.memories.push_back(twice);
    archive.projects.memories.push_back(gone);
    database.save(archive, {});

    const Archive reloaded = TeamDatabase(path).load(std::nullopt);
    const std::vector<ProjectMemory>& memories = reloaded.projects.memories;
    ASSERT_EQ(memories.size(), 5u);
    for (std::size_t i = 0; i < memories.size(); ++i) {
        ProjectMemory expected = archive.projects.memories[i];
        // The save picks the new row's number, so that field is taken from the loaded memory. The
        // rest, such as seq, text, readers and retired, still has to match.
        if (i >= 3) expected.outside = memories[i].outside;  // stored under a note row of its own
        EXPECT_EQ(memories[i], expected) << i;
    }
    EXPECT_EQ(memories[2].outside, noteID);
    EXPECT_NE(memories[3].outside, noteID);
    EXPECT_TRUE(TeamDatabase(path).inbox().empty()) << "the copies are adopted notes, not new ones";
}

// Covers the parts stored as whole documents or small tables: customers, business, brief choices,
// operating months and the capability shelf.
TEST_F(TeamDatabaseRecordsTest, DocumentsAreRewrittenOnlyWhenChanged) {
    Customer first(Date{1}), second(Date{2});
    first.name = "甲";
    second.name = "乙";
    archive.customers = std::vector<Customer>{first, second};
    archive.business = Business();
    archive.briefChoices = std::map<std::string, std::string>{{"card-1", "稍后"}};
    OperatingMonth month;
    month.revenue = Decimal(1200);
    month.source = "账本，截至 1 月 31 日";
    archive.operations = std::map<std::string, OperatingMonth>{{"2025-01", month}};
    CapabilityVersion version{"demand-research", 1, "先问需求", "A1", Date{5}};
    archive.shelf = CapabilityShelf{{version}, {{"demand-research", 1}}};
    database.save(archive, {});
    // Customer ids are random, so SQL compares them: the first row gives 1 at position 0, and the
    // second gives 0 at position 1.
    EXPECT_EQ(query("SELECT id='" + first.id.text() + "',position FROM customers ORDER BY position"), "1|0\n0|1\n");
    EXPECT_EQ(query("SELECT data FROM business_records"), TeamDatabase::json(*archive.business) + "\n");
    EXPECT_EQ(query("SELECT * FROM brief_choices"), "card-1|稍后\n");
    EXPECT_EQ(query("SELECT period,data FROM operating_months"), "2025-01|" + TeamDatabase::json(month) + "\n");
    EXPECT_EQ(query("SELECT * FROM capability_versions"), "demand-research|1|先问需求|A1|978307205.0\n");
    EXPECT_EQ(query("SELECT * FROM active_capabilities"), "demand-research|1\n");

    // What did not change is not written again: rows changed behind the save's back stay.
    shell(
        "UPDATE business_records SET data='{}'; UPDATE brief_choices SET choice='x'; "
        "UPDATE operating_months SET data='{}'; UPDATE customers SET data='{}'");
    // The archive is the same as at the last save. The database object goes by that comparison and
    // not by the content of the file, so it does not notice the rows edited by shell().
    database.save(archive, {});
    EXPECT_EQ(query("SELECT (SELECT data FROM business_records),(SELECT choice FROM brief_choices),"
                    "(SELECT data FROM operating_months),(SELECT group_concat(data) FROM customers)"),
              "{}|x|{}|{},{}\n");

    // A removed customer goes and the others move up; a new version is appended, the active map
    // rewritten whole; a shorter shelf and an invalid record are refused.
    archive.customers->erase(archive.customers->begin());
    // The second version has no author, which the next query shows as an empty author_id after 2.
    archive.shelf->versions.push_back(CapabilityVersion{"demand-research", 2, "再问预算", std::nullopt, Date{6}});
    archive.shelf->active = {{"demand-research", 2}};
    database.save(archive, {});
    // The remaining customer moved from position 1 to 0, so the positions stay without gaps.
    EXPECT_EQ(query("SELECT id='" + second.id.text() + "',position FROM customers"), "1|0\n");
    EXPECT_EQ(query("SELECT version,author_id FROM capability_versions ORDER BY rowid"), "1|A1\n2|\n");
    EXPECT_EQ(query("SELECT * FROM active_capabilities"), "demand-research|2\n");

    Archive shorter = archive;
    shorter.shelf->versions.pop_back();
    // The active map goes back to version 1, which is still in the list, so the missing version is
    // the reason for the refusal and not an entry pointing at nothing.
    shorter.shelf->active = {{"demand-research", 1}};
    EXPECT_EQ(clientError([&] { database.save(shorter, {}); }), "检测到能力记录缺失，拒绝覆盖。");
    Archive nameless = archive;
    // A name made of spaces counts as empty.
    nameless.customers->front().name = "  ";
    EXPECT_EQ(clientError([&] { database.save(nameless, {}); }), "请填写客户名称。");
    Archive negative = archive;
    negative.operations->at("2025-01").revenue = Decimal(-1);
    EXPECT_EQ(clientError([&] { database.save(negative, {}); }), "收入和成本不能为负。");
    // Three saves were accepted and numbered 0, 1 and 2, including the one with no changes. The
    // three refused ones did not move the revision.
    EXPECT_EQ(query("SELECT revision FROM settings"), "2\n");
}

TEST_F(TeamDatabaseRecordsTest, DraftFilesAreKeptUntilSentOrDropped) {
    const ChatFile kept = chatFile("notes.txt", "会议纪要");
    const ChatFile dropped = chatFile("old.txt", "作废");
    archive.projectAttachments = std::vector<ChatAttachment>{kept.ref, dropped.ref};
    const ChatFile unused = chatFile("gone.txt", "已移除");  // left the draft before the save
    // Bytes are handed over for three files, but the draft names two of them, and just those two
    // are stored.
    database.save(archive, {kept, dropped, unused});
    EXPECT_EQ(query("SELECT count(*),sum(sent) FROM chat_files"), "2|0\n");
    EXPECT_EQ(query("SELECT refs FROM chat_draft"), TeamDatabase::json(*archive.projectAttachments) + "\n");

    // Another object on the file reads the stored bytes back.
    TeamDatabase reader(path);
    EXPECT_EQ(reader.file(kept.ref).bytes, kept.bytes);

    // Sending: the kept file moves into a dispatch and the draft empties; the dropped one was
    // never sent and loses its bytes.
    GroupEvent dispatch;
    dispatch.kind = GroupEvent::Kind::dispatch({Assignment(wang, "看纪要", {kept.ref})});
    archive.projects.events.push_back(dispatch);
    // An empty list is not the same as no list: it is stored as [] in the draft row.
    archive.projectAttachments = std::vector<ChatAttachment>{};
    // No bytes are passed, because the kept file is already stored. Its row is marked sent instead
    // of being written again, and the row of the dropped file is deleted.
    database.save(archive, {});
    EXPECT_EQ(query("SELECT id='" + kept.ref.id.text() + "',sent FROM chat_files"), "1|1\n");
    EXPECT_EQ(query("SELECT refs FROM chat_draft"), "[]\n");

    // A secretary exchange that sends a stored file marks it too.
    const ChatFile forSecretary = chatFile("ask.txt", "问题");
    archive.projectAttachments = std::vector<ChatAttachment>{forSecretary.ref};
    database.save(archive, {forSecretary});
    Business business;
    // The exchange is held as plain JSON, so the save has to find the file's reference inside the
    // attachments entry to know that it was sent.
    business.secretaryTurns = std::vector<Json>{
        Json(JsonObject{{"question", "看看"}, {"attachments", toJson(std::vector<ChatAttachment>{forSecretary.ref})}})};
    archive.business = business;
    archive.projectAttachments.reset();
    database.save(archive, {});
    EXPECT_EQ(query("SELECT sent FROM chat_files WHERE id='" + forSecretary.ref.id.text() + "'"), "1\n");
}

TEST_F(TeamDatabaseRecordsTest, FieldsFilledInAfterTheFirstSaveAreKept) {
    archive.projects.events = {userMessage("问秘书"), userMessage("派活"), userMessage("报告")};
    database.save(archive, {});
    // Kept to show at the end that the body of event 1 really was rewritten after it had been
    // stored.
    const std::string untouched = query("SELECT body FROM group_events WHERE seq=1");

    // The secretary's activity, reply and files, a routine occurrence and decisions arrive later.
    const ChatFile sent = chatFile("ask.txt", "问题");
    archive.projectAttachments = std::vector<ChatAttachment>{sent.ref};
    // The bytes are stored while the draft names the file. The later save passes none and relies
    // on this row.
    database.save(archive, {sent});
    // The reference stays valid because no event is added to the vector afterwards; growing it
    // could move its elements.
    GroupEvent& asked = archive.projects.events[0];
    asked.secretaryActivity = std::vector<std::string>{"查了日程"};
    asked.secretaryReplyID = UUID();
    asked.secretaryFiles = std::vector<ChatAttachment>{sent.ref};
    archive.projects.events[1].routineOccurrence = RoutineOccurrence{UUID(), "2026-12-31"};
    archive.projects.events[2].decisionIDs = std::vector<UUID>{UUID()};
    archive.projectAttachments = std::vector<ChatAttachment>{};
    database.save(archive, {});
    // The file the event sends keeps its bytes although it left the draft.
    EXPECT_EQ(query("SELECT sent FROM chat_files WHERE id='" + sent.ref.id.text() + "'"), "1\n");

    // One more change to an event already rewritten, and a save that changes none.
    archive.projects.events[2].decisionIDs->push_back(UUID());
    database.save(archive, {});
    database.save(archive, {});

    TeamDatabase reader(path);
    const Archive loaded = reader.load(std::nullopt);
    ASSERT_EQ(loaded.projects.events.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(toJson(loaded.projects.events[i]).write(), toJson(archive.projects.events[i]).write()) << i;
    }
    // Still three rows numbered 0 to 2, so the changed events were rewritten in place and not
    // appended again.
    EXPECT_EQ(query("SELECT group_concat(seq) FROM (SELECT seq FROM group_events ORDER BY seq)"), "0,1,2\n");
    EXPECT_NE(query("SELECT body FROM group_events WHERE seq=1"), untouched);
}

TEST_F(TeamDatabaseRecordsTest, AFailingLateStepUndoesTheWholeSave) {
    database.save(archive, {});
    const std::string before = query("SELECT revision,draft FROM settings");

    // An attachment in the draft whose bytes were never stored.
    const ChatFile missing = chatFile("x.txt", "内容");
    // The failing changes are made on copies, so archive stays as it was saved and can be used for
    // the last save.
    Archive draft = archive;
    draft.projectDraft = "不会保存";
    // The file is named in the draft, but the save gets an empty list of files, so its bytes are
    // neither stored nor supplied.
    draft.projectAttachments = std::vector<ChatAttachment>{missing.ref};
    EXPECT_EQ(clientError([&] { database.save(draft, {}); }), "找不到附件，请重新添加。");

    // An event that sends a file nobody stored fails after the settings, members and runs.
    Archive event = archive;
    event.projectDraft = "也不会保存";
    event.projects.runs.push_back(run("先写"));
    // A history line, a run and a new draft text all come before the failing event, so a partial
    // write would show in one of the counts or in the settings.
    event.projects.roles.at(wang).history.push_back("新的一行");
    GroupEvent sent;
    sent.kind = GroupEvent::Kind::clarify("给你文件");
    sent.secretaryFiles = std::vector<ChatAttachment>{missing.ref};
    event.projects.events.push_back(sent);
    EXPECT_EQ(clientError([&] { database.save(event, {}); }), "找不到附件，请重新添加。");

    EXPECT_EQ(query("SELECT revision,draft FROM settings"), before);
    EXPECT_EQ(query("SELECT (SELECT count(*) FROM agent_runs),(SELECT count(*) FROM employee_history),"
                    "(SELECT count(*) FROM group_events)"),
              "0|0|0\n");

    // The object still saves from where it was.
    database.save(archive, {});
    // The successful saves are numbered 0 and 1. Had a failed save moved the revision the object
    // remembers, this one would be refused as coming from a stale writer.
    EXPECT_EQ(query("SELECT revision FROM settings"), "1\n");
}

}  // namespace
}  // namespace brivel
