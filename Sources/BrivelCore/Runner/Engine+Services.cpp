#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"

namespace brivel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> installed(Engine engine) {
    if (engine == Engine::claude) {
        if (const auto kiln = KilnRuntime::locate()) return kiln->cli();
        return std::nullopt;
    }
    const fs::path home = Paths::home();
    for (const std::string& location : adapter(engine).locations()) {
        const fs::path program = location.starts_with('/') ? fs::path(location) : home / location;
        if (Files::isExecutableFile(program)) return program;
    }
    return std::nullopt;
}

namespace {

LoginState kilnState(const Cancellation& cancellation) {
    const auto kiln = KilnRuntime::locate();
    if (!kiln) return {"未安装", std::nullopt};
    KilnRuntime::State state;
    try {
        state = kiln->inspect(cancellation);
    } catch (const std::exception&) {
        // The app could not be asked (signature, command, answer, cancellation): nothing is known.
        return {"未确认", std::nullopt};
    }
    switch (state.step) {
    case KilnRuntime::Step::waiting:
    case KilnRuntime::Step::verify: return {"未确认", std::nullopt};
    case KilnRuntime::Step::login: return {"未登录", std::nullopt};
    case KilnRuntime::Step::connected: return {"已登录", std::nullopt};
    default: return {"请检查 Kiln", std::nullopt};
    }
}

}  // namespace

LoginState loginState(Engine engine, const Cancellation& cancellation) {
    if (engine == Engine::claude) return kilnState(cancellation);
    const auto program = installed(engine);
    if (!program) return {"未安装", std::nullopt};
    const AgentAdapter probe = adapter(engine);

    // Both streams are read while the probe runs, so that a probe writing more than a pipe holds
    // is not held up until the time limit. What it writes on standard error follows its output.
    Process::Launch launch(*program, probe.loginArguments());
    launch.folder = Paths::home();
    launch.output = Process::Output::capture(1'048'576);
    if (probe.loginUsesStderr()) launch.error = Process::Output::capture(1'048'576);
    std::optional<Process> process;
    try {
        process.emplace(std::move(launch));
    } catch (const std::exception&) {
        return {"无法启动", std::nullopt};
    }
    Process::Result result;
    try {
        // 80 looks 0.1 s apart.
        result = process->wait(Process::Clock::now() + 8s, 100ms, cancellation);
    } catch (const CancellationError&) {
        return {"检测超时", std::nullopt};  // the probe was stopped with the wait
    }
    if (result.timedOut) return {"检测超时", std::nullopt};
    return probe.login(result.output + result.error, result.status);
}

std::string status(Engine engine, const Cancellation& cancellation) { return loginState(engine, cancellation).label; }

}  // namespace brivel
