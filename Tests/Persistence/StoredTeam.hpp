/*
 * Builds one archive with known contents, rounds its times the way the database does, compares a
 * loaded archive with it, and checks that damaged copies are refused. A round trip opens a
 * TeamDatabase on `path`, calls fullTeam, saves the archive together with the files it hands out,
 * loads it through another object, and gives the result and asStored(archive) to expectSame. The
 * database has to be opened before fullTeam, which inserts a row through the sqlite3 shell.
 * expectRefused instead starts from a finished file at `path` and works on copies of it.
 */
#pragma once

// A team with every stored field set, for the loading tests: what a save writes and a load must
// give back, and the means to compare the two.

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Persistence/TeamFiles.hpp"

namespace brivel::testing {

class StoredTeamTest : public TeamFileTest {
protected:
    // lead and helper are the keys under which fullTeam files its two role states, so a test
    // reaches a state with roles.at(lead).
    Role lead = [] {
        Role role{"A1", "小王", "负责 App 的研发", {"iOS", "性能"}, 15, Department::engineering};
        return role;
    }();
    Role helper = member("B2", "Lily", 2);
    std::string noteID;  // the memory tool's note that the team has taken in

    // A time with microseconds, so that the REAL columns keep only part of it.
    static Date moment(double offset) { return Date::fromUnix(1767139200.123456 + offset); }

    // What a REAL column gives back: SQLite writes its number with 15 significant digits.
    static Date stored(Date date) {
        // The longest %.15g output is a sign, 15 digits, a point and an exponent such as e-308.
        // That is 22 characters, so 40 bytes leave room for the terminator.
        char text[40];
        // Ten digits stand before the point in these times, which leaves five after it:
        // 1767139200.123456 becomes 1767139200.12346. strtod then gives the double nearest to that
        // text.
        std::snprintf(text, sizeof text, "%.15g", date.timeIntervalSince1970());
        return Date::fromUnix(std::strtod(text, nullptr));
    }

    static ChatFile chatFile(const std::string& name, const std::string& text) {
        const Data bytes(text.begin(), text.end());
        ChatAttachment ref;
        ref.name = name;
        // Counts bytes, not characters: the nine characters of 登录页需要支持扫码 are 27 bytes in UTF-8.
        ref.size = static_cast<std::int64_t>(bytes.size());
        // EVP_Digest writes straight into this buffer, so it must already have the 32 bytes of a
        // SHA-256 digest. The length pointer is null because that size is fixed.
        ref.checksum.resize(32);
        EVP_Digest(bytes.data(), bytes.size(), ref.checksum.data(), nullptr, EVP_sha256(), nullptr);
        return ChatFile(ref, bytes);
    }

