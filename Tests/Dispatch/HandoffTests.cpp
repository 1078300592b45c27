/*
 * Checks the background text that hands a member's earlier conversation to the tool taking over,
 * and which exchanges belong in it. The first tests call Handoff::make on hand-built turns and
 * compare the text byte for byte, so limits, key order and wording are all fixed here. The fixture
 * tests start from a Workspace, where events and run records joined by run id supply the turns.
 * There the sessions held by the member's role decide which exchanges the next tool already knows
 * and can be left out.
 */
#include "BrivelCore/Dispatch/Handoff.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

// Appended after the cut, so a shortened text is longer than its limit by this mark.
const std::string mark = "……（此处有节选）";
const std::string header =
    "【对话交接 · 你接手的是同一位成员，以下是用户与该成员之前的对话，按时间顺序】\n"
    "tool 是当时执行的工具，user 是用户的话，reply 是当时的回复，files 是执行期间改动的文件。"
    "仅供接续上下文，不重复执行已完成的任务。";

// Two digits with a one-letter prefix always give three characters for the indexes used here. The
// fill lengths below, such as 297 for a text of 300, rely on that.
std::string numbered(const char* prefix, int index) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%02d", prefix, index);
    return text;
}

// Without a files argument the record has no file list at all, which is different from an empty
// list: the row then has no files key.
RunRecord record(Engine engine, RunRecord::Outcome outcome, std::optional<std::vector<std::string>> files = {}) {
    return RunRecord{UUID(), "W", "小王", engine, "/p/app", UUID(), Date{1}, Date{2}, outcome, "", std::move(files)};
}

// 78 exchanges: 70 of 300-letter texts, then 8 of 7000 and 13000 letters; the newest one was
// stopped on Cursor with 75 changed files, the two before it have run records on Codex.
std::vector<MemberTurn> longHistory() {
    std::vector<MemberTurn> turns;
    for (int i = 0; i < 70; ++i) {
        turns.push_back({numbered("T", i) + std::string(297, 'a'), numbered("R", i) + std::string(297, 'b'), std::nullopt});
    }
    for (int i = 70; i < 78; ++i) {
        turns.push_back({numbered("U", i) + std::string(6997, 'u'), numbered("R", i) + std::string(12997, 'r'), std::nullopt});
    }
    std::vector<std::string> files;
    // 75 names exceed the 60 that a row lists, so the last 15 must be missing from the expected
    // text.
    for (int i = 0; i < 75; ++i) files.push_back(numbered("f", i) + ".txt");
    turns[77].run = record(Engine::cursor, RunRecord::Outcome::stopped, files);
    turns[76].run = record(Engine::codex, RunRecord::Outcome::completed, std::vector<std::string>{"src/a.swift"});
    turns[75].run = record(Engine::codex, RunRecord::Outcome::completed);
    return turns;
}

