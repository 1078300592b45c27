/*
 * Checks which member of a workspace is chosen to look after devices, and which members get the
 * paragraph about the device cards. team() builds a workspace from short Member entries and
 * keeperID() reduces the chosen role to its ID, so a case reads as a roster and an expected ID.
 * The second test also needs a real project folder, because the paragraph depends on an entry on
 * disk that the test removes and replaces between calls.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// One roster entry. The constructor's defaults let {gpu} stand for a member without folder or lead
// that is not cached.
struct Member {
    Member(Role role, std::optional<std::string> folder = std::nullopt, std::optional<std::string> lead = std::nullopt,
           bool cached = false)
        : role(std::move(role)), folder(std::move(folder)), lead(std::move(lead)), cached(cached) {}

    Role role;
    std::optional<std::string> folder;
    std::optional<std::string> lead;
    bool cached = false;
};

// Positions follow the order of the list, from 0 up, so the order in a test case is the roster
// order.
Workspace team(const std::vector<Member>& members) {
    Workspace workspace(true);
    std::int64_t position = 0;
    for (const Member& member : members) {
        RoleState state;
        state.position = position++;
        state.directory = member.folder;
        state.lead = member.lead;
        if (member.cached) state.cached = true;
        workspace.roles.emplace(member.role, state);
    }
    return workspace;
}

// The last field, the department, is left empty, so a choice has to come from the other fields.
Role role(std::string id, std::string title, std::string duty, std::vector<std::string> keywords = {}) {
    return Role{std::move(id), std::move(title), std::move(duty), std::move(keywords), 0, std::nullopt};
}

std::optional<std::string> keeperID(const Workspace& workspace) {
    const std::optional<Role> keeper = workspace.deviceKeeper();
    return keeper ? std::optional(keeper->rawValue) : std::nullopt;
}

TEST(DeviceKeeperTest, ChoosesTheMemberWhoLooksAfterComputeOrNetworks) {
    const Role robots = role("ROBOT", "研发-小李", "调试机器人和传感器");
    const Role gpu = role("GPU", "研发-小王", "写代码", {"gpu"});
    const Role ssh = role("SSH", "研发-小赵", "写代码", {"ssh"});
    const Role ops = role("OPS", "运维-老周", "管理集群");
    const Role network = role("NET", "网管-小陈", "维护内网和交换机");
    const Role lead = role("LEAD", "研发-老张", "带团队");

    // The network member would qualify but is cached, and robots are not devices in this sense, so
    // nobody is chosen.
    EXPECT_EQ(keeperID(team({{robots}, {network, std::nullopt, std::nullopt, true}})), std::nullopt);
    EXPECT_EQ(keeperID(team({{robots}, {gpu}})), "GPU");
    EXPECT_EQ(keeperID(team({{robots}, {ssh}})), "SSH");
    // OPS wins by its title and duty although it comes last; the other two match by a keyword
    // only.
    EXPECT_EQ(keeperID(team({{gpu}, {ssh}, {ops}})), "OPS");
    // NET is chosen over the earlier GPU because its lead is in the roster; the last case has the
    // same pair with a lead that is not, and gives GPU.
    EXPECT_EQ(keeperID(team({{lead}, {gpu}, {network, std::nullopt, "LEAD"}})), "NET");
    // A lead that names nobody of the roster counts as no lead.
    EXPECT_EQ(keeperID(team({{gpu}, {network, std::nullopt, "GONE"}})), "GPU");
}

TEST(DeviceKeeperTest, GivesTheCardParagraphToTheMembersThatNeedIt) {
    const TemporaryFolder project("brivel-test-");
    const std::string folder = project.path().string();
    fs::create_directory(project.path() / "设备运维");
    const Role lead = role("LEAD", "研发-老张", "带团队");
    const Role ops = role("OPS", "运维-老周", "管理集群");
    const Role coder = role("CODER", "研发-小王", "写代码");
    const Role away = role("AWAY", "研发-小刘", "写代码");
    const Role stateless = role("NONE", "研发-小孙", "写代码");
    // AWAY works in a folder without cards, and NONE is left out of the roster on purpose.
    Workspace workspace = team({{lead, folder}, {ops, folder, "LEAD"}, {coder, folder}, {away, "/elsewhere"}});

    const std::string first = "\n【设备运维卡片】设备资料在项目的「设备运维」文件夹，每台一个文件，用到设备时先读对应的卡片。";
    const std::string last = "密码和私钥加密存在 Brivel 里，你看不到，也不要向用户索要、猜测或写进文件；需要登录时，技术员工可在通知中申请用户批准一次设备检查。\n";
    const std::string forKeeper = first + "你负责维护这些卡片：设备有变化时更新用途、状态、配置和运维记录，格式见其中的「说明.md」。" + last;
    const std::string forOthers = first + "卡片由运维-老周维护，需要改动时告诉 TA。" + last;

    // The keeper and the keeper's lead get the paragraph even for a weekly report. CODER gets it
    // only when the task is about devices: graphics card usage counts, tuning a learning rate does
    // not.
    struct Case {
        Role member;
        std::string task;
        std::string expected;
    } cases[] = {
        {ops, "写周报", forKeeper},
        {lead, "写周报", forOthers},
        {coder, "看看显卡占用", forOthers},
        {coder, "调一下微调的学习率", ""},
        {away, "服务器又满了", ""},
        {stateless, "服务器又满了", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(workspace.deviceBackground(c.member, c.task), c.expected) << c.member.rawValue << " " << c.task;

    fs::remove(project.path() / "设备运维");
    EXPECT_EQ(workspace.deviceBackground(ops, "写周报"), "");
    // An ordinary file of that name brings the paragraph back, so the entry has to exist but need
    // not be a folder.
    Files::writeFileAtomically(project.path() / "设备运维", "a file is enough");
    EXPECT_EQ(workspace.deviceBackground(ops, "写周报"), forKeeper);
    // Without a directory of its own the member has no project to look in, even though the entry
    // still exists.
    workspace.roles[ops].directory.reset();
    EXPECT_EQ(workspace.deviceBackground(ops, "写周报"), "");
}

}  // namespace
}  // namespace brivel
