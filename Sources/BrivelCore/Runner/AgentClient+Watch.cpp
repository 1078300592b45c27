#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "BrivelCore/Dispatch/QuotaExhausted.hpp"
#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/MappedFile.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/ProcessTree.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"
#include "BrivelCore/Runner/ProjectWriteLock.hpp"
#include "BrivelCore/Runner/RunEnding.hpp"
#include "BrivelCore/Runner/Stalled.hpp"
#include "BrivelCore/Studio/MemberSpeech.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"

namespace brivel {

namespace {

using namespace std::chrono_literals;

constexpr auto passInterval = 150ms;
constexpr off_t eventsCap = 32'000'000;
constexpr off_t errorsCap = 4'000'000;
constexpr const char* kilnUnfinished = "Kiln 内的 Claude Code 未完成任务。请检查「电脑」中的登录、网络和项目权限，未切换到本机。";

// A file of the run folder.
FileDescriptor openHandle(const std::filesystem::path& file, int flags) {
    const int descriptor = ::open(file.c_str(), flags | O_CLOEXEC, 0600);
    if (descriptor < 0) throw RunEnding::runFolderError(errno);
    return FileDescriptor(descriptor);
}

// The tool writes through the run's own handle, so its offset is what the tool has written.
off_t written(const FileDescriptor& handle) {
    const off_t offset = ::lseek(handle.get(), 0, SEEK_CUR);
    if (offset < 0) throw std::system_error(errno, std::generic_category(), "lseek");
    return offset;
}

std::string readOrEmpty(const std::filesystem::path& file) {
    try {
        return Files::readFile(file);
    } catch (...) {
        return {};
    }
}

Process::Environment environment(const WatchedRun& prepared, const std::filesystem::path& lookups) {
    if (prepared.kiln) return KilnRuntime::environment();
    Process::Environment variables = Process::currentEnvironment();
    const auto path = variables.find("PATH");
    variables["PATH"] = (path == variables.end() ? std::string("/usr/bin:/bin") : path->second) +
                        ":/opt/homebrew/bin:/usr/local/bin";
    variables.erase("CODEX_THREAD_ID");
    if (prepared.speech && prepared.speech->helper()) {
        variables["BRIVEL_SAY"] = prepared.speech->helper()->string();
    } else {
        variables.erase("BRIVEL_SAY");
    }
    variables["BRIVEL_MEMBER"] = "1";
    for (const char* name : {"BRIVEL_RAW_CONTEXT", "BRIVEL_REFERENCE_SESSIONS", "BRIVEL_REFERENCE_DATABASE",
                             "BRIVEL_LOOKUP_METER"}) {
        variables.erase(name);
    }
    if (!prepared.references.empty()) {
        openHandle(lookups, O_WRONLY | O_CREAT | O_EXCL);
        variables["BRIVEL_LOOKUP_METER"] = lookups.string();
        variables["BRIVEL_REFERENCE_SESSIONS"] = prepared.referenceJson;
        variables["BRIVEL_REFERENCE_DATABASE"] = prepared.run.referenceDatabase.string();
    }
    return variables;
}

// Follows the events file that the tool appends to, handing out each complete line once: new
// bytes are mapped from the file rather than copied out of it, each time from the start of the
// line that the last call left unfinished.
class LineFollower {
public:
    explicit LineFollower(const std::filesystem::path& file) : reader_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}

    // The complete lines that arrived since the last call (empty when none did), valid while
    // `mapped` lives.
    std::string_view next(std::optional<MappedFile>& mapped) {
        if (!reader_) return {};
        const std::string_view bytes = mapped.emplace(reader_.get(), done_).bytes();
        if (done_ + bytes.size() <= scanned_) return {};
        // Up to `scanned_` no line feed follows the `done_` bytes already handed out.
        const std::size_t end = bytes.substr(scanned_ - done_).rfind('\n');
        if (end == std::string_view::npos) {
            scanned_ = done_ + bytes.size();
            return {};
        }
        const std::size_t lines = scanned_ - done_ + end + 1;
        done_ = scanned_ = done_ + lines;
        return bytes.substr(0, lines);
    }

private:
    FileDescriptor reader_;
    std::size_t done_ = 0;
    std::size_t scanned_ = 0;
};

// A missing or unusable program, worded for the user instead of the platform's English.
ClientError unlaunched(const std::string& name, const std::filesystem::path& executable,
                       const std::filesystem::path& folder) {
    std::error_code ignored;
    if (!std::filesystem::exists(executable, ignored)) return ClientError("未安装 " + name + "，请安装后再试。");
    if (!std::filesystem::is_directory(folder, ignored)) return ClientError("项目目录已变化，请重新选择。");
    return ClientError("无法启动 " + name + "，请检查程序是否完整、可以执行。");
}

}  // namespace

