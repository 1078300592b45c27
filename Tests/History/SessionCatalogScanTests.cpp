#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Support/Shell.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

const std::string codexA = "0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0a01";
const std::string codexB = "0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0a02";  // compressed at test time
const std::string codexE = "0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0a05";  // archived in the thread list
const std::string claudeH = "5f0c2a1e-7b3d-4c9a-9e21-3a4b5c6d7e81";
const std::string cursorK = "9d3e6f10-2b4c-4d5e-8f60-7a8b9c0d1e21";

void append(const fs::path& file, const std::string& lines) { std::ofstream(file, std::ios::app) << lines; }

std::string codexUser(std::string_view time, std::string_view text) {
    return R"({"timestamp":")" + std::string(time) +
           R"(","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
           std::string(text) + "\"}]}}\n";
}
std::string codexReply(std::string_view time, std::string_view text) {
    return R"({"timestamp":")" + std::string(time) +
           R"(","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
           std::string(text) + "\"}]}}\n";
}

// What `keep` was handed, session by session, in call order.
struct Kept {
    std::string id;
    std::vector<std::string> keys;
};

// The fixture home with one Codex log compressed by the real zstd, Codex's thread list and
// Cursor's state database written by the real sqlite3, and a real team database behind `keep`.
class CatalogScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fs::path(BRIVEL_FIXTURES) / "History" / "home", home, fs::copy_options::recursive);
        runChecked("zstd -q --rm " + shellQuoted((sessions / ("rollout-2025-06-01T10-30-00-" + codexB + ".jsonl")).string()));
        runChecked("sqlite3 " + shellQuoted((home / ".codex/state_3.sqlite").string()) +
                   " 'CREATE TABLE threads(id TEXT, name TEXT, cwd TEXT, archived INTEGER, recency_at REAL, source TEXT,"
                   " first_user_message TEXT);"
                   " INSERT INTO threads VALUES(\"" + codexA + "\",\"  登录页修复  \",\"/work/ann/app\",0,1748800000,\"cli\",\"x\");"
                   " INSERT INTO threads VALUES(\"" + codexE + "\",NULL,\"/work/ann/app2\",1,0,\"cli\",\"x\");"
                   " INSERT INTO threads VALUES(\"0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0aff\",NULL,\"/work/ann/gone\",0,0,\"vscode\",\"x\");"
                   " INSERT INTO threads VALUES(\"0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0afe\",NULL,\"/work/ann/gone\",0,0,\"exec\",\"x\");'");
        // The older numbered file is not read.
        runChecked("sqlite3 " + shellQuoted((home / ".codex/state_12.sqlite").string()) +
                   " 'CREATE TABLE threads(id TEXT, name TEXT, cwd TEXT, archived INTEGER, recency_at REAL, source TEXT,"
                   " first_user_message TEXT);'");
        fs::rename(home / ".codex/state_12.sqlite", home / ".codex/state_2.sqlite");
        makeCursorDatabase();
    }

    void makeCursorDatabase() {
        const fs::path file = home / "Library/Application Support/Cursor/User/globalStorage/state.vscdb";
        fs::create_directories(file.parent_path());
        const std::string workspace = R"({"uri":{"path":"/work/ann/web","scheme":"file"}})";
        const std::string sql =
            "CREATE TABLE cursorDiskKV(key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
            "INSERT INTO cursorDiskKV VALUES('composerData:c1', json_object('createdAt',1748800000000,'lastUpdatedAt',"
            "1748800600000,'fullConversationHeadersOnly',json_array(json_object('bubbleId','m0'),json_object('bubbleId','m1'),"
            "json_object('bubbleId','m2'),json_object('bubbleId','m3')),'workspaceIdentifier',json('" + workspace + "')));"
            "INSERT INTO cursorDiskKV VALUES('bubbleId:c1:m0', json_object('type',2,'text','开场白被丢弃'));"
            "INSERT INTO cursorDiskKV VALUES('bubbleId:c1:m1', json_object('type',1,'text','网关 502 怎么查？'));"
            "INSERT INTO cursorDiskKV VALUES('bubbleId:c1:m2', json_object('type',2,'text','先看 upstream 日志。'));"
            "INSERT INTO cursorDiskKV VALUES('bubbleId:c1:m3', json_object('type',2,'text','再看超时设置。'));"
            // A sub-agent's conversation is never read.
            "INSERT INTO cursorDiskKV VALUES('composerData:c2', json_object('createdAt',1,'fullConversationHeadersOnly',"
            "json_array(json_object('bubbleId','x')),'subagentInfo',json_object('a',1)));";
        runChecked("sqlite3 " + shellQuoted(file.string()) + " " + shellQuoted(sql));
    }

    SessionCatalog::Scan scan(std::vector<Kept>& kept) {
        std::vector<ToolSession> known;
        for (const CatalogEntry& entry : database.catalog()) known.push_back(entry.session);
        return SessionCatalog{home}.scan(
            known,
            [&](const ToolSession& session, const std::vector<SavedTurn>& turns) {
                Kept call{session.id(), {}};
                for (const SavedTurn& turn : turns) call.keys.push_back(turn.key);
                kept.push_back(call);
                database.keep(session, turns);
            },
            {}, [&](const std::string& id) { return database.savedTurns(id); });
    }

    static const Kept* find(const std::vector<Kept>& kept, const std::string& id) {
        for (const Kept& call : kept) {
            if (call.id == id) return &call;
        }
        return nullptr;
    }

    TemporaryFolder folder{"brivel-catalog-"};
    fs::path home = folder.path() / "home";
    fs::path sessions = home / ".codex/sessions/2025/06/01";
    fs::path logA = sessions / ("rollout-2025-06-01T10-00-00-" + codexA + "_2.jsonl");
    TeamDatabase database{folder.path() / "team.sqlite3"};
};

