#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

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
#include "BrivelCore/Runner/QuotaExhausted.hpp"
#include "BrivelCore/Runner/RunEnding.hpp"
#include "BrivelCore/Runner/RunMark.hpp"
#include "BrivelCore/Runner/Stalled.hpp"
#include "BrivelCore/Runner/WatchedRun.hpp"
#include "BrivelCore/Studio/MemberSpeech.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"

namespace brivel {

namespace {

using namespace std::chrono_literals;

constexpr auto passInterval = 150ms;
constexpr off_t eventsCap = 32'000'000;
constexpr off_t errorsCap = 4'000'000;
constexpr const char* kilnUnfinished = "Kiln 内的 Claude Code 未完成任务。请检查「电脑」中的登录、网络和项目权限，未切换到本机。";

// The tool writes through the run's own handle, so its offset is what the tool has written.
off_t written(const FileDescriptor& handle) {
    const off_t offset = ::lseek(handle.get(), 0, SEEK_CUR);
    if (offset < 0) throw std::system_error(errno, std::generic_category(), "lseek");
    return offset;
}

Process::Environment environment(const WatchedRun& prepared, const std::filesystem::path& lookups) {
    if (prepared.setup.kiln()) return KilnRuntime::environment();
    Process::Environment variables = Process::currentEnvironment();
    const auto path = variables.find("PATH");
    variables["PATH"] = (path == variables.end() ? std::string("/usr/bin:/bin") : path->second) +
                        ":/opt/homebrew/bin:/usr/local/bin";
    variables.erase("CODEX_THREAD_ID");
    if (prepared.setup.speech && prepared.setup.speech->helper()) {
        variables["BRIVEL_SAY"] = prepared.setup.speech->helper()->string();
    } else {
        variables.erase("BRIVEL_SAY");
    }
    variables["BRIVEL_MEMBER"] = "1";
    for (const char* name : {"BRIVEL_RAW_CONTEXT", "BRIVEL_REFERENCE_SESSIONS", "BRIVEL_REFERENCE_DATABASE",
                             "BRIVEL_LOOKUP_METER"}) {
        variables.erase(name);
    }
    if (!prepared.setup.references.ids.empty()) {
        openRunFile(lookups, O_WRONLY | O_CREAT | O_EXCL);
        variables["BRIVEL_LOOKUP_METER"] = lookups.string();
        variables["BRIVEL_REFERENCE_SESSIONS"] = prepared.setup.references.json;
        variables["BRIVEL_REFERENCE_DATABASE"] = prepared.run.referenceDatabase.string();
    }
    return variables;
}

// Follows the events file that the tool appends to, handing out each complete line once, a
// bounded piece at a time, so that a burst of output never has to be held whole: new bytes are
// mapped from the file rather than copied out of it, each time from the start of the line that
// the last piece left unfinished, and at most `pieceSize` bytes past what was looked at before.
class LineFollower {
public:
    static constexpr std::size_t pieceSize = 4 << 20;

    explicit LineFollower(const std::filesystem::path& file) : reader_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}

    struct Piece {
        std::string_view lines;  // the complete lines of the piece (maybe none), valid while its map lives
        bool last = true;        // the piece reached what the file holds now
    };

    Piece next(std::optional<MappedFile>& mapped) {
        if (!reader_) return {};
        const std::size_t most = scanned_ - done_ + pieceSize;
        const std::string_view bytes = mapped.emplace(reader_.get(), done_, most).bytes();
        const bool last = bytes.size() < most;
        if (done_ + bytes.size() <= scanned_) return {};
        // Up to `scanned_` no line feed follows the `done_` bytes already handed out.
        const std::size_t end = bytes.substr(scanned_ - done_).rfind('\n');
        if (end == std::string_view::npos) {
            scanned_ = done_ + bytes.size();
            return {{}, last};
        }
        const std::size_t lines = scanned_ - done_ + end + 1;
        done_ = scanned_ = done_ + lines;
        return {bytes.substr(0, lines), last};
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
    if (!std::filesystem::is_directory(folder, ignored)) return ClientError(RunEnding::projectFolderChanged);
    return ClientError("无法启动 " + name + "，请检查程序是否完整、可以执行。");
}

// The tool's standard error, through a pipe that the watch empties on every pass into "errors",
// keeping its last part in memory too: on a full disk the tool's last words would otherwise be
// lost, and they are what tells the cause.
class ErrorsTap {
public:
    ErrorsTap() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        reader_.reset(ends[0]);
        writer_.reset(ends[1]);
        ::fcntl(reader_.get(), F_SETFL, ::fcntl(reader_.get(), F_GETFL) | O_NONBLOCK);
        // Room for what a chatty tool writes between two passes, so that it is seldom held up.
        ::fcntl(reader_.get(), F_SETPIPE_SZ, 1 << 20);
    }

