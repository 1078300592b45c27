/*
 * Checks who a project memory reaches and how a workspace lists, edits and stores memories. The
 * tests build on one small roster from team() and on items from memo(), whose text follows from
 * their number, and fill workspace.memories by hand before calling the workspace. Audience comes
 * first because the later rules rest on it: concerns decides per role, the visible and withheld
 * lists follow from that, and storeNotes lets a run retire only items its role can see. Edits are
 * checked through owedMemory, the numbers a session still has to be given.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"
#include "Memory/MemoryMembers.hpp"

namespace brivel {
namespace {

using Kind = ProjectMemory::Kind;
const std::string app = "/work/app";

using testing::member;
using testing::seqs;

// The part of a title before the hyphen is the duty word that audiences are made of. lead and dev
// share "研发", so an item written by one reaches the other through that word as well as through the
// reporting line.
const Role lead = member("lead", "研发-老王");
const Role dev = member("dev", "研发-小李");
const Role sales = member("sales", "销售-小张");
const Role money = member("money", "财务-小钱");

// An empty writer stands for a note from outside the roster. The text is "记录 " plus the number, so
// memo(4, ...) reads "记录 4"; the stored-notes test relies on this to write notes that repeat an
// existing item.
ProjectMemory memo(std::int64_t seq, const std::string& writer, Kind kind, std::vector<std::string> readers = {},
                   const std::string& project = app) {
    ProjectMemory item;
    item.seq = seq;
    item.project = project;
    item.kind = kind;
    item.text = "记录 " + std::to_string(seq);
    item.employeeID = writer;
    item.readers = std::move(readers);
    return item;
}

// lead ← dev reports to it; sales and money on their own; all in one folder.
Workspace team() {
    Workspace workspace(true);
    std::int64_t position = 0;
    for (const auto& role : {lead, dev, sales, money}) {
        RoleState state;
        state.directory = app;
        state.position = position++;
        // state.lead holds the lead's raw id, not a Role. dev is the one role that gets it, which
        // makes every other pair in the roster unrelated except by duty word.
        if (role == dev) state.lead = lead.rawValue;
        workspace.roles[role] = state;
    }
    return workspace;
}

TEST(WorkspaceMemory, Audience) {
    Workspace workspace = team();
    // No writer and no readers, or "全员" among the readers: everyone.
    EXPECT_EQ(workspace.audience(memo(1, "", Kind::decision)), std::vector<std::string>{"全员"});
    // "全员" swallows the rest of the list: neither the reader "销售" nor the writer's own "研发" is
    // kept beside it.
    EXPECT_EQ(workspace.audience(memo(2, "dev", Kind::decision, {"销售", "全员"})), std::vector<std::string>{"全员"});
    // The writer's duty word first, not repeated.
    EXPECT_EQ(workspace.audience(memo(3, "dev", Kind::decision, {"研发", "销售"})),
              (std::vector<std::string>{"研发", "销售"}));
    // A writer who left the roster: only the readers.
    EXPECT_TRUE(workspace.audience(memo(4, "gone", Kind::decision)).empty());
    // The id "gone" is in no roster entry, so there is no duty word to put first. With no readers
    // either, the audience is empty, which is a different value from "全员", though the Concerns
    // test shows that it also reaches everyone.
    EXPECT_EQ(workspace.audience(memo(5, "gone", Kind::decision, {"财务"})), std::vector<std::string>{"财务"});
}

TEST(WorkspaceMemory, Concerns) {
    Workspace workspace = team();
    struct Case {
        ProjectMemory item;
        Role role;
        bool concerned;
    };
    // Each row is an item, the role asked about and the expected answer. Several items appear
    // twice with different roles, so that a rule is seen both to let one role in and to keep
    // another out.
    const std::vector<Case> cases = {
        {memo(1, "", Kind::todo), money, true},                      // an outside note: everyone
        {memo(2, "gone", Kind::todo), money, true},                  // empty audience
        {memo(3, "gone", Kind::todo, {"财务"}), money, true},
        {memo(3, "gone", Kind::todo, {"财务"}), sales, false},
        {memo(4, "sales", Kind::todo, {"全员"}), money, true},
        {memo(5, "dev", Kind::progress), lead, true},                // a lead sees its reports' items
        {memo(5, "dev", Kind::progress), sales, false},
        {memo(6, "lead", Kind::decision), dev, true},                // the lead's decisions and conventions
        {memo(7, "lead", Kind::convention), dev, true},
        {memo(8, "lead", Kind::todo), dev, true},                    // through the lead's duty word "研发"
        {memo(9, "lead", Kind::todo, {"销售"}), sales, true},
        {memo(9, "lead", Kind::todo, {"销售"}), money, false},
        {memo(10, "sales", Kind::todo), sales, true},                // its own
        {memo(11, "sales", Kind::todo), dev, false},
    };
    for (const auto& test : cases) {
        // concerns(role) gives back a predicate, which is then applied to the item.
        EXPECT_EQ(workspace.concerns(test.role)(test.item), test.concerned)
            << "item " << test.item.seq << " for " << test.role.rawValue;
    }
    // A todo of the lead addressed to sales only does not reach its report of another duty.
    Role tester = member("qa", "测试-小周");
    // tester reports to lead but has the duty word "测试". The audience of items 12 and 13 is "研发"
    // and "销售", so neither reaches it by duty; what differs is the kind, as a lead's decision goes
    // to its reports whatever the readers are.
    RoleState state;
    state.directory = app;
    state.lead = lead.rawValue;
    workspace.roles[tester] = state;
    EXPECT_FALSE(workspace.concerns(tester)(memo(12, "lead", Kind::todo, {"销售"})));
    EXPECT_TRUE(workspace.concerns(tester)(memo(13, "lead", Kind::decision, {"销售"})));
}

TEST(WorkspaceMemory, Lists) {
    Workspace workspace = team();
    // Numbers start at 1 and indexes at 0: memories[2] below is item 3 and memories[4] is item 5.
    workspace.memories = {memo(1, "sales", Kind::todo), memo(2, "dev", Kind::decision), memo(3, "sales", Kind::todo),
                          memo(4, "dev", Kind::todo, {}, "/work/other"), memo(5, "dev", Kind::todo, {}, "/work/gone"),
                          memo(6, "dev", Kind::todo, {}, "/work/Ä"),
                          memo(7, "dev", Kind::todo, {}, "/work/A\u0308")};  // the same folder, decomposed
    workspace.memories[2].retired = true;
    workspace.memories[4].hidden = true;
    // The folder's full list runs from the highest number down and keeps the retired item 3; the
    // visible lists below leave it out.
    EXPECT_EQ(seqs(workspace.memoriesIn(app)), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(seqs(workspace.visibleMemories(dev)), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(workspace.withheld(dev), 1);  // item 1, sales' own; the retired 3 is not counted
    EXPECT_EQ(seqs(workspace.visibleMemories(sales)), std::vector<std::int64_t>{1});  // 2 is for "研发"
    EXPECT_EQ(seqs(workspace.visibleMemories(lead)), (std::vector<std::int64_t>{2}));  // its report wrote it
    // Item 5 is hidden and is the only one in /work/gone, so that folder drops out. Items 6 and 7
    // name one folder in two Unicode forms and give a single entry, in the spelling of item 6.
    EXPECT_EQ(workspace.memoryProjects(), (std::vector<std::string>{app, "/work/other", "/work/Ä"}));

    // Not in the roster, so it has no folder to take memories from. Both the visible list and the
    // withheld count must come out empty, although its duty word matches that of sales.
    Role stranger = member("x", "销售-无名");
    EXPECT_TRUE(workspace.visibleMemories(stranger).empty());
    EXPECT_EQ(workspace.withheld(stranger), 0);
    workspace.roles[stranger] = RoleState();  // no folder
    EXPECT_TRUE(workspace.visibleMemories(stranger).empty());
    EXPECT_EQ(workspace.withheld(stranger), 0);
}

TEST(WorkspaceMemory, EditsRenewEverySession) {
    Workspace workspace = team();
    workspace.memories = {memo(1, "dev", Kind::decision), memo(2, "dev", Kind::decision)};
    auto& devState = workspace.roles[dev];
    devState.setThread(UUID());
    // Deliberately out of order and already holding 1, so the expected {1, 9} shows that the list
    // ends up sorted and that item 1 is not added again.
    devState.owedMemory = std::vector<std::int64_t>{9, 1};
    ParkedSession withThread;
    withThread.thread = UUID();
    ParkedSession without;
    devState.parked = std::vector<ParkedSession>{without, withThread};
    auto& moneyState = workspace.roles[money];
    moneyState.parked = std::vector<ParkedSession>{without};  // no session anywhere: left alone

    // Two edits of the same item leave its number owed once per session. The parked session
    // without a thread gets nothing, since owing applies where a conversation exists to be told.
    workspace.address(workspace.memories[0], {"财务"});
    workspace.address(workspace.memories[0], {"财务", "销售"});
    EXPECT_EQ(workspace.memories[0].readers, (std::vector<std::string>{"财务", "销售"}));
    EXPECT_EQ(workspace.roles[dev].owedMemory, (std::vector<std::int64_t>{1, 9}));
    const auto parked = workspace.roles[dev].sessions();
    ASSERT_EQ(parked.size(), 2u);
    EXPECT_EQ(parked[0].owedMemory, std::nullopt);
    EXPECT_EQ(parked[1].owedMemory, std::vector<std::int64_t>{1});
    EXPECT_EQ(workspace.roles[money].owedMemory, std::nullopt);
    EXPECT_EQ(workspace.roles[money].parked, std::vector<ParkedSession>{without});

    workspace.retire(workspace.memories[1], true);  // retiring re-delivers nothing
    EXPECT_TRUE(workspace.memories[1].retired);
    EXPECT_EQ(workspace.roles[dev].owedMemory, (std::vector<std::int64_t>{1, 9}));
    // Bringing an item back makes it owed again: 2 is put between 1 and 9 rather than at the end.
    workspace.retire(workspace.memories[1], false);
    EXPECT_EQ(workspace.roles[dev].owedMemory, (std::vector<std::int64_t>{1, 2, 9}));
    // Forgetting marks the item hidden and leaves it in the list, so the size is still 2 below and
    // the indexes used here stay valid.
    workspace.forget(workspace.memories[1]);
    EXPECT_TRUE(workspace.memories[1].hidden);

    // An item that does not exist: nothing changes but the number is still owed.
    workspace.retire(memo(5, "dev", Kind::todo), false);
    EXPECT_EQ(workspace.memories.size(), 2u);
    EXPECT_EQ(workspace.roles[dev].owedMemory, (std::vector<std::int64_t>{1, 2, 5, 9}));

    // The spaces around the text are trimmed before the cut: 400 letters become the first 300 plus
    // an ellipsis, with no leading blank counted among the 300.
    workspace.rewrite(workspace.memories[0], "  " + std::string(400, 'x') + " ");
    EXPECT_EQ(workspace.memories[0].text, std::string(300, 'x') + "…");
    // Blank text and text that looks like a credential get the same message. A call that returns
    // instead of throwing lands on ADD_FAILURE, and the check after the loop shows that the
    // earlier text survived both attempts.
    for (const std::string refused : {"  \n ", "password = hunter2"}) {
        try {
            workspace.rewrite(workspace.memories[0], refused);
            ADD_FAILURE() << refused;
        } catch (const ClientError& error) {
            EXPECT_EQ(error.message(), "内容为空，或像是密码、密钥，没有保存。");
        }
    }
    EXPECT_EQ(workspace.memories[0].text, std::string(300, 'x') + "…");
}

TEST(WorkspaceMemory, FinishedRunStoresNotes) {
    Workspace workspace = team();
    workspace.memories = {memo(1, "dev", Kind::decision), memo(2, "sales", Kind::decision, {"销售"}),
                          memo(3, "dev", Kind::decision, {}, "/work/other"), memo(4, "dev", Kind::convention)};
    // memories[3] is item 4. A retired item does not count as a duplicate, so the note "记录 4"
    // below is stored anew.
    workspace.memories[3].retired = true;
    // A copy of dev's state. The engine and thread set on it never enter the roster; they reach
    // the stored items through the last argument of storeNotes.
    RoleState seated = workspace.roles[dev];
    seated.engine = Engine::claude;
    const UUID session;
    seated.setThread(session);
    const brivel::Run run{UUID(), Assignment(dev, "整理登录页\n\n细节")};

    using Note = MemoryNotes::Note;
    // The fourth field lists the items a note replaces. Of {1, 2, 3} only 1 is retired: 2 is
    // addressed to "销售" and 3 lies in another folder.
    std::vector<Note> notes = {
        Note{Kind::decision, "改用 WAL", {"销售"}, {1, 2, 3}, std::nullopt},  // 2 is not visible, 3 elsewhere
        Note{Kind::progress, "知识", {}, {}, Knowledge::Topic{}},              // company knowledge: not here
        Note{Kind::convention, "记录 4", {}, {}, std::nullopt},                 // same as a retired item
        Note{Kind::decision, "记录 1", {}, {}, std::nullopt},                   // same as a live item... now retired
        Note{Kind::decision, "改用 WAL", {}, {}, std::nullopt},                 // same as the first note
    };
    // Notes take effect in order. The first retires item 1, which is why the fourth, "记录 1", is no
    // longer a duplicate. Four items plus the first, third and fourth notes make 7, numbered 5 to
    // 7 for the new ones.
    workspace.storeNotes(run, notes, false, "报告", seated);
    EXPECT_TRUE(workspace.memories[0].retired);
    EXPECT_FALSE(workspace.memories[1].retired);
    EXPECT_FALSE(workspace.memories[2].retired);
    ASSERT_EQ(workspace.memories.size(), 7u);
    const auto& added = workspace.memories[4];
    EXPECT_EQ(added.seq, 5);
    EXPECT_EQ(added.project, app);
    EXPECT_EQ(added.text, "改用 WAL");
    EXPECT_EQ(added.employeeID, "dev");
    EXPECT_EQ(added.employee, "研发-小李");
    EXPECT_EQ(added.engine, Engine::claude);
    EXPECT_EQ(added.thread, session);
    EXPECT_EQ(added.run, run.id);
    EXPECT_EQ(added.readers, std::vector<std::string>{"销售"});
    EXPECT_EQ(workspace.memories[5].seq, 6);
    EXPECT_EQ(workspace.memories[5].text, "记录 4");
    EXPECT_EQ(workspace.memories[6].seq, 7);
    EXPECT_EQ(workspace.memories[6].text, "记录 1");  // its twin was retired by the first note

    // No memory block, or a transfer run: the fallback progress note only.
    workspace.storeNotes(run, std::nullopt, false, "完成了", seated);
    // The transfer flag outweighs the notes passed with it: one progress item is added, not the
    // three the same notes gave before. Its text joins the assignment's lines with a single space.
    workspace.storeNotes(run, notes, true, "调岗完成", seated);
    ASSERT_EQ(workspace.memories.size(), 9u);
    EXPECT_EQ(workspace.memories[7].kind, Kind::progress);
    EXPECT_EQ(workspace.memories[7].text, "任务「整理登录页 细节」；结果：完成了");
    EXPECT_EQ(workspace.memories[8].text, "任务「整理登录页 细节」；结果：调岗完成");

    // Without a folder nothing is stored.
    seated.directory.reset();
    // The folder is taken from the state passed in. The roster's own entry for dev still has one,
    // yet the count stays at 9.
    workspace.storeNotes(run, notes, false, "报告", seated);
    EXPECT_EQ(workspace.memories.size(), 9u);
}

}  // namespace
}  // namespace brivel