    // Every field the team database keeps, set; no run in flight (a load would stop it). The
    // attachment of the draft comes with its bytes in `files`; the memory tool's note that the
    // team takes in is written to `path` at once, so the file must already have its schema.
    Archive fullTeam(std::vector<ChatFile>& files) {
        Archive archive;
        archive.live = true;
        archive.demoDraft = "演示草稿";
        archive.projectDraft = "请看一下 / 登录页";
        archive.projectRecipientID = lead.rawValue;
        // Replaces whatever the caller's vector held. The draft takes its reference from this same
        // element, so name, size and checksum agree with the bytes that the caller passes to save.
        files = {chatFile("需求.txt", "登录页需要支持扫码")};
        archive.projectAttachments = std::vector<ChatAttachment>{files[0].ref};
        archive.projectReferences =
            std::vector<ConversationReference>{{"Codex:42", "旧对话", "/work/app", Engine::codex}};
        archive.selectedHistory = UUID();
        archive.demo.events.push_back(userMessage("演示消息"));

        OperatingMonth month;
        month.revenue = Decimal::parse("1234.56");
        month.costs = Decimal(300);
        month.source = "财务表 · 截至 6 月 30 日";
        archive.operations = std::map<std::string, OperatingMonth>{{"2026-06", month}};
        // One day before the base moment, microseconds included. asStored leaves this time alone,
        // so expectSame wants it back unrounded, unlike the times of runs, decisions, memories and
        // capability versions.
        Customer customer(moment(-86400));
        customer.name = "星河科技";
        customer.stage = Customer::Stage::quoted;
        customer.received = Decimal::parse("99.5");
        archive.customers = std::vector<Customer>{customer};
        Business business;
        business.ignoredProjects = std::vector<std::string>{"旧项目"};
        archive.business = business;
        // Two versions of one capability, the first with the lead's id and the second with none,
        // so the optional field is stored both set and empty.
        archive.shelf =
            CapabilityShelf{{CapabilityVersion{"demand-research", 1, "先访谈用户", lead.rawValue, moment(1)},
                             CapabilityVersion{"demand-research", 2, "再看数据", std::nullopt, moment(2)}},
                            {{"demand-research", 2}}};
        archive.briefChoices = std::map<std::string, std::string>{{"focus-1", "稍后"}};

        Workspace& team = archive.projects;
        team.secretary = Role::secretary("小秘书", 14);

        // This state carries the wide range of values. The helper's state further down assigns
        // only five fields, so defaults and absent values make the round trip too.
        RoleState first;
        first.position = 0;
        first.cached = false;
        first.engine = Engine::claude;
        first.directory = "/work/app";
        first.writeEnabled = true;
        first.setThread(UUID());
        first.setLinkedSource(UUID());
        first.syncedTurn = "turn-7";
        first.readMemory = 3;
        first.owedMemory = std::vector<std::int64_t>{2};
        first.freshStart = std::map<std::string, std::int64_t>{{"/work/app", 1}};
        // A queued task without a current run survives a load. RunsLeftInFlightAreStoppedAndSaved
        // adds a current run to this state; then the queue is emptied, this one entry is counted
        // in a history line, and the retry below gives way to the interrupted task.
        first.pending = {brivel::Run{UUID(), Assignment(lead, "排队的任务")}};
        first.retry = Assignment(lead, "上次停下的任务");
        first.handbook = "手册：先写测试";
        // These two lines and the helper's one make up the 3 rows that EveryStoredFieldComesBack
        // counts in employee_history.
        first.history = {"项目设置：/work/app", "执行权限：工作区读写"};
        // The first parked session has a value in every optional place and the second has none, so
        // confusing NULL with zero or empty text would show in the comparison.
        first.parked = std::vector<ParkedSession>{
            ParkedSession{Engine::codex, "/work/old", UUID(), UUID(), "t1", 4, std::vector<std::int64_t>{1, 3}},
            ParkedSession{Engine::cursor, "/work/old", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt}};
        first.setBackups({BackupEngine{Engine::codex, true}, BackupEngine{Engine::cursor, false}});
        team.roles.emplace(lead, first);

        RoleState second;
        second.position = 1;
        second.cached = true;
        second.writeEnabled = false;
        second.lead = lead.rawValue;
        second.history = {"已解绑项目"};
        team.roles.emplace(helper, second);

        // One id ties the records together: the first two memories, the dispatch and the report
        // refer to run.id.
        const RunRecord run{UUID(),
                            lead.rawValue,
                            lead.title,
                            Engine::claude,
                            "/work/app",
                            UUID(),
                            moment(10),
                            moment(20),
                            RunRecord::Outcome::completed,
                            "修好登录页",
                            std::vector<std::string>{"Login.swift"}};
        // The second run lacks its optional values, including the start time, which is why
        // asStored tests `started` before rounding it.
        team.runs = {run, RunRecord{UUID(), helper.rawValue, helper.title, Engine::codex, "/work/app", std::nullopt,
                                    std::nullopt, moment(30), RunRecord::Outcome::stopped, "整理文档", std::nullopt}};
        // The open decision has an empty list of choices and no answer, and both must come back as
        // just that.
        team.decisions = {Decision{UUID(),
                                   lead.rawValue,
                                   lead.title,
                                   "/work/app",
                                   "先做哪个？",
                                   {"甲", "乙"},
                                   moment(40),
                                   Decision::Status::answered,
                                   "甲"},
                          Decision{UUID(),
                                   lead.rawValue,
                                   lead.title,
                                   "/work/app",
                                   "要上线吗？",
                                   {},
                                   moment(41),
                                   Decision::Status::open,
                                   std::nullopt}};

        // Goes in before the memories are built because the third one needs the row's id. That
        // memory repeats the row's project, text and time; 1767139300.5 has only 11 digits, so
        // rounding to 15 does not change it.
        shell(
            "INSERT INTO outside_memories(project,kind,body,tool,created) "
            "VALUES('/work/app','进度','外部笔记','Cursor',1767139300.5)");
        noteID = query("SELECT max(id) FROM outside_memories");
        // The shell ends its output with a newline; dropping it leaves the bare number.
        noteID.pop_back();
        team.memories = {ProjectMemory{1,
                                       "/work/app",
                                       ProjectMemory::Kind::convention,
                                       "统一用 UTF-8",
                                       lead.rawValue,
                                       lead.title,
                                       Engine::claude,
                                       UUID(),
                                       run.id,
                                       moment(50),
                                       std::nullopt,
                                       false,
                                       {"研发"},
                                       true},
                         ProjectMemory{2,
                                       "/work/app",
                                       ProjectMemory::Kind::todo,
                                       "补测试",
                                       lead.rawValue,
                                       lead.title,
                                       Engine::codex,
                                       std::nullopt,
                                       run.id,
                                       moment(51),
                                       std::nullopt,
                                       true,
                                       {},
                                       false},
                         ProjectMemory{3,
                                       "/work/app",
                                       ProjectMemory::Kind::progress,
                                       "外部笔记",
                                       "",
                                       "直接对话",
                                       Engine::cursor,
                                       std::nullopt,
                                       std::nullopt,
                                       Date::fromUnix(1767139300.5),
                                       std::stoll(noteID),
                                       false,
                                       {"全员"},
                                       false}};

        GroupEvent message = userMessage("@小王 修一下登录页");
        message.sentAt = moment(60);
        message.direct = true;
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch({Assignment(lead, "修一下登录页")});
        dispatch.runs = std::vector<UUID>{run.id};
        dispatch.direct = true;
        GroupEvent report;
        const Artifact artifact{UUID().text(), lead, "login.md", "登录页报告", "改了 Login.swift"};
        report.kind = GroupEvent::Kind::report(lead, "修好了", artifact);
        report.run = run.id;
        report.routing = GroupEvent::Routing{"/work/app", {"登录", "页面"}};
        GroupEvent answer;
        answer.kind = GroupEvent::Kind::clarify("要我查一下吗？");
        answer.hits = std::vector<SearchHit>{
            SearchHit{UUID(), "群聊", "登录页", "上次的讨论", moment(70), std::nullopt, std::nullopt}};
        // Four events, the number the tests expect in group_events; the demo team's message is not
        // counted there. The report carries the same artifact that the next line puts in the
        // team's own list.
        team.events = {message, dispatch, report, answer};
        team.artifacts = {artifact};
        return archive;
    }

