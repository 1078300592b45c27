/*
 * Follows a member's session through changes of engine and folder, first on the state alone and
 * then through the workspace. Leaving an engine and folder parks the session with its memory
 * marks, coming back to the same pair takes it out again, and starting over forgets it. The
 * workspace calls build on these moves: they turn away members that may not be changed and write
 * history lines about the outcome. The expected lines therefore show whether a session was
 * continued, forked or begun anew.
 */
#include "BrivelCore/Workspace/Workspace.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Workspace/HistoryThread.hpp"

namespace brivel {
namespace {

UUID uuid(std::string_view text) { return UUID::parse(text).value(); }

// By convention threadA is the session a member starts with, threadB mostly a parked one, and
// origin the conversation a session is forked from.
const UUID threadA = uuid("AAAAAAAA-0000-4000-8000-000000000001");
const UUID threadB = uuid("BBBBBBBB-0000-4000-8000-000000000002");
const UUID origin = uuid("CCCCCCCC-0000-4000-8000-000000000003");

// A bound member with a session, memory marks and write access.
RoleState working(Engine engine, std::optional<std::string> directory) {
    RoleState state;
    state.engine = engine;
    state.directory = std::move(directory);
    state.setThread(threadA);
    // Each mark has a value of its own, so one that gets lost or mixed up while being parked shows
    // in the comparison.
    state.syncedTurn = "turn-7";
    state.readMemory = 5;
    state.owedMemory = std::vector<std::int64_t>{2};
    state.writeEnabled = true;
    return state;
}

// The memory marks are left at their defaults, so comparing a whole session with this one also
// checks that it carries no marks.
ParkedSession parkedSession(Engine engine, std::string directory, std::optional<UUID> thread,
                            std::optional<UUID> source = std::nullopt) {
    ParkedSession session;
    session.engine = engine;
    session.directory = std::move(directory);
    session.thread = thread;
    session.source = source;
    return session;
}

TEST(RoleStateSessionTest, MovingToTheSameEngineAndFolderChangesNothing) {
    RoleState state = working(Engine::codex, "/a");
    const RoleState before = state;
    // Without an early return for the same pair, this call would revoke write access and change
    // the state.
    state.move(Engine::codex, "/a");
    EXPECT_EQ(state, before);
}

TEST(RoleStateSessionTest, MovingParksAndTakesBack) {
    RoleState state = working(Engine::codex, "/a");
    state.move(Engine::cursor, "/a");
    EXPECT_FALSE(state.thread());
    EXPECT_FALSE(state.syncedTurn || state.readMemory || state.owedMemory);
    EXPECT_EQ(state.writeEnabled, false);
    ASSERT_EQ(state.sessions().size(), 1u);
    // The session is stored with the engine and folder it was used in, which is how a later move
    // finds it. The empty fourth value is the source conversation.
    EXPECT_EQ(state.sessions()[0],
              (ParkedSession{Engine::codex, "/a", threadA, std::nullopt, "turn-7", 5, std::vector<std::int64_t>{2}}));
    EXPECT_TRUE(state.hasSession(Engine::codex, "/a"));
    // The folder is part of the match, so a session parked for /a does not count for a member
    // without one.
    EXPECT_FALSE(state.hasSession(Engine::codex, std::nullopt));

    state.move(Engine::codex, "/a");
    EXPECT_EQ(state.thread(), threadA);
    EXPECT_EQ(state.syncedTurn, "turn-7");
    EXPECT_EQ(state.readMemory, 5);
    EXPECT_EQ(state.owedMemory, std::vector<std::int64_t>{2});
    EXPECT_FALSE(state.parked);  // the list is absent once empty
}

TEST(RoleStateSessionTest, UnboundSessionsAreDroppedAndNeverTakenBack) {
    RoleState unbound = working(Engine::codex, std::nullopt);
    // Without a folder there is nothing to find the session by later, so it is dropped instead of
    // parked.
    unbound.move(Engine::cursor, std::nullopt);
    EXPECT_FALSE(unbound.thread());
    EXPECT_FALSE(unbound.parked);

    RoleState state = working(Engine::cursor, "/a");
    state.parked = std::vector<ParkedSession>{parkedSession(Engine::codex, "/a", threadB)};
    // The engine matches the parked codex session but the folder does not, so it must not be taken
    // back.
    state.move(Engine::codex, std::nullopt);
    EXPECT_FALSE(state.thread());
    EXPECT_EQ(state.sessions().size(), 2u);  // the old one parked, the codex one left where it was
}

TEST(RoleStateSessionTest, SeatsKeepOrLimitWriteAccess) {
    RoleState state = working(Engine::codex, "/a");
    state.parked = std::vector<ParkedSession>{parkedSession(Engine::cursor, "/a", threadB)};
    EXPECT_EQ(state.seat(Engine::codex), state);

    // The seat is a copy of the state moved to another engine. The state itself stays on codex,
    // and the checks that follow depend on that.
    const RoleState seat = state.seat(Engine::cursor);
    EXPECT_EQ(seat.engine, Engine::cursor);
    EXPECT_EQ(seat.thread(), threadB);
    EXPECT_EQ(seat.writeEnabled, true);  // kept although the move revoked it

    // Without a choice, or with the member's own engine, the state comes back as it is, even if a
    // model is named.
    EXPECT_EQ(state.chatSeat(std::nullopt), state);
    EXPECT_EQ(state.chatSeat(ModelChoice{Engine::codex, "gpt"}), state);
    EXPECT_EQ(state.chatSeat(ModelChoice{Engine::cursor, std::nullopt}).writeEnabled, false);
    // Write access in a chat on another engine depends on the flag of that engine's backup entry;
    // above, without an entry, it was refused.
    state.setBackups({BackupEngine{Engine::cursor, true}});
    EXPECT_EQ(state.chatSeat(ModelChoice{Engine::cursor, std::nullopt}).writeEnabled, true);
    // Each entry speaks for its own engine only, so the permission given to claude does not help
    // cursor.
    state.setBackups({BackupEngine{Engine::claude, true}, BackupEngine{Engine::cursor, false}});
    EXPECT_EQ(state.chatSeat(ModelChoice{Engine::cursor, std::nullopt}).writeEnabled, false);
}

TEST(RoleStateSessionTest, StartingOverForgetsTheFolder) {
    RoleState state = working(Engine::codex, "/a");
    state.setLinkedSource(origin);
    // One parked session shares the folder /a under another engine and one has the same engine in
    // /b. Starting over goes by folder, so just the second survives.
    state.parked = std::vector<ParkedSession>{parkedSession(Engine::cursor, "/a", threadB),
                                              parkedSession(Engine::codex, "/b", threadB)};
    state.freshStart = std::map<std::string, std::int64_t>{{"/a", 1}, {"/b", 2}};
    state.startOver(9);
    EXPECT_FALSE(state.thread() || state.linkedSource());
    ASSERT_EQ(state.sessions().size(), 1u);
    EXPECT_EQ(state.sessions()[0].directory, "/b");
    // The mark for the current folder goes from 1 to 9, and the one for /b is untouched.
    EXPECT_EQ(state.freshStart, (std::map<std::string, std::int64_t>{{"/a", 9}, {"/b", 2}}));

    RoleState unbound;
    // Marks are kept by folder, so a member without one gets none.
    unbound.startOver(3);
    EXPECT_FALSE(unbound.freshStart);
}

// Gives each test a live workspace and a member that is not in it yet. Tests add the member with
// the state they need.
class WorkspaceSessionTest : public ::testing::Test {
protected:
    Role member{"M1", "小王", "开发", {}, 0, std::nullopt};
    Workspace workspace{true};

