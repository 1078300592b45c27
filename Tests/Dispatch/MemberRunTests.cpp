// A member's whole run from the message to the report, with a stand-in tool: the member's
// state, memory brief, hand-off and direct talk reach the tool, and its reply the team.
#include <gtest/gtest.h>

#include "BrivelCore/Dispatch/MemberRun.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/ToolTurn.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Workspace/BranchHistory.hpp"
#include "BrivelCore/Workspace/ConversationBranch.hpp"
#include "Dispatch/DispatchTeam.hpp"
#include "Support/Environment.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MemberRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        Files::createFolder(fs::path(project));
        Files::createFolder(root.path() / "tmp");
        Files::writeFileAtomically(memoryTool, "#!/bin/sh\nexit 0\n");
        Files::setMode(memoryTool, static_cast<fs::perms>(0755));
        workspace.roles.emplace(dev, working(0, project));

        // What the member's earlier work left: a note of the project and one exchange on Cursor.
        ProjectMemory note;
        note.seq = 1;
        note.project = project;
        note.kind = ProjectMemory::Kind::decision;
        note.text = "接口统一返回 JSON";
        note.employeeID = market.rawValue;
        note.employee = market.title;
        note.created = Date::fromUnix(1'700'000'000);
        workspace.memories.push_back(note);
        const Assignment earlier(dev, "先把登录页画出来");
        const brivel::Run run{UUID(), earlier};
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch({earlier});
        dispatch.runs = std::vector<UUID>{run.id};
        workspace.events.push_back(dispatch);
        workspace.runs.push_back(RunRecord{run.id, dev.rawValue, dev.title, Engine::cursor, project, UUID(),
                                           std::nullopt, Date::fromUnix(1'700'000'100), RunRecord::Outcome::completed,
                                           earlier.instruction, std::nullopt});
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(dev, "登录页草图已画好");
        report.run = run.id;
        workspace.events.push_back(report);
    }

    // A stand-in for Codex: it keeps its prompt, names its session and leaves `reply` as its
    // last message.
    fs::path codex(const std::string& reply) const {
        const fs::path answer = root.path() / "answer";
        Files::writeFileAtomically(answer, reply);
        const fs::path script = root.path() / "codex";
        Files::writeFileAtomically(
            script, "#!/bin/sh\nfor word in \"$@\"; do [ \"$last\" = --output-last-message ] && cp '" + answer.string() +
                        "' \"$word\"; last=$word; done\ncat > '" + prompt.string() +
                        "'\necho '{\"type\":\"thread.started\",\"thread_id\":\"" + Text::lowercased(session.text()) +
                        "\"}'\n");
        Files::setMode(script, static_cast<fs::perms>(0755));
        return script;
    }

    TemporaryFolder root{"brivel-member-run-"};
    ScopedEnvironment environment{{"TMPDIR", (root.path() / "tmp").string()}, {"CODEX_HOME", std::nullopt}};
    const std::string project = fs::canonical(root.path()).string() + "/app";
    const fs::path memoryTool = root.path() / "brivel-memory";
    const fs::path prompt = root.path() / "prompt";
    const UUID session = *UUID::parse("9A1F0C3B-2D4E-4F50-8A6B-7C8D9E0F1A2B");
    Workspace workspace{true};
};

