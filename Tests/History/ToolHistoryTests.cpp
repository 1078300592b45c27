#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/SavedTalks.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/Persistence/TeamSchema.hpp"
#include "BrivelSQLite/SQLiteConnection.hpp"
#include "Support/Shell.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view project = "/work/ann/app";
const std::string codexA = "0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0a01";
const std::string codexB = "0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0a02";  // live, compressed at test time
const std::string codexC = "0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0a03";  // archived
const std::string codexD = "0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0a04";  // archived, compressed at test time
const std::string claudeH = "5f0c2a1e-7b3d-4c9a-9e21-3a4b5c6d7e81";
const std::string cursorK = "9d3e6f10-2b4c-4d5e-8f60-7a8b9c0d1e21";

Date at(std::string_view iso) { return *Date::fromISO8601(iso); }

void setChanged(const fs::path& file, Date date) {
    const double seconds = date.timeIntervalSince1970();
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

void append(const fs::path& file, const std::string& lines) {
    std::ofstream(file, std::ios::app) << lines;
}

// The log files opened under a folder while it is watched, seen through inotify.
class OpenedFiles {
public:
    explicit OpenedFiles(const fs::path& root) : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watch(root);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_directory()) watch(entry.path());
        }
    }
    ~OpenedFiles() { ::close(descriptor_); }

    // The names of the files opened since the last call.
    std::multiset<std::string> take() {
        std::multiset<std::string> names;
        alignas(inotify_event) char buffer[1 << 16];
        for (ssize_t count; (count = ::read(descriptor_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR) && event->len > 0) names.insert(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    void watch(const fs::path& folder) { ASSERT_GE(::inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN), 0); }
    int descriptor_;
};

// The fixture home copied to a private folder, with two Codex logs compressed by the real zstd
// and the stored turns of the compressed live session in a real team database.
class ToolHistoryFixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fs::path(BRIVEL_FIXTURES) / "History" / "home", home, fs::copy_options::recursive);
        for (const fs::path& log : {sessions / ("rollout-2025-06-01T10-30-00-" + codexB + ".jsonl"),
                                    home / ".codex/archived_sessions" / ("rollout-2025-05-31T09-00-00-" + codexD + ".jsonl")}) {
            ASSERT_EQ(runShell("zstd -q --rm " + shellQuoted(log.string())).status, 0);
        }
        setChanged(cursorLog, at("2025-06-03T00:00:00Z"));

        SQLiteConnection connection(database);
        prepareTeamSchema(connection);
        connection.sql("INSERT INTO tool_sessions(id,data) VALUES(?,'{}')", {"Codex:" + codexB});
        const char* insert = "INSERT INTO tool_turns(session,seq,key,user,reply,date) VALUES(?,?,?,?,?,?)";
        connection.sql(insert, {"Codex:" + codexB, "0", "1748773801000", "把首页的图片换成 webp",
                                "已换成 webp，体积减少 40%。服务器密码都是 Abc123", "1748773860"});
        connection.sql(insert, {"Codex:" + codexB, "1", "n0", "只问不答", "", std::nullopt});
    }

    std::vector<ToolTurn> turns(ToolHistory& reader) {
        return reader.turns(project, [this](const std::string& key) { return SavedTalks(database).turns(key); });
    }

    TemporaryFolder folder{"brivel-history-"};
    fs::path home = folder.path() / "home";
    fs::path sessions = home / ".codex/sessions/2025/06/01";
    fs::path cursorLog = home / ".cursor/projects/work-ann-app/agent-transcripts" / cursorK / (cursorK + ".jsonl");
    fs::path database = folder.path() / "team.sqlite3";
};