    // The archive as a load gives it back: REAL times with 15 digits.
    static Archive asStored(Archive archive) {
        // Works on its own copy, so the caller's archive keeps its full times. Rounding is needed
        // because expectSame compares exactly: the run's start of 1767139210.123456 comes back as
        // 1767139210.12346, which would count as a difference.
        for (RunRecord& run : archive.projects.runs) {
            if (run.started) run.started = stored(*run.started);
            run.finished = stored(run.finished);
        }
        for (Decision& decision : archive.projects.decisions) decision.created = stored(decision.created);
        for (ProjectMemory& memory : archive.projects.memories) memory.created = stored(memory.created);
        if (archive.shelf) {
            for (CapabilityVersion& version : archive.shelf->versions) version.created = stored(version.created);
        }
        return archive;
    }

    // Field by field: the archive's JSON form carries all but the secretary and the records
    // kept in tables of their own.
    static void expectSame(const Archive& loaded, const Archive& expected) {
        EXPECT_EQ(toJson(loaded.demo).write(), toJson(expected.demo).write());
        EXPECT_EQ(toJson(loaded.projects).write(), toJson(expected.projects).write());
        // Puts blank teams into a copy, so this comparison covers only the fields outside the two
        // teams, and a difference inside a team is not reported again here.
        const auto rest = [](Archive archive) {
            archive.demo = Workspace(false);
            archive.projects = Workspace(true);
            return toJson(archive).write();
        };
        EXPECT_EQ(rest(loaded), rest(expected));
        EXPECT_EQ(toJson(loaded.projects.secretary), toJson(expected.projects.secretary));
        EXPECT_EQ(loaded.projects.runs, expected.projects.runs);
        EXPECT_EQ(loaded.projects.decisions, expected.projects.decisions);
        EXPECT_EQ(loaded.projects.memories, expected.projects.memories);
        EXPECT_TRUE(loaded.projects.live());
        EXPECT_EQ(loaded.version(), 1);
    }