TEST_F(CatalogScanTest, TheFirstScanKeepsEveryTurnAndTheNextOnlyWhatWasAppended) {
    std::vector<Kept> first;
    const SessionCatalog::Scan scanned = scan(first);

    std::map<std::string, ToolSession> byID;
    for (const ToolSession& session : scanned.sessions) byID.emplace(session.id(), session);
    // The Codex sessions of the walk (the archived thread and the sub-agent's left out), the
    // compressed one decoded, the Claude Code log, the Cursor transcript and the Cursor database.
    EXPECT_TRUE(byID.contains("Codex:" + codexA));
    EXPECT_TRUE(byID.contains("Codex:" + codexB));
    EXPECT_FALSE(byID.contains("Codex:" + codexE));
    EXPECT_TRUE(byID.contains("Claude Code:" + claudeH));
    EXPECT_TRUE(byID.contains("Cursor:" + cursorK));
    ASSERT_TRUE(byID.contains("Cursor:c1"));
    EXPECT_FALSE(byID.contains("Cursor:c2"));
    EXPECT_TRUE(scanned.unread.empty());
    EXPECT_EQ(scanned.missing, 1);  // the vscode thread without a log; the exec thread is not listed
    EXPECT_EQ(scanned.parts.at("Codex:2"), "Codex:" + codexA);
    for (std::size_t k = 1; k < scanned.sessions.size(); ++k)
        EXPECT_GE(scanned.sessions[k - 1].changed, scanned.sessions[k].changed);

    const ToolSession& a = byID.at("Codex:" + codexA);
    EXPECT_EQ(a.title, "登录页修复");  // the thread's name, trimmed
    EXPECT_EQ(a.changed, Date::fromUnix(1748800000));
    EXPECT_EQ(a.exchanges, 6);
    EXPECT_TRUE(a.secret);
    EXPECT_TRUE(a.upToDate());
    ASSERT_TRUE(a.mark);
    EXPECT_EQ(a.mark->file, logA.filename().string());

    const ToolSession& cursorDB = byID.at("Cursor:c1");
    EXPECT_EQ(cursorDB.folder, "/work/ann/web");
    EXPECT_EQ(cursorDB.stamp, "r5 4-1748800600000.0");
    EXPECT_EQ(cursorDB.latestAnswerKey, "m1");

    const Kept* keptA = find(first, "Codex:" + codexA);
    ASSERT_TRUE(keptA);
    // Every user message of both part files begins a turn of its own.
    EXPECT_EQ(keptA->keys, (std::vector<std::string>{"1748772002000", "1748772300000", "1748772330000", "1748772420000",
                                                     "1748772480000", "1748772540000"}));
    const std::vector<SavedTurn> stored = database.savedTurns("Codex:" + codexA);
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored[1].user.find("Tr0ub4dor"), std::string::npos);  // stored masked

    // A second scan of an unchanged home reads nothing and keeps nothing.
    std::vector<Kept> unchanged;
    scan(unchanged);
    EXPECT_TRUE(unchanged.empty());

    // One new exchange appended to the session's last file: the scan resumes at the mark and hands
    // over the re-read last turn and the new one only.
    append(logA, codexUser("2025-06-01T11:00:00.000Z", "再检查一下样式") +
                     codexReply("2025-06-01T11:00:05.000Z", "样式都正常。"));
    std::vector<Kept> resumed;
    const SessionCatalog::Scan again = scan(resumed);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].id, "Codex:" + codexA);
    EXPECT_EQ(resumed[0].keys, (std::vector<std::string>{"1748772540000", "1748775600000"}));
    const std::vector<SavedTurn> grown = database.savedTurns("Codex:" + codexA);
    ASSERT_EQ(grown.size(), 7u);
    EXPECT_EQ(grown[6].user, "再检查一下样式");
    for (const ToolSession& session : again.sessions) {
        if (session.id() == "Codex:" + codexA) {
            EXPECT_EQ(session.exchanges, 7);
        }
    }
}