TEST_F(MemberRunTest, AMessageRunsToTheMembersReportAndNotes) {
    Workspace::Submission submission;
    submission.to = dev;
    RunSetting setting;
    setting.timeout = 60s;
    setting.silence = 60s;
    setting.referenceDatabase = root.path() / "team.sqlite3";
    setting.turns = {
        ToolTurn{Engine::claude, "direct-1", "登录按钮用蓝色", "好的，已改成蓝色", Date::fromUnix(1'700'000'200)}};
    const AgentClient client(Engine::codex, codex("登录页已改成短信验证码登录。\n\n```brivel-memory\n决策：登录改用短信验证码\n```"),
                             false, memoryTool, root.path() / "home");
    EXPECT_TRUE(carry(workspace, "把登录页改成短信验证码登录", submission, client, setting).empty());

    // One run went out, and the tool was told what the member's earlier work left: the note, the
    // hand-off of the Cursor exchange and the direct talk.
    const auto& dispatch = workspace.events.at(workspace.events.size() - 2);
    ASSERT_TRUE(dispatch.runs && dispatch.runs->size() == 1u);
    const UUID run = dispatch.runs->front();
    const std::string told = Files::readFile(prompt);
    for (const std::string_view part : {"把登录页改成短信验证码登录", "接口统一返回 JSON", "先把登录页画出来", "登录按钮用蓝色"}) {
        EXPECT_NE(told.find(part), std::string::npos) << part;
    }

    // The chat shows the reply without its note block, the run is recorded in the member's
    // session, and the note is kept in the project with the brief marked read.
    EXPECT_EQ(kinds(workspace.events).back(), "report: 研发-小王: 登录页已改成短信验证码登录。");
    EXPECT_EQ(workspace.events.back().run, run);
    const RunRecord& record = workspace.runs.back();
    EXPECT_EQ(record.id, run);
    EXPECT_EQ(record.directory, project);
    EXPECT_EQ(record.thread, session);
    EXPECT_EQ(record.outcome, RunRecord::Outcome::completed);
    ASSERT_EQ(workspace.memories.size(), 2u);
    EXPECT_EQ(workspace.memories.back().text, "登录改用短信验证码");
    EXPECT_EQ(workspace.memories.back().project, project);
    EXPECT_EQ(workspace.memories.back().run, run);
    EXPECT_EQ(workspace.roles.at(dev).thread(), session);
    EXPECT_EQ(workspace.roles.at(dev).readMemory, 1);
    EXPECT_FALSE(workspace.roles.at(dev).current);
    // No run folder is left behind.
    EXPECT_TRUE(fs::is_empty(root.path() / "tmp"));
}

// A chat branch keeps its own session: the member's main chat resumes the session it had before
// the branch, and the branch's next message the branch's.
TEST_F(MemberRunTest, ABranchRunLeavesTheMainSessionAsItWas) {
    // A stand-in for Codex that resumes the session it is given and otherwise starts a new one,
    // and logs which it did.
    const fs::path log = root.path() / "sessions";
    const fs::path script = root.path() / "codex";
    Files::writeFileAtomically(
        script, "#!/bin/sh\nthread=$(cat /proc/sys/kernel/random/uuid)\nused=new\n"
                "for word in \"$@\"; do [ \"$last\" = resume ] && thread=$word && used=$word; "
                "[ \"$last\" = --output-last-message ] && echo 好 > \"$word\"; last=$word; done\n"
                "cat > /dev/null\necho \"$used\" >> '" + log.string() + "'\n"
                "echo '{\"type\":\"thread.started\",\"thread_id\":\"'$thread'\"}'\n");
    Files::setMode(script, static_cast<fs::perms>(0755));
    const AgentClient client(Engine::codex, script, false, memoryTool, root.path() / "home");
    RunSetting setting;
    setting.timeout = 60s;
    setting.silence = 60s;
    setting.referenceDatabase = root.path() / "team.sqlite3";
    workspace.roles.at(dev).engine = Engine::codex;
    const ModelChoice choice{Engine::codex, std::string("gpt-5")};

    const Workspace::Submission main{.to = dev};
    carry(workspace, "查一下登录日志", main, client, setting);
    const std::optional<UUID> first = workspace.roles.at(dev).thread();
    ASSERT_TRUE(first);

    const ConversationBranch branch = ConversationBranch::create("分支", dev, project, choice);
    const std::vector<BranchHistory::Exchange> exchanges{{"查一下登录日志", "好", true}};
    carry(workspace, "换个思路看看", {.to = dev, .choice = choice, .branch = branch, .history = BranchHistory::packed(exchanges)},
          client, setting);
    const RunRecord branchRun = workspace.runs.back();
    ASSERT_TRUE(branchRun.thread);
    EXPECT_NE(branchRun.thread, first);
    EXPECT_EQ(workspace.roles.at(dev).thread(), first);

    carry(workspace, "继续查登录日志", main, client, setting);
    EXPECT_EQ(workspace.runs.back().thread, first);
    carry(workspace, "分支里再试一次", {.to = dev, .choice = choice, .branch = branch}, client, setting);
    EXPECT_EQ(workspace.runs.back().thread, branchRun.thread);
    EXPECT_EQ(workspace.roles.at(dev).thread(), first);
    EXPECT_EQ(Files::readFile(log),
              "new\nnew\n" + Text::lowercased(first->text()) + "\n" + Text::lowercased(branchRun.thread->text()) + "\n");
}

}  // namespace
}  // namespace brivel::testing
