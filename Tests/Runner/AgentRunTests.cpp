// Whole employee runs: the refusals before anything starts, a stand-in tool under the watch
// loop's deadlines, log caps and cancellation, and the real Codex with the real memory tool.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"
#include "BrivelCore/Runner/Stalled.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path peers = BRIVEL_PEERS;
const fs::path codexProgram = fs::path(BRIVEL_NODE_MODULES) / ".bin/codex";

class AgentRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        Files::createFolder(project);
        Files::createFolder(temporary);
        Files::createFolder(memory.parent_path());
        Files::writeFileAtomically(project / "a.txt", "hello\n");
        Files::writeFileAtomically(memory, "#!/bin/sh\nexit 0\n");
        Files::setMode(memory, static_cast<fs::perms>(0755));
    }

    AgentRun order(std::string instruction = "看看项目") const {
        AgentRun run;
        Role role;
        role.rawValue = "5E0C7A52-8C1B-4C55-9B1E-6A6D2C0F1A01";
        role.title = "研发-小林";
        role.responsibility = "维护桌面客户端";
        role.unit = Department::engineering;
        run.assignment = Assignment(role, std::move(instruction));
        run.directory = project.string();
        run.timeout = 60s;
        run.silence = 60s;
        run.referenceDatabase = root.path() / "team.sqlite3";
        return run;
    }

    // A stand-in tool: a shell script that gets the adapter's words and the prompt on input.
    fs::path tool(const std::string& body) const {
        const fs::path script = root.path() / ("tool-" + UUID().text());
        Files::writeFileAtomically(script, "#!/bin/sh\n" + body + "\n");
        Files::setMode(script, static_cast<fs::perms>(0755));
        return script;
    }

    AgentClient client(Engine engine, fs::path executable = "/bin/true", fs::path memoryProgram = {}) const {
        return AgentClient(engine, std::move(executable), false, memoryProgram.empty() ? memory : memoryProgram,
                           root.path() / "home");
    }

    // The run's error text; empty when it ended without one.
    std::string failure(const AgentClient& agent, const AgentRun& run, const Cancellation& cancellation = {}) const {
        try {
            agent.run(run, cancellation);
        } catch (const Stalled& error) {
            return "Stalled:" + *error.errorDescription;
        } catch (const CancellationError&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    bool runFolderLeft() const {
        for (const auto& entry : fs::directory_iterator(temporary)) {
            if (entry.path().filename().string().starts_with("brivel-")) return true;
        }
        return false;
    }

    TemporaryFolder root{"brivel-run-test-"};
    fs::path project = root.path() / "project";
    fs::path temporary = root.path() / "tmp";
    fs::path memory = root.path() / "bin" / "brivel-memory";
    testing::ScopedEnvironment environment{{"TMPDIR", (root.path() / "tmp").string()}, {"CODEX_HOME", std::nullopt}};
};

ChatFile textFile(std::string name, std::string text) {
    ChatAttachment ref;
    ref.id = UUID();
    ref.name = std::move(name);
    ref.size = static_cast<std::int64_t>(text.size());
    const Crypto::SHA256Digest digest = Crypto::sha256(text);
    ref.checksum = Data(digest.begin(), digest.end());
    return ChatFile(ref, Data(text.begin(), text.end()));
}

TEST_F(AgentRunTest, RefusalsBeforeTheLaunch) {
    const UUID origin = *UUID::parse("1B2C3D4E-5F60-4718-89AB-CDEF01234567");
    const UUID own = *UUID::parse("9A1F0C3B-2D4E-4F50-8A6B-7C8D9E0F1A2B");
    const HistoryThread source{origin, "/work/origin", "导出功能", std::nullopt, Date::fromUnix(0)};
    ChatFile video = textFile("片段.mp4", "xx");
    video.ref.motion = ChatAttachment::Motion::video;
    const ConversationReference reference("Codex:1b2c3d4e-5f60-4718-89ab-cdef01234567", "导出", "/work/app", Engine::codex);

    struct Case {
        std::string name;
        Engine engine;
        std::function<void(AgentRun&)> change;
        std::string expected;
        fs::path memoryProgram = {};
    };
    const std::vector<Case> cases = {
        {"files not in the order", Engine::codex, [](AgentRun& run) { run.files = {textFile("a.txt", "a")}; },
         "附件缺失或工具不支持图片，已中止发送。"},
        {"video on Cursor", Engine::cursor,
         [&](AgentRun& run) {
             run.files = {video};
             run.assignment.attachments = std::vector<ChatAttachment>{video.ref};
         },
         "附件缺失或工具不支持图片，已中止发送。"},
        {"write access in a folder given with a slash", Engine::codex,
         [&](AgentRun& run) {
             run.access = EmployeeAccess::workspaceWrite;
             run.directory = project.string() + "/";
         },
         "工作区读写授权目录无效，请重新选择项目。"},
        {"summary without a source", Engine::codex,
         [&](AgentRun& run) {
             run.summaryOnly = true;
             run.thread = own;
         },
         "日报只能只读续接已存在的原会话。"},
        {"summary with web research", Engine::codex,
         [&](AgentRun& run) {
             run.summaryOnly = true;
             run.thread = own;
             run.source = source;
             run.assignment.web = true;
         },
         "日报只能只读续接已存在的原会话。"},
        {"Claude Code without the sandbox app", Engine::claude,
         [&](AgentRun& run) { run.assignment.references = std::vector<ConversationReference>{reference}; },
         "未找到已验证的 Kiln，未切换到本机。"},
        {"a linked source on Cursor", Engine::cursor, [&](AgentRun& run) { run.source = source; },
         "会话来源冲突，请重新关联。"},
        {"a sync record for another branch", Engine::codex,
         [&](AgentRun& run) {
             run.thread = own;
             run.source = source;
             run.sync = CodexDelta{origin, UUID(), "t1", {}, false};
         },
         "同步记录与当前会话不匹配。"},
        {"a sync record without a thread", Engine::codex,
         [&](AgentRun& run) {
             run.source = source;
             run.sync = CodexDelta{origin, own, "t1", {}, false};
         },
         "同步记录与当前会话不匹配。"},
        {"a read-only folder given with a slash", Engine::codex,
         [&](AgentRun& run) { run.directory = project.string() + "/"; }, "项目目录已变化，请重新选择。"},
        {"a missing folder", Engine::codex, [&](AgentRun& run) { run.directory = (root.path() / "gone").string(); },
         "项目目录已变化，请重新选择。"},
        {"references without the memory tool", Engine::codex,
         [&](AgentRun& run) { run.assignment.references = std::vector<ConversationReference>{reference}; },
         "参考会话读取接口未安装，请重新打开 Brivel。", root.path() / "missing"},
        {"references on Cursor without its registration", Engine::cursor,
         [&](AgentRun& run) { run.assignment.references = std::vector<ConversationReference>{reference}; },
         "Cursor 尚未连接 Brivel 记忆接口。请在 AI 状态 → 连接设置授权 Brivel，再重试。"},
        {"the secretary outside a private scratch folder", Engine::codex,
         [&](AgentRun& run) { run.assignment.role = Role::secretary(); }, "秘书日程准备需要独立的只读会话。"},
    };
    for (const Case& item : cases) {
        AgentRun run = order();
        item.change(run);
        EXPECT_EQ(failure(client(item.engine, "/bin/true", item.memoryProgram), run), item.expected) << item.name;
        EXPECT_FALSE(runFolderLeft()) << item.name;
    }
}

// A stopped child that nobody reaps stays a zombie under some init processes: that counts as gone.
bool alive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    std::string stat;
    try {
        stat = Files::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
        return false;  // gone meanwhile
    }
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) != "Z";
}

