#include <algorithm>
#include <set>

#include "BrivelCore/Tools/KilnReports.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"

namespace brivel {

namespace {

using Step = KilnRuntime::Step;
using State = KilnRuntime::State;
using Kiln::Envelope;

bool isTrue(const std::optional<bool>& value) { return value == true; }

}  // namespace

State KilnRuntime::interpret(std::string_view capabilities, std::string_view doctor) {
    Envelope<Kiln::Features> features;
    Envelope<Kiln::Report> report;
    bool decoded = true;
    try {
        features = decodeJson<Envelope<Kiln::Features>>(capabilities);
        report = decodeJson<Envelope<Kiln::Report>>(doctor);
    } catch (const DecodingError&) {
        decoded = false;  // the user learns only that the answers do not fit, not why
    }
    const auto has = [](const std::vector<std::string>& list, std::string_view item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    const bool compatible = decoded && features.protocol == 1 && report.protocol == 1 &&
                            features.status == "completed" && report.status == "completed" &&
                            features.version == report.version && has(features.data.commands, "doctor") &&
                            has(features.data.operations, "status") && has(features.data.operations, "account.status") &&
                            has(features.data.operations, "environment.start");
    if (!compatible) throw ClientError("Kiln 版本或接口不兼容，请检查完整版的更新。");

    std::set<std::string> passed;
    std::set<std::string> failing;
    for (const Kiln::Check& check : report.data.checks) (check.status == "ok" ? passed : failing).insert(check.code);
    const std::optional<Kiln::Guest>& guest = report.data.environment;

    State state;
    state.version = report.version;
    state.virtualization = passed.contains("host_virtualization_ready");
    state.unlocked = passed.contains("account_unlocked");
    state.guest = guest && isTrue(guest->localVMStorage) && isTrue(guest->vmRunning) && isTrue(guest->ready);
    state.online = state.guest && isTrue(guest->networkOpen) && !isTrue(guest->networkPaused) && guest->gateMode == "open" &&
                   passed.contains("environment_ready") && passed.contains("proxy_running");

    const auto set = [&state](Step step, const char* message) {
        state.step = step;
        state.message = message;
        return state;
    };
    const auto fails = [&failing](std::initializer_list<const char*> codes) {
        return std::any_of(codes.begin(), codes.end(), [&](const char* code) { return failing.contains(code); });
    };
    const char* notReady = "环境未就绪，请在 Kiln 检查配置。";
    const char* noStorage = "未确认本机虚拟机存储可用，请在 Kiln 中检查。";
    const char* paused = "网络已暂停。请在 Kiln 确认是否恢复连接。";

    if (!state.virtualization) return set(Step::blocked, "未确认本机虚拟化可用，请在 Kiln 检查系统要求。");
    if (fails({"private_file_permissions", "config_invalid"})) return set(Step::blocked, "本地配置或文件权限异常，请先在 Kiln 修复。");
    if (fails({"config_missing", "account_missing"}))
        return set(Step::configure, "先在 Kiln 创建本机账户，用于解锁这个环境。此步无需登录 Claude。");
    if (fails({"service_unavailable"})) return set(Step::open, "Kiln 后台服务未连接，请打开本机工作台。");
    if (fails({"account_locked"})) return set(Step::unlock, "请在 Kiln 解锁本机账户。");
    if (!state.unlocked || !passed.contains("config_valid")) return set(Step::blocked, notReady);
    if (!guest) return set(Step::blocked, noStorage);
    if (!isTrue(guest->localVMStorage) || guest->storageMissing != false) return set(Step::blocked, noStorage);
    if (fails({"job_running", "network_checking"})) return set(Step::waiting, "Kiln 正在准备环境或检查网络，请稍候。");
    if (fails({"network_paused"}) || isTrue(guest->networkPaused)) return set(Step::network, paused);
    if (fails({"proxy_stopped"})) return set(Step::network, "代理服务未运行，请在 Kiln 中检查网络并完成设置。");
    const bool networkFailing = std::any_of(failing.begin(), failing.end(), [](const std::string& code) {
        return code.starts_with("proxy_") || code.starts_with("network_");
    });
    if (networkFailing) return set(Step::network, "请在 Kiln 配置网络并通过出口检查。不会改用本机直连。");
    if (failing == std::set<std::string>{"environment_not_ready"} && passed.contains("proxy_running"))
        return set(Step::start, "代理服务已启动，可以启动本机虚拟机。");
    if (failing.empty() && state.online) return set(Step::verify, "虚拟机与网络已就绪，待验证环境内的 Claude Code。");
    return set(Step::blocked, notReady);
}

State KilnRuntime::initialization(std::string_view output, State state) {
    if (state.step != Step::start) return state;
    std::optional<Envelope<Kiln::Setup>> setup;
    try {
        setup = decodeJson<Envelope<Kiln::Setup>>(output);
    } catch (const DecodingError&) {
        // An unreadable answer is a state of its own, shown below.
    }
    if (!setup || setup->protocol != 1 || setup->status != "completed" || setup->version != state.version) {
        state.step = Step::blocked;
        state.message = "无法确认虚拟机安装状态，请在 Kiln 中检查。";
    } else if (!(setup->data.prepared && !setup->data.required)) {
        state.step = Step::configure;
        state.message = "请在 Kiln 首次设置中完成 Debian 安装，返回后点「重新检查」。";
    }
    return state;
}

State KilnRuntime::authorization(std::string_view output, std::int32_t exit, State state) {
    if (state.step != Step::verify || !state.online || !state.unlocked) return state;
    std::optional<Kiln::Auth> auth;
    try {
        auth = decodeJson<Kiln::Auth>(output);
    } catch (const DecodingError&) {
        // An unreadable answer is a state of its own, shown below.
    }
    const char* unsuccessful = "Claude Code 登录检查未成功，请重新检查。";
    if (!auth) {
        state.message = "无法确认 Claude Code 登录状态，请在 Kiln 检查。";
    } else if (auth->loggedIn) {
        if (exit == 0) {
            state.step = Step::connected;
            state.message = "已验证虚拟环境内的 Claude Code 登录。";
        } else {
            state.message = unsuccessful;
        }
    } else if (exit == 0 || exit == 1) {
        state.step = Step::login;
        state.message = "请在 Kiln 浏览器完成 Claude 授权。";
    } else {
        state.message = unsuccessful;
    }
    return state;
}

State KilnRuntime::inspect(const Cancellation& cancellation) const {
    verifiedApp();
    const Output capabilities = run(Command::capabilities, std::nullopt, cancellation);
    const Output doctor = run(Command::doctor, std::nullopt, cancellation);
    State state = interpret(capabilities.data, doctor.data);
    if (state.step == Step::start) {
        state = initialization(run(Command::initialization, std::nullopt, cancellation).data, state);
    } else if (state.step == Step::verify) {
        const Output auth = run(Command::auth, std::nullopt, cancellation);
        state = authorization(auth.data, auth.exit, state);
    }
    return state;
}

State KilnRuntime::advance(Step step, const Cancellation& cancellation) const {
    const State state = inspect(cancellation);
    if (state.step != step || (step != Step::start && step != Step::login)) return state;
    run(step == Step::start ? Command::start : Command::login, std::nullopt, cancellation);
    return inspect(cancellation);
}

}  // namespace brivel
