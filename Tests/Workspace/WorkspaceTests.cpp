/*
 * Pins down how a workspace and its parts start out, change and travel through JSON. Most tests
 * build a value, encode it, compare the text literally, decode it and compare again, so key order,
 * slash escaping and omitted optionals are all part of the checked format. Workspace input goes
 * through two helpers: one returns the decoded value, the other turns a refusal into its error
 * kind. The role state tests also cover setters with side effects, where the order of calls
 * decides which marks survive.
 */
#include "BrivelCore/Workspace/Workspace.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

UUID uuid(std::string_view text) { return UUID::parse(text).value(); }

// Both ids are built once, before the tests run, and shared as constants. Only runID contains
// letters, so it alone shows in the expected strings that ids are written in upper case.
const UUID threadID = uuid("11111111-2222-4333-8444-555555555555");
const UUID runID = uuid("0A1B2C3D-1111-4222-8333-444455556666");

// The last field is left absent, so the expected JSON for such a role ends at "index".
Role member(std::string id, std::string title) { return Role{std::move(id), std::move(title), "测试", {}, 2, std::nullopt}; }

// A workspace has no default: whether it is the live team is always decided.
Workspace decodeWorkspace(std::string_view text) {
    // The starting value true is only a placeholder that decoding replaces: the demo round trip
    // comes back with live() false. Starting live also means an empty roster, so no sample roles
    // can be mistaken for decoded ones.
    Workspace workspace(true);
    fromJson(Json::parse(text), workspace);
    return workspace;
}

