/*
 * Starts a child app server with one pipe in each direction and offers blocking calls on top of
 * them. The constructor makes the pipes, launches the child and keeps this side's ends;
 * initialize() has to come before other requests. request() writes one line, then moves output
 * through the line buffer until the answer bearing its id turns up. Lines that do not match are
 * dropped, so a client can wait for one answer at a time. Closing releases the pipes and signals
 * the child's process group.
 */
#include "BrivelCore/Runner/HistoryRPC.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// Read once, while a client is constructed: clients that already exist, or that are made on other
// threads, keep their deadline.
thread_local std::optional<std::chrono::milliseconds> shortDeadline;

// Reads errno on entry, so it has to be called straight after the failed system call, before other
// work can overwrite it.
[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// The integral value of a number (a string never has one).
std::optional<std::int64_t> integer(const Json* value) {
    // Accepting null lets callers pass the result of find() directly; a missing key then reads as
    // no integer.
    if (value == nullptr || !value->isNumber()) return std::nullopt;
    std::int64_t number = 0;
    try {
        fromJson(*value, number);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    return number;
}

// Whether `value` is a number with the integral value `expected`.
bool isInteger(const Json* value, std::int64_t expected) { return integer(value) == expected; }

std::string unreadable(std::string_view method) { return "Codex 暂时无法读取这批记录（" + std::string(method) + "）"; }

}  // namespace

// Owns all four ends while the child is being started. `childInput` and `childOutput` go to the
// child; `input` and `output` are later moved into the client.
struct HistoryRPC::Pipes {
    FileDescriptor childInput, input, output, childOutput;
};

HistoryRPC::Pipes HistoryRPC::makePipes(const std::optional<std::filesystem::path>& executable) {
    // Checked before the private constructor dereferences `executable`, because this function runs
    // first, as that constructor's argument.
    if (!executable) throw ClientError("未找到本机 Codex CLI");
    int in[2], out[2];
    // Close-on-exec keeps stray copies out of the child. If it inherited the write end of its own
    // input, it would never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0) throwErrno("pipe");
    Pipes pipes;
    // Both ends get an owner before the second pipe2, so a failure there closes the first pair.
    pipes.childInput.reset(in[0]);
    pipes.input.reset(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) throwErrno("pipe");
    pipes.output.reset(out[0]);
    pipes.childOutput.reset(out[1]);
    return pipes;
}

Process::Launch HistoryRPC::launch(const std::filesystem::path& executable, const std::vector<std::string>& options,
                                   const Pipes& pipes) {
    std::vector<std::string> arguments = {"app-server", "--listen", "stdio://"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    Process::Launch started(executable, std::move(arguments));
    started.folder = Paths::home();
    // get() lends bare descriptor numbers, so `pipes` must stay alive until the process has
    // started.
    started.input = Process::Input::descriptor(pipes.childInput.get());
    started.output = Process::Output::descriptor(pipes.childOutput.get());
    started.error = Process::Output::null();
    return started;
}

HistoryRPC::HistoryRPC(const std::optional<std::filesystem::path>& executable, const std::vector<std::string>& options,
                       Cancellation cancellation)
    : HistoryRPC(executable, options, std::move(cancellation), makePipes(executable)) {}
// The child's ends of both pipes are closed here once it runs (they leave with `pipes`), so the
// end of its output shows as soon as the child has gone.

// Starting the first process leaves SIGPIPE ignored in this process, so writing to a child that
// has gone fails with EPIPE instead of ending us.
HistoryRPC::HistoryRPC(const std::optional<std::filesystem::path>& executable, const std::vector<std::string>& options,
                       Cancellation cancellation, Pipes pipes)
    : process_(launch(*executable, options, pipes)),
      input_(std::move(pipes.input)),
      output_(std::move(pipes.output)),
      cancellation_(std::move(cancellation)),
      deadline_(shortDeadline ? std::chrono::duration_cast<Process::Clock::duration>(*shortDeadline)
                              : std::chrono::duration_cast<Process::Clock::duration>(answerDeadline)) {}

// Members go in reverse order, so `process_`, declared first, is destroyed last, after the pipes
// are closed.
HistoryRPC::~HistoryRPC() { close(); }

void HistoryRPC::initialize() {
    // Waits for the answer, so a refused handshake throws here and "initialized" is not sent.
    request("initialize", JsonObject{{"clientInfo", JsonObject{{"name", "brivel"}, {"version", "0.3.0"}}},
                                     {"capabilities", JsonObject{{"experimentalApi", true}}}});
    send(JsonObject{{"method", "initialized"}});
}

void HistoryRPC::send(const Json& message) {
    // After close() there is no descriptor left; the caller gets the same EPIPE as for a child
    // that has gone.
    if (!input_) throw std::system_error(EPIPE, std::generic_category(), "write");
    const std::string line = message.write(JsonStyle::serializer) + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        // A write may take only part of a long line, so the loop resumes at `written`; stopping
        // early would leave the child with a broken message.
        const ssize_t count = ::write(input_.get(), line.data() + written, line.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno("write");
        }
        written += static_cast<std::size_t>(count);
    }
}

JsonObject HistoryRPC::request(std::string_view method, JsonObject params) {
    const std::int64_t id = ++serial_;
    send(JsonObject{{"id", id}, {"method", method}, {"params", std::move(params)}});
    // One deadline spans the whole wait and starts after sending. Notifications that keep arriving
    // do not extend it.
    const Process::Clock::time_point deadline = Process::Clock::now() + deadline_;
    while (Process::Clock::now() < deadline) {
        checkCancellation(cancellation_);
        // Buffered lines are used up before polling, since one read can bring several; polling
        // first could wait for an answer already here.
        const std::optional<std::string> line = buffer_.next();
        if (!line) {
            pollfd watched{output_.get(), POLLIN, 0};
            const int ready = ::poll(&watched, 1, static_cast<int>(pollInterval.count()));
            if (ready <= 0) continue;  // a time-out or an interrupted wait: the next pass looks again
            char chunk[65'536];
            ssize_t count;
            do count = ::read(output_.get(), chunk, sizeof chunk);
            while (count < 0 && errno == EINTR);
            if (count < 0) throwErrno("read");
            if (count == 0) throw ClientError("Codex 历史服务已断开");
            buffer_.append(std::string_view(chunk, static_cast<std::size_t>(count)));
            // Tested after each append, so the buffer can pass the cap by at most one chunk of
            // 65,536 bytes before this throws.
            if (buffer_.size() > bufferCap) throw ClientError("单页会话过大，暂时无法预览");
            continue;
        }
        Json message;
        try {
            message = Json::parse(*line);
        } catch (const DecodingError&) {
            continue;  // log lines and empty lines are no answers
        }
        if (!message.isObject()) continue;
        const JsonObject& object = message.objectValue();
        // "method" is tested as well as the id because the server numbers its own requests, and
        // one of those could equal ours.
        if (object.contains("method") || !isInteger(object.find("id"), id)) continue;
        const Json* result = object.find("result");
        // An object result wins even if an "error" is present; a null or non-object result falls
        // through to the error check.
        if (result != nullptr && result->isObject()) return result->objectValue();
        const Json* error = object.find("error");
        if (error == nullptr || !error->isObject()) throw ClientError(unreadable(method));
        const Json* detail = error->objectValue().find("message");
        throw AppServerError(method, integer(error->objectValue().find("code")),
                             detail != nullptr && detail->isString() ? detail->stringValue() : "");
    }
    throw ClientError("读取 Codex 历史超时，请重试");
}

void HistoryRPC::close() {
    if (closed_) return;
    // Set first, so the destructor's call after an explicit close() returns at once.
    closed_ = true;
    input_.reset();
    output_.reset();
    try {
        // The npm package's launcher runs the real program as its child in the same group.
        if (process_.running()) process_.signalGroup(SIGTERM);
    } catch (...) {
        // Closing never fails; the Process still stops and reaps the tree when it goes.
    }
}

// Keeping the previous value lets these nest: with 500 ms outside and 50 ms inside, 500 ms applies
// again once the inner one ends.
HistoryRPC::ShortDeadline::ShortDeadline(std::chrono::milliseconds duration) : previous_(shortDeadline) {
    shortDeadline = duration;
}

HistoryRPC::ShortDeadline::~ShortDeadline() { shortDeadline = previous_; }

AppServerError::AppServerError(std::string_view method, std::optional<std::int64_t> code, std::string detail)
    : ClientError(unreadable(method)), code(code), detail(std::move(detail)) {}

std::string appServerUUID(const UUID& uuid) { return Text::lowercased(uuid.text()); }

}  // namespace brivel