const std::vector<ToolTurn>& expectedTurns() {
    static const std::vector<ToolTurn> turns = {
        {Engine::codex, codexC, "README 要补充安装步骤", "已补充安装步骤。", at("2025-05-30T09:00:01Z")},
        // The memory block is cut from the reply; the interim commentary before it is not a reply.
        {Engine::codex, codexA, "登录页在手机上错位，请修复", "已修复：login.css 的 flex 方向在窄屏下改为纵向。",
         at("2025-06-01T10:00:02Z")},
        // Two user messages without a reply between them are one turn, dated by the later one;
        // the password typed after the ssh command and the token are masked.
        {Engine::codex, codexA, "部署到测试机：ssh deploy@10.0.0.5\n〔登录信息已隐去〕\n顺便把 〔凭证已隐去〕 换掉",
         "已部署，旧令牌已作废。", at("2025-06-01T10:05:30Z")},
        // The reply lies in the session's second part file.
        {Engine::codex, codexA, "还有别的吗？", "没有了，都处理完了。", at("2025-06-01T10:07:00Z")},
        // The compressed session is answered from its stored turns, masked.
        {Engine::codex, codexB, "把首页的图片换成 webp", "已换成 webp，体积减少 40%。服务器〔登录信息已隐去〕",
         at("2025-06-01T10:31:00Z")},
        // The whole pasted key is masked; a command queued while the tool worked joins the turn.
        {Engine::claude, claudeH, "把这段私钥配置到部署脚本里：\n〔密钥已隐去〕\n用完告诉我\n（处理中补充）另外记得更新 README",
         "已配置私钥并更新 README。", at("2025-06-01T11:00:00Z")},
        {Engine::cursor, cursorK, "接口超时怎么排查？", "先看网关日志里的 upstream 耗时。", at("2025-06-02T07:04:00Z")},
        // Without a time in the log, the turn takes the session's change time.
        {Engine::cursor, cursorK, "再给个脚本", "脚本见 scripts/latency.sh。", at("2025-06-03T00:00:00Z")},
    };
    return turns;
}

TEST_F(ToolHistoryFixtureTest, ReadsEveryToolsTurnsOfTheFolderInOrder) {
    ToolHistory reader(home);
    EXPECT_EQ(turns(reader), expectedTurns());
}

TEST_F(ToolHistoryFixtureTest, ASecondReadOfAnUnchangedTreeOpensNoLogFile) {
    ToolHistory reader(home);
    OpenedFiles opened(home);
    EXPECT_EQ(turns(reader), expectedTurns());
    EXPECT_FALSE(opened.take().empty());

    EXPECT_EQ(turns(reader), expectedTurns());
    EXPECT_EQ(opened.take(), std::multiset<std::string>());

    // A line added to a log changes its size: that session alone is read again.
    append(cursorLog, R"({"role":"user","message":{"content":[{"type":"text","text":"<user_query>还有吗</user_query>"}]}})"
                      "\n"
                      R"({"role":"assistant","message":{"content":[{"type":"text","text":"没有了。"}]}})"
                      "\n");
    setChanged(cursorLog, at("2025-06-04T00:00:00Z"));
    opened.take();  // the test's own writing
    std::vector<ToolTurn> expected = expectedTurns();
    expected.push_back({Engine::cursor, cursorK, "还有吗", "没有了。", at("2025-06-04T00:00:00Z")});
    expected[7].date = at("2025-06-04T00:00:00Z");  // the undated turn moves with the change time
    EXPECT_EQ(turns(reader), expected);
    EXPECT_EQ(opened.take(), std::multiset<std::string>{cursorK + ".jsonl"});
}

TEST_F(ToolHistoryFixtureTest, ReadsOneCodexSessionCompressedOrNot) {
    ToolHistory reader(home);
    std::string upper = codexB;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(reader.turns(*UUID::parse(upper)),
              (std::vector<ToolTurn>{{Engine::codex, codexB, "把首页的图片换成 webp", "已换成 webp，体积减少 40%。",
                                      at("2025-06-01T10:30:01Z")}}));
    EXPECT_EQ(reader.turns(*UUID::parse(codexD)),
              (std::vector<ToolTurn>{{Engine::codex, codexD, "归档的压缩会话", "只在按会话读取时解压。",
                                      at("2025-05-31T09:00:01Z")}}));
    EXPECT_EQ(reader.turns(*UUID::parse(codexA)).size(), 3u);
    EXPECT_TRUE(reader.turns(UUID()).empty());
}