TEST(HandoffTest, BackgroundOfALongHistoryIsCutAtItsBudgets) {
    const auto turns = longHistory();
    const OriginHistory origin{"t9", {{"m1", true, "看 a/b"}, {"m2", false, "好的"}}, false};
    const auto handoff = Handoff::make(turns, turns.back().instruction, origin);
    ASSERT_TRUE(handoff);

    // Rows of the six newest (each about 18 kB); lines of the next 59 down to turn 13, each
    // costing 404 bytes of the 24000; 13 older ones left out.
    std::string lines;
    // With 404 bytes each, 59 lines take 23836 of the 24000 and a 60th would need 24240. Indexes
    // 13 to 71 are those 59, leaving 0 to 12 out.
    for (int i = 13; i < 72; ++i) {
        const char* letter = i < 70 ? "a" : "u";
        const char* answer = i < 70 ? "b" : "r";
        std::string user = numbered(i < 70 ? "T" : "U", i);
        std::string reply = numbered("R", i);
        // Counting starts at 3 because the numbered prefix already supplies three characters. A
        // line keeps 120 characters of the user text and 200 of the reply.
        for (int k = 3; k < 120; ++k) user += letter;
        for (int k = 3; k < 200; ++k) reply += answer;
        if (i > 13) lines += ",";
        // Keys come in alphabetical order, so reply stands before user here and completed comes
        // first in the rows below.
        lines += R"({"reply":")" + reply + mark + R"(","user":")" + user + mark + R"("})";
    }
    std::string rows;
    for (int i = 72; i < 78; ++i) {
        // A row keeps 6000 characters of the user text and 12000 of the reply; the sources have
        // 7000 and 13000, so both are cut.
        std::string user = numbered("U", i) + std::string(5997, 'u') + mark;
        std::string reply = numbered("R", i) + std::string(11997, 'r') + mark;
        std::string row = "{";
        if (i == 77) {
            row += R"("completed":false,"files":[)";
            for (int f = 0; f < 60; ++f) row += (f ? ",\"" : "\"") + numbered("f", f) + ".txt\"";
            row += R"(],"reply":")" + reply + R"(","tool":"Cursor")";
        } else if (i == 76) {
            row += R"("completed":true,"files":["src/a.swift"],"reply":")" + reply + R"(","tool":"Codex")";
        } else {
            // Turns 72 to 74 have no run record: they count as completed and their tool is given
            // as not recorded. Turn 75 has a record without files, so only its tool differs.
            row += R"("completed":true,"reply":")" + reply + R"(","tool":")" + (i == 75 ? "Codex" : "未记录") + "\"";
        }
        row += R"(,"user":")" + user + R"("})";
        rows += (i > 72 ? "," : "") + row;
    }
    // The last field of origin is false, which adds the remark that earlier parts were left out.
    // The closing lines about an interrupted task appear because the newest run stopped and its
    // instruction is the one continued.
    const std::string expected =
        header +
        "\n最初的原对话，user=true 是用户发言：更早的部分太长，未列出。\n"
        R"([{"id":"m1","text":"看 a/b","user":true},{"id":"m2","text":"好的","user":false}])"
        "\n较早的对话，只列要点：另有 13 轮更早的未列出。\n[" +
        lines + "]\n最近的对话：\n[" + rows +
        "]\n【对话交接结束】\n本次任务刚由 Cursor 执行，因额度用完或中断而未完成，可能已改动部分文件。"
        "先检查当前文件状态，从中断处继续，不要从头重做或覆盖已有进展。";
    const std::string text = handoff->background();
    // The sizes are compared first because EXPECT_TRUE prints neither text on a failure; each is
    // over 100 kB.
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);
    // Six rows and 59 lines make 65, and with the 13 omitted they account for all 78 turns.
    EXPECT_EQ(handoff->count(), 65u);
    EXPECT_EQ(handoff->omitted, 13);
}

TEST(HandoffTest, SmallHistories) {
    // An instruction alone is not enough: with neither turns nor an origin there is nothing to
    // hand over.
    EXPECT_FALSE(Handoff::make({}, "继续", std::nullopt));

    // An origin alone: the header, the origin and the end line.
    const OriginHistory origin{"t1", {{"m1", true, "你好"}}, true};
    const auto alone = Handoff::make({}, std::nullopt, origin);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->background(), header + "\n最初的原对话，user=true 是用户发言：\n"
                                   R"([{"id":"m1","text":"你好","user":true}])"
                                   "\n【对话交接结束】");

    // One huge exchange is cut and still taken; a stopped run is interrupted only when its task
    // is the one continued.
    const std::string huge(300000, 'x');
    MemberTurn turn{huge, huge, record(Engine::claude, RunRecord::Outcome::stopped)};
    const auto one = Handoff::make({turn}, "别的任务", std::nullopt);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->rows.size(), 1u);
    EXPECT_EQ(one->rows[0].user, std::string(6000, 'x') + mark);
    EXPECT_EQ(one->rows[0].reply, std::string(12000, 'x') + mark);
    EXPECT_FALSE(one->rows[0].completed);
    EXPECT_FALSE(one->rows[0].files);
    EXPECT_FALSE(one->interrupted);
    // The instruction matches at its full 300000 characters, so the comparison uses the uncut text
    // and not the 6000 kept in the row. The result names the engine that was stopped.
    EXPECT_EQ(Handoff::make({turn}, huge, std::nullopt)->interrupted, Engine::claude);
    // Without lines the omitted count is not told.
    EXPECT_EQ(one->background().find("另有"), std::string::npos);
}

// Gives one member a current Codex session and a parked Cursor session, plus three exchanges whose
// threads match the first, the second and neither.
class HandoffWorkspaceTest : public ::testing::Test {
protected:
    const Role dev{"W", "研发-小王", "开发", {}, 0, std::nullopt};
    Workspace workspace{true};
    UUID codexThread;
    UUID cursorThread;

