// The setup state from recorded capabilities, doctor, initialization and auth answers.
#include <gtest/gtest.h>

#include "Tools/FakeKiln.hpp"

namespace brivel {
namespace {

using testing::edited;
using testing::kilnFixture;
using Step = KilnRuntime::Step;
using State = KilnRuntime::State;

// The five codes that must be reported as "ok" for a ready environment. A failing code is judged
// in addition to these, and a missing one is not taken as passed.
const std::vector<std::string> readyChecks = {"host_virtualization_ready", "config_valid", "account_unlocked",
                                              "environment_ready", "proxy_running"};

// The recorded doctor report with the checks `passed` ("ok") and `failing` ("error"), and the
// environment's members changed as `guest` says (none removes one; "environment" alone removes all).
std::string doctor(const std::vector<std::string>& passed, const std::vector<std::string>& failing,
                   std::vector<std::pair<std::string, std::optional<Json>>> guest = {}) {
    // A code named in both lists is written twice, first as "ok" and then as "error", which is how
    // the contradictory report below is made.
    Json::Array checks;
    for (const std::string& code : passed) checks.push_back(JsonObject{{"code", code}, {"status", "ok"}});
    for (const std::string& code : failing) checks.push_back(JsonObject{{"code", code}, {"status", "error"}});
    std::string report = edited(kilnFixture("doctor.json"), {"data", "checks"}, Json(checks));
    // Applied in order, each on the result of the one before. Removing "environment" therefore
    // leaves nothing for a later change to its members.
    for (const auto& [key, value] : guest) {
        report = key == "environment" ? edited(report, {"data", "environment"}, value)
                                      : edited(report, {"data", "environment", key}, value);
    }
    return report;
}

// Works on its own copy, so the shared readyChecks stays complete for the other cases.
std::vector<std::string> without(std::vector<std::string> codes, const std::string& code) {
    std::erase(codes, code);
    return codes;
}

// Keeps the capabilities fixed at the recorded, compatible ones, so a difference in the state
// comes from the doctor report alone.
State interpreted(const std::string& report) { return KilnRuntime::interpret(kilnFixture("capabilities.json"), report); }

TEST(KilnSetup, EveryStepAndMessageFromTheReports) {
    // The answer when no more exact reason is found: a required code is missing without a failing
    // one to explain it, the gate is not open or not there, or the machine is stopped while the
    // proxy is not confirmed.
    const std::string notReady = "环境未就绪，请在 Kiln 检查配置。";
    // Also given when "storage_missing" is absent, since silence about the storage is not taken as
    // good news.
    const std::string noStorage = "未确认本机虚拟机存储可用，请在 Kiln 中检查。";
    // Reached by the failing check or by the environment's flag; either alone is enough.
    const std::string paused = "网络已暂停。请在 Kiln 确认是否恢复连接。";
    // The general answer for failing network and proxy codes without a message of their own, such
    // as "network_unreachable". It also covers "proxy_running" reported as an error, although the
    // same code is there as "ok".
    const std::string egress = "请在 Kiln 配置网络并通过出口检查。不会改用本机直连。";
    // Removes a member altogether, which is different from setting it to a JSON null.
    const std::optional<Json> none;
    struct Case {
        const char* what;
        std::string report;
        Step step;
        std::string message;
    };
    // Rows with two failing codes fix the priority. "config_missing" together with
    // "account_locked" asks to create the account, not to unlock it, and "network_checking"
    // together with "proxy_stopped" says to wait, because the proxy may come up once the check is
    // done.
    const std::vector<Case> cases = {
        {"ready", doctor(readyChecks, {}), Step::verify, "虚拟机与网络已就绪，待验证环境内的 Claude Code。"},
        {"no checks", doctor({}, {}), Step::blocked, "未确认本机虚拟化可用，请在 Kiln 检查系统要求。"},
        {"permissions", doctor(readyChecks, {"private_file_permissions"}), Step::blocked, "本地配置或文件权限异常，请先在 Kiln 修复。"},
        {"config invalid", doctor(readyChecks, {"config_invalid"}), Step::blocked, "本地配置或文件权限异常，请先在 Kiln 修复。"},
        {"account missing", doctor(readyChecks, {"account_missing"}), Step::configure,
         "先在 Kiln 创建本机账户，用于解锁这个环境。此步无需登录 Claude。"},
        {"missing before locked", doctor(readyChecks, {"account_locked", "config_missing"}), Step::configure,
         "先在 Kiln 创建本机账户，用于解锁这个环境。此步无需登录 Claude。"},
        {"service", doctor(readyChecks, {"service_unavailable"}), Step::open, "Kiln 后台服务未连接，请打开本机工作台。"},
        {"locked", doctor(readyChecks, {"account_locked"}), Step::unlock, "请在 Kiln 解锁本机账户。"},
        {"not unlocked", doctor(without(readyChecks, "account_unlocked"), {}), Step::blocked, notReady},
        {"config not valid", doctor(without(readyChecks, "config_valid"), {}), Step::blocked, notReady},
        {"no environment", doctor(readyChecks, {}, {{"environment", none}}), Step::blocked, noStorage},
        {"no storage", doctor(readyChecks, {}, {{"local_vm_storage", Json(false)}}), Step::blocked, noStorage},
        {"storage_missing absent", doctor(readyChecks, {}, {{"storage_missing", none}}), Step::blocked, noStorage},
        {"job running", doctor(readyChecks, {"job_running"}), Step::waiting, "Kiln 正在准备环境或检查网络，请稍候。"},
        {"network checking", doctor(readyChecks, {"network_checking", "proxy_stopped"}), Step::waiting,
         "Kiln 正在准备环境或检查网络，请稍候。"},
        {"paused check", doctor(readyChecks, {"network_paused"}), Step::network, paused},
        {"paused flag", doctor(readyChecks, {}, {{"network_paused", Json(true)}}), Step::network, paused},
        {"proxy stopped", doctor(readyChecks, {"proxy_stopped"}), Step::network, "代理服务未运行，请在 Kiln 中检查网络并完成设置。"},
        {"other network code", doctor(readyChecks, {"network_unreachable"}), Step::network, egress},
        {"other proxy code", doctor(readyChecks, {"proxy_egress_failed"}), Step::network, egress},
        {"machine stopped", doctor(readyChecks, {"environment_not_ready"}, {{"vm_running", Json(false)}}), Step::start,
         "代理服务已启动，可以启动本机虚拟机。"},
        {"stopped without proxy", doctor(without(readyChecks, "proxy_running"), {"environment_not_ready"}), Step::blocked, notReady},
        {"gate not open", doctor(readyChecks, {}, {{"safety", Json(JsonObject{{"gate", JsonObject{{"mode", "closed"}}}})}}),
         Step::blocked, notReady},
        {"no gate", doctor(readyChecks, {}, {{"safety", Json(JsonObject{})}}), Step::blocked, notReady},
        {"a code both ok and failing", doctor(readyChecks, {"proxy_running"}), Step::network, egress},
    };
    // The version is compared for blocked states too, so it must be filled in whatever the step.
    for (const Case& c : cases) {
        const State state = interpreted(c.report);
        EXPECT_EQ(state.step, c.step) << c.what;
        EXPECT_EQ(state.message, c.message) << c.what;
        EXPECT_EQ(state.version, "2.4.1") << c.what;
    }
}

TEST(KilnSetup, FlagsWhateverTheStep) {
    const State ready = interpreted(doctor(readyChecks, {}));
    // After the version come virtualization, unlocked, guest and online. The message is taken from
    // the state itself, as its text is covered by the table above.
    EXPECT_EQ(ready, (State{Step::verify, ready.message, "2.4.1", true, true, true, true}));
    const State paused = interpreted(doctor(readyChecks, {}, {{"network_paused", Json(true)}}));
    // Pausing the network clears online and nothing else; the machine still counts as running.
    EXPECT_EQ(paused, (State{Step::network, paused.message, "2.4.1", true, true, true, false}));
    const State stopped = interpreted(doctor(readyChecks, {"environment_not_ready"}, {{"vm_running", std::nullopt}}));
    // With the machine stopped, online is false too, although "proxy_running" is reported as "ok".
    // The missing "vm_running" does not stop the report from being read.
    EXPECT_EQ(stopped, (State{Step::start, stopped.message, "2.4.1", true, true, false, false}));
    EXPECT_EQ(State::missing(), (State{Step::install, "请安装开发者签名的 Kiln 完整版。", "", false, false, false, false}));
}

TEST(KilnSetup, IncompatibleAnswersAreOneRefusal) {
    const std::string capabilities = kilnFixture("capabilities.json");
    const std::string ready = doctor(readyChecks, {});
    // Capabilities and doctor report, with one thing wrong in each pair. Version 2.4.2 is refused
    // beside a report from 2.4.1, so the two have to agree. The text "1" for the protocol and the
    // number 1 for a flag are refused as well: types are not converted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", ready},
        {edited(capabilities, {"version"}, Json("2.4.2")), ready},
        {edited(capabilities, {"protocol"}, Json(2)), ready},
        {capabilities, edited(ready, {"status"}, Json("running"))},
        {edited(capabilities, {"data", "commands"}, Json(Json::Array{"capabilities", "call"})), ready},
        {edited(capabilities, {"data", "operations"}, Json(Json::Array{JsonObject{{"name", "status"}}, JsonObject{{"name", "account.status"}}})), ready},
        {edited(capabilities, {"version"}, std::nullopt), ready},
        {capabilities, edited(ready, {"protocol"}, Json("1"))},
        {capabilities, edited(ready, {"data", "environment", "ready"}, Json(1))},
        {capabilities, edited(ready, {"data", "checks"}, std::nullopt)},
    };
    for (const auto& [features, report] : cases) {
        try {
            KilnRuntime::interpret(features, report);
            // Reached when interpret accepts the pair. It records the failure and lets the
            // remaining pairs run.
            ADD_FAILURE() << features << "\n" << report;
        } catch (const ClientError& error) {
            EXPECT_EQ(error.message(), "Kiln 版本或接口不兼容，请检查完整版的更新。");
        }
    }
    // Optional members may be null.
    EXPECT_EQ(interpreted(edited(ready, {"data", "environment", "projects"}, Json(nullptr))).step, Step::verify);
}

TEST(KilnSetup, InstallationCheckAtStart) {
    const State start = interpreted(doctor(readyChecks, {"environment_not_ready"}));
    // Stops the test here on another step, since initialization would then hand the state back
    // unchanged and the comparisons below would mislead.
    ASSERT_EQ(start.step, Step::start);
    const std::string recorded = kilnFixture("initialization.json");
    EXPECT_EQ(KilnRuntime::initialization(recorded, start), start);
    // The flags are carried over from the start state: the installation check replaces the step
    // and the message, not what the doctor report established.
    const State unsure{Step::blocked, "无法确认虚拟机安装状态，请在 Kiln 中检查。", "2.4.1", start.virtualization,
                       start.unlocked, start.guest, start.online};
    const State install{Step::configure, "请在 Kiln 首次设置中完成 Debian 安装，返回后点「重新检查」。", "2.4.1",
                        start.virtualization, start.unlocked, start.guest, start.online};
    EXPECT_EQ(KilnRuntime::initialization("{", start), unsure);
    EXPECT_EQ(KilnRuntime::initialization(edited(recorded, {"version"}, Json("2.5.0")), start), unsure);
    EXPECT_EQ(KilnRuntime::initialization(edited(recorded, {"status"}, Json("failed")), start), unsure);
    // Either sign alone is enough to send the user to the first setup: "required" being true, or
    // "prepared" being false as in the next line.
    EXPECT_EQ(KilnRuntime::initialization(edited(recorded, {"data", "required"}, Json(true)), start), install);
    EXPECT_EQ(KilnRuntime::initialization(edited(recorded, {"data", "prepared"}, Json(false)), start), install);
    // Any other step is left alone.
    const State ready = interpreted(doctor(readyChecks, {}));
    // The broken answer would give the unsure state at the start step. Here it is not even looked
    // at.
    EXPECT_EQ(KilnRuntime::initialization("{", ready), ready);
}

TEST(KilnSetup, SignInCheckAtVerify) {
    const State verify = interpreted(doctor(readyChecks, {}));
    // Checks on every call that the sign-in result leaves the version and the online flag as they
    // were, then hands back the two members that do change.
    const auto step = [&](const std::string& output, std::int32_t exit) {
        const State state = KilnRuntime::authorization(output, exit, verify);
        EXPECT_EQ(state.version, verify.version);
        EXPECT_TRUE(state.online);
        return std::pair(state.step, state.message);
    };
    const std::string in = kilnFixture("auth.json");
    const std::string out = R"({"loggedIn":false})";
    const std::string unsuccessful = "Claude Code 登录检查未成功，请重新检查。";
    EXPECT_EQ(step(in, 0), std::pair(Step::connected, std::string("已验证虚拟环境内的 Claude Code 登录。")));
    // Signed in, yet the program reports failure: the two contradict each other, so the state
    // stays at verify and does not become connected.
    EXPECT_EQ(step(in, 1), std::pair(Step::verify, unsuccessful));
    EXPECT_EQ(step(out, 0), std::pair(Step::login, std::string("请在 Kiln 浏览器完成 Claude 授权。")));
    // Status 1 is an ordinary way to say "not signed in", so it gives the same step as status 0.
    // Other statuses, such as 2 or -1 below, make the answer count for nothing.
    EXPECT_EQ(step(out, 1), std::pair(Step::login, std::string("请在 Kiln 浏览器完成 Claude 授权。")));
    EXPECT_EQ(step(out, 2), std::pair(Step::verify, unsuccessful));
    EXPECT_EQ(step(out, -1), std::pair(Step::verify, unsuccessful));
    // The status would be acceptable, but the text cannot be read, which gets its own message and
    // must not be taken for signed out.
    EXPECT_EQ(step("not signed in", 1), std::pair(Step::verify, std::string("无法确认 Claude Code 登录状态，请在 Kiln 检查。")));
    const State start = interpreted(doctor(readyChecks, {"environment_not_ready"}));
    // Even a good sign-in answer cannot turn a stopped machine into a connected one, since the
    // state is changed at the verify step alone.
    EXPECT_EQ(KilnRuntime::authorization(in, 0, start), start);
}

}  // namespace
}  // namespace brivel
