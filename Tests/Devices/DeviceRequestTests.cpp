/*
 * Covers what a device check passes through before it is run: reading the question or endpoint,
 * building the ssh arguments, finding a matching stored password, and deciding whether an open
 * decision permits it. Nothing here connects to a device. The first test goes from text to fields,
 * while the others build their requests directly and so do not depend on the parser. The password
 * and permission tests start from a value that is accepted and then alter it.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Devices/DeviceRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

using Check = DeviceRequest::Check;

TEST(DeviceRequestTest, ReadsOnlyTheThreeWordQuestion) {
    const auto request = DeviceRequest::fromQuestion("设备检查 root@Host-1:2222 系统负载");
    ASSERT_TRUE(request);
    // The host is lowercased, Host-1 to host-1, while a user name keeps its case, as Ops.1 below
    // shows.
    EXPECT_EQ(*request, (DeviceRequest{"root", "host-1", 2222, Check::load}));
    EXPECT_EQ(request->endpoint(), "root@host-1:2222");
    // Without a port the request takes 22, and endpoint() writes it out.
    EXPECT_EQ(DeviceRequest::fromQuestion("设备检查 Ops.1@gpu_a.lab 显卡状态")->endpoint(), "Ops.1@gpu_a.lab:22");
    // Tabs, line breaks, repeated blanks and the ideographic space U+3000 all separate words, and
    // the port is read as a number, so 00022 is 22.
    EXPECT_EQ(DeviceRequest::fromQuestion(" \t设备检查\n\n  ops@10.0.0.5:00022\u3000磁盘空间\r\n"),
              (DeviceRequest{"ops", "10.0.0.5", 22, Check::disk}));
    EXPECT_EQ(DeviceRequest::fromEndpoint("_x@a:65535", Check::login), (DeviceRequest{"_x", "a", 65535, Check::login}));
    // The longest names accepted: 64 characters for the user and 253 for the host. The list below
    // refuses 65 and 254.
    EXPECT_EQ(DeviceRequest::fromEndpoint(std::string(64, 'u') + "@" + std::string(253, 'h'), Check::login)->port, 22);

    // Near misses of the accepted form: a missing, extra or misspelt word, a port that is empty,
    // 0, above 65535 or not plain ASCII digits, and names with a character that is not allowed at
    // that place.
    const std::string refused[] = {
        "设备检查 root@host 系统负载 现在",
        "设备检查 root@host 磁盘",
        "设备检查 root@host 验证登陆",
        "设备检查 root@host uptime",
        "检查设备 root@host 系统负载",
        "设备检查 root@host",
        "设备检查 root@host:0 系统负载",
        "设备检查 root@host:65536 系统负载",
        "设备检查 root@host:123456 系统负载",
        "设备检查 root@host: 系统负载",
        "设备检查 .root@host 系统负载",
        "设备检查 -root@host 系统负载",
        "设备检查 " + std::string(65, 'u') + "@host 系统负载",
        "设备检查 root@_host 系统负载",
        "设备检查 root@" + std::string(254, 'h') + " 系统负载",
        "设备检查 root@host;reboot 系统负载",
        "设备检查 root@host:22x 系统负载",
        "设备检查 root@@host 系统负载",
        "设备检查 root@hōst 系统负载",
        "设备检查 root@host:２２ 系统负载",
        "",
    };
    for (const std::string& question : refused) EXPECT_FALSE(DeviceRequest::fromQuestion(question)) << question;

    EXPECT_EQ(DeviceRequest::checkLabels.value("显卡状态"), Check::gpu);
    // A label has to match in full; its beginning is not enough.
    EXPECT_EQ(DeviceRequest::checkLabels.value("显卡"), std::nullopt);
    // The text spells out the question form and the check labels, so it has to change together
    // with what fromQuestion reads.
    EXPECT_EQ(DeviceRequest::guidance,
              "技术员工需要核对远程设备时，可申请由 Brivel 在本机用已存密码执行一次 SSH 只读检查。确认目标后，在 brivel-ask "
              "代码块只写一行“问题：设备检查 用户名@主机:端口 检查项”。检查项只能写验证登录、磁盘空间、系统负载、显卡状态之一。"
              "仅按用户当前要求申请，未知账号或地址先问清，勿索要密码。收到检查结果再继续。");
}

TEST(DeviceRequestTest, BuildsTheFixedArgumentList) {
    const DeviceRequest request{"root", "gpu-a", 2222, Check::gpu};
    // The order counts: ssh takes what follows the host as the remote command, so the options come
    // first and the command is one last argument. With -F /dev/null no configuration file can
    // alter the target, and strict checking makes ssh refuse an unknown or changed host key
    // instead of asking.
    EXPECT_EQ(request.arguments(),
              (std::vector<std::string>{"-F", "/dev/null", "-T", "-o", "StrictHostKeyChecking=yes", "-o",
                                        "UpdateHostKeys=no", "-o", "ConnectTimeout=8", "-o",
                                        "NumberOfPasswordPrompts=1", "-o", "PreferredAuthentications=password",
                                        "-o", "ClearAllForwardings=yes", "-p", "2222", "-l", "root", "gpu-a",
                                        "nvidia-smi --query-gpu=index,name,memory.used,memory.total,"
                                        "utilization.gpu --format=csv"}));
    // Follows the order of allChecks, whose first three entries are thereby login, disk and load;
    // the graphics card command is compared above.
    const std::string commands[] = {"whoami", "df -h /", "uptime"};
    for (std::size_t i = 0; i < 3; ++i) {
        const DeviceRequest check{"root", "gpu-a", 22, DeviceRequest::allChecks[i]};
        // An ASSERT, because the indexes below would run past the end of a shorter list. Counted
        // from 0, 16 is the value after -p and 20 is the remote command.
        ASSERT_EQ(check.arguments().size(), 21u);
        EXPECT_EQ(check.arguments()[16], "22");
        EXPECT_EQ(check.arguments()[20], commands[i]);
    }
}

TEST(DeviceRequestTest, MatchesOnlyTheStoredPasswordOfTheTarget) {
    const DeviceRequest standard{"root", "gpu-a", 22, Check::login};
    const DeviceRequest other{"root", "gpu-a", 2200, Check::login};
    Credential stored;
    stored.kind = Credential::Kind::password;
    stored.host = "GPU-A";
    stored.user = "root";
    // The stored host is GPU-A and has no port: host names are compared without regard to case,
    // and a missing port counts as 22, so the request for port 2200 does not match.
    EXPECT_TRUE(standard.matches(stored));
    EXPECT_FALSE(other.matches(stored));

    // Ports are compared as numbers, so "0022" equals 22, but "22 " and "ssh" are not numbers and
    // match nothing. Unlike the host, the user name must agree in case.
    struct Case {
        std::string what;
        void (*change)(Credential&);
        bool forStandard;
    } cases[] = {
        {"port 22", [](Credential& c) { c.port = "22"; }, true},
        {"port 0022", [](Credential& c) { c.port = "0022"; }, true},
        {"port 22 and a blank", [](Credential& c) { c.port = "22 "; }, false},
        {"port text", [](Credential& c) { c.port = "ssh"; }, false},
        {"kept", [](Credential& c) { c.state = Credential::State::kept; }, true},
        {"old", [](Credential& c) { c.state = Credential::State::old; }, false},
        {"ignored", [](Credential& c) { c.state = Credential::State::ignored; }, false},
        {"token", [](Credential& c) { c.kind = Credential::Kind::token; }, false},
        {"user case", [](Credential& c) { c.user = "Root"; }, false},
        {"other host", [](Credential& c) { c.host = "gpu-b"; }, false},
    };
    for (const Case& c : cases) {
        // Every case changes a fresh copy, so no change carries over to the next one.
        Credential changed = stored;
        c.change(changed);
        EXPECT_EQ(standard.matches(changed), c.forStandard) << c.what;
    }
    stored.port = "2200";
    EXPECT_TRUE(other.matches(stored));
}

TEST(DeviceRequestTest, AllowsOnlyAnOpenAskOfAnEngineerInItsProject) {
    Workspace workspace(true);
    const Role engineer{"ENG", "研发-小王", "写代码", {}, 0, Department::engineering};
    // Has no department, so its acceptance below shows that engineering can be inferred from the
    // texts of the role.
    const Role inferred{"DEV", "研发-小李", "后端开发", {}, 1, std::nullopt};
    const Role marketer{"MKT", "市场-小陈", "写文案", {}, 2, Department::marketing};
    const Role resting{"REST", "研发-小刘", "写代码", {}, 3, Department::engineering};
    RoleState state;
    state.directory = "/work/app";
    workspace.roles.emplace(engineer, state);
    workspace.roles.emplace(inferred, state);
    workspace.roles.emplace(marketer, state);
    RoleState cached = state;
    cached.cached = true;
    workspace.roles.emplace(resting, cached);

    // Adds the decision to the workspace and returns an equal copy. A refusal below therefore
    // comes from the employee or the status, not from a decision the workspace does not know.
    const auto ask = [&](std::string employee, Decision::Status status = Decision::Status::open) {
        Decision decision;
        decision.employeeID = std::move(employee);
        decision.project = "/work/app";
        decision.question = "设备检查 root@gpu-a 系统负载";
        decision.status = status;
        workspace.decisions.push_back(decision);
        return decision;
    };
    const DeviceRequest request{"root", "gpu-a", 22, Check::load};
    const Decision mine = ask("ENG");
    EXPECT_TRUE(request.allowed(mine, workspace));
    EXPECT_TRUE(request.allowed(ask("DEV"), workspace));
    // The decision asks for the system load, so it does not permit a disk check on the same
    // device.
    EXPECT_FALSE((DeviceRequest{"root", "gpu-a", 22, Check::disk}).allowed(mine, workspace));
    EXPECT_FALSE(request.allowed(ask("MKT"), workspace));
    EXPECT_FALSE(request.allowed(ask("REST"), workspace));
    EXPECT_FALSE(request.allowed(ask("GONE"), workspace));
    EXPECT_FALSE(request.allowed(ask("ENG", Decision::Status::answered), workspace));
    EXPECT_FALSE(request.allowed(ask("ENG", Decision::Status::dismissed), workspace));

    Decision changed = mine;
    changed.answer = "好";
    EXPECT_FALSE(request.allowed(changed, workspace));  // not among the open decisions as it is
    Decision elsewhere = mine;
    elsewhere.project = "/work/other";
    // The changed decision is added as well, so what refuses it is its project, which is not the
    // engineer's directory /work/app.
    workspace.decisions.push_back(elsewhere);
    EXPECT_FALSE(request.allowed(elsewhere, workspace));

    // Roles and decisions are copied over, so the flag given to the constructor is what makes the
    // difference here.
    Workspace demo(false);
    demo.roles = workspace.roles;
    demo.decisions = workspace.decisions;
    EXPECT_FALSE(request.allowed(mine, demo));
}

}  // namespace
}  // namespace brivel