pid_t readPid(const fs::path& file) {
    for (int attempt = 0; attempt < 100 && !fs::exists(file); ++attempt) std::this_thread::sleep_for(20ms);
    return static_cast<pid_t>(std::stol(Text::trimmed(Files::readFile(file))));
}

TEST_F(AgentRunTest, EveryStopLeavesNoProcessOfTheTree) {
    const fs::path pidFile = root.path() / "child.pid";
    const std::string spawn = "sleep 60 & echo $! > '" + pidFile.string() + "'\n";
    struct Case {
        std::string name;
        Engine engine;
        std::string body;
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds silence;
        bool cancel;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"overall deadline", Engine::cursor, spawn + "wait", 600ms, 60s, false,
         "Stalled:等待 Cursor 超过本次执行时限，请核对任务进度后再试。"},
        {"silence before the first event", Engine::codex, spawn + "wait", 60s, 600ms, false,
         "Stalled:Codex 启动后未返回首条事件。请先检查 macOS 是否有待处理的文件访问弹窗，再检查工具登录和网络。"},
        {"errors over the cap", Engine::cursor, spawn + "head -c 4000001 /dev/zero >&2\nwait", 60s, 60s, false,
         "本次日志超出限制，请缩小问题范围。"},
        {"cancelled", Engine::cursor, spawn + "wait", 60s, 60s, true, "cancelled"},
    };
    for (const Case& item : cases) {
        fs::remove(pidFile);
        AgentRun run = order();
        run.timeout = item.timeout;
        run.silence = item.silence;
        std::stop_source stop;
        std::thread canceller;
        if (item.cancel) {
            canceller = std::thread([&] {
                std::this_thread::sleep_for(700ms);
                stop.request_stop();
            });
        }
        EXPECT_EQ(failure(client(item.engine, tool(item.body)), run, stop.get_token()), item.expected) << item.name;
        if (canceller.joinable()) canceller.join();
        const pid_t child = readPid(pidFile);
        EXPECT_FALSE(alive(child)) << item.name;
        EXPECT_FALSE(runFolderLeft()) << item.name;
    }
}

