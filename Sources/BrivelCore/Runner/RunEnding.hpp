#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/Engine.hpp"

namespace brivel {

class AgentAdapter;

// Why the model service would not serve a run, as the tool's own retry notices tell it.
enum class ServiceTrouble {
    unreachable,  // no connection to the service
    failing,      // the service keeps answering with server errors
    limited,      // the service is limiting requests for a short while (HTTP 429)
};

// One notice of a tool that it will try the model service again, and why.
struct RetryNotice {
    ServiceTrouble trouble;
};

// The sentences that end a run for a cause the user can act on, each naming that cause, and the
// readings of a tool's output and exit that find those causes.
namespace RunEnding {

// A project folder that is gone or no longer the one chosen, before the launch and at it.
inline constexpr const char* projectFolderChanged = "项目目录已变化，请重新选择。";
inline constexpr const char* signInHint = "本机 CLI 登录态不可用。";
inline constexpr const char* signInRefused = " 登录被拒绝。";  // after the engine's name
inline constexpr const char* noSpaceLeft = "磁盘空间已满，本次执行无法继续。请清理磁盘空间后再试。";
inline constexpr const char* temporaryFolderUnusable =
    "无法在临时文件夹中建立本次执行的文件。请检查临时文件夹是否存在、可以写入。";
inline constexpr const char* fileTooLarge = " 要写入的文件超出了系统允许的大小上限，已中止。请检查文件大小限制后再试。";
inline constexpr const char* serviceUnreachable = " 连接不上模型服务，已停止本次执行。请检查网络和代理设置后再试。";
inline constexpr const char* serviceFailing = " 的模型服务一直返回错误，已停止本次执行。请稍后再试。";
inline constexpr const char* serviceLimited = " 的模型服务正在限制请求频率，请稍等片刻再试。";

// The run of `name` ended by a signal: "NAME 意外终止（信号 SIGSEGV），未完成任务。…".
std::string crashed(std::string_view name, int signal);
// The program that the tool's launcher needs is missing: "NAME 需要的运行环境 node 未找到，…".
std::string runtimeMissing(std::string_view name, std::string_view runtime);
// The sentence of a trouble with the model service, for the engine `name`.
std::string serviceSentence(std::string_view name, ServiceTrouble trouble);

// Whether one of the file systems that hold `places` (files or folders; empty ones and those that
// cannot be read are skipped) has almost no room or no free inode left: less than 1 MiB for this
// user, which no tool's run gets far with.
bool noRoomOn(std::initializer_list<std::filesystem::path> places);

// The refusal for a file of the run folder that could not be made or written (errno `error`).
ClientError runFolderError(int error);

// The cause of a failed run that lies outside the tool, from its exit, its standard error and its
// failure text: a full disk, a file size limit, a missing runtime, a crash by a signal. A shell
// between the tool and the run reports a signal as 128 and its number.
std::optional<std::string> outsideCause(std::string_view name, bool signalled, int status, std::string_view errors,
                                        std::string_view failure);
// Whether a message of the tool tells of a refused sign-in: an HTTP status 401 or 403 as the tool
// words it, "authentication_failed", or one of the tools' sign-in messages.
bool refusedSignInMessage(std::string_view message);
// Whether the text tells of a short-term rate limit rather than a used-up quota.
bool shortTermLimit(std::string_view text);

}  // namespace RunEnding

// Watches the tool's retry notices as its output arrives. The tool's own budget decides first: a
// tool that gives up exits with its final error. Short of that, a run is given up once the tool
// has done nothing but retry for `span`, long enough for the tools' own back-off, so that a burst
// of server errors or a connection that comes back is waited out. The trouble named is the one the
// tool reported last.
class ServiceWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds defaultSpan{60'000};

    explicit ServiceWatch(Clock::duration span = defaultSpan) : span_(span) {}

    // Reads new complete lines that arrived by `now`; `notices` tells whether they may hold a
    // retry notice at all (`AgentAdapter::mayHoldRetryNotice`).
    void read(const AgentAdapter& tool, std::string_view lines, Clock::time_point now, bool notices = true);
    // The trouble once the tool has done nothing but retry for the span by `now`.
    std::optional<ServiceTrouble> givenUp(Clock::time_point now) const {
        return since_ && now - *since_ >= span_ ? last_ : std::nullopt;
    }
    // The trouble of the tool's last notice, unless the tool got on with its work after it: what a
    // run that ended by itself had last run into.
    std::optional<ServiceTrouble> last() const { return since_ ? last_ : std::nullopt; }

private:
    Clock::duration span_;
    std::optional<Clock::time_point> since_;  // the first notice of the retries in a row
    std::optional<ServiceTrouble> last_;
};

}  // namespace brivel
