#include "BrivelCore/Tools/KilnRuntime.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Tools/CodeSignature.hpp"

namespace brivel {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

thread_local std::optional<std::chrono::milliseconds> shortDeadline;

// The request file of refreshQuota, made new in the run's own folder.
void writeNewFile(const fs::path& file, const std::string& bytes) {
    const FileDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const auto fail = [&] {
        throw fs::filesystem_error("cannot write", file, std::error_code(errno, std::generic_category()));
    };
    if (!descriptor) fail();
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(descriptor.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail();
        written += static_cast<std::size_t>(count);
    }
}

}  // namespace

std::vector<std::string> KilnRuntime::args(Command command) {
    switch (command) {
    case Command::capabilities: return {"agent", "capabilities"};
    case Command::doctor: return {"agent", "doctor"};
    case Command::initialization: return {"agent", "call", "initialization.status"};
    case Command::auth: return {"claude", "auth", "status"};
    case Command::login: return {"login"};
    case Command::start: return {"start"};
    case Command::roster: return {"account", "list"};
    case Command::quotas: return {"agent", "call", "claude-accounts.get"};
    case Command::refreshQuota: return {"agent", "call", "claude-accounts.change", "--input", "refresh.json"};
    }
    return {};
}

std::chrono::seconds KilnRuntime::deadline(Command command) {
    switch (command) {
    case Command::login:
    case Command::start: return 600s;
    case Command::refreshQuota: return 28s;
    default: return 20s;
    }
}

bool KilnRuntime::readsOutput(Command command) { return command != Command::login && command != Command::start; }

KilnRuntime::State KilnRuntime::State::missing() {
    return State{Step::install, "请安装开发者签名的 Kiln 完整版。", "", false, false, false, false};
}

std::vector<fs::path> KilnRuntime::locations() {
    return {"/Applications/Kiln.app", Paths::home() / "Applications/Kiln.app",
            Paths::applicationSupport() / "Brivel/Tools/Kiln.app"};
}

std::optional<KilnRuntime> KilnRuntime::locate() {
    for (const fs::path& place : locations()) {
        std::error_code error;
        // Any kind of entry counts; the signature check turns away what is not an app.
        if (fs::symlink_status(place, error).type() != fs::file_type::not_found && !error) return KilnRuntime{place};
    }
    return std::nullopt;
}

Process::Environment KilnRuntime::environment() {
    const Process::Environment own = Process::currentEnvironment();
    Process::Environment kept;
    for (const char* name : {"HOME", "USER", "LOGNAME", "TMPDIR", "LANG", "LC_ALL", "SHELL"}) {
        if (const auto found = own.find(name); found != own.end()) kept.insert(*found);
    }
    kept["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
    return kept;
}

void KilnRuntime::checkSignature(const fs::path& path, std::string_view id) {
    const bool known = id == bundleIdentifier || id == programIdentifier;
    const auto kind = id == bundleIdentifier ? CodeSignature::Kind::bundle : CodeSignature::Kind::program;
    if (!known || !CodeSignature::trusted(path, kind)) throw ClientError("无法验证 Kiln 开发者签名。已停止，请检查安装来源。");
}

fs::path KilnRuntime::verifiedApp() const {
    checkSignature(app, bundleIdentifier);
    checkSignature(cli(), programIdentifier);
    return app;
}

KilnRuntime::Output KilnRuntime::run(Command command, const std::optional<std::string>& accountID,
                                     const Cancellation& cancellation) const {
    checkCancellation(cancellation);
    // The bundle was checked by the caller's verifiedApp(); the program is checked on every run.
    checkSignature(cli(), programIdentifier);

    const TemporaryFolder folder("Brivel-Kiln-");
    if (command == Command::refreshQuota) {
        if (!accountID || accountID->empty()) throw ClientError("请先选择 Kiln 账号");
        const Json request = JsonObject{{"action", "refresh"}, {"id", *accountID}};
        writeNewFile(folder.path() / "refresh.json", request.write(JsonStyle::encoder));
    }

    Process::Launch launch(cli(), args(command));
    launch.folder = folder.path();
    launch.environment = environment();
    if (readsOutput(command)) launch.output = Process::Output::capture(outputLimit);

    std::optional<Process> process;
    try {
        process.emplace(std::move(launch));
    } catch (const std::system_error&) {
        throw ClientError("无法运行 Kiln，请检查安装。");
    }
    const auto limit = shortDeadline ? std::chrono::duration_cast<Process::Clock::duration>(*shortDeadline)
                                     : std::chrono::duration_cast<Process::Clock::duration>(deadline(command));
    // Every wait, also for the end of the output after the program has ended (a process it left
    // behind may hold the pipe), is under the one deadline; at the deadline or on cancellation
    // the program's whole tree is stopped.
    const Process::Result result = process->wait(Process::Clock::now() + limit, 100ms, cancellation);
    if (result.outputCapped) throw ClientError("Kiln 状态响应过大，未读取。");
    if (result.timedOut) throw ClientError("等待超时，请在 Kiln 核对当前状态。");

    if (command != Command::auth && !result.succeeded()) {
        if (!readsOutput(command)) throw ClientError("操作未完成，请回到 Kiln 检查授权或启动进度。");
        throw ClientError("无法读取 Kiln 状态，请打开 Kiln 后重试。");
    }
    return Output{result.output, static_cast<std::int32_t>(result.status)};
}

KilnRuntime::ShortDeadlines::ShortDeadlines(std::chrono::milliseconds duration) : previous_(shortDeadline) {
    shortDeadline = duration;
}

KilnRuntime::ShortDeadlines::~ShortDeadlines() { shortDeadline = previous_; }

}  // namespace brivel
