// Thread history, origin-thread delta and origin history against the real Codex app server,
// reading threads that real `codex exec` runs made through the fake model server.
#include <gtest/gtest.h>


#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/CodexAdapter.hpp"
#include "BrivelCore/Runner/CodexHistory.hpp"
#include "BrivelCore/Workspace/CodexDelta.hpp"
#include "BrivelCore/Workspace/OriginHistory.hpp"
#include "Support/Environment.hpp"
#include "Support/ModelServer.hpp"
#include "Support/Peers.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path peers = BRIVEL_PEERS;
const fs::path nodeModules = BRIVEL_NODE_MODULES;

// A scratch Codex home whose threads come from real runs. The app server is started through the
// same wrapper as the runs: it lists only the threads of the model provider it is configured with.
class CodexAppServer : public ::testing::Test {
protected:
    void SetUp() override {
        BRIVEL_REQUIRE_PEERS(nodeModules / ".bin/codex");
        Files::createFolder(home / ".codex");
        Files::createFolder(project);
        const std::string url =
            "http://127.0.0.1:" +
            testing::startModelServer(server_, root.path(),
                                      {{"FAKE_MODEL_REPLY", "完成了。\n\n```brivel-memory\n- 进度：读过项目\n```"}}) +
            "/v1";
        environment_.emplace(std::initializer_list<testing::ScopedEnvironment::Change>{
            {"HOME", home.string()}, {"CODEX_HOME", (home / ".codex").string()}, {"TMPDIR", root.path().string()},
            {"LANG", "C.UTF-8"}, {"TZ", "UTC"}, {"FAKE_MODEL_KEY", "test-key"}, {"FAKE_MODEL_URL", url},
            {"BRIVEL_CODEX", (nodeModules / ".bin/codex").string()}, {"CODEX_THREAD_ID", std::nullopt}});
    }

    // One `codex exec` run through the wrapper; the thread it worked in.
    UUID run(const std::string& prompt, std::optional<UUID> resume = std::nullopt, std::optional<UUID> fork = std::nullopt) {
        AgentRequest request;
        request.directory = project.string();
        request.replyFile = root.path() / "reply.txt";
        request.thread = resume;
        request.forkFrom = fork;
        Process::Launch launch(peers / "codex-offline", CodexAdapter().arguments(request));
        launch.folder = project;
        launch.input = Process::Input::bytes(prompt);
        launch.output = Process::Output::capture();
        Process process(std::move(launch));
        const Process::Result result = process.wait(Process::Clock::now() + 120s, 50ms);
        EXPECT_TRUE(result.succeeded()) << result.output;
        return CodexAdapter().reply(result.output, request).thread;
    }

    static std::vector<std::string> texts(const std::vector<HistoryMessage>& messages, bool user) {
        std::vector<std::string> texts;
        for (const HistoryMessage& message : messages) {
            if (message.user == user) texts.push_back(message.text);
        }
        return texts;
    }

    TemporaryFolder root{"brivel-app-server-peer-"};
    fs::path home = root.path() / "home";
    fs::path project = root.path() / "project";
    fs::path codex = peers / "codex-offline";

private:
    std::optional<Process> server_;
    std::optional<testing::ScopedEnvironment> environment_;
};

TEST_F(CodexAppServer, ThreadsPagesAndTheDeltaOfABranch) {
    // An origin of eleven turns, a member's branch forked from it, then one more origin turn.
    const UUID origin = run("问题 1");
    for (int n = 2; n <= 11; ++n) EXPECT_EQ(run("问题 " + std::to_string(n), origin), origin);
    const UUID branch = run("分支的问题", std::nullopt, origin);
    ASSERT_NE(branch, origin);
    EXPECT_EQ(run("问题 12", origin), origin);

    const std::vector<HistoryThread> threads = CodexHistory::list(codex);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_GE(threads[0].updated, threads[1].updated);
    for (const HistoryThread& thread : threads) {
        EXPECT_TRUE(thread.id == origin || thread.id == branch);
        EXPECT_EQ(thread.directory, project.string());
        EXPECT_FALSE(thread.name);
    }
    // A fork starts with the origin's turns, and so with its preview.
    EXPECT_EQ(CodexHistory::reference(codex, branch).title, "问题 1");

    // Ten turns a page, newest page first, messages oldest first; the memory block is cut.
    const HistoryPage newest = CodexHistory::read(codex, origin, std::nullopt);
    std::vector<std::string> asked;
    for (int n = 3; n <= 12; ++n) asked.push_back("问题 " + std::to_string(n));
    EXPECT_EQ(texts(newest.messages, true), asked);
    EXPECT_EQ(texts(newest.messages, false), std::vector<std::string>(10, "完成了。"));
    ASSERT_TRUE(newest.next);
    const HistoryPage oldest = CodexHistory::read(codex, origin, newest.next);
    EXPECT_EQ(texts(oldest.messages, true), (std::vector<std::string>{"问题 1", "问题 2"}));
    // The first run's commentary before its command stays in the page view.
    EXPECT_EQ(texts(oldest.messages, false), (std::vector<std::string>{"先看看 **项目**", "完成了。", "完成了。"}));
    EXPECT_FALSE(oldest.next);

    // The branch shares the first eleven turns: the delta is exactly the twelfth.
    const CodexDelta delta = CodexHistory::delta(codex, origin, branch, std::nullopt);
    EXPECT_EQ(texts(delta.messages, true), (std::vector<std::string>{"问题 12"}));
    EXPECT_EQ(texts(delta.messages, false), (std::vector<std::string>{"完成了。"}));
    EXPECT_FALSE(delta.unfinished);
    const CodexDelta caughtUp = CodexHistory::delta(codex, origin, branch, delta.through);
    EXPECT_TRUE(caughtUp.messages.empty());
    EXPECT_EQ(caughtUp.through, delta.through);
    try {
        CodexHistory::delta(codex, branch, origin, std::nullopt);
        ADD_FAILURE() << "the origin was taken for a fork of its branch";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "无法核实员工分支与原对话的关系，已停止同步。");
    }

    // The hand-over reader goes back to the start in pages of five, final answers only.
    const std::optional<OriginHistory> whole = CodexHistory::origin(codex, origin, std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->complete);
    EXPECT_EQ(whole->through, delta.through);
    EXPECT_EQ(texts(whole->messages, false), std::vector<std::string>(12, "完成了。"));
    EXPECT_EQ(texts(whole->messages, true).front(), "问题 1");
    EXPECT_FALSE(CodexHistory::origin(codex, origin, delta.through));
}

// A bound thread the app server does not know, or whose rollout file is gone, is no passing
// fault: the user is told to check the session.
TEST_F(CodexAppServer, ABoundThreadThatIsGoneIsNotFound) {
    const std::string gone = "未找到绑定的原对话，未派单。请检查 Codex 会话。";
    const auto refusal = [&](const UUID& thread) {
        try {
            CodexHistory::reference(codex, thread);
            return std::string("(found)");
        } catch (const ClientError& error) {
            return error.message();
        }
    };
    EXPECT_EQ(refusal(UUID()), gone);

    const UUID thread = run("问题 1");
    EXPECT_EQ(CodexHistory::reference(codex, thread).id, thread);
    std::size_t removed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".codex/sessions")) {
        if (entry.is_regular_file() && entry.path().filename().string().find(Text::lowercased(thread.text())) != std::string::npos) {
            fs::remove(entry.path());
            ++removed;
        }
    }
    ASSERT_EQ(removed, 1u);
    EXPECT_EQ(refusal(thread), gone);
}

}  // namespace
}  // namespace brivel