TEST_F(ToolHistoryFixtureTest, FirstLineOfPlainAndCompressedLogs) {
    const auto plain = ToolHistory::firstLine(sessions / ("rollout-2025-06-01T10-00-00-" + codexA + ".jsonl"));
    const auto packed = ToolHistory::firstLine(sessions / ("rollout-2025-06-01T10-30-00-" + codexB + ".jsonl.zst"));
    ASSERT_TRUE(plain && packed);
    EXPECT_TRUE(plain->starts_with(R"({"timestamp":"2025-06-01T10:00:00.000Z","type":"session_meta")")) << *plain;
    EXPECT_TRUE(packed->ends_with(R"("source":"cli"}})")) << *packed;
    EXPECT_EQ(ToolHistory::firstLine(folder.path() / "missing.jsonl"), std::nullopt);
    Files::writeFileAtomically(folder.path() / "empty.jsonl", "");
    EXPECT_EQ(ToolHistory::firstLine(folder.path() / "empty.jsonl"), std::nullopt);
}

// Homes made for one test: logs written by the test itself.
class ToolHistoryHomeTest : public ::testing::Test {
protected:
    fs::path write(const fs::path& relative, const std::string& text = "") {
        const fs::path file = home / relative;
        Files::createFolder(file.parent_path());
        Files::writeFileAtomically(file, text);
        return file;
    }
    void compress(const fs::path& file) { ASSERT_EQ(runShell("zstd -q --rm " + shellQuoted(file.string())).status, 0); }

    static std::vector<std::string> ids(const std::vector<ToolHistory::Talk>& talks) {
        std::vector<std::string> found;
        for (const auto& talk : talks) found.push_back(talk.id);
        std::sort(found.begin(), found.end());
        return found;
    }

    TemporaryFolder folder{"brivel-home-"};
    fs::path home = folder.path();
};

TEST_F(ToolHistoryHomeTest, ListsCodexSessionsByTheirFiles) {
    const std::string a(36, 'a'), b(36, 'b'), c(36, 'c'), d(36, 'd');
    const fs::path plainA = write(".codex/sessions/x/rollout-" + a + ".jsonl");
    const fs::path partA = write(".codex/sessions/y/rollout-" + a + "_2.jsonl");
    write(".codex/sessions/notes.txt");
    write(".codex/sessions/__.jsonl");  // no identifier: passed over
    write(".codex/sessions/.jsonl");
    // A compressed file beside its uncompressed twin loses, whichever the walk meets first.
    const fs::path plainB = write(".codex/archived_sessions/" + b + ".jsonl");
    const fs::path packedB = write(".codex/sessions/" + b + ".jsonl");
    compress(packedB);
    const fs::path plainC = write(".codex/sessions/" + c + ".jsonl");
    compress(write(".codex/archived_sessions/" + c + ".jsonl"));
    compress(write(".codex/archived_sessions/" + d + ".jsonl"));
    const std::string e(36, 'e');
    const fs::path plainE = write(".codex/archived_sessions/deep/er/" + e + ".jsonl");

    const ToolHistory reader(home);
    const auto live = reader.codexTalks(false);
    EXPECT_EQ(ids(live), (std::vector<std::string>{a, b, c}));
    const auto all = reader.codexTalks(true);
    EXPECT_EQ(ids(all), (std::vector<std::string>{a, b, c, d, e}));
    const auto talk = [&](const std::string& id) {
        return *std::find_if(all.begin(), all.end(), [&](const auto& each) { return each.id == id; });
    };
    EXPECT_EQ(talk(a), (ToolHistory::Talk{a, {"2"}, {plainA, partA}}));
    EXPECT_EQ(talk(b).files, std::vector<fs::path>{plainB});
    EXPECT_EQ(talk(c).files, std::vector<fs::path>{plainC});
    // Archived and plain, and not live: only e (d has a compressed file, b and c are live).
    EXPECT_EQ(reader.archivedPlain(), (std::vector<ToolHistory::Talk>{{e, {}, {plainE}}}));
}

// One exchange whose reply names the session, in each tool's line format.
std::string codexExchange(const std::string& reply) {
    return R"({"type":"response_item","payload":{"type":"message","role":"user","content":"问"}})" "\n"
           R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":")" + reply + "\"}}\n";
}
std::string claudeExchange(const std::string& cwd, const std::string& reply) {
    return R"({"type":"user","cwd":")" + cwd + R"(","message":{"role":"user","content":"问"}})" "\n"
           R"({"type":"assistant","message":{"role":"assistant","content":")" + reply + "\"}}\n";
}
std::string cursorExchange(const std::string& user, const std::string& reply) {
    return R"({"role":"user","message":{"content":[{"type":"text","text":")" + user + "\"}]}}\n" +
           R"({"role":"assistant","message":{"content":[{"type":"text","text":")" + reply + "\"}]}}\n";
}

