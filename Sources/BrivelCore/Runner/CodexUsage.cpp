/*
 * Runs a `codex app-server` child, exchanges JSON lines with it over two pipes and turns the
 * rate-limit answer into windows and credits. `fetch` finds the executable and hands `read` to
 * `retryTransient`, which may run it twice; `read` does the handshake and gives the `result` of
 * its second request to `parse`. A ReadFailure carries the case that decides about the retry,
 * while other exceptions end the attempt for good. `outdated` and `activeWindows` judge a finished
 * reading against a time the caller supplies, without a new exchange.
 */
#include "BrivelCore/Runner/CodexUsage.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <system_error>
#include <thread>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/LineBuffer.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Workspace/PlanQuota.hpp"

namespace brivel {

namespace {

using namespace std::chrono_literals;

// The three lines a reading writes, byte for byte.
constexpr std::string_view initializeLine =
    R"({"method":"initialize","id":1,"params":{"clientInfo":{"name":"brivel","title":"Brivel","version":"0.4.12"}}})"
    "\n";
// Carries no id, so it is a notification: the loop in `read` expects no answer to it and sends the
// next request straight after.
constexpr std::string_view initializedLine = R"({"method":"initialized","params":{}})"
                                             "\n";
// The id 2 is what `read` matches to recognise the answer; change both together.
constexpr std::string_view rateLimitsLine = R"({"method":"account/rateLimits/read","id":2})"
                                            "\n";

struct Credits {
    std::optional<std::string> balance;
    std::optional<bool> unlimited;
};

void fromJson(const Json& json, Credits& credits) {
    const JsonObjectDecoder decoder(json);
    decoder.optional("balance", credits.balance);
    decoder.optional("unlimited", credits.unlimited);
}

struct Bucket {
    std::optional<UsageWindow> primary;
    std::optional<UsageWindow> secondary;
    std::optional<Credits> credits;
};

void fromJson(const Json& json, Bucket& bucket) {
    const JsonObjectDecoder decoder(json);
    decoder.optional("primary", bucket.primary);
    decoder.optional("secondary", bucket.secondary);
    decoder.optional("credits", bucket.credits);
}

// Two places where the answer may carry the quota. `parse` looks for the key "codex" in the map
// first and falls back on the single bucket.
struct Reply {
    std::optional<Bucket> rateLimits;
    std::optional<std::map<std::string, Bucket>> rateLimitsByLimitId;
};

void fromJson(const Json& json, Reply& reply) {
    const JsonObjectDecoder decoder(json);
    decoder.optional("rateLimits", reply.rateLimits);
    decoder.optional("rateLimitsByLimitId", reply.rateLimitsByLimitId);
}

// Whether the credits text stands for something left to spend.
bool usableCredits(const std::optional<std::string>& credits) {
    // No balance counts as nothing to spend, so such a reading needs at least one window to be
    // accepted.
    if (!credits) return false;
    if (*credits == "不限") return true;
    double value = 0;
    const char* end = credits->data() + credits->size();
    // The whole text has to be a number above zero: "12.5" counts, "0" and "-3" do not, and "12
    // USD" fails because the conversion stops at the space. std::from_chars ignores the locale, so
    // the decimal point is a dot everywhere.
    const auto [stop, error] = std::from_chars(credits->data(), end, value);
    return error == std::errc() && stop == end && value > 0;
}

// Accepts the null pointer of a failed `find`, so callers need no check of their own. An id sent
// as text, such as "1", gives none and is not matched with a request.
std::optional<std::int64_t> integerID(const Json* value) {
    if (value == nullptr || !value->isNumber()) return std::nullopt;
    std::int64_t number = 0;
    try {
        fromJson(*value, number);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    return number;
}

// Goes on after a short write from the first byte not yet taken, and repeats an interrupted call
// without moving. Its system_error is not a ReadFailure, so `retryTransient` passes it on without
// a second try.
void writeLine(int descriptor, std::string_view line) {
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t count = ::write(descriptor, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw std::system_error(errno, std::generic_category(), "write");
        written += static_cast<std::size_t>(count);
    }
}

}  // namespace

void fromJson(const Json& json, UsageWindow& window) {
    const JsonObjectDecoder decoder(json);
    decoder.required("usedPercent", window.usedPercent);
    decoder.optional("windowDurationMins", window.windowDurationMins);
    decoder.optional("resetsAt", window.resetsAt);
}

std::string UsageWindow::label() const {
    // Zero has to be caught here as well: it divides by 1440 and would otherwise read "0天".
    if (!windowDurationMins || *windowDurationMins < 1) return "周期";
    const std::int64_t minutes = *windowDurationMins;
    // Must come before the test for whole days, since 10080 is 7 × 1440 and would come out as
    // "7天". Two weeks, 20160, do go on to "14天".
    if (minutes == 10080) return "周";
    if (minutes % 1440 == 0) return std::to_string(minutes / 1440) + "天";
    // Only whole hours get the short form: 300 gives "5h", while 90 stays "90分" so that nothing is
    // rounded away.
    if (minutes % 60 != 0) return std::to_string(minutes) + "分";
    return std::to_string(minutes / 60) + "h";
}

std::string UsageWindow::remaining() const {
    double share = 100 - usedPercent;
    if (!(share >= 0)) share = 0;  // negative or not a number
    return remainingShareLabel(share);
}

// The text is chosen inside a lambda because the base class is initialised before `kind_`; it
// therefore captures the parameter and must not read the member.
CodexUsage::ReadFailure::ReadFailure(Case kind)
    : std::runtime_error([kind] {
          switch (kind) {
          case Case::timeout: return "Codex 额度查询超时";
          case Case::disconnected: return "Codex 额度连接已断开";
          case Case::temporary: return "Codex 额度服务暂时不可达";
          case Case::limited: return "额度查询过于频繁，请稍后再试";
          case Case::unauthorized: return "额度查询未获授权，请检查 Codex 登录";
          case Case::unavailable: break;
          }
          return "Codex 暂未返回额度，请稍后重新检查";
      }()),
      kind_(kind) {}

// Plain substring search on the lowercased message, where the first matching group wins. "503
// Forbidden" is thus unauthorized and not retried, and "connection timed out" is a timeout. A
// message that matches nothing, the empty one included, is unavailable.
CodexUsage::ReadFailure::Case CodexUsage::ReadFailure::server(std::string_view message) {
    const std::string lowered = Text::lowercased(message);
    const auto mentions = [&](std::initializer_list<std::string_view> words) {
        for (std::string_view word : words) {
            if (lowered.find(word) != std::string::npos) return true;
        }
        return false;
    };
    if (mentions({"429", "too many requests"})) return Case::limited;
    // The app server itself says "codex account authentication required to read rate limits"
    // when no one is signed in.
    if (mentions({"401", "403", "unauthorized", "forbidden", "not logged in", "authentication required"}))
        return Case::unauthorized;
    if (mentions({"timed out", "timeout"})) return Case::timeout;
    if (mentions({"502", "503", "504", "connection", "error sending request"})) return Case::temporary;
    return Case::unavailable;
}

CodexUsage CodexUsage::fetch(const Cancellation& cancellation) {
    const std::optional<std::filesystem::path> executable = installed(Engine::codex);
    if (!executable) throw ClientError("未安装 Codex");
    // `read` takes no cancellation, so a cancel is noticed before an attempt or during the pause
    // between two, not in the middle of an exchange.
    return retryTransient([&] { return read(*executable); }, cancellation);
}

CodexUsage CodexUsage::retryTransient(const std::function<CodexUsage()>& operation, const Cancellation& cancellation) {
    checkCancellation(cancellation);
    try {
        return operation();
    } catch (const ReadFailure& failure) {
        // A bare `throw` passes the same exception on, with its case intact for the caller.
        if (!failure.transient()) throw;
    }
    const auto resume = Process::Clock::now() + 1s;
    while (Process::Clock::now() < resume) {
        checkCancellation(cancellation);
        // Sleeps in slices of at most 50 ms so that a cancel need not wait out the full second. If
        // the clock passes `resume` between the two readings, the duration is negative and the
        // sleep returns at once.
        std::this_thread::sleep_for(std::min<Process::Clock::duration>(50ms, resume - Process::Clock::now()));
    }
    // The loop can end right after a sleep, so a cancel made during the last slice is caught here,
    // before another server is started.
    checkCancellation(cancellation);
    // Stands outside the `try`: a second failure, transient or not, reaches the caller and there
    // is no third attempt.
    return operation();
}

CodexUsage CodexUsage::read(const std::filesystem::path& executable, std::chrono::milliseconds limit) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    // Index 0 of a pipe is its reading end and index 1 its writing end. The first pair gets its
    // owners before the second pipe is made, so a failure there leaves no descriptor open.
    FileDescriptor childInput(in[0]), input(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    FileDescriptor output(out[0]), childOutput(out[1]);

    Process::Launch launch(executable, {"app-server", "--listen", "stdio://"});
    launch.folder = Paths::home();
    launch.input = Process::Input::descriptor(childInput.get());
    launch.output = Process::Output::descriptor(childOutput.get());
    launch.error = Process::Output::null();
    Process server(std::move(launch));
    // Only the server holds its ends now, so its exit shows as the end of its output.
    childInput.reset();
    // Without this the reading end would never report end of file, because this process would
    // itself still hold a writing end.
    childOutput.reset();

    // Every way out closes the server's input and asks a server still running to end; the
    // Process then reaps it, stopping what is left after a short grace.
    struct Ending {
        Process& server;
        FileDescriptor& input;
        // `ending` is declared after `server` and `input`, so this runs first, while both
        // references are still valid. The input closes before the signal, and the wait lasts 2 s
        // at most.
        ~Ending() {
            input.reset();
            try {
                if (server.running()) {
                    server.signal(SIGTERM);
                    server.wait(Process::Clock::now() + 2s, 50ms);
                }
            } catch (...) {
                // Ending never fails; the Process stops and reaps the rest when it goes.
            }
        }
    } ending{server, input};

    // Linux has no per-descriptor no-SIGPIPE; Process ignores SIGPIPE in this whole process, so
    // writing to a server that has gone fails with EPIPE.
    writeLine(input.get(), initializeLine);

    // The limit starts after the launch and the first line, so it covers the exchange but neither
    // the start nor the ending of the server.
    const Process::Clock::time_point deadline = Process::Clock::now() + limit;
    LineBuffer pending;
    char buffer[8192];
    // Judged at the moment of the call: the same broken pipe is `disconnected` before the deadline
    // and `timeout` from then on. Both cases are transient.
    const auto failure = [&] {
        return ReadFailure(Process::Clock::now() >= deadline ? ReadFailure::Case::timeout
                                                             : ReadFailure::Case::disconnected);
    };

    while (Process::Clock::now() < deadline) {
        // Stops a server that keeps sending without ending a line. The test precedes each read, so
        // the cap can be passed by less than one `buffer`.
        if (pending.size() >= pendingCap) throw failure();
        pollfd watched{output.get(), POLLIN, 0};
        // Waits one `pollInterval` at most, so a silent server cannot hold the loop much past the
        // deadline.
        const int ready = ::poll(&watched, 1, static_cast<int>(pollInterval.count()));
        if (ready < 0 && errno != EINTR) throw failure();
        if (ready <= 0) {
            if (Process::Clock::now() >= deadline) throw failure();
            continue;
        }
        const ssize_t count = ::read(output.get(), buffer, sizeof buffer);
        // Zero bytes after a successful poll mean that the server closed its output, usually by
        // exiting.
        if (count == 0) throw failure();
        if (count < 0) {
            if (errno == EINTR) continue;
            throw failure();
        }
        pending.append(std::string_view(buffer, static_cast<std::size_t>(count)));

        // One read may bring several lines or only part of one. Complete lines are handled in
        // order; an unfinished rest stays in `pending` for the next read.
        while (const std::optional<std::string> line = pending.next()) {
            Json message;
            try {
                message = Json::parse(*line);
            } catch (const DecodingError&) {
                continue;  // log lines are no answers
            }
            if (!message.isObject()) continue;
            const JsonObject& object = message.objectValue();
            const std::optional<std::int64_t> id = integerID(object.find("id"));
            if (!id || object.contains("method")) continue;  // not an answer, or the server's own request
            const Json* result = object.find("result");
            if (result != nullptr && result->isObject()) {
                // The answer to `initialize` is what releases the next two lines, so the server
                // gets the rate-limit request only after it has accepted the introduction.
                if (*id == 1) {
                    writeLine(input.get(), initializedLine);
                    writeLine(input.get(), rateLimitsLine);
                } else if (*id == 2) {
                    // Turned back into text so that `parse` works on a string and can be run
                    // without a server.
                    return parse(result->write(JsonStyle::encoder), Date::now());
                }
                continue;  // an answer to no request of ours
            }
            // Reached by an answer without an object as `result`, whatever its id. With no
            // readable error message the text stays empty, which `server` maps to unavailable.
            std::string text;
            if (const Json* error = object.find("error"); error != nullptr && error->isObject()) {
                if (const Json* said = error->objectValue().find("message"); said != nullptr && said->isString())
                    text = said->stringValue();
            }
            throw ReadFailure(ReadFailure::server(text));
        }
    }
    throw failure();
}

CodexUsage CodexUsage::parse(std::string_view json, Date now) {
    Reply reply;
    fromJson(Json::parse(json), reply);

    // Points into `reply`, which therefore has to outlive every use below.
    const Bucket* bucket = nullptr;
    if (reply.rateLimitsByLimitId && !reply.rateLimitsByLimitId->empty()) {
        if (const auto found = reply.rateLimitsByLimitId->find("codex"); found != reply.rateLimitsByLimitId->end())
            bucket = &found->second;
    }
    if (bucket == nullptr && reply.rateLimits) bucket = &*reply.rateLimits;
    if (bucket == nullptr) throw ClientError("未返回 Codex 配额");

    CodexUsage usage{{}, std::nullopt, now};
    const double seconds = now.timeIntervalSince1970();
    // The order of this list puts primary before secondary. A window ending exactly now is
    // dropped, as in `activeWindows`: with `resetsAt` 1000 it counts at 999 and no longer at 1000.
    // One without an end time stays.
    for (const std::optional<UsageWindow>& window : {bucket->primary, bucket->secondary}) {
        if (window && window->usedPercent >= 0 && (!window->resetsAt || seconds < *window->resetsAt))
            usage.windows.push_back(*window);
    }
    if (bucket->credits) {
        // The balance is kept as the server wrote it, so "12.50" keeps its zero. Text in other
        // forms, such as "1e3" or "$5", leaves the credits empty.
        static const Regex number(R"(^-?\d+(\.\d+)?$)");
        // Unlimited wins over a balance sent along with it.
        if (bucket->credits->unlimited.value_or(false)) {
            usage.credits = "不限";
        } else if (bucket->credits->balance && number.matchesEntirely(*bucket->credits->balance)) {
            usage.credits = bucket->credits->balance;
        }
    }
    // A balance of "0" is kept beside a running window but cannot carry a reading alone.
    if (usage.windows.empty() && !usableCredits(usage.credits)) throw ClientError("Codex 未返回有效的额度周期");
    return usage;
}

bool CodexUsage::outdated(Date now) const {
    const double age = now.timeIntervalSince1970() - checked.timeIntervalSince1970();
    // Negated as a whole so that an age that is not a number also counts as outdated. 899 s is
    // still fresh.
    return !(age >= 0 && age < 900);
}

std::optional<CodexUsage> CodexUsage::activeWindows(Date now) const {
    // Keeps the original `checked`, so filtering does not make an old reading look new to
    // `outdated`.
    CodexUsage active{{}, credits, checked};
    const double seconds = now.timeIntervalSince1970();
    for (const UsageWindow& window : windows) {
        if (!window.resetsAt || *window.resetsAt > seconds) active.windows.push_back(window);
    }
    // The same condition under which `parse` refuses a reading, here answered with an empty
    // optional instead of an exception.
    if (active.windows.empty() && !usableCredits(credits)) return std::nullopt;
    return active;
}

}  // namespace brivel