    // Three finished exchanges: one on Codex in the current session, one on Cursor, one on Codex
    // in an older session.
    void SetUp() override {
        RoleState state;
        state.directory = "/p/app";
        state.setThread(codexThread);
        state.parked = std::vector<ParkedSession>{{Engine::cursor, "/p/app", cursorThread, UUID(), "c-7", {}, {}}};
        workspace.roles.emplace(dev, state);
        exchange("一", Engine::codex, codexThread);
        exchange("二", Engine::cursor, cursorThread);
        // The new UUID belongs to no session of the role, so this exchange cannot be assumed known
        // even when Codex itself resumes.
        exchange("三", Engine::codex, UUID());
    }

    // Logs a dispatch, a run record and a report that share one run id. That id ties the reply to
    // its task and to the thread it ran in, so all three must carry it.
    void exchange(const std::string& task, Engine engine, const UUID& thread) {
        Assignment order(dev, task);
        // The qualification is needed because testing::Test has a member function named Run, which
        // would hide the type inside a fixture.
        const brivel::Run run{UUID(), order};
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch({order});
        dispatch.runs = std::vector<UUID>{run.id};
        workspace.events.push_back(dispatch);
        workspace.runs.push_back(RunRecord{run.id, "W", dev.title, engine, "/p/app", thread, std::nullopt, Date{1},
                                           RunRecord::Outcome::completed, task, std::nullopt});
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(dev, "答" + task);
        report.run = run.id;
        workspace.events.push_back(report);
    }

    // Collects the full rows only, not the shortened lines; three short exchanges all fit as rows.
    std::vector<std::string> users(const std::optional<Handoff>& handoff) {
        std::vector<std::string> found;
        if (handoff) {
            for (const auto& row : handoff->rows) found.push_back(row.user);
        }
        return found;
    }
};

TEST_F(HandoffWorkspaceTest, LeavesOutWhatTheResumedSessionHolds) {
    // With no engine given the member's current Codex session is resumed. It holds the first
    // exchange, so the other two remain.
    EXPECT_EQ(users(workspace.handoff(dev, std::nullopt, std::nullopt, std::nullopt)), (std::vector<std::string>{"二", "三"}));
    EXPECT_EQ(users(workspace.handoff(dev, Engine::cursor, std::nullopt, std::nullopt)),
              (std::vector<std::string>{"一", "三"}));
    // Claude Code has no session here: everything goes.
    EXPECT_EQ(users(workspace.handoff(dev, Engine::claude, std::nullopt, std::nullopt)),
              (std::vector<std::string>{"一", "二", "三"}));

    // Without a working folder there is no hand-off, although the same call returned all three
    // exchanges just before.
    workspace.roles.at(dev).directory.reset();
    EXPECT_FALSE(workspace.handoff(dev, Engine::claude, std::nullopt, std::nullopt));
    Workspace demo(false);
    EXPECT_FALSE(demo.handoff(demo.employees().front(), Engine::claude, std::nullopt, std::nullopt));
}

TEST_F(HandoffWorkspaceTest, FindsTheOriginConversation) {
    EXPECT_FALSE(workspace.origin(dev, Engine::codex));  // Codex reads it itself
    EXPECT_FALSE(workspace.origin(dev, Engine::cursor));  // no source anywhere

    const UUID source;
    RoleState& state = workspace.roles.at(dev);
    // This entry has a source but belongs to another folder, so it must be passed over for the
    // next one. The expected "c-7" comes from the Cursor session parked in SetUp.
    state.parked->push_back({Engine::codex, "/p/other", UUID(), UUID(), {}, {}, {}});
    state.parked->push_back({Engine::codex, "/p/app", UUID(), source, {}, {}, {}});
    EXPECT_EQ(workspace.origin(dev, Engine::cursor), (Workspace::OriginSource{source, "c-7"}));

    const UUID linked;
    // A source linked on the role itself wins over the one in the parked entry. Claude has no
    // parked session here, hence the empty second value.
    state.setLinkedSource(linked);
    EXPECT_EQ(workspace.origin(dev, Engine::claude), (Workspace::OriginSource{linked, std::nullopt}));
}

}  // namespace
}  // namespace brivel