std::set<std::string> replies(const std::vector<ToolTurn>& turns) {
    std::set<std::string> found;
    for (const ToolTurn& turn : turns) found.insert(turn.reply);
    return found;
}

TEST_F(ToolHistoryHomeTest, FindsOnlyTheSessionsThatBelongToTheFolder) {
    const auto codex = [&](char id, const std::string& head) {
        write(".codex/sessions/" + std::string(36, id) + ".jsonl", head + "\n" + codexExchange(std::string(1, id)));
    };
    const auto meta = [](const std::string& cwd, const std::string& source = R"("cli")") {
        return R"({"type":"session_meta","payload":{"cwd":")" + cwd + R"(","source":)" + source + "}}";
    };
    codex('1', meta("/p/app"));
    codex('2', meta("/p/app/web"));
    codex('3', meta("/p/app2"));
    codex('4', meta("/p/app/.git/x"));
    codex('5', meta("/p/app", R"({"subagent":"review"})"));  // a sub-agent's session belongs to no folder
    codex('6', R"({"type":"event_msg","payload":{"cwd":"/p/app"}})");
    codex('7', meta("/p/app", R"("exec")"));  // started by a program: still the folder's

    write(".claude/projects/-p-app/c1.jsonl", claudeExchange("/p/app", "c1"));
    write(".claude/projects/-p-app-old/c2.jsonl", claudeExchange("/p/app/old", "c2"));
    write(".claude/projects/-p-app-old/c3.jsonl", claudeExchange("/p/other", "c3"));
    write(".claude/projects/-p-app2/c4.jsonl", claudeExchange("/p/app", "c4"));  // not named after the folder
    write(".claude/projects/-p-app/c5.txt", claudeExchange("/p/app", "c5"));

    write(".cursor/projects/p-app/agent-transcripts/k1/k1.jsonl", cursorExchange("问", "k1"));
    write(".cursor/projects/p-app/agent-transcripts/k2", cursorExchange("问", "k2"));  // a file, not a folder
    const std::string scratch = "x-Brivel-Agenda-0197A1B2-1C3D-7E4F-8A5B-6C7D8E9F0A01";
    write(".cursor/projects/p-" + scratch + "/agent-transcripts/k3/k3.jsonl", cursorExchange("问", "k3"));

    ToolHistory reader(home);
    EXPECT_EQ(replies(reader.turns("/p/app", {})), (std::set<std::string>{"1", "2", "7", "c1", "c2", "k1"}));
    EXPECT_EQ(replies(reader.turns("/p/app/web", {})), (std::set<std::string>{"2"}));
    EXPECT_TRUE(reader.turns("/p/" + scratch, {}).empty());  // a secretary's scratch folder
}

TEST_F(ToolHistoryHomeTest, AClaudeLogWithoutAFolderIsLookedAtAgain) {
    const fs::path log = write(".claude/projects/-p-app/c1.jsonl",
                               R"({"type":"user","message":{"role":"user","content":"问"}})" "\n"
                               R"({"type":"assistant","message":{"role":"assistant","content":"答"}})" "\n");
    ToolHistory reader(home);
    OpenedFiles opened(home);
    EXPECT_TRUE(reader.turns("/p/app", {}).empty());
    EXPECT_EQ(opened.take(), std::multiset<std::string>{"c1.jsonl"});
    append(log, claudeExchange("/p/app", "后来记下了目录"));
    EXPECT_EQ(replies(reader.turns("/p/app", {})), (std::set<std::string>{"答", "后来记下了目录"}));
}

// The working folder is looked for line by line far past the first MiB: long lines before it
// (a first message pasted whole), the line that names it across the pieces it is read in, and a
// last line without a line feed.
TEST_F(ToolHistoryHomeTest, AClaudeLogNamesItsFolderAfterLongLines) {
    const std::string paste(3'000'000, 'x');
    const std::string queued = R"({"type":"queue-operation","content":")" + paste + "\"}\n";
    write(".claude/projects/-p-app/c1.jsonl", queued + "\n" + queued + claudeExchange("/p/app", "c1"));
    // Its line with the folder runs over several pieces of the reading.
    write(".claude/projects/-p-app/c2.jsonl",
          R"({"type":"user","cwd":"/p/app","message":{"role":"user","content":")" + std::string(200'000, 'y') + "\"}}\n" +
              R"({"type":"assistant","message":{"role":"assistant","content":"c2"}})");
    write(".claude/projects/-p-app/c3.jsonl",
          queued + R"({"type":"user","message":{"role":"user","content":"问"}})" "\n"
                   R"({"type":"assistant","cwd":"/p/app","message":{"role":"assistant","content":"c3"}})");
    ToolHistory reader(home);
    EXPECT_EQ(replies(reader.turns("/p/app", {})), (std::set<std::string>{"c1", "c2", "c3"}));
}

