#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/LineBuffer.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// The client of one `codex app-server --listen stdio://` child: one compact JSON object per line
// in both directions, requests answered by id. Each operation that needs the app server makes its
// own client, performs the handshake, sends its requests one after the other and lets it go;
// nothing is shared or kept between operations.
//
//     HistoryRPC client(executable, {}, cancellation);
//     client.initialize();
//     JsonObject result = client.request("thread/list", params);
//
// Every wait checks `cancellation` and the request's deadline every 150 ms.
class HistoryRPC {
public:
    static constexpr std::size_t bufferCap = 67'108'864;  // unconsumed output, 64 MiB
    static constexpr std::chrono::seconds answerDeadline{20};
    static constexpr std::chrono::milliseconds pollInterval{150};

    // Starts `executable` with "app-server", "--listen", "stdio://" and then `options`, in the
    // home folder, with this process's environment, standard error on the null device. Without
    // an executable: ClientError "未找到本机 Codex CLI". A launch failure is the system error.
    HistoryRPC(const std::optional<std::filesystem::path>& executable, const std::vector<std::string>& options,
               Cancellation cancellation = {});
    // Closes the client and waits for the child (and what it started) to be gone.
    ~HistoryRPC();

    HistoryRPC(const HistoryRPC&) = delete;
    HistoryRPC& operator=(const HistoryRPC&) = delete;

    // Request "initialize" as "brivel" 0.3.0 with the experimental API, then the notification
    // "initialized". Called once, before any other request.
    void initialize();

    // Sends one request and returns the `result` object of the answer with its id. Lines that are
    // not that answer (notifications, server requests, other ids, non-JSON) are dropped.
    // ClientError "读取 Codex 历史超时，请重试" after the deadline, "Codex 历史服务已断开" when the
    // child's output ends, "单页会话过大，暂时无法预览" above the buffer cap, and
    // "Codex 暂时无法读取这批记录（{method}）" for an answer without an object result (an
    // AppServerError when it is an error answer); a cancelled wait throws CancellationError.
    JsonObject request(std::string_view method, JsonObject params);

    // Writes one message as one line; a child that has gone fails with the system error.
    void send(const Json& message);

    // Closes both pipe ends and asks the child's process group to terminate. Never fails; a
    // second call does nothing more.
    void close();

    pid_t pid() const { return process_.pid(); }
    std::int64_t serial() const { return serial_; }

    // Tests shorten the answer deadline of the clients made on this thread while one lives.
    class ShortDeadline {
    public:
        explicit ShortDeadline(std::chrono::milliseconds duration);
        ~ShortDeadline();
        ShortDeadline(const ShortDeadline&) = delete;
        ShortDeadline& operator=(const ShortDeadline&) = delete;

    private:
        std::optional<std::chrono::milliseconds> previous_;
    };

private:
    struct Pipes;
    static Pipes makePipes(const std::optional<std::filesystem::path>& executable);
    static Process::Launch launch(const std::filesystem::path& executable, const std::vector<std::string>& options,
                                  const Pipes& pipes);
    HistoryRPC(const std::optional<std::filesystem::path>& executable, const std::vector<std::string>& options,
               Cancellation cancellation, Pipes pipes);

    Process process_;
    FileDescriptor input_;   // write end of the child's standard input
    FileDescriptor output_;  // read end of the child's standard output
    LineBuffer buffer_;      // read and not yet consumed as lines
    std::int64_t serial_ = 0;
    Cancellation cancellation_;
    Process::Clock::duration deadline_;
    bool closed_ = false;
};

// An error answer of the app server to a request: the sentence of any answer without a result,
// with the answer's own code and message, so that a caller can tell the answers it knows apart.
class AppServerError : public ClientError {
public:
    AppServerError(std::string_view method, std::optional<std::int64_t> code, std::string detail);

    std::optional<std::int64_t> code;  // the JSON-RPC error code, when it is an integer
    std::string detail;                // the error's message, empty when it has none
};

// The UUID text the app server is given: lower case.
std::string appServerUUID(const UUID& uuid);

}  // namespace brivel