TEST_F(CatalogScanTest, UndatedTurnsKeepUniqueKeysAcrossResumedScans) {
    const fs::path log = home / ".claude/projects/-work-ann-notes/undated.jsonl";
    fs::create_directories(log.parent_path());
    const auto user = [](std::string_view text, std::string_view time) {
        std::string line = R"({"type":"user","cwd":"/work/ann/notes",)";
        if (!time.empty()) line += R"("timestamp":")" + std::string(time) + R"(",)";
        return line + R"("message":{"role":"user","content":")" + std::string(text) + "\"}}\n";
    };
    const auto reply = [](std::string_view text) {
        return R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":")" +
               std::string(text) + "\"}]}}\n";
    };
    append(log, user("第一个没有时间的问题", "") + reply("答一") + user("有时间的问题", "2025-06-01T10:00:00.000Z") +
                    reply("答二"));
    std::vector<Kept> first;
    scan(first);
    const Kept* keptFirst = find(first, "Claude Code:undated");
    ASSERT_TRUE(keptFirst);
    EXPECT_EQ(keptFirst->keys, (std::vector<std::string>{"n0", "1748772000000"}));

    append(log, user("第二个没有时间的问题", "") + reply("答三"));
    std::vector<Kept> resumed;
    scan(resumed);
    const Kept* keptResumed = find(resumed, "Claude Code:undated");
    ASSERT_TRUE(keptResumed);
    // Resumed at the dated turn: the new undated turn counts on from the stored one.
    EXPECT_EQ(keptResumed->keys, (std::vector<std::string>{"1748772000000", "n1"}));
    const std::vector<SavedTurn> stored = database.savedTurns("Claude Code:undated");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].user, "第一个没有时间的问题");
    EXPECT_EQ(stored[2].user, "第二个没有时间的问题");
}

