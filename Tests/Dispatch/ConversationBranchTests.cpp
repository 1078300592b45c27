/*
 * Checks how conversation branches are listed, turned back into exchanges and run again. A
 * workspace keeps no list of branches: they are derived from its events, which carry a branch id,
 * and from its run records, which carry the engine and session. The Team helper writes both in the
 * order of real use: send() logs a message and returns its run id, finish() then records the
 * outcome for that id. The first message of a branch must carry the history it starts from.
 */
#include "BrivelCore/Workspace/Workspace.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {
namespace {

const Role alice{"A", "Alice", "开发", {}, 0, std::nullopt};
const ModelChoice codex{Engine::codex, std::string("gpt")};

const std::string changed = "分支的员工、模型或项目已变更，请重新开分支。";
const std::string startGone = "分支起点已不可用，未发送。";
const std::string noSession = "找不到分支会话，请从最后一条回复重新开分支。";

std::string refusal(const std::function<void()>& work) {
    try {
        work();
        return "";
    } catch (const ClientError& error) {
        return error.message();
    }
}

// A live team where Alice works in /p/app, with helpers that log branch traffic as submitting and
// finishing would.
struct Team {
    Workspace workspace{true};

    // The directory has to match the one the branches are created with, or branchExecution()
    // refuses them.
    Team() {
        RoleState state;
        state.directory = "/p/app";
        workspace.roles.emplace(alice, state);
    }

    // Pass a history for the first message of a branch and leave it out for later ones.
    Assignment order(const ConversationBranch& branch, std::optional<BranchHistory> history = std::nullopt) const {
        Assignment order(alice, "继续");
        order.modelChoice = branch.choice;
        order.branch = branch;
        order.branchHistory = std::move(history);
        return order;
    }

    // A message of the branch: its user and dispatch events; returns the run id.
    UUID send(const ConversationBranch& branch, const Assignment& order) {
        const UUID run;
        GroupEvent user;
        user.kind = GroupEvent::Kind::user(order.instruction);
        user.branchID = branch.id;
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch({order});
        dispatch.branchID = branch.id;
        // One run id for the one order of the dispatch. It links this event to the run record and
        // report that finish() adds.
        dispatch.runs = std::vector<UUID>{run};
        workspace.events.push_back(user);
        workspace.events.push_back(dispatch);
        return run;
    }

    void finish(const UUID& run, std::optional<UUID> branch, const std::string& instruction, const std::string& reply,
                std::optional<UUID> thread, Engine engine = Engine::codex,
                RunRecord::Outcome outcome = RunRecord::Outcome::completed, std::optional<Artifact> artifact = {}) {
        workspace.runs.push_back({run, "A", "Alice", engine, "/p/app", thread, std::nullopt, Date{100}, outcome,
                                  instruction, std::nullopt});
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(alice, reply, std::move(artifact));
        report.branchID = branch;
        // The report leads back to its run by this id, and through it to the dispatch and the
        // user's message.
        report.run = run;
        workspace.events.push_back(report);
    }
};

BranchHistory threeExchanges() {
    // packed() returns an optional; it is dereferenced unchecked, as three short exchanges fit.
    return *BranchHistory::packed(std::vector<BranchHistory::Exchange>{{"一", "1", true}, {"二", "2", std::nullopt},
                                                                      {"三", "3", true}});
}

TEST(ConversationBranchTest, ANewBranchMasksAndCutsItsTitle) {
    const auto branch = ConversationBranch::create(std::string(150, 'x'), alice, "/p/app", codex);
    EXPECT_EQ(branch.title.size(), 100u);
    EXPECT_EQ(branch.employeeID, "A");
    EXPECT_EQ(branch.directory, "/p/app");
    EXPECT_EQ(branch.choice, codex);
    const auto secret = ConversationBranch::create("密码: Hunter2Strong!pass", alice, "/p/app", codex);
    // The title is shown in lists, so a password in the first message must not reach it.
    EXPECT_EQ(secret.title.find("Hunter2Strong"), std::string::npos) << secret.title;
    EXPECT_NE(ConversationBranch::create("t", alice, "/p", codex).id, branch.id);
}

TEST(ConversationBranchTest, BranchesAreListedOnceNewestFirst) {
    Team team;
    const auto first = ConversationBranch::create("一", alice, "/p/app", codex);
    const auto second = ConversationBranch::create("二", alice, "/p/app", codex);
    team.send(first, team.order(first, threeExchanges()));
    team.send(second, team.order(second, threeExchanges()));
    // A second message in the first branch makes it the most recently used one, so it is listed
    // before the second branch although it was created earlier.
    team.send(first, team.order(first));
    GroupEvent mainLine;
    mainLine.kind = GroupEvent::Kind::user("主聊天");
    // An event without a branch id belongs to the main chat and adds no branch.
    team.workspace.events.push_back(mainLine);
    const auto branches = team.workspace.chatBranches();
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[0].id, first.id);
    EXPECT_EQ(branches[1].id, second.id);
    // Two messages of two events each.
    EXPECT_EQ(team.workspace.branchEvents(first.id).size(), 4u);
    EXPECT_TRUE(team.workspace.branchEvents(UUID()).empty());
}