TEST_F(AgentRunTest, ExitStatusMessages) {
    struct Case {
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"echo 'Workspace Trust Required; login' >&2\nexit 1",
         "Cursor 退出（1）。Cursor 还没得到你的允许，不能进入这个项目文件夹。请点「AI 状态」→「连接设置」，勾选这个文件夹并确认，再重试。"},
        {"echo 'HTTP 14010' \nexit 3", "Cursor 退出（3）。本机 CLI 登录态不可用。"},
        {"exit 2", "Cursor 退出（2）。请检查 CLI 登录、网络或项目权限。"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(failure(client(Engine::cursor, tool(item.body)), order()), item.expected);
    }
}

TEST_F(AgentRunTest, EnvironmentAndInputReachTheTool) {
    const fs::path seen = root.path() / "seen";
    const fs::path body = tool("env > '" + seen.string() + ".env'\ncat > '" + seen.string() + ".input'\n"
                               "printf '%s\\n' '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,"
                               "\"result\":\"好了\",\"session_id\":\"9a1f0c3b-2d4e-4f50-8a6b-7c8d9e0f1a2b\"}'");
    testing::ScopedEnvironment variables{{"CODEX_THREAD_ID", "x"}, {"BRIVEL_REFERENCE_SESSIONS", "[]"}};
    AgentRun run = order();
    run.access = EmployeeAccess::workspaceWrite;
    std::vector<std::vector<AgentStep>> reported;
    run.progress = [&](const std::vector<AgentStep>& steps) { reported.push_back(steps); };
    const AgentReply reply = client(Engine::cursor, body).run(run);
    EXPECT_EQ(reply.text, "好了");
    EXPECT_EQ(reply.thread, *UUID::parse("9A1F0C3B-2D4E-4F50-8A6B-7C8D9E0F1A2B"));
    const std::string variablesSeen = Files::readFile(seen.string() + ".env");
    EXPECT_NE(variablesSeen.find("\nBRIVEL_MEMBER=1\n"), std::string::npos);
    EXPECT_NE(variablesSeen.find(":/opt/homebrew/bin:/usr/local/bin\n"), std::string::npos);
    EXPECT_EQ(variablesSeen.find("CODEX_THREAD_ID="), std::string::npos);
    EXPECT_EQ(variablesSeen.find("BRIVEL_REFERENCE_SESSIONS="), std::string::npos);
    const std::string prompt = Files::readFile(seen.string() + ".input");
    EXPECT_TRUE(prompt.starts_with("你是 Brivel 的 研发-小林 角色"));
    EXPECT_TRUE(prompt.ends_with("```brivel-memory\n进度：……\n```"));
    EXPECT_FALSE(runFolderLeft());
}