    // Throws if the member has not been added. The lookup is repeated on each call, so it also
    // holds after a test has replaced the state.
    RoleState& state() { return workspace.roles.at(member); }
};

TEST_F(WorkspaceSessionTest, ConfigureMovesOrStartsOver) {
    workspace.roles.emplace(member, working(Engine::codex, "/a"));
    // The events are empty fillers; only their number matters, as it becomes the fresh-start mark
    // checked below.
    workspace.events.resize(4);
    workspace.configure(member, Engine::codex, true);
    EXPECT_EQ(state().history.back(), "Codex · 下次将新建会话");
    EXPECT_EQ(state().freshStart->at("/a"), 4);

    // Starting over left no session, so a new one is set for the move to cursor to park.
    state().setThread(threadA);
    state().setBackups({BackupEngine{Engine::cursor, true}, BackupEngine{Engine::claude, false}});
    workspace.configure(member, Engine::cursor, false);
    EXPECT_EQ(state().history.back(), "Cursor · 下次将新建会话");
    // Cursor is now the member's own engine and leaves the backup list; claude stays.
    EXPECT_EQ(state().backups(), (std::vector<BackupEngine>{BackupEngine{Engine::claude, false}}));

    workspace.configure(member, Engine::codex, false);  // takes the parked session back
    EXPECT_EQ(state().history.back(), "Codex · 继续原会话");
    const std::size_t lines = state().history.size();
    workspace.configure(member, Engine::codex, false);  // same engine, no reset: nothing
    EXPECT_EQ(state().history.size(), lines);

    // With an origin but no session of its own, the member has something to return to that is not
    // yet a conversation. The line at the end announces a branch for this reason.
    state().setThread(std::nullopt);
    state().setLinkedSource(origin);
    workspace.configure(member, Engine::cursor, false);
    workspace.configure(member, Engine::codex, false);
    EXPECT_EQ(state().history.back(), "Codex · 下次从原对话开分支");
}

TEST_F(WorkspaceSessionTest, ConfigureAndBindIgnoreDemoUnknownAndRunningMembers) {
    Workspace demo(false);
    const RoleState before = demo.roles.at(Role::probe());
    demo.configure(Role::probe(), Engine::cursor, true);
    EXPECT_FALSE(demo.bind(Role::probe(), "/x"));
    EXPECT_EQ(demo.roles.at(Role::probe()), before);

    // The member has not been added yet, so this is the unknown case.
    EXPECT_FALSE(workspace.bind(member, "/x"));
    workspace.roles.emplace(member, RoleState());
    state().current = brivel::Run{threadA, Assignment(member, "在做")};
    // The call on a running member is ignored without an error, so the unchanged engine and empty
    // history below are the evidence.
    workspace.configure(member, Engine::cursor, true);
    EXPECT_FALSE(workspace.bind(member, "/x"));
    EXPECT_EQ(state().engine, Engine::codex);
    EXPECT_TRUE(state().history.empty());
}

TEST_F(WorkspaceSessionTest, BindParksRevokesAndWritesOneLine) {
    workspace.roles.emplace(member, working(Engine::codex, "/a"));
    state().setBackups({BackupEngine{Engine::cursor, true}});
    state().retry = Assignment(member, "重做");

    // Binding to the folder already in use counts as a success but writes no line and keeps the
    // session.
    EXPECT_TRUE(workspace.bind(member, "/a"));
    EXPECT_TRUE(state().history.empty());

    EXPECT_TRUE(workspace.bind(member, "/b"));
    EXPECT_EQ(state().history, std::vector<std::string>{"绑定项目：/b"});
    EXPECT_EQ(state().writeEnabled, false);
    // The backup stays in the list but loses its write flag, so permission for the old folder does
    // not carry over to the new one.
    EXPECT_EQ(state().backups(), (std::vector<BackupEngine>{BackupEngine{Engine::cursor, false}}));
    EXPECT_FALSE(state().retry);
    EXPECT_TRUE(state().hasSession(Engine::codex, "/a"));

    EXPECT_TRUE(workspace.bind(member, std::nullopt));
    EXPECT_EQ(state().history.back(), "已解绑项目");
    EXPECT_FALSE(state().directory);
}

TEST_F(WorkspaceSessionTest, LinkSetsTheOriginAndStartsOver) {
    workspace.roles.emplace(member, working(Engine::codex, "/a"));
    // The two events make the fresh-start mark 2 once the link has started the folder over.
    workspace.events.resize(2);
    const HistoryThread conversation{origin, "/a", "原对话", std::nullopt, Date{}};
    EXPECT_TRUE(workspace.link(conversation, member, Workspace::DirectoryChoice::requireMatch));
    EXPECT_EQ(state().linkedSource(), origin);
    EXPECT_FALSE(state().thread());
    // A fork is due while there is an origin and no session of the member's own.
    EXPECT_TRUE(state().needsFork());
    EXPECT_EQ(state().freshStart->at("/a"), 2);
    // The id of the replaced session is written down first, in lower case, so it can still be
    // found after the link has cleared it.
    EXPECT_EQ(state().history,
              (std::vector<std::string>{"旧员工会话（保留）：aaaaaaaa-0000-4000-8000-000000000001",
                                        "关联 Codex · cccccccc-0000-4000-8000-000000000003\n原对话目录：/a\n项目工作目录：/a"}));

    // Linking the same origin again changes nothing.
    EXPECT_TRUE(workspace.link(conversation, member, Workspace::DirectoryChoice::requireMatch));
    EXPECT_EQ(state().history.size(), 2u);
}

TEST_F(WorkspaceSessionTest, LinkAcrossFoldersFollowsTheChoice) {
    const HistoryThread conversation{origin, "/src", "原对话", std::nullopt, Date{}};
    workspace.roles.emplace(member, working(Engine::codex, "/a"));
    const RoleState before = state();
    // /src is not /a, so the strict choice refuses and must leave even the history alone.
    EXPECT_FALSE(workspace.link(conversation, member, Workspace::DirectoryChoice::requireMatch));
    EXPECT_EQ(state(), before);

    EXPECT_TRUE(workspace.link(conversation, member, Workspace::DirectoryChoice::keepProject));
    // The work goes on in /a although the conversation took place in /src, and the history line
    // names both folders.
    EXPECT_EQ(state().directory, "/a");
    EXPECT_EQ(state().history.back(), "关联 Codex · cccccccc-0000-4000-8000-000000000003\n原对话目录：/src\n项目工作目录：/a");

    // Puts the member back into the starting state, so that the next choice is not affected by the
    // link just made.
    workspace.roles[member] = working(Engine::codex, "/a");
    EXPECT_TRUE(workspace.link(conversation, member, Workspace::DirectoryChoice::useSource));
    EXPECT_EQ(state().directory, "/src");
    // The change of folder is recorded first, with the same line that bind writes, and the link
    // comes last.
    EXPECT_EQ(state().history.front(), "绑定项目：/src");
    EXPECT_EQ(state().history.back(), "关联 Codex · cccccccc-0000-4000-8000-000000000003\n原对话目录：/src\n项目工作目录：/src");
    EXPECT_TRUE(state().hasSession(Engine::codex, "/a"));  // the old folder's session stays parked

    workspace.roles[member] = RoleState();  // no folder: bound to the conversation's
    EXPECT_TRUE(workspace.link(conversation, member, Workspace::DirectoryChoice::requireMatch));
    EXPECT_EQ(state().directory, "/src");
}

TEST_F(WorkspaceSessionTest, MembersThatCannotBeLinked) {
    const HistoryThread conversation{origin, "/a", "原对话", std::nullopt, Date{}};
    // Each state could be linked except for one obstacle: in the cache area, with queued work,
    // with a running task, or on an engine other than codex.
    std::vector<RoleState> refused(4, working(Engine::codex, "/a"));
    refused[0].cached = true;
    refused[1].pending.push_back(brivel::Run{threadB, Assignment(member, "排队")});
    refused[2].current = brivel::Run{threadB, Assignment(member, "在做")};
    refused[3].engine = Engine::cursor;
    for (const auto& state : refused) {
        workspace.roles[member] = state;
        // The folders agree here, so a refusal can only come from the obstacle itself.
        EXPECT_FALSE(workspace.link(conversation, member, Workspace::DirectoryChoice::keepProject));
        EXPECT_EQ(workspace.roles.at(member), state);
    }
    Workspace demo(false);
    EXPECT_FALSE(demo.link(conversation, Role::probe(), Workspace::DirectoryChoice::useSource));
}

TEST_F(WorkspaceSessionTest, ReconnectClearsSessions) {
    RoleState state = working(Engine::codex, "/a");
    state.setLinkedSource(origin);
    state.parked = std::vector<ParkedSession>{parkedSession(Engine::cursor, "/b", threadB, origin),
                                              parkedSession(Engine::claude, "/c", threadB)};
    workspace.roles.emplace(member, state);

    // The copy lets both forms of reconnecting start from the same state.
    Workspace keeping = workspace;
    keeping.reconnect(false);
    const RoleState& kept = keeping.roles.at(member);
    EXPECT_FALSE(kept.thread() || kept.syncedTurn || kept.readMemory || kept.owedMemory);
    EXPECT_EQ(kept.linkedSource(), origin);
    // The cursor entry loses its thread but stays, since its origin can still be forked. The
    // claude entry has neither left and is removed.
    EXPECT_EQ(kept.sessions(), (std::vector<ParkedSession>{parkedSession(Engine::cursor, "/b", std::nullopt, origin)}));

    // With true the origins go too, which leaves no parked entry worth keeping, and the list
    // becomes absent.
    workspace.reconnect(true);
    // The local variable hides the fixture's method of the same name, so this-> is needed to reach
    // it.
    EXPECT_FALSE(this->state().linkedSource());
    EXPECT_FALSE(this->state().parked);
}

}  // namespace
}  // namespace brivel