TEST(ConversationBranchTest, TurnsOfABranchRunStartWithItsHistory) {
    Team team;
    const auto branch = ConversationBranch::create("分支", alice, "/p/app", codex);
    const UUID thread;
    const UUID one = team.send(branch, team.order(branch, threeExchanges()));
    team.finish(one, branch.id, "继续", "第一次回复", thread);
    const UUID two = team.send(branch, team.order(branch));
    // The artifact holds the full text, while the report gets its first 160 characters and an
    // ellipsis. The shortened text is what locates the reply within the artifact.
    Artifact artifact{one.text(), alice, "run.md", "回报", "前文\n\n" + std::string(200, 'z') + "\n\n后文"};
    team.finish(two, branch.id, "再问", Text::characterPrefix(std::string(200, 'z'), 160) + "…", thread,
                Engine::codex, RunRecord::Outcome::completed, artifact);

    const auto turns = team.workspace.branchTurns(two);
    // Three exchanges from the history and two finished runs.
    ASSERT_EQ(turns.size(), 5u);
    EXPECT_EQ(turns[0].key, "seed-0");
    EXPECT_TRUE(turns[0].branchStart);
    EXPECT_FALSE(turns[1].branchStart);
    EXPECT_EQ(turns[2].key, "seed-2");
    EXPECT_EQ(turns[3].key, one.text());
    // The flag marks the first exchange of the history and also the first one made in the branch
    // itself.
    EXPECT_TRUE(turns[3].branchStart);
    EXPECT_EQ(turns[3].user, "继续");
    EXPECT_EQ(turns[3].date, Date{100});
    EXPECT_FALSE(turns[4].branchStart);
    // The reply starts where the shortened text matches, so the paragraph before it is dropped,
    // and it runs to the end of the artifact.
    EXPECT_EQ(turns[4].reply, std::string(200, 'z') + "\n\n后文");  // the full reply, not the shortened one

    const UUID stopped = team.send(branch, team.order(branch));
    team.finish(stopped, branch.id, "停", "", thread, Engine::codex, RunRecord::Outcome::stopped);
    // A run that was stopped, like an unknown one, has no turns, not even those of the history.
    EXPECT_TRUE(team.workspace.branchTurns(stopped).empty());
    EXPECT_TRUE(team.workspace.branchTurns(UUID()).empty());
}