AgentReply watch(const AgentClient& client, const WatchedRun& prepared, const Cancellation& cancellation) {
    const AgentRun& run = prepared.run;
    const Engine engine = client.engine;
    const std::string name(rawValue(engine));
    const AgentAdapter tool = adapter(engine);
    const std::filesystem::path eventsFile = prepared.folder / "events";
    const std::filesystem::path lookups = prepared.folder / "lookups";

    // Closed in reverse order of opening: the events reader, then errors, events and input.
    FileDescriptor input = openHandle(prepared.folder / "input", O_RDONLY);
    FileDescriptor events = openHandle(eventsFile, O_WRONLY);
    FileDescriptor errors = openHandle(prepared.folder / "errors", O_WRONLY);

    Process::Launch launch(client.executable, prepared.arguments);
    launch.folder = prepared.kiln ? prepared.runtime->workingDirectory(run.directory,
                                                                       run.access == EmployeeAccess::workspaceWrite,
                                                                       cancellation)
                                  : std::filesystem::path(run.directory);
    launch.environment = environment(prepared, lookups);
    launch.input = Process::Input::descriptor(input.get());
    launch.output = Process::Output::descriptor(events.get());
    launch.error = Process::Output::descriptor(errors.get());
    // Nothing of the tool outlives this process, and its tree holds the write lock with it.
    launch.tied = true;
    if (prepared.lock != nullptr) launch.inherited = {prepared.lock->descriptor()};
    checkCancellation(cancellation);
    const std::filesystem::path folder = *launch.folder;
    std::optional<Process> launched;
    try {
        launched.emplace(std::move(launch));
    } catch (const std::system_error&) {
        throw unlaunched(name, client.executable, folder);
    }
    Process& process = *launched;

    const auto started = Process::Clock::now();
    const auto deadline = started + run.timeout;
    auto lastProgress = started;
    off_t lastSize = 0;
    // Read for the progress steps, for a refused sign-in that the tool would only retry (one it
    // gives up on by itself ends the run with its exit), and for retries that do not get through.
    LineFollower follower(eventsFile);
    bool refused = false;
    ServiceWatch service;
    std::optional<ServiceTrouble> unserved;
    // The tools' last message is their final answer, which the reply brings: a message is shown
    // once a later step shows it was not the last, and a run that replies never shows it.
    std::optional<AgentStep> lastSaid;

    const auto report = [&] {
        std::optional<MappedFile> mapped;
        const std::string_view lines = follower.next(mapped);
        if (lines.empty()) return;
        if (!refused) refused = tool.refusedSignIn(lines, true);
        if (!unserved) unserved = service.read(tool, lines);
        if (!run.progress) return;
        std::vector<AgentStep> steps = brivel::steps(engine, lines, run.directory);
        if (lastSaid && !steps.empty()) steps.insert(steps.begin(), *std::exchange(lastSaid, std::nullopt));
        if (!steps.empty() && steps.back().kind == AgentStep::Kind::say) {
            lastSaid = std::move(steps.back());
            steps.pop_back();
        }
        if (!steps.empty()) run.progress(steps);
    };
    // A run that ends without a reply shows its last message after all.
    const auto showLastSaid = [&] {
        if (lastSaid) run.progress({*std::exchange(lastSaid, std::nullopt)});
    };
    const auto stalled = [&](const std::string& message) {
        return Stalled::composed(tool, message, readOrEmpty(eventsFile));
    };

    try {
        while (process.running()) {
            report();
            if (refused) throw ClientError(prepared.kiln ? kilnUnfinished : name + RunEnding::signInRefused + RunEnding::signInHint);
            if (unserved) throw ClientError(prepared.kiln ? kilnUnfinished : RunEnding::serviceSentence(name, *unserved));
            if (prepared.speech) {
                const MemberSpeech::Progress progress = run.progress;
                prepared.speech->service(run.progress ? &progress : nullptr, cancellation);
            }
            const auto now = Process::Clock::now();
            if (now >= deadline) throw stalled("等待 " + name + " 超过本次执行时限，请核对任务进度后再试。");
            if (tool.streams()) {
                const off_t size = written(events);
                if (size != lastSize) lastProgress = now;
                if ((size == 0 || run.assignment.readOnly == true) && now - lastProgress >= run.silence) {
                    throw stalled(name + " " +
                                  (size == 0 ? "启动后未返回首条事件。请先检查 macOS 是否有待处理的文件访问弹窗，再检查工具登录和网络。"
                                             : "已开始执行，但长时间没有新进度，请检查工具状态。"));
                }
                lastSize = size;
            }
            if (written(events) > eventsCap || written(errors) > errorsCap) {
                throw ClientError("本次日志超出限制，请缩小问题范围。");
            }
            pause(passInterval, cancellation);
        }
        report();
        checkCancellation(cancellation);
    } catch (...) {
        ProcessTree::stopAll(process);
        try {
            showLastSaid();
        } catch (...) {
            // The run's own failure is what the caller must hear, not the callback's.
        }
        throw;
    }
    // The program has ended, but what it started may still work in the project (a launcher's
    // own program that it left behind, a command's child): the run, and with it the write lock,
    // lasts until none of it is left.
    ProcessTree::stopAll(process);
    const Process::Result result = process.wait();

    std::string errorsText = readOrEmpty(prepared.folder / "errors");
    if (Text::repairedUTF8(errorsText) != errorsText) errorsText.clear();
    // What ended a run that gave no reply, before the tool's own reading of it: a cause outside the
    // tool, a short-term rate limit, a used-up quota, the service's trouble.
    const auto explained = [&](const std::string& failure) {
        if (!prepared.kiln) {
            if (auto cause = RunEnding::outsideCause(name, result.signalled, result.status, errorsText, failure)) {
                throw ClientError(*cause);
            }
        }
        const std::string detail = errorsText + "\n" + failure;
        if (RunEnding::shortTermLimit(detail)) throw ClientError(RunEnding::serviceSentence(name, ServiceTrouble::limited));
        if (auto quota = QuotaExhausted::detect(detail, engine, Date::now())) throw *quota;
    };

    if (!result.succeeded()) {
        showLastSaid();
        const std::string eventBytes = readOrEmpty(eventsFile);
        const std::string failure = tool.failure(eventBytes);
        explained(failure);
        if (prepared.kiln) {
            const std::string detail = errorsText + failure;
            if (run.thread && Text::lowercased(detail).find("no conversation found") != std::string::npos) {
                throw ClientError("Kiln 找不到原会话。本机会话不会自动导入，请新建会话后重试。");
            }
            throw ClientError(kilnUnfinished);
        }
        if (const auto trouble = service.last()) throw ClientError(RunEnding::serviceSentence(name, *trouble));
        const std::string detail = errorsText + Text::repairedUTF8(eventBytes);
        std::string hint;
        if (detail.find("Workspace Trust Required") != std::string::npos) {
            hint = name + " 还没得到你的允许，不能进入这个项目文件夹。请点「AI 状态」→「连接设置」，勾选这个文件夹并确认，再重试。";
        } else if (tool.refusedSignIn(eventBytes) || RunEnding::refusedSignInMessage(errorsText)) {
            hint = RunEnding::signInHint;
        } else {
            hint = "请检查 CLI 登录、网络或项目权限。";
        }
        throw ClientError(name + " 退出（" + std::to_string(result.status) + "）。" + hint);
    }

    // A long run's log is tens of megabytes: read in place rather than copied into fresh memory.
    const MappedFile mapped(eventsFile);
    const std::string copied = mapped.readable() ? std::string() : Files::readFile(eventsFile);
    const std::string_view eventBytes = mapped.readable() ? mapped.bytes() : std::string_view(copied);
    std::optional<AgentReply> reply;
    try {
        reply.emplace(tool.reply(eventBytes, prepared.request));
    } catch (...) {
        explained(tool.failure(eventBytes));
        throw;
    }
    MemoryUsage usage = prepared.usage;
    if (!prepared.references.empty()) usage.collect(lookups);
    reply->memoryUsage = usage;
    return *reply;
}

}  // namespace brivel