    // The tool's end, which the launch passes on; closed here once the tool has it.
    int writer() const { return writer_.get(); }
    void launched() { writer_.reset(); }

    // Moves what the tool has written so far into `file` and the kept part; a tool that writes
    // past the cap as fast as it is read is left to the cap's test.
    void pump(const FileDescriptor& file) {
        char buffer[64 * 1024];
        for (ssize_t count; reader_ && total_ <= errorsCap && (count = ::read(reader_.get(), buffer, sizeof buffer)) != 0;) {
            if (count < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN) reader_.reset();
                return;
            }
            total_ += static_cast<std::size_t>(count);
            for (ssize_t done = 0; !lost_ && done < count;) {
                const ssize_t written = ::write(file.get(), buffer + done, static_cast<std::size_t>(count - done));
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) lost_ = true;  // the disk may be full: the kept part stands in
                else done += written;
            }
            kept_.append(buffer, static_cast<std::size_t>(count));
            if (kept_.size() > 2 * keptSize) kept_.erase(0, kept_.size() - keptSize);
        }
    }

    // The bytes the tool has written to its standard error.
    std::size_t total() const { return total_; }
    // What the tool wrote, as "errors" holds it, or its last part when the file could not take it
    // (its size is within the cap once the run has passed the caps' test).
    std::string text(const std::filesystem::path& file) const {
        if (!lost_) {
            try {
                return Files::readFile(file);
            } catch (...) {
                // Unreadable: the kept part stands in.
            }
        }
        if (kept_.size() <= keptSize) return kept_;
        // From the first whole line of the last part.
        const std::size_t cut = kept_.size() - keptSize;
        const std::size_t line = kept_.find('\n', cut);
        return kept_.substr(line == std::string::npos ? cut : line + 1);
    }

private:
    static constexpr std::size_t keptSize = 64 * 1024;
    FileDescriptor reader_;
    FileDescriptor writer_;
    std::string kept_;
    std::size_t total_ = 0;
    bool lost_ = false;
};

// The run's own handles on the files of the run folder the tool reads and writes; closed in
// reverse order of opening: errors, events and input.
struct Handles {
    FileDescriptor input;
    FileDescriptor events;
    FileDescriptor errors;
    ErrorsTap& tap;
};

// The log caps, asked as each piece of output arrives and after the exit, so that what the
// runner holds or reads of a log stays within them however fast the tool writes.
void refuseOversizedLogs(const Handles& handles) {
    if (written(handles.events) > eventsCap || handles.tap.total() > errorsCap) {
        throw ClientError("本次日志超出限制，请缩小问题范围。");
    }
}

