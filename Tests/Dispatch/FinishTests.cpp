/*
 * Feeds replies with fenced brivel blocks to Workspace::finish and checks what comes out: the
 * report text, decisions, memories, run records, role state and the next queued run. A run has to
 * be its member's current one before finish accepts it, so the tests get it from submit or set it
 * by hand. Reports are read from the end of the event log, which means before the next submit adds
 * to it. The last test follows a lead's reply on into delegation and a helper squad.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Dispatch/Squad.hpp"
#include "BrivelCore/Foundation/TermSet.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/Delegation.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "Dispatch/DispatchTeam.hpp"

namespace brivel::testing {
namespace {

// The closing fence is put straight after the body, so a body has to end with a line break for the
// fence to stand on its own line.
std::string block(const std::string& tag, const std::string& body) { return "```" + tag + "\n" + body + "```"; }

const std::string memoryBlock = block("brivel-memory", "决策：登录改用短信验证码\n");
const std::string askBlock = block("brivel-ask", "问题：要不要上线？\n选项：上线\n选项：再等等\n");
const std::string recordBlock = block("brivel-record", "登记：客户\n名称：Acme\n");
const std::string skillBlock =
    block("brivel-skill", "名称：周报整理\n岗位：HR\n用途：每周汇总进展\n作用：分析资料\n触发词：周报\n工作方法：\n1. 收集进展\n");

std::string hireBlock(const std::string& name) {
    return block("brivel-hire", "姓名：" + name + "\n岗位职责：写测试\n配置文件：\n# 手册\n");
}

// The name goes into the JSON unescaped, so it must hold no quotes or backslashes. In the raw
// string, \n stays two characters and is a JSON escape, not a line break.
std::string card(const std::string& original) {
    return R"({"original":")" + original +
           R"(","unit":"其他","job":"负责产品规划","keywords":["路线图"],"handbook":"# 身份\n产品经理"})";
}

// The decisions that are still open, as "employee: question".
std::vector<std::string> openQuestions(const Workspace& workspace) {
    std::vector<std::string> lines;
    for (const auto& decision : workspace.openDecisions()) lines.push_back(decision.employee + ": " + decision.question);
    return lines;
}

class FinishTest : public DispatchTest {
protected:
    // Gives `role` one run and returns it.
    brivel::Run start(const Role& role, const std::string& message, Workspace::Submission submission = {}) {
        // Overrides whatever addressee the caller's submission carried.
        submission.to = role;
        const auto started = workspace.submit(message, submission);
        // ASSERT_EQ cannot be used in a function that returns a value, hence the soft check and
        // the empty run as a fallback. The check fails if the member is still busy, because submit
        // then queues the message and returns no started run.
        EXPECT_EQ(started.size(), 1u) << message;
        return started.empty() ? brivel::Run{} : started[0];
    }

    // Refers into the event vector, so the result must not be used after another event has been
    // added.
    const GroupEvent& lastReport() { return workspace.events.back(); }
};

TEST_F(FinishTest, AReplyWithEveryBlockHandsEachToItsOwner) {
    const brivel::Run run = start(dev, "修登录页\n\n附：旧方案见文档");
    const UUID thread;
    // The skill block comes before the hire block here, yet the report and the decisions list the
    // hire first, then the capability, then the question: the order goes by kind, not by place in
    // the reply.
    const std::string reply = "登录页已改好。\n" + skillBlock + "\n" + hireBlock("小周") + "\n" + askBlock + "\n" +
                              recordBlock + "\n" + memoryBlock;
    // Nothing is queued behind this run, so no next run comes back.
    EXPECT_FALSE(workspace.finish(run, reply, {.thread = thread, .files = std::vector<std::string>{"Login.swift"},
                                                .filed = "登录页.md"}));

    // The blocks are cut from the text, the filing note follows what remains, and the open
    // decisions come last. The record and memory blocks leave no trace in the report.
    const std::string expected =
        "登录页已改好。\n\n**已归档：** 登录页.md"
        "\n\n**等你决定：** 「小周」的档案已备好，确认后上岗"
        "\n\n**等你决定：** 「周报整理」能力已写好，同意后HR岗位就能用"
        "\n\n**等你决定：** 要不要上线？";
    const GroupEvent& event = lastReport();
    EXPECT_EQ(reportOf(event).text, expected);
    EXPECT_EQ(reportOf(event).role, dev);
    EXPECT_FALSE(reportOf(event).artifact);
    EXPECT_EQ(event.run, run.id);
    EXPECT_FALSE(event.branchID);
    ASSERT_TRUE(event.routing);
    EXPECT_EQ(event.routing->directory, project);
    EXPECT_EQ(event.routing->topics, TermSet::of("修登录页"));  // the text before the first blank line
    EXPECT_EQ(workspace.completed().at(dev).back(), event.routing->topics);

    ASSERT_EQ(workspace.decisions.size(), 3u);
    EXPECT_EQ(event.decisionIDs, (std::vector<UUID>{workspace.decisions[0].id, workspace.decisions[1].id,
                                                    workspace.decisions[2].id}));
    // A proposal is stored encoded in the decision's question, so it has to parse back from that
    // string. A plain question is stored as written.
    EXPECT_TRUE(HireRequest::fromQuestion(workspace.decisions[0].question));
    EXPECT_TRUE(CapabilityRequest::fromQuestion(workspace.decisions[1].question));
    EXPECT_EQ(workspace.decisions[2].question, "要不要上线？");
    EXPECT_EQ(workspace.decisions[2].options, (std::vector<std::string>{"上线", "再等等"}));
    for (const auto& decision : workspace.decisions) {
        EXPECT_EQ(decision.employeeID, "W");
        EXPECT_EQ(decision.project, project);
        EXPECT_EQ(decision.status, Decision::Status::open);
    }

    ASSERT_EQ(workspace.memories.size(), 1u);
    EXPECT_EQ(workspace.memories[0].text, "登录改用短信验证码");
    EXPECT_EQ(workspace.memories[0].run, run.id);
    EXPECT_EQ(workspace.memories[0].thread, thread);

    ASSERT_EQ(workspace.runs.size(), 1u);
    const RunRecord& record = workspace.runs[0];
    EXPECT_EQ(record.id, run.id);
    EXPECT_EQ(record.outcome, RunRecord::Outcome::completed);
    EXPECT_EQ(record.thread, thread);
    // The record keeps the whole message, although the topics above come from its first paragraph.
    EXPECT_EQ(record.instruction, "修登录页\n\n附：旧方案见文档");
    EXPECT_EQ(record.files, std::vector<std::string>{"Login.swift"});

    const RoleState& state = workspace.roles.at(dev);
    EXPECT_FALSE(state.current);
    EXPECT_FALSE(state.retry);
    EXPECT_EQ(state.thread(), thread);
    EXPECT_EQ(state.history.back(), expected);
    // Both lookups by run id give the finished report, not the raw reply.
    EXPECT_EQ(workspace.taskReply(run.id), expected);
    EXPECT_EQ(workspace.outcome(run.id), expected);
    expectReloads(workspace);
}

TEST_F(FinishTest, DamagedBlocksLeaveNoDecision) {
    const brivel::Run run = start(dev, "修登录");
    // Has no trigger words, and its method is not a numbered list.
    const std::string refusedSkill = block("brivel-skill", "名称：周报整理\n岗位：HR\n用途：每周汇总进展\n作用：分析资料\n工作方法：收集\n");
    // Complete in form, but no member of the team has the duty 厨师.
    const std::string unknownDuty = block(
        "brivel-skill", "名称：周报整理\n岗位：厨师\n用途：每周汇总进展\n作用：分析资料\n触发词：周报\n工作方法：\n1. 收集\n");
    // The hire block lacks its profile section and the ask block its question, so neither could
    // give a decision even if it were read.
    const std::string reply = "做了一半\n" + block("brivel-hire", "姓名：小周\n岗位职责：写测试\n") + "\n" +
                              block("brivel-ask", "选项：上线\n") + "\n" + refusedSkill + "\n" + unknownDuty + "\n" +
                              "```brivel-memory\n决策：没有结尾的围栏\n";
    workspace.finish(run, reply, {});

    const std::string& text = reportOf(lastReport()).text;
    // The unclosed memory block ends the reply, so no block before it is taken either.
    EXPECT_EQ(text, reply);
    EXPECT_TRUE(workspace.decisions.empty());
    EXPECT_FALSE(lastReport().decisionIDs);
    ASSERT_EQ(workspace.memories.size(), 1u);  // the fallback progress note
    EXPECT_EQ(workspace.memories[0].kind, ProjectMemory::Kind::progress);
    expectReloads(workspace);

    // Closed blocks that give nothing stay in the text; the refused capability drafts say why.
    const brivel::Run second = start(dev, "再修");
    // The same blocks without the unclosed fence, so this time they are read one by one and
    // rejected on their own account.
    workspace.finish(second, "做了一半\n" + block("brivel-hire", "姓名：小周\n岗位职责：写测试\n") + "\n" +
                                 block("brivel-ask", "选项：上线\n") + "\n" + refusedSkill + "\n" + unknownDuty,
                     {});
    const std::string& cut = reportOf(lastReport()).text;
    EXPECT_TRUE(cut.starts_with("做了一半\n```brivel-hire\n")) << cut;
    // The refusals are appended after the last fence, in the order of the drafts: the missing
    // trigger words first, then the unknown duty.
    EXPECT_NE(cut.find("```\n\n**能力草案没有通过检查：** 触发词"), std::string::npos) << cut;
    EXPECT_NE(cut.find("\n\n**能力草案没有通过检查：** 没有「厨师」这个岗位。"), std::string::npos) << cut;
    EXPECT_EQ(cut.find("等你决定"), std::string::npos);
    EXPECT_TRUE(workspace.decisions.empty());
    expectReloads(workspace);
}

TEST_F(FinishTest, ATransferRunReportsOnlyTheTransfer) {
    // The message itself has to ask for the transfer, since the refusal further down names a
    // missing instruction as one of its grounds.
    const auto started = workspace.submit("把小王调为产品经理", {.to = hr});
    ASSERT_EQ(started.size(), 1u);
    const brivel::Run run = started[0];
    const std::string transfer = block("brivel-transfer", "[" + card("研发-小王") + "]\n");
    // The hire block, the memory block and the filed name are there to be ignored: the report must
    // equal the transfer sentence exactly.
    workspace.finish(run, "好的\n" + transfer + "\n" + hireBlock("小周") + "\n" + memoryBlock, {.filed = "调岗.md"});

    EXPECT_EQ(reportOf(lastReport()).text, "已调岗：研发-小王 → 产品经理-小王。原会话和记忆已保留。");
    EXPECT_TRUE(workspace.decisions.empty());
    // Looking up with the old card still finds the member, so the title plays no part in matching
    // a role key.
    const auto moved = workspace.roles.find(dev);
    EXPECT_EQ(moved->first.title, "产品经理-小王");
    // One fallback note of the task and its result, not the reply's memory note.
    ASSERT_EQ(workspace.memories.size(), 1u);
    EXPECT_EQ(workspace.memories[0].kind, ProjectMemory::Kind::progress);
    EXPECT_NE(workspace.memories[0].text.find("已调岗"), std::string::npos);
    expectReloads(workspace);

    // A transfer the roster refuses leaves every card as it was and says why.
    const auto again = workspace.submit("把小李调为运营专员", {.to = hr});
    ASSERT_EQ(again.size(), 1u);
    // An empty card list moves nobody, even though the message asks for a transfer.
    workspace.finish(again[0], block("brivel-transfer", "[]\n"), {});
    EXPECT_EQ(reportOf(lastReport()).text, "未调岗，所有员工卡片保持原样。缺少明确的调岗指令或完整档案。");
    EXPECT_EQ(workspace.roles.find(market)->first.title, "市场-小李");
    expectReloads(workspace);
}

TEST_F(FinishTest, SessionMarksFollowTheEngineThatRan) {
    // 小王 runs on Codex in a session linked to an origin thread; this run went to Cursor.
    RoleState& state = workspace.roles.at(dev);
    const UUID codexThread;
    const UUID origin;
    state.setThread(codexThread);
    state.setLinkedSource(origin);
    state.syncedTurn = "turn-1";
    const brivel::Run run = start(dev, "修登录");

    const UUID cursorThread;
    // The 7 comes back below as readMemory of the parked Cursor session, and turn-9 of the history
    // as its syncedTurn.
    const MemoryBrief brief({}, {}, {}, 7);
    const OriginHistory history{"turn-9", {{"m", true, "原对话"}}, true};
    workspace.finish(run, "好了",
                     {.on = Engine::cursor, .thread = cursorThread, .origin = history, .memory = brief, .started = Date{5}});

    ASSERT_EQ(workspace.runs.size(), 1u);
    EXPECT_EQ(workspace.runs[0].engine, Engine::cursor);
    EXPECT_EQ(workspace.runs[0].thread, cursorThread);
    EXPECT_EQ(workspace.runs[0].started, Date{5});
    // Back on its own engine, with Codex's session; Cursor's session is parked with its marks.
    const RoleState& after = workspace.roles.at(dev);
    EXPECT_EQ(after.engine, Engine::codex);
    EXPECT_EQ(after.thread(), codexThread);
    EXPECT_EQ(after.syncedTurn, "turn-1");
    // Held in a local so that begin, end and the iterator found all belong to the same container.
    const auto parked = after.sessions();
    const auto cursor = std::find_if(parked.begin(), parked.end(),
                                     [](const ParkedSession& session) { return session.engine == Engine::cursor; });
    ASSERT_NE(cursor, parked.end());
    EXPECT_EQ(cursor->thread, cursorThread);
    EXPECT_EQ(cursor->syncedTurn, "turn-9");
    EXPECT_EQ(cursor->readMemory, 7);
    expectReloads(workspace);

    // The delta moves the mark on only for the branch thread of the linked origin.
    const brivel::Run next = start(dev, "再修");
    const CodexDelta delta{origin, codexThread, "turn-12", {}, false};
    workspace.finish(next, "好了", {.thread = codexThread, .sync = delta});
    EXPECT_EQ(workspace.roles.at(dev).syncedTurn, "turn-12");
    const brivel::Run other = start(dev, "三修");
    // This delta has the right thread but a new origin, so turn-99 must be ignored and turn-12
    // kept.
    workspace.finish(other, "好了", {.thread = codexThread, .sync = CodexDelta{UUID(), codexThread, "turn-99", {}, false}});
    EXPECT_EQ(workspace.roles.at(dev).syncedTurn, "turn-12");
}

TEST_F(FinishTest, ReadOnlyAndIsolatedRunsKeepTheMembersState) {
    const UUID thread;
    workspace.roles.at(dev).setThread(thread);
    // A copy, not a reference, so that it still shows the old sessions after finish has run.
    const RoleState before = workspace.roles.at(dev);

    const brivel::Run readOnly = start(dev, "查日志", {.web = false});
    ASSERT_EQ(readOnly.assignment.readOnly, true);
    const UUID other;
    // Runs on an engine other than the member's own, as the Cursor run in the previous test did,
    // but being read-only it must not park a session. The engine and thread go into the run record
    // alone.
    workspace.finish(readOnly, "看完了\n" + memoryBlock, {.on = Engine::claude, .thread = other});
    EXPECT_EQ(workspace.roles.at(dev).thread(), thread);
    EXPECT_EQ(workspace.roles.at(dev).sessions(), before.sessions());
    EXPECT_EQ(workspace.runs.back().engine, Engine::claude);
    EXPECT_EQ(workspace.runs.back().thread, other);
    EXPECT_EQ(workspace.memories.size(), 1u);  // a read-only run still leaves its notes

    const brivel::Run isolated = start(dev, "招人");
    // The count of memories stays at one afterwards, so an isolated run adds neither the note in
    // its reply nor a fallback progress note.
    workspace.finish(isolated, "好\n" + hireBlock("小周") + "\n" + askBlock + "\n" + memoryBlock,
                     {.thread = other, .isolated = true});
    EXPECT_EQ(workspace.roles.at(dev).thread(), thread);
    EXPECT_EQ(workspace.runs.back().thread, other);
    EXPECT_EQ(workspace.memories.size(), 1u);
    // Only the question goes to the user; proposals of an isolated run are dropped.
    EXPECT_EQ(openQuestions(workspace), std::vector<std::string>{"研发-小王: 要不要上线？"});
    expectReloads(workspace);
}

TEST_F(FinishTest, RepeatedProposalsReplaceTheOpenOnes) {
    // The same question twice makes one decision; both reports show it.
    workspace.finish(start(dev, "一"), "好\n" + askBlock, {});
    workspace.finish(start(dev, "二"), "好\n" + askBlock, {});
    EXPECT_EQ(workspace.decisions.size(), 1u);
    // No new decision was opened, so the report carries no ids, though its text repeats the
    // question.
    EXPECT_FALSE(lastReport().decisionIDs);
    EXPECT_TRUE(reportOf(lastReport()).text.ends_with("**等你决定：** 要不要上线？"));

    // A new proposal for the same name dismisses the old one.
    workspace.finish(start(hr, "招测试"), "档案\n" + hireBlock("小周"), {});
    // Copied, because the next finish adds to the decisions vector.
    const UUID old = workspace.decisions.back().id;
    workspace.finish(start(hr, "改一下"), "新档案\n" + hireBlock("小周"), {});
    // The question, the dismissed hire and its replacement: a dismissed decision keeps its place
    // in the list and changes its status.
    EXPECT_EQ(workspace.decisions.size(), 3u);
    EXPECT_EQ(workspace.decisions[1].id, old);
    EXPECT_EQ(workspace.decisions[1].status, Decision::Status::dismissed);
    EXPECT_EQ(lastReport().decisionIDs, std::vector<UUID>{workspace.decisions[2].id});

    // From an ordinary run a capability draft whose name differs in letter case opens a decision
    // beside the old one.
    const std::string lower = block(
        "brivel-skill", "名称：weekly周报\n岗位：HR\n用途：每周汇总进展\n作用：分析资料\n触发词：周报\n工作方法：\n1. 收集\n");
    const std::string upper = block(
        "brivel-skill", "名称：WEEKLY周报\n岗位：HR\n用途：每周汇总进展\n作用：分析资料\n触发词：周报\n工作方法：\n1. 收集\n");
    workspace.finish(start(hr, "写方法"), "草案\n" + lower, {});
    workspace.finish(start(hr, "再写"), "草案\n" + upper, {});
    // Four are open: the question, the newer hire and the two drafts. The dismissed hire is a
    // fifth entry that does not count.
    EXPECT_EQ(openQuestions(workspace).size(), 4u);

    // The HR skill review keeps the draft under review.
    Capability review;
    review.id = "skill-review";
    review.name = "技能周评";
    review.duty = "HR";
    review.stage = Capability::Stage::ready;
    // The run below is started with exactly this trigger word, which makes it a review instead of
    // an ordinary run.
    review.triggers = {"技能周评"};
    workspace.capabilities.push_back(review);
    workspace.finish(start(hr, "技能周评"), "草案\n" + lower, {});
    EXPECT_TRUE(reportOf(lastReport()).text.ends_with("\n\n同名草案仍在审核，保留原草案。"));
    // Still four, since the lower-case draft is already open under that name.
    EXPECT_EQ(openQuestions(workspace).size(), 4u);
    expectReloads(workspace);
}

TEST_F(FinishTest, ABranchRunAsksNothingAndFilesNoTopics) {
    ConversationBranch branch;
    branch.id = UUID();
    Assignment order(dev, "分支里修登录");
    order.branch = branch;
    const brivel::Run run{UUID(), order};
    // The run was built by hand and did not pass through submit, so it must be made current here
    // or finish would ignore it.
    workspace.roles.at(dev).current = run;
    workspace.finish(run, "好\n" + askBlock, {});
    EXPECT_EQ(lastReport().branchID, branch.id);
    EXPECT_FALSE(lastReport().routing);
    EXPECT_TRUE(workspace.decisions.empty());
    // The question is cut from the text even though no decision is opened for it.
    EXPECT_EQ(reportOf(lastReport()).text, "好");
    EXPECT_FALSE(workspace.completed().contains(dev));
}

TEST_F(FinishTest, OnlyTheCurrentRunFinishesAndTheQueueMovesOn) {
    const brivel::Run first = start(dev, "一");
    // The member is busy, so submit starts nothing and the run waits in pending.
    EXPECT_TRUE(workspace.submit("二", {.to = dev}).empty());
    EXPECT_TRUE(workspace.submit("三", {.to = dev}).empty());
    // A snapshot to compare with: finishing a run that is still waiting must leave the role, the
    // log and the run records untouched.
    const RoleState queued = workspace.roles.at(dev);
    const std::size_t logged = workspace.events.size();

    EXPECT_FALSE(workspace.finish(queued.pending[0], "不是当前的", {}));
    EXPECT_EQ(workspace.events.size(), logged);
    EXPECT_EQ(workspace.roles.at(dev), queued);
    EXPECT_TRUE(workspace.runs.empty());

    // Finishing the current run returns the head of the queue and has already made it current,
    // which leaves one run pending.
    EXPECT_EQ(workspace.finish(first, "好", {}), queued.pending[0]);
    EXPECT_EQ(workspace.roles.at(dev).current, queued.pending[0]);
    EXPECT_EQ(workspace.roles.at(dev).pending, std::vector<brivel::Run>{queued.pending[1]});
    expectReloads(workspace);
}

TEST(FinishDemoTest, TheDemoTeamReportsTheRawReply) {
    Workspace demo(false);
    const Role member = demo.employees().front();
    RoleState& state = demo.roles.at(member);
    const brivel::Run run{UUID(), Assignment(member, "做演示")};
    const brivel::Run next{UUID(), Assignment(member, "下一个")};
    state.current = run;
    state.pending = {next};
    const std::string reply = "完成\n```brivel-ask\n问题：要不要上线？\n```";
    // The demo team still moves its queue on, but the reply is reported raw behind a prefix, with
    // its block unparsed, and no record, decision or memory is kept.
    EXPECT_EQ(demo.finish(run, reply, {.files = std::vector<std::string>{"a"}}), next);
    EXPECT_EQ(demo.roles.at(member).history.back(), "演示完成：" + reply);
    EXPECT_EQ(reportOf(demo.events.back()).text, "演示完成：" + reply);
    EXPECT_FALSE(demo.events.back().run);
    EXPECT_TRUE(demo.runs.empty());
    EXPECT_TRUE(demo.decisions.empty());
    EXPECT_TRUE(demo.memories.empty());
}

// The blocks the interface layer reads itself stay in the report, and carry the work on.
TEST_F(FinishTest, DelegationAndSquadBlocksStayForTheInterface) {
    // The lead is stored as a raw value. These two lines put 小李 and 小张 on the team that the
    // delegation is read against.
    workspace.roles.at(market).lead = dev.rawValue;
    workspace.roles.at(hr).lead = dev.rawValue;
    const brivel::Run lead = start(dev, "做发布会");
    // Three lines give two items: a member may be written with @ and full title or by the short
    // name, and the second line for 小李 is dropped.
    const std::string reply = "分给两位。\n" +
                              block("brivel-delegate", "- @市场-小李：做发布会海报三张\n小张：招两名主持人\n小李：重复的一行\n") +
                              "\n" + memoryBlock;
    workspace.finish(lead, reply, {});
    const auto text = workspace.taskReply(lead.id);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "分给两位。\n" + block("brivel-delegate",
                                            "- @市场-小李：做发布会海报三张\n小张：招两名主持人\n小李：重复的一行\n"));
    const auto delegation = Delegation::fromReply(*text, workspace.team(dev));
    ASSERT_TRUE(delegation);
    ASSERT_EQ(delegation->items.size(), 2u);
    EXPECT_EQ(delegation->items[0], (Delegation::Item{market, "做发布会海报三张"}));
    EXPECT_EQ(delegation->items[1].member, hr);

    // The lead's run has ended, so it delegates nothing.
    EXPECT_FALSE(workspace.delegate(delegation->items[0], lead));

    const brivel::Run again = start(dev, "再做发布会");
    const auto delegated = workspace.delegate(delegation->items[0], again);
    ASSERT_TRUE(delegated);
    // 小李 is idle, so the delegated run starts at once instead of waiting in the queue.
    ASSERT_EQ(delegated->started.size(), 1u);
    EXPECT_EQ(delegated->started[0].id, delegated->run);
    const Assignment& order = delegated->started[0].assignment;
    EXPECT_EQ(order.context, Delegation::background(dev, "再做发布会"));
    // Must be read before the delegated run finishes, because that adds an event and may move the
    // vector's storage.
    const GroupEvent& dispatch = workspace.events.back();
    EXPECT_EQ(dispatch.automatic, true);
    EXPECT_EQ(dispatch.by, dev.rawValue);
    EXPECT_EQ(dispatch.parent, again.id);
    // Not on the lead's team: no run.
    EXPECT_FALSE(workspace.delegate(Delegation::Item{loose, "整理杂事清单"}, again));

    // A run has no outcome until it is finished; after that the squad block is still in the text,
    // ready to be parsed into its two helpers.
    EXPECT_FALSE(workspace.outcome(delegated->run));
    const std::string squad = "拆开查。\n" + block("brivel-squad", "读代码：查登录模块\n写测试：设计登录测试\n");
    workspace.finish(delegated->started[0], squad, {});
    EXPECT_EQ(workspace.outcome(delegated->run), squad);
    const auto helpers = Squad::fromReply(*workspace.outcome(delegated->run));
    ASSERT_TRUE(helpers);
    EXPECT_EQ(helpers->helpers.size(), 2u);
    expectReloads(workspace);
}

}  // namespace
}  // namespace brivel::testing