    // Everything the file holds, as the sqlite3 shell dumps it.
    std::string dump() const { return query(".dump"); }

    // One damaged value and how loading must refuse it.
    struct Damage {
        // Each value names the one exception type that expectRefused accepts: CorruptFileError,
        // DecodingError or ClientError. Only for the last is `message` compared.
        enum class Failure { corrupt, decoding, client };

        std::string name;
        std::string sql;  // what damages a copy of the stored team
        Failure failure = Failure::corrupt;
        std::string message = {};  // the ClientError's
    };

    // Damages a copy of the team stored at `path` (no object may have it open) and loads it: the
    // load must fail as the damage says and leave the copy as it was.
    void expectRefused(const Damage& damage) {
        SCOPED_TRACE(damage.name);
        // Counting up before use gives damaged-1.sqlite3, damaged-2.sqlite3 and so on within a
        // test. A name used twice would make copy_file throw, since it does not overwrite by
        // default.
        const std::filesystem::path copy = folder.path() / ("damaged-" + std::to_string(++damaged_) + ".sqlite3");
        // Takes this one file only; a journal or write-ahead log that an open database keeps
        // beside it would stay behind.
        std::filesystem::copy_file(path, copy);
        // -bail makes the shell stop at the first failing statement, and 2>&1 sends its message to
        // the same output.
        runChecked("sqlite3 -bail " + shellQuoted(copy.string()) + " " + shellQuoted(damage.sql) + " 2>&1");
        // Taken after the damage but before the database object exists, so a write by the
        // constructor is noticed as well as one by load.
        const std::string before = query(copy, ".dump");
        TeamDatabase database(copy);
        try {
            database.load(std::nullopt);
            // Reached only if load returns. The function still goes on to compare the dumps, which
            // tells whether the accepted file was changed too.
            ADD_FAILURE() << "loaded";
        } catch (const CorruptFileError&) {
            EXPECT_EQ(damage.failure, Damage::Failure::corrupt);
        } catch (const DecodingError& error) {
            EXPECT_EQ(damage.failure, Damage::Failure::decoding) << error.what();
        } catch (const ClientError& error) {
            EXPECT_EQ(damage.failure, Damage::Failure::client);
            EXPECT_EQ(error.message(), damage.message);
        }
        // An exception of another type skips this line and leaves the function, and GoogleTest
        // then fails the test.
        EXPECT_EQ(query(copy, ".dump"), before);
    }

private:
    int damaged_ = 0;
};

}  // namespace brivel::testing