// The end of the events file that the ending reads, mapped rather than copied: the whole file,
// which the caps hold within their bound, or, of a larger one (a stall found before the caps'
// test), its last `eventsCap` bytes from the first whole line on. Empty when unreadable.
class EventsEnding {
public:
    explicit EventsEnding(const std::filesystem::path& file) {
        const FileDescriptor reader(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat status {};
        if (!reader || ::fstat(reader.get(), &status) != 0) return;
        const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
        const std::size_t from = size > static_cast<std::size_t>(eventsCap) ? size - static_cast<std::size_t>(eventsCap) : 0;
        mapped_.emplace(reader.get(), from, static_cast<std::size_t>(eventsCap));
        if (!mapped_->bytes().empty()) bytes_ = mapped_->bytes();
        if (from > 0) {
            const std::size_t line = bytes_.find('\n');
            bytes_ = line == std::string_view::npos ? std::string_view() : bytes_.substr(line + 1);
        }
    }

    bool readable() const { return mapped_ && mapped_->readable(); }
    std::string_view bytes() const { return bytes_; }

private:
    std::optional<MappedFile> mapped_;
    std::string_view bytes_ = "";  // never without its bytes, which the fast searches read
};

Process launch(const AgentClient& client, const WatchedRun& prepared, const Handles& handles,
               const Cancellation& cancellation) {
    const AgentRun& run = prepared.run;
    const RunSetup& setup = prepared.setup;
    Process::Launch launch(client.executable, prepared.arguments);
    launch.folder = setup.kiln() ? setup.runtime->workingDirectory(
                                       run.directory, run.access == EmployeeAccess::workspaceWrite, cancellation)
                                 : std::filesystem::path(run.directory);
    launch.environment = environment(prepared, setup.path() / "lookups");
    launch.input = Process::Input::descriptor(handles.input.get());
    launch.output = Process::Output::descriptor(handles.events.get());
    launch.error = Process::Output::descriptor(handles.tap.writer());
    // Nothing of the tool outlives this process, and its tree holds the write lock with it.
    launch.tied = true;
    if (setup.lock) launch.inherited = {setup.lock->descriptor()};
    if (setup.mark) launch.mark = setup.mark->descriptor();
    checkCancellation(cancellation);
    const std::filesystem::path folder = *launch.folder;
    try {
        return Process(std::move(launch));
    } catch (const std::system_error&) {
        throw unlaunched(std::string(rawValue(client.engine)), client.executable, folder);
    }
}

// What the events say while the tool runs: the progress steps, a refused sign-in that the tool
// would only retry (one it gives up on by itself ends the run with its exit), and retries that do
// not get through.
class EventWatch {
public:
    EventWatch(const AgentAdapter& tool, Engine engine, const AgentRun& run, const std::filesystem::path& eventsFile)
        : tool_(tool), engine_(engine), run_(run), follower_(eventsFile), service_(run.retrySpan) {}

    // Takes what the tool has written since, a piece at a time, each after the caps' test.
    void report(const Handles& handles, Process::Clock::time_point now = Process::Clock::now()) {
        for (bool last = false; !last;) {
            refuseOversizedLogs(handles);
            std::optional<MappedFile> mapped;
            const LineFollower::Piece piece = follower_.next(mapped);
            last = piece.last;
            if (!piece.lines.empty()) take(piece.lines, now);
        }
    }
    // A run that ends without a reply shows its last message after all.
    void showLastSaid() {
        if (lastSaid_) run_.progress({*std::exchange(lastSaid_, std::nullopt)});
    }
    bool refused() const { return refused_; }
    const ServiceWatch& service() const { return service_; }

private:
    void take(std::string_view lines, Process::Clock::time_point now) {
        // A refused sign-in that the tool would retry shows in its retry notices; most runs have none.
        const bool retrying = tool_.mayHoldRetryNotice(lines);
        if (!refused_ && retrying) refused_ = tool_.refusedSignIn(lines, true);
        service_.read(tool_, lines, now, retrying);
        if (!run_.progress) return;
        std::vector<AgentStep> steps = brivel::steps(engine_, lines, run_.directory);
        if (lastSaid_ && !steps.empty()) steps.insert(steps.begin(), *std::exchange(lastSaid_, std::nullopt));
        if (!steps.empty() && steps.back().kind == AgentStep::Kind::say) {
            lastSaid_ = std::move(steps.back());
            steps.pop_back();
        }
        if (!steps.empty()) run_.progress(steps);
    }