TEST(ConversationBranchTest, TheFirstMessageStartsANewSessionAndLaterOnesResumeIt) {
    Team team;
    const auto branch = ConversationBranch::create("分支", alice, "/p/app", codex);
    const BranchHistory history = threeExchanges();
    const Assignment first = team.order(branch, history);
    const UUID one = team.send(branch, first);

    const auto [start, none] = team.workspace.branchExecution(first);
    // No session exists yet, so the history travels as context in the order instead.
    EXPECT_FALSE(none);
    EXPECT_EQ(start.context, history.prompt());
    EXPECT_FALSE(start.references);

    const UUID thread;
    team.finish(one, branch.id, "继续", "好", thread);
    const Assignment next = team.order(branch);
    const auto [resume, session] = team.workspace.branchExecution(next);
    EXPECT_EQ(session, thread);
    // The session already knows the earlier exchanges, so the order goes out unchanged, with no
    // context added.
    EXPECT_EQ(resume, next);

    // The newest completed run decides, even when an older one had a session on the right engine.
    const UUID two = team.send(branch, next);
    // The branch is set to codex, but this newer run belongs to claude, whose session cannot be
    // resumed there. The older codex session is not used instead, since it lacks the latest
    // exchange.
    team.finish(two, branch.id, "再问", "好", UUID(), Engine::claude);
    EXPECT_EQ(refusal([&] { team.workspace.branchExecution(next); }), noSession);
}

TEST(ConversationBranchTest, AClippedHistoryBringsTheArchiveReferenceWhenAllowed) {
    Team team;
    const auto branch = ConversationBranch::create("分支", alice, "/p/app", codex);
    // 129 exchanges are enough for packed() to shorten the history and keep the rest in an
    // archive.
    std::vector<BranchHistory::Exchange> rows(129, {"问", "答", std::nullopt});
    const auto clipped = *BranchHistory::packed(rows);
    ASSERT_TRUE(clipped.archive);
    const Assignment first = team.order(branch, clipped);
    team.send(branch, first);
    // This reference into the events stays valid as long as no further event is added.
    const auto& dispatch = team.workspace.events.back();

    const auto [withArchive, _] = team.workspace.branchExecution(first, true);
    ASSERT_TRUE(withArchive.references);
    ASSERT_EQ(withArchive.references->size(), 1u);
    // The id names the dispatch event, since that is where the order with the archive is stored.
    EXPECT_EQ(withArchive.references->at(0).id, "branch:" + dispatch.id.text());
    EXPECT_EQ(withArchive.references->at(0).title, "分支起点之前的完整问答（只读快照）");
    EXPECT_EQ(withArchive.references->at(0).project, "/p/app");
    EXPECT_FALSE(team.workspace.branchExecution(first, false).first.references);

    Team whole;
    const Assignment plain = whole.order(branch, threeExchanges());
    whole.send(branch, plain);
    // Even when allowed, no reference is added if nothing was clipped.
    EXPECT_FALSE(whole.workspace.branchExecution(plain, true).first.references);
}

TEST(ConversationBranchTest, ABranchThatCanNoLongerRunIsRefused) {
    Team team;
    const auto branch = ConversationBranch::create("分支", alice, "/p/app", codex);
    const Assignment first = team.order(branch, threeExchanges());

    // The order carries its history, but no event of the branch has been logged, so there is no
    // starting point to find.
    EXPECT_EQ(refusal([&] { team.workspace.branchExecution(first); }), startGone);  // never sent
    team.send(branch, first);
    EXPECT_EQ(refusal([&] { team.workspace.branchExecution(first); }), "");

    Assignment otherModel = first;
    // The order and its branch must name the same model; here the branch still says gpt.
    otherModel.modelChoice = ModelChoice{Engine::codex, std::string("other")};
    Assignment noBranch = first;
    noBranch.branch.reset();
    for (const Assignment& order : {otherModel, noBranch}) {
        EXPECT_EQ(refusal([&] { team.workspace.branchExecution(order); }), changed);
    }
    // Changes the team for good, so this check comes after those that need the original directory.
    team.workspace.roles.at(alice).directory = "/p/moved";
    EXPECT_EQ(refusal([&] { team.workspace.branchExecution(first); }), changed);

    Team withoutHistory;
    withoutHistory.send(branch, withoutHistory.order(branch));
    // The order passed in does have a history, but the logged one has none, and the log is what
    // counts.
    EXPECT_EQ(refusal([&] { withoutHistory.workspace.branchExecution(first); }), startGone);
}

}  // namespace
}  // namespace brivel