TEST_F(AgentRunTest, TwoWriteRunsInOneFolderExcludeEachOther) {
    const fs::path marks = root.path() / "marks";
    const fs::path body = tool("echo start >> '" + marks.string() + "'\nsleep 0.6\necho end >> '" + marks.string() +
                               "'\nexit 2");
    AgentRun run = order();
    run.access = EmployeeAccess::workspaceWrite;
    const AgentClient agent = client(Engine::cursor, body);
    std::thread other([&] { failure(agent, run); });
    failure(agent, run);
    other.join();
    EXPECT_EQ(Files::readFile(marks), "start\nend\nstart\nend\n");
}

// The Cursor stand-in: the memory tool is Cursor's own registration, so the run's references
// reach it only through the environment.
TEST_F(AgentRunTest, CursorRunHandsItsReferencesThroughTheEnvironment) {
    const fs::path home = root.path() / "home";
    ToolSetup(home, memory).connect(Engine::cursor, peers / "cursor-agent");
    const fs::path seen = root.path() / "seen.env";
    const fs::path wrapper = tool("env > '" + seen.string() + "'\nexec '" + (peers / "cursor-agent").string() + "' \"$@\"");
    AgentRun run = order();
    const std::string session = "Codex:1b2c3d4e-5f60-4718-89ab-cdef01234567";
    run.assignment.references = std::vector<ConversationReference>{
        ConversationReference(session, "导出", project.string(), Engine::codex)};
    std::vector<AgentStep> steps;
    run.progress = [&](const std::vector<AgentStep>& more) { steps.insert(steps.end(), more.begin(), more.end()); };
    const AgentReply reply = client(Engine::cursor, wrapper).run(run);
    EXPECT_EQ(reply.text, "完成了。");
    EXPECT_EQ(reply.usage, (TokenUsage{1200, 200, 34}));
    EXPECT_EQ(steps, (std::vector<AgentStep>{{AgentStep::Kind::say, "先看看 项目"}, {AgentStep::Kind::read, "a.txt"}}));
    const std::string variables = Files::readFile(seen);
    EXPECT_NE(variables.find("\nBRIVEL_REFERENCE_SESSIONS=[\"" + session + "\"]\n"), std::string::npos);
    EXPECT_NE(variables.find("\nBRIVEL_REFERENCE_DATABASE=" + run.referenceDatabase.string() + "\n"), std::string::npos);
    EXPECT_NE(variables.find("\nBRIVEL_LOOKUP_METER=" + temporary.string() + "/brivel-"), std::string::npos);
    EXPECT_EQ(reply.memoryUsage.errors + reply.memoryUsage.pages, 0);
    EXPECT_FALSE(runFolderLeft());
}