    const AgentAdapter& tool_;
    Engine engine_;
    const AgentRun& run_;
    LineFollower follower_;
    bool refused_ = false;
    ServiceWatch service_;
    // The tools' last message is their final answer, which the reply brings: a message is shown
    // once a later step shows it was not the last, and a run that replies never shows it.
    std::optional<AgentStep> lastSaid_;
};

// One pass of the watch while the tool runs: what its events say, the member's speech, the
// deadline, a silent tool and the log caps.
void checkRunning(const WatchedRun& prepared, const AgentAdapter& tool, const std::string& name, EventWatch& watch,
                  const Handles& handles, Process::Clock::time_point deadline,
                  Process::Clock::time_point& lastProgress, off_t& lastSize, const Cancellation& cancellation) {
    const AgentRun& run = prepared.run;
    const std::filesystem::path eventsFile = prepared.setup.path() / "events";
    const auto stalled = [&](const std::string& message) {
        return Stalled::composed(tool, message, EventsEnding(eventsFile).bytes());
    };
    watch.report(handles, Process::Clock::now());
    if (watch.refused()) {
        throw ClientError(prepared.setup.kiln() ? kilnUnfinished : name + RunEnding::signInRefused + RunEnding::signInHint);
    }
    if (prepared.setup.speech) {
        const MemberSpeech::Progress progress = run.progress;
        prepared.setup.speech->service(run.progress ? &progress : nullptr, cancellation);
    }
    const auto now = Process::Clock::now();
    if (const auto trouble = watch.service().givenUp(now)) {
        throw ClientError(prepared.setup.kiln() ? kilnUnfinished : RunEnding::serviceSentence(name, *trouble));
    }
    if (now >= deadline) throw stalled("等待 " + name + " 超过本次执行时限，请核对任务进度后再试。");
    if (tool.streams()) {
        const off_t size = written(handles.events);
        if (size != lastSize) lastProgress = now;
        if ((size == 0 || run.assignment.readOnly == true) && now - lastProgress >= run.silence) {
            throw stalled(name + " " +
                          (size == 0 ? "启动后未返回首条事件。请先检查 macOS 是否有待处理的文件访问弹窗，再检查工具登录和网络。"
                                     : "已开始执行，但长时间没有新进度，请检查工具状态。"));
        }
        lastSize = size;
    }
    handles.tap.pump(handles.errors);
    refuseOversizedLogs(handles);
}

// Watches the tool until it exits; on any failure its whole tree is stopped first.
void watchToExit(const WatchedRun& prepared, const AgentAdapter& tool, const std::string& name, EventWatch& watch,
                 const Handles& handles, Process& process, const Cancellation& cancellation) {
    const auto started = Process::Clock::now();
    const auto deadline = started + prepared.run.timeout;
    auto lastProgress = started;
    off_t lastSize = 0;
    try {
        while (process.running()) {
            checkRunning(prepared, tool, name, watch, handles, deadline, lastProgress, lastSize, cancellation);
            pause(passInterval, cancellation);
        }
        watch.report(handles);
        checkCancellation(cancellation);
        // Also what the tool wrote in its last moments counts against the caps.
        handles.tap.pump(handles.errors);
        refuseOversizedLogs(handles);
    } catch (...) {
        ProcessTree::stopAll(process);
        try {
            watch.showLastSaid();
        } catch (...) {
            // The run's own failure is what the caller must hear, not the callback's.
        }
        throw;
    }
}

// What ended a run that gave no reply, before the tool's own reading of it: a cause outside the
// tool, a short-term rate limit, a used-up quota, the service's trouble. Throws when one is found.
void explainEnding(const WatchedRun& prepared, Engine engine, const std::string& name, const Process::Result& result,
                   const std::string& errorsText, const std::string& failure) {
    if (!prepared.setup.kiln()) {
        if (auto cause = RunEnding::outsideCause(name, result.signalled, result.status, errorsText, failure)) {
            throw ClientError(*cause);
        }
    }
    const std::string detail = errorsText + "\n" + failure;
    if (RunEnding::shortTermLimit(detail)) throw ClientError(RunEnding::serviceSentence(name, ServiceTrouble::limited));
    if (auto quota = QuotaExhausted::detect(detail, engine, Date::now())) throw *quota;
}

// Whether the ASCII `needle` occurs in the errors text followed by the events as UTF-8 text. A
// repair of ill-formed UTF-8 leaves ASCII bytes as they are and makes none, so the raw bytes tell
// the same, without a repaired copy of a long log.
bool inDetail(std::string_view errors, std::string_view events, std::string_view needle) {
    if (errors.find(needle) != std::string_view::npos || Text::find(events, needle) != std::string_view::npos) return true;
    const std::size_t reach = needle.size() - 1;
    const std::string seam = std::string(errors.substr(errors.size() - std::min(errors.size(), reach))) +
                             std::string(events.substr(0, std::min(events.size(), reach)));
    return seam.find(needle) != std::string::npos;
}

// The sentence for a tool that exited with a failure.
[[noreturn]] void refuseFailedExit(const WatchedRun& prepared, const AgentAdapter& tool, Engine engine,
                                   const std::string& name, const EventWatch& watch, const Process::Result& result,
                                   const std::string& errorsText) {
    const EventsEnding ending(prepared.setup.path() / "events");
    const std::string_view eventBytes = ending.bytes();
    const std::string failure = tool.failure(eventBytes);
    explainEnding(prepared, engine, name, result, errorsText, failure);
    if (prepared.setup.kiln()) {
        const std::string detail = errorsText + failure;
        if (prepared.run.thread && Text::lowercased(detail).find("no conversation found") != std::string::npos) {
            throw ClientError("Kiln 找不到原会话。本机会话不会自动导入，请新建会话后重试。");
        }
        throw ClientError(kilnUnfinished);
    }
    if (const auto trouble = watch.service().last()) throw ClientError(RunEnding::serviceSentence(name, *trouble));
    std::string hint;
    if (inDetail(errorsText, eventBytes, "Workspace Trust Required")) {
        hint = name + " 还没得到你的允许，不能进入这个项目文件夹。请点「AI 状态」→「连接设置」，勾选这个文件夹并确认，再重试。";
    } else if (tool.refusedSignIn(eventBytes) || RunEnding::refusedSignInMessage(errorsText)) {
        hint = RunEnding::signInHint;
    } else {
        hint = "请检查 CLI 登录、网络或项目权限。";
    }
    throw ClientError(name + " 退出（" + std::to_string(result.status) + "）。" + hint);
}

// The reply the events end in, with the memory the run used.
AgentReply readReply(const WatchedRun& prepared, const AgentAdapter& tool, Engine engine, const std::string& name,
                     const Process::Result& result, const std::string& errorsText) {
    const std::filesystem::path eventsFile = prepared.setup.path() / "events";
    // A long run's log is tens of megabytes: read in place rather than copied into fresh memory.
    const EventsEnding ending(eventsFile);
    const std::string copied = ending.readable() ? std::string() : Files::readFile(eventsFile);
    const std::string_view eventBytes = ending.readable() ? ending.bytes() : std::string_view(copied);
    std::optional<AgentReply> reply;
    try {
        reply.emplace(tool.reply(eventBytes, prepared.request));
    } catch (...) {
        explainEnding(prepared, engine, name, result, errorsText, tool.failure(eventBytes));
        throw;
    }
    MemoryUsage usage = prepared.setup.usage;
    if (!prepared.setup.references.ids.empty()) usage.collect(prepared.setup.path() / "lookups");
    reply->memoryUsage = usage;
    return *reply;
}

AgentReply watchLaunched(const AgentClient& client, const WatchedRun& prepared, const Cancellation& cancellation) {
    const Engine engine = client.engine;
    const std::string name(rawValue(engine));
    const AgentAdapter tool = adapter(engine);

    // Closed in reverse order of opening: the events reader, then errors, events and input.
    ErrorsTap tap;
    const std::filesystem::path& folder = prepared.setup.path();
    Handles handles{openRunFile(folder / "input", O_RDONLY), openRunFile(folder / "events", O_WRONLY),
                    openRunFile(folder / "errors", O_WRONLY), tap};
    Process process = launch(client, prepared, handles, cancellation);
    tap.launched();
    EventWatch watch(tool, engine, prepared.run, folder / "events");
    watchToExit(prepared, tool, name, watch, handles, process, cancellation);
    // The program has ended, but what it started may still work in the project (a launcher's
    // own program that it left behind, a command's child): the run, and with it the write lock,
    // lasts until none of it is left. The keeper has seen to that, unless it was killed.
    if (!process.cleared()) ProcessTree::stopAll(process);
    const Process::Result result = process.wait();

    tap.pump(handles.errors);
    refuseOversizedLogs(handles);
    std::string errorsText = tap.text(folder / "errors");
    if (!Text::isValidUTF8(errorsText)) errorsText.clear();
    if (!result.succeeded()) {
        watch.showLastSaid();
        refuseFailedExit(prepared, tool, engine, name, watch, result, errorsText);
    }
    return readReply(prepared, tool, engine, name, result, errorsText);
}

}  // namespace

AgentReply watch(const AgentClient& client, const WatchedRun& prepared, const Cancellation& cancellation) {
    try {
        return watchLaunched(client, prepared, cancellation);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // A tool on a full disk fails in ways of its own, and its own words on it may not have
        // reached the disk: a file system of the run without room is the cause to name.
        if (RunEnding::noRoomOn({prepared.setup.path(), std::filesystem::path(prepared.run.directory),
                                 prepared.run.referenceDatabase})) {
            throw ClientError(RunEnding::noSpaceLeft);
        }
        throw;
    }
}

}  // namespace brivel