TEST_F(CatalogScanTest, CredentialScanReadsUnmaskedTurnsAndTheSSHFiles) {
    const fs::path ssh = home / ".ssh";
    fs::create_directories(ssh);
    std::ofstream(ssh / "config") << "Host test-box\n  HostName 10.0.0.5\n  Port 2222\n  User deploy\n";
    const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n";
    std::ofstream(ssh / "id_ed25519") << key;
    std::ofstream(ssh / "id_ed25519.pub") << "ssh-ed25519 AAAA test";
    std::ofstream(ssh / "id_big") << key << std::string(50'000 - key.size(), 'x');
    ASSERT_EQ(::mkfifo((ssh / "id_pipe").c_str(), 0600), 0);  // no writer ever comes: skipped, not waited on
    std::ofstream(ssh / "known_hosts") << "10.0.0.5 ssh-ed25519 AAAA\n";

    const SessionCatalog::Credentials found = SessionCatalog{home}.credentials();
    ASSERT_EQ(found.hosts.size(), 1u);
    const Finding* typed = nullptr;
    const Finding* token = nullptr;
    const Finding* keyFile = nullptr;
    for (const Finding& finding : found.findings) {
        if (finding.value == "Tr0ub4dor&3") typed = &finding;
        if (finding.value == "ghp_abcdefghijklmnop123456") token = &finding;
        if (finding.kind == Credential::Kind::key && finding.source.talk == std::nullopt) keyFile = &finding;
    }
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->host, "10.0.0.5");
    EXPECT_EQ(typed->user, "deploy");
    EXPECT_EQ(typed->source.talk, "Codex:" + codexA);
    ASSERT_TRUE(token);
    ASSERT_TRUE(keyFile);
    EXPECT_EQ(keyFile->host, "~/.ssh/id_ed25519");
    EXPECT_EQ(keyFile->value, key);
    for (const Finding& finding : found.findings) EXPECT_NE(finding.host, "~/.ssh/id_big");
}

TEST(CatalogScanOrder, CallbacksComeOnTheCallingThreadInOrderAndAStopEndsTheHandingOn) {
    // More sessions than the scan works on at once, each changed at its own time: whatever runs
    // side by side, `progress` and `keep` come on this thread, newest session first, each session
    // once, and a stop asked for in `progress` lets only that session through.
    TemporaryFolder home("brivel-scan-order-");
    constexpr int count = 150;
    std::vector<std::string> newestFirst(count);
    std::map<std::string, std::size_t> turnsOf;
    for (int index = 0; index < count; ++index) {
        char id[40];
        std::snprintf(id, sizeof id, "0198c0de-0000-7000-8000-%012d", index);
        newestFirst[(index * 37) % count] = "Codex:" + std::string(id);
        turnsOf["Codex:" + std::string(id)] = std::size_t(1 + index % 4);
        const fs::path file =
            home.path() / ".codex/sessions/2025/07/01" / ("rollout-2025-07-01T10-00-00-" + std::string(id) + ".jsonl");
        fs::create_directories(file.parent_path());
        std::string log = R"({"timestamp":"2025-07-01T10:00:00.000Z","type":"session_meta","payload":{"id":")" +
                          std::string(id) + R"(","cwd":"/work/ann/p)" + std::to_string(index % 7) + R"(","source":"cli"}})" "\n";
        for (int turn = 0; turn <= index % 4; ++turn) {
            log += codexUser("2025-07-01T10:0" + std::to_string(turn) + ":00.000Z", "问题 " + std::to_string(turn)) +
                   codexReply("2025-07-01T10:0" + std::to_string(turn) + ":30.000Z", "回答");
        }
        append(file, log);
        // Changed times in a shuffled order, so that the newest-first order is not the walk's.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes((index * 37) % count));
    }
    const SessionCatalog catalog{home.path()};
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::size_t> progressed;
    std::vector<std::pair<std::string, std::size_t>> kept;
    bool elsewhere = false;
    const auto scan = [&](std::optional<std::size_t> stopAt) {
        progressed.clear();
        kept.clear();
        std::stop_source stop;
        return catalog.scan(
            {},
            [&](const ToolSession& session, const std::vector<SavedTurn>& turns) {
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
                kept.emplace_back(session.id(), turns.size());
            },
            {}, {},
            [&](std::size_t position, std::size_t total) {
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
                EXPECT_EQ(total, std::size_t(count));
                progressed.push_back(position);
                if (stopAt && position == *stopAt) stop.request_stop();
            },
            stop.get_token());
    };
    const SessionCatalog::Scan scanned = scan(std::nullopt);
    EXPECT_FALSE(elsewhere);
    ASSERT_EQ(kept.size(), std::size_t(count));
    ASSERT_EQ(scanned.sessions.size(), std::size_t(count));
    for (std::size_t index = 0; index < kept.size(); ++index) {
        EXPECT_EQ(progressed[index], index);
        EXPECT_EQ(kept[index].first, newestFirst[index]);
        EXPECT_EQ(kept[index].second, turnsOf[kept[index].first]);
    }

    const SessionCatalog::Scan stopped = scan(5);
    EXPECT_EQ(progressed, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ(stopped.sessions.size(), 6u);
    for (std::size_t index = 0; index < kept.size(); ++index) EXPECT_EQ(kept[index].first, newestFirst[index]);
}