// The real Codex, offline against the fake model server, with the real memory tool serving the
// run's reference session.
TEST_F(AgentRunTest, CodexRunCallsTheMemoryToolOfItsReferenceSession) {
    if (!fs::exists(codexProgram)) GTEST_SKIP() << "the npm peers are not installed: run scripts/setup";
    const fs::path home = root.path() / "home";
    Files::createFolder(home / ".codex");
    const fs::path database = root.path() / "team.sqlite3";
    ASSERT_TRUE(Process::run(fs::path(BRIVEL_TOOLS) / "make-team",
                             {database.string(), "--members", "2", "--events", "4", "--memories", "3", "--project",
                              project.string()})
                    .succeeded());

    const std::string session = "Codex:1b2c3d4e-5f60-4718-89ab-cdef01234567";
    Process::Environment serverEnvironment{{"PATH", Process::currentEnvironment()["PATH"]},
                                           {"FAKE_MODEL_PORT_FILE", (root.path() / "port").string()},
                                           {"FAKE_MODEL_TOOL", "mcp__brivel/brivel_conversation"},
                                           {"FAKE_MODEL_COMMAND", "sleep 0.5"},
                                           {"FAKE_MODEL_TOOL_ARGUMENTS", Json(JsonObject{{"session", session}}).write(JsonStyle::serializer)}};
    Process::Launch launch("/usr/bin/env", {"node", (peers / "fake-model-server.mjs").string()});
    launch.environment = serverEnvironment;
    Process server(std::move(launch));
    for (int attempt = 0; attempt < 600 && !fs::exists(root.path() / "port"); ++attempt) std::this_thread::sleep_for(50ms);
    const std::string port = Text::trimmed(Files::readFile(root.path() / "port"));

    // The wrapper notes the words it got, which name the run folder.
    const fs::path words = root.path() / "words";
    const fs::path wrapper = root.path() / "codex";
    Files::writeFileAtomically(wrapper, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + words.string() + "'\nexec '" +
                                            (peers / "codex-offline").string() + "' \"$@\"\n");
    Files::setMode(wrapper, static_cast<fs::perms>(0755));
    testing::ScopedEnvironment variables{{"HOME", home.string()},
                                           {"CODEX_HOME", (home / ".codex").string()},
                                           {"LANG", "C.UTF-8"},
                                           {"FAKE_MODEL_KEY", "test-key"},
                                           {"FAKE_MODEL_URL", "http://127.0.0.1:" + port + "/v1"},
                                           {"BRIVEL_CODEX", codexProgram.string()}};

    AgentRun run = order("按参考会话核对导出进度");
    run.assignment.references = std::vector<ConversationReference>{
        ConversationReference(session, "导出", project.string(), Engine::codex)};
    run.timeout = 120s;
    run.referenceDatabase = database;
    std::vector<AgentStep> steps;
    run.progress = [&](const std::vector<AgentStep>& more) { steps.insert(steps.end(), more.begin(), more.end()); };
    const AgentClient client(Engine::codex, wrapper, false, BRIVEL_MEMORY_TOOL, home);
    const AgentReply reply = client.run(run);

    EXPECT_EQ(reply.text, "完成了。");
    ASSERT_TRUE(reply.usage);
    // Every model request of the fake server counts 1200 in (200 cached) and 34 out.
    const std::int64_t requests = reply.usage->output / 34;
    EXPECT_GE(requests, 2);
    EXPECT_EQ(*reply.usage, (TokenUsage{1200 * requests, 200 * requests, 34 * requests}));
    EXPECT_FALSE(steps.empty());
    // The memory tool counted the look-up in the run's meter before the folder went: the session
    // is not in the team's catalogue, so the call was a failed one.
    EXPECT_EQ(reply.memoryUsage.errors, 1) << toJson(reply.memoryUsage).write();
    EXPECT_EQ(reply.memoryUsage.pages + reply.memoryUsage.searches, 0);
    EXPECT_GT(reply.memoryUsage.characters, 0);
    const std::string given = Files::readFile(words);
    const std::size_t meter = given.find("/lookups");
    ASSERT_NE(meter, std::string::npos);
    const std::size_t start = given.rfind(temporary.string(), meter);
    ASSERT_NE(start, std::string::npos);
    EXPECT_FALSE(fs::exists(given.substr(start, meter - start)));
}

}  // namespace
}  // namespace brivel