// Returns the kind of a DecodingError; an exception of another type passes through and fails the
// test.
DecodingError::Kind failureKind(std::string_view text) {
    try {
        decodeWorkspace(text);
    } catch (const DecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << text << " accepted";
    // Reached only when the text was accepted. The value just satisfies the return type: a caller
    // expecting dataCorrupted would match it, but ADD_FAILURE has already marked the test as
    // failed.
    return DecodingError::Kind::dataCorrupted;
}

TEST(WorkspaceTest, LiveTeamStartsEmpty) {
    const Workspace live(true);
    EXPECT_TRUE(live.live());
    EXPECT_TRUE(live.roles.empty());
    EXPECT_TRUE(live.artifacts.empty());
    EXPECT_TRUE(live.events.empty());
    EXPECT_EQ(live.secretary.title, Role::secretary().title);
    EXPECT_EQ(live.secretary.index, 5);
}

TEST(WorkspaceTest, DemoTeamHasTheSampleRosterAndFiles) {
    const Workspace demo(false);
    EXPECT_FALSE(demo.live());
    ASSERT_EQ(demo.roles.size(), Role::allCases().size());
    for (const auto& role : Role::allCases()) {
        const auto entry = demo.roles.find(role);
        // Must be an ASSERT, because the next check dereferences the iterator.
        ASSERT_NE(entry, demo.roles.end()) << role.rawValue;
        EXPECT_EQ(entry->second, RoleState());
    }
    EXPECT_EQ(demo.artifacts, Artifact::examples());
    EXPECT_TRUE(demo.events.empty());
}

TEST(WorkspaceTest, JsonKeepsTheTeamButNotTheTableRecords) {
    Workspace demo(false);
    demo.roles[Role::probe()].history.push_back("绑定项目：/p");
    GroupEvent event;
    event.kind = GroupEvent::Kind::user("开始");
    demo.events.push_back(event);
    // Differs from the default on purpose. The secretary is not written, so decoding yields the
    // constructor's title again; an unchanged one could not show that.
    demo.secretary = Role::secretary("小助手", 14);
    // Each of the four lists gets one entry, so finding them empty after decoding shows they were
    // left out of the JSON.
    demo.runs.push_back(RunRecord{runID, "probe", "Probe", Engine::codex, "/p", {}, {}, Date{1}, RunRecord::Outcome::stopped, "x", {}});
    demo.decisions.push_back(Decision{});
    demo.capabilities.push_back(Capability{});
    demo.memories.push_back(ProjectMemory{});

    const std::string text = encodeJson(demo);
    const Workspace back = decodeWorkspace(text);
    EXPECT_FALSE(back.live());
    EXPECT_EQ(back.roles, demo.roles);
    EXPECT_EQ(back.artifacts, demo.artifacts);
    ASSERT_EQ(back.events.size(), 1u);
    EXPECT_EQ(back.events[0].id, event.id);
    EXPECT_EQ(back.secretary.title, "秘书");
    EXPECT_TRUE(back.runs.empty() && back.decisions.empty() && back.capabilities.empty() && back.memories.empty());
    // Encoding the decoded copy must give the same text, which also covers the event content that
    // is not compared field by field.
    EXPECT_EQ(encodeJson(back), text);
}

// Roles are stored as role, state, role, state, so n members give 2n elements. Unset optionals
// such as lead or position produce no key.
TEST(WorkspaceTest, RolesAreAFlatArrayOfPairs) {
    Workspace live(true);
    RoleState state;
    state.setThread(threadID);
    state.directory = "/srv/app";
    live.roles.emplace(member("A1", "小王"), state);
    EXPECT_EQ(encodeJson(live),
              R"({"roles":[{"rawValue":"A1","title":"小王","responsibility":"测试","keywords":[],"index":2},)"
              R"({"engine":"Codex","directory":"\/srv\/app","thread":"11111111-2222-4333-8444-555555555555",)"
              R"("pending":[],"history":[]}],"events":[],"artifacts":[],"live":true})");

    const std::string role = R"({"rawValue":"A1","title":"小王","responsibility":"测试","keywords":[],"index":2})";
    // A repeated role is not an error: the later pair wins. Four elements become one entry, with
    // history "二" and engine Cursor.
    const auto twice = decodeWorkspace(
        R"({"roles":[)" + role + R"(,{"engine":"Codex","pending":[],"history":["一"]},)" + role +
        R"(,{"engine":"Cursor","pending":[],"history":["二"]}],"events":[],"artifacts":[],"live":true})");
    ASSERT_EQ(twice.roles.size(), 1u);
    EXPECT_EQ(twice.roles.begin()->second.history, std::vector<std::string>{"二"});
    EXPECT_EQ(twice.roles.begin()->second.engine, Engine::cursor);

    EXPECT_TRUE(decodeWorkspace(R"({"roles":[],"events":[],"artifacts":[],"live":true})").roles.empty());
    // Three elements leave the last role without a state, and an odd count is refused as corrupt.
    EXPECT_EQ(failureKind(R"({"roles":[)" + role + R"(,{"engine":"Codex","pending":[],"history":[]},"probe"],"events":[],"artifacts":[],"live":true})"),
              DecodingError::Kind::dataCorrupted);
}

TEST(WorkspaceTest, DamagedWorkspaceIsRefused) {
    EXPECT_EQ(failureKind(R"({"roles":[],"events":[],"artifacts":[]})"), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(failureKind(R"({"roles":[],"events":[],"artifacts":[],"live":1})"), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(failureKind(R"({"roles":{},"events":[],"artifacts":[],"live":true})"), DecodingError::Kind::typeMismatch);
    // A bare "probe" is accepted as a role here; the error comes from its state, which lacks
    // "history".
    EXPECT_EQ(failureKind(R"({"roles":["probe",{"engine":"Codex","pending":[]}],"events":[],"artifacts":[],"live":true})"),
              DecodingError::Kind::keyNotFound);
    // Engine names are case-sensitive: "codex" is refused where "Codex" is read.
    EXPECT_EQ(failureKind(R"({"roles":["probe",{"engine":"codex","pending":[],"history":[]}],"events":[],"artifacts":[],"live":true})"),
              DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(failureKind(R"({"roles":[],"events":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}],"artifacts":[],"live":true})"),
              DecodingError::Kind::keyNotFound);
}

// Unknown keys are ignored, but engine, pending and history must be present, even when the lists
// are empty.
TEST(RoleStateTest, DefaultsAndTheirJsonForm) {
    const RoleState state;
    EXPECT_EQ(encodeJson(state), R"({"engine":"Codex","pending":[],"history":[]})");
    EXPECT_EQ(decodeJson<RoleState>(R"({"engine":"Codex","pending":[],"history":[],"extra":1})"), state);
    EXPECT_FALSE(state.isCached());
    EXPECT_EQ(state.access(), EmployeeAccess::readOnly);
    EXPECT_EQ(state.preview(), "等待任务");
    EXPECT_THROW(decodeJson<RoleState>(R"({"engine":"Codex","pending":[]})"), DecodingError);
    EXPECT_THROW(decodeJson<RoleState>(R"({"pending":[],"history":[]})"), DecodingError);
}

TEST(RoleStateTest, EveryFieldRoundTrips) {
    RoleState state;
    // The two setters come first because changing the source or thread clears sync marks. Called
    // after the assignments below, setThread would wipe readMemory, owedMemory and syncedTurn.
    state.setLinkedSource(runID);
    state.setThread(threadID);
    ParkedSession parked{Engine::cursor, "/old", threadID, std::nullopt, "t9", 3, std::vector<std::int64_t>{}};
    state.parked = std::vector<ParkedSession>{parked};
    state.readMemory = 7;
    state.owedMemory = std::vector<std::int64_t>{2, 5};
    state.setBackups({BackupEngine{Engine::claude, true}});
    state.handbook = "手册";
    state.lead = "L1";
    state.freshStart = std::map<std::string, std::int64_t>{{"/p", 4}};
    state.position = 3;
    // An explicit false is still written; only an absent value drops the key.
    state.cached = false;
    state.engine = Engine::cursor;
    state.directory = "/p";
    state.writeEnabled = true;
    state.syncedTurn = "k1";
    state.retry = Assignment(Role::grip(), "重试");
    // Qualified because the test body is a member of a class derived from testing::Test, whose own
    // Run() would hide the type.
    state.current = brivel::Run{runID, Assignment(Role::grip(), "夹取")};
    state.pending = {brivel::Run{threadID, Assignment(Role::grip(), "下一个")}};
    state.history = {"行"};

    const std::string text = encodeJson(state);
    EXPECT_EQ(text,
              R"({"parked":[{"engine":"Cursor","directory":"\/old","thread":"11111111-2222-4333-8444-555555555555",)"
              R"("syncedTurn":"t9","readMemory":3,"owedMemory":[]}],"readMemory":7,"owedMemory":[2,5],)"
              R"("backupList":[{"engine":"Claude Code","write":true}],"handbook":"手册","lead":"L1","freshStart":{"\/p":4},)"
              R"("position":3,"cached":false,"engine":"Cursor","directory":"\/p","writeEnabled":true,)"
              R"("thread":"11111111-2222-4333-8444-555555555555","linkedSource":"0A1B2C3D-1111-4222-8333-444455556666",)"
              R"("syncedTurn":"k1","retry":{"role":{"rawValue":"grip","title":"Grip","responsibility":"动作验证",)"
              R"("keywords":["夹爪"],"index":4},"instruction":"重试"},"current":{"id":"0A1B2C3D-1111-4222-8333-444455556666",)"
              R"("assignment":{"role":{"rawValue":"grip","title":"Grip","responsibility":"动作验证","keywords":["夹爪"],)"
              R"("index":4},"instruction":"夹取"}},"pending":[{"id":"11111111-2222-4333-8444-555555555555",)"
              R"("assignment":{"role":{"rawValue":"grip","title":"Grip","responsibility":"动作验证","keywords":["夹爪"],)"
              R"("index":4},"instruction":"下一个"}}],"history":["行"]})");
    const RoleState back = decodeJson<RoleState>(text);
    EXPECT_EQ(back, state);
    // Decoding restores the stored marks as they are: no observer clears them.
    EXPECT_EQ(back.readMemory, 7);
    EXPECT_EQ(back.syncedTurn, "k1");
    EXPECT_EQ(back.access(), EmployeeAccess::workspaceWrite);
    // The running assignment takes precedence over the last history line, "行".
    EXPECT_EQ(back.preview(), "处理中：夹取");
}

TEST(RoleStateTest, ObservedSessionFields) {
    RoleState state;
    state.setThread(threadID);
    state.syncedTurn = "k";
    state.readMemory = 4;
    state.owedMemory = std::vector<std::int64_t>{1};
    state.setThread(threadID);  // the same value changes nothing
    EXPECT_EQ(state.readMemory, 4);
    // A new source clears syncedTurn but leaves readMemory alone, unlike a thread change, which
    // clears all three marks.
    state.setLinkedSource(runID);
    EXPECT_FALSE(state.syncedTurn);
    EXPECT_EQ(state.readMemory, 4);
    // Set again so that the check after setThread can see it being cleared.
    state.syncedTurn = "k";
    state.setThread(std::nullopt);
    EXPECT_FALSE(state.syncedTurn || state.readMemory || state.owedMemory);
    // At this point a linked source is set but there is no thread.
    EXPECT_TRUE(state.needsFork());
}

// setBackups turns an empty list into an absent one, and backups() reads absent as empty, so
// callers need not tell them apart.
TEST(RoleStateTest, EmptyBackupsAreStoredAsAbsent) {
    RoleState state;
    state.setBackups({});
    EXPECT_FALSE(state.backupList);
    EXPECT_TRUE(state.backups().empty());
    EXPECT_EQ(encodeJson(state).find("backupList"), std::string::npos);
    state.setBackups({BackupEngine{Engine::cursor, false}});
    EXPECT_EQ(state.backups().size(), 1u);
}

// Absent and false give the same answers from isCached() and access(), though they are stored
// differently.
TEST(RoleStateTest, AccessorsOfTheOptionalFlags) {
    RoleState state;
    state.cached = false;
    state.writeEnabled = false;
    EXPECT_FALSE(state.isCached());
    EXPECT_EQ(state.access(), EmployeeAccess::readOnly);
    state.cached = true;
    EXPECT_TRUE(state.isCached());
    state.history = {"一", "二"};
    // With nothing running, the preview is the newest history line.
    EXPECT_EQ(state.preview(), "二");
}

TEST(ParkedSessionTest, JsonFormAndEquality) {
    ParkedSession minimal;
    minimal.engine = Engine::claude;
    minimal.directory = "/p";
    EXPECT_EQ(encodeJson(minimal), R"({"engine":"Claude Code","directory":"\/p"})");
    EXPECT_EQ(decodeJson<ParkedSession>(R"({"engine":"Claude Code","directory":"/p"})"), minimal);
    EXPECT_THROW(decodeJson<ParkedSession>(R"({"engine":"Claude Code"})"), DecodingError);

    ParkedSession owed = minimal;
    // Unlike backups, an empty owedMemory is kept distinct from an absent one, in equality as well
    // as in JSON, where it appears as [].
    owed.owedMemory = std::vector<std::int64_t>{};
    EXPECT_NE(owed, minimal);  // absent and empty differ
}

TEST(RunTest, JsonFormAndEquality) {
    const brivel::Run run{runID, Assignment(Role::hub(), "重启")};
    const std::string text = encodeJson(run);
    EXPECT_EQ(text, R"({"id":"0A1B2C3D-1111-4222-8333-444455556666","assignment":{"role":{"rawValue":"hub","title":"Hub",)"
                    R"("responsibility":"服务维护","keywords":["中心服务"],"index":7},"instruction":"重启"}})");
    EXPECT_EQ(decodeJson<brivel::Run>(text), run);
    // The same assignment under another id is a different run. The extra parentheses keep the
    // macro from splitting its argument at the comma inside the braces.
    EXPECT_NE((brivel::Run{threadID, run.assignment}), run);
    EXPECT_THROW(decodeJson<brivel::Run>(R"({"id":"0A1B2C3D-1111-4222-8333-444455556666"})"), DecodingError);
}

}  // namespace
}  // namespace brivel