TEST(CatalogRules, OwnLineDescribeAndStamps) {
    for (const char* refused : {"/private/tmp/x", "/tmp", "/tmp/a", "/var/folders/x/y", "tmp-abc", "/p/x-build-memory-check",
                                "/p/.hidden/x"})
        EXPECT_FALSE(SessionCatalog::own(refused)) << refused;
    for (const char* allowed : {"/home/ann/app", "", "-home-ann-app"}) EXPECT_TRUE(SessionCatalog::own(allowed)) << allowed;

    EXPECT_EQ(SessionCatalog::line("  一行\n  两行\t三  ", 48), "一行 两行 三");
    EXPECT_EQ(SessionCatalog::line("abcdefgh", 5), "abcde…");
    EXPECT_EQ(SessionCatalog::stampTime(1748800000), "1748800000.0");
    EXPECT_EQ(SessionCatalog::stampTime(0.1), "0.1");

    const auto turns = [](std::vector<std::string> users) {
        std::vector<SavedTurn> made;
        for (std::size_t k = 0; k < users.size(); ++k) made.push_back(SavedTurn{std::to_string(k), false, false, false, users[k], "好", std::nullopt});
        return made;
    };
    EXPECT_FALSE(SessionCatalog::describe(Engine::codex, "s", "/p", false, Date(), turns({"  ", "\n"}), "r5 1-1.0"));
    const auto four = SessionCatalog::describe(Engine::codex, "s", "/p", false, Date(), turns({"短问题", "训练 gpu 显存", "三", "四号问题"}), "r5 1-1.0");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->title, "训练 gpu 显存");  // the first text longer than 5 characters
    EXPECT_EQ(four->glimpse, (std::vector<std::string>{"短问题", "三", "四号问题"}));
    EXPECT_EQ(four->topics, (std::vector<TeamResource::Topic>{TeamResource::Topic::training, TeamResource::Topic::compute}));
    EXPECT_FALSE(four->secret);
    // 24 asked texts need a topic in two of them.
    std::vector<std::string> many(24, "普通的问题");
    many[0] = "gpu 坏了";
    const auto once = SessionCatalog::describe(Engine::codex, "s", "/p", false, Date(), turns(many), "r5 1-1.0");
    EXPECT_TRUE(once->topics.empty());
    many[1] = "gpu 又坏了";
    EXPECT_EQ(SessionCatalog::describe(Engine::codex, "s", "/p", false, Date(), turns(many), "r5 1-1.0")->topics,
              std::vector<TeamResource::Topic>{TeamResource::Topic::compute});
}

}  // namespace
}  // namespace brivel::testing