TEST_F(ToolHistoryHomeTest, ReadsTheFortyNewestLogsAndEveryCompressedSession) {
    for (int index = 1; index <= 45; ++index) {
        const std::string id = "k" + std::to_string(index);
        const fs::path log =
            write(".cursor/projects/p-many/agent-transcripts/" + id + "/" + id + ".jsonl", cursorExchange("问" + id, id));
        setChanged(log, Date::fromUnix(1'750'000'000 + index));
    }
    for (const char id : {'a', 'b'}) {  // older than all the others: compressed ones are not counted
        const fs::path log = write(".codex/sessions/" + std::string(36, id) + ".jsonl",
                                   R"({"type":"session_meta","payload":{"cwd":"/p/many"}})" "\n" + codexExchange("x"));
        compress(log);
        setChanged(log.string() + ".zst", Date::fromUnix(1'700'000'000));
    }

    std::vector<std::string> asked;
    const auto saved = [&](const std::string& key) {
        asked.push_back(key);
        return std::vector<SavedTurn>{
            {"1", false, false, false, std::string(7000, 'u'), std::string(12000, 'r'), std::nullopt},
            {"2", false, false, false, key + " 没有回复", "", Date{1}},
            {"3", false, false, false, key, "token: abcd1234", Date{2}},
        };
    };
    const auto turns = ToolHistory(home).turns("/p/many", saved);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"Codex:" + std::string(36, 'a'), "Codex:" + std::string(36, 'b')}));

    std::set<std::string> cursorReplies;
    for (const ToolTurn& turn : turns) {
        if (turn.engine == Engine::cursor) cursorReplies.insert(turn.reply);
    }
    std::set<std::string> newest;
    for (int index = 6; index <= 45; ++index) newest.insert("k" + std::to_string(index));
    EXPECT_EQ(cursorReplies, newest);

    // Stored turns: those with a reply, masked and cut; the repeated long pair once, undated
    // ones at the session's change time.
    ASSERT_GE(turns.size(), 3u);
    EXPECT_EQ(turns[0].reply, "〔凭证已隐去〕");
    EXPECT_EQ(turns[1].reply, "〔凭证已隐去〕");
    EXPECT_EQ(turns[2].user, std::string(6000, 'u') + "……（此处有节选）");
    EXPECT_EQ(turns[2].reply, std::string(12000, 'r'));
    EXPECT_EQ(turns[2].date, Date::fromUnix(1'700'000'000));
    EXPECT_EQ(turns.size(), 3u + 40u);
}

TEST_F(ToolHistoryHomeTest, TurnRulesOfOneLog) {
    // A queued command at the very start opens a turn; one after a reply began joins it; long
    // texts are cut; a reply of exactly the limit stays whole; the team's own prompts are hidden.
    const std::string user6001(6001, 'x');
    const std::string reply12000(12000, 'y');
    const auto line = [](const std::string& type, const std::string& body, const std::string& time) {
        return R"({"type":")" + type + R"(","timestamp":"2025-06-01T10:00:)" + time + R"(.000Z",)" + body + "}\n";
    };
    const std::string log =
        R"({"type":"user","cwd":"/p/app","message":{"role":"user","content":"<ide_opened_file>x</ide_opened_file>"}})" "\n" +
        line("attachment", R"("attachment":{"type":"queued_command","prompt":"先跑测试"})", "00") +
        line("assistant", R"("message":{"role":"assistant","content":[{"type":"text","text":"在跑"}]})", "01") +
        line("attachment", R"("attachment":{"type":"queued_command","prompt":"顺便看日志"})", "02") +
        line("assistant", R"("message":{"role":"assistant","content":[{"type":"text","text":"都好了"}]})", "03") +
        line("user", R"("message":{"role":"user","content":")" + user6001 + "\"}", "04") +
        line("assistant", R"("message":{"role":"assistant","content":")" + reply12000 + "\"}", "05") +
        line("user", R"("message":{"role":"user","content":"你是 Brivel 的 测试员。跑一遍"})", "06") +
        line("assistant", R"("message":{"role":"assistant","content":"跑完了"})", "07") +
        line("user", R"("message":{"role":"user","content":"没人回答"})", "08");
    write(".claude/projects/-p-app/c1.jsonl", log);
    const auto turns = ToolHistory(home).turns("/p/app", {});
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].user, "先跑测试\n（处理中补充）顺便看日志");
    EXPECT_EQ(turns[0].reply, "都好了");
    EXPECT_EQ(turns[0].date, at("2025-06-01T10:00:00Z"));
    EXPECT_EQ(turns[1].user, std::string(6000, 'x') + "……（此处有节选）");
    EXPECT_EQ(turns[1].reply, reply12000);
}

TEST_F(ToolHistoryHomeTest, ATurnsReplyIsItsLastReplyThatGivesText) {
    // Replies that come out empty, lines that are no JSON and a side conversation leave the
    // reply before them; a user message whose role is written with an escape, after a reply
    // line, still opens a turn of its own.
    const std::string cursorReply = R"({"role":"assistant","message":{"content":[{"type":"text","text":")";
    const std::string cursor = cursorExchange("问一", "答一") + cursorReply + R"(   "}]}})" "\n" + cursorReply +
                               R"(<system-reminder>x</system-reminder>"}]}})" "\n" + R"({"role":"assistant", no JSON)" "\n" +
                               cursorExchange("问二", "答二") + cursorReply + R"(答二又一"}]}})" "\n" +
                               R"({"note":{"role":"assistant"},"role":"\u0075ser","message":{"content":[{"type":"text","text":"问三"}]}})" "\n" +
                               cursorReply + R"(答三"}]}})" "\n";
    write(".cursor/projects/p-app/agent-transcripts/k/k.jsonl", cursor);
    const std::string claudeReply = R"({"type":"assistant","message":{"role":"assistant","content":")";
    write(".claude/projects/-p-app/c1.jsonl",
          claudeExchange("/p/app", "答四") + claudeReply + R"(旁支"},"isSidechain":true})" "\n" + claudeReply + R"( "}})" "\n");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const ToolTurn& turn : ToolHistory(home).turns("/p/app", {})) pairs.emplace_back(turn.user, turn.reply);
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                         {"问", "答四"}, {"问一", "答一"}, {"问三", "答三"}, {"问二", "答二又一"}}));
}

TEST_F(ToolHistoryHomeTest, AHugeMinifiedLineIsMaskedAndReadsWithoutError) {
    // 250 KB without a blank after a keyword, in the user's text and in a memory note of the
    // reply: the turn reads, and the token inside the line is not shown.
    std::string minified = "token:";
    while (minified.size() < 250'000) minified += "a=1;b=[2,3];c=d;";
    minified += "ghp_R4nd0mT0k3nV4lu3F0rT3st1ngAbCdEf12";
    const auto line = [](const std::string& type, const std::string& text) {
        return R"({"type":")" + type + R"(","timestamp":"2025-06-01T10:00:00.000Z","message":{"role":")" + type +
               R"(","content":")" + text + "\"}}\n";
    };
    write(".claude/projects/-p-app/big.jsonl",
          R"({"type":"user","cwd":"/p/app","message":{"role":"user","content":"<ide_opened_file>x</ide_opened_file>"}})" "\n" +
              line("user", minified + " 看看") +
              line("assistant", "好的\\n\\n```brivel-memory\\n进度：" + minified + "\\n```"));
    std::vector<ToolTurn> turns;
    ASSERT_NO_THROW(turns = ToolHistory(home).turns("/p/app", {}));
    ASSERT_EQ(turns.size(), 1u);
    // The minified run is no secret of its own (the turn shows an excerpt of it); the token
    // glued to its end is.
    EXPECT_EQ(turns[0].user.find("ghp_"), std::string::npos);
    EXPECT_EQ(turns[0].reply, "好的");
}

}  // namespace
}  // namespace brivel::testing
