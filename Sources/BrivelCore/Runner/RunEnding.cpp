#include "BrivelCore/Runner/RunEnding.hpp"

#include <signal.h>
#include <string.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"

namespace brivel {

namespace RunEnding {

std::string crashed(std::string_view name, int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    const std::string signalName = abbreviation != nullptr ? std::string("SIG") + abbreviation : std::to_string(signal);
    return std::string(name) + " 意外终止（信号 " + signalName + "），未完成任务。请重试；反复出现时请重新安装 " +
           std::string(name) + "。";
}

std::string runtimeMissing(std::string_view name, std::string_view runtime) {
    return std::string(name) + " 需要的运行环境 " + std::string(runtime) + " 未找到，请安装后再试。";
}

std::string serviceSentence(std::string_view name, ServiceTrouble trouble) {
    switch (trouble) {
        case ServiceTrouble::unreachable: return std::string(name) + serviceUnreachable;
        case ServiceTrouble::failing: return std::string(name) + serviceFailing;
        case ServiceTrouble::limited: return std::string(name) + serviceLimited;
    }
    return std::string(name) + serviceFailing;
}

bool noRoomOn(std::initializer_list<std::filesystem::path> places) {
    constexpr unsigned long long nearlyFull = 1024 * 1024;
    for (const std::filesystem::path& place : places) {
        if (place.empty()) continue;
        struct statvfs room;
        // A file that is not there yet is judged by its folder.
        if (::statvfs(place.c_str(), &room) != 0 && ::statvfs(place.parent_path().c_str(), &room) != 0) continue;
        const unsigned long long available = static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
        if (available < nearlyFull || (room.f_files > 0 && room.f_favail == 0)) return true;
    }
    return false;
}

ClientError runFolderError(int error) {
    return ClientError(error == ENOSPC || error == EDQUOT ? noSpaceLeft : temporaryFolderUnusable);
}

namespace {

bool crashSignal(int number) {
    for (const int crash : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU}) {
        if (number == crash) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> outsideCause(std::string_view name, bool signalled, int status, std::string_view errors,
                                        std::string_view failure) {
    // The signal that ended the program, 0 for none; a shell in between reports a signal that
    // ended its child as 128 and its number.
    const int signal = signalled ? status : status > 128 && status < 128 + 32 ? status - 128 : 0;
    static const Regex full(R"(No space left on device|\bENOSPC\b|os error 28\)|Disk quota exceeded|\bEDQUOT\b)");
    static const Regex tooLarge(R"(File too large|\bEFBIG\b|os error 27\))");
    if (full.firstMatch(errors) || full.firstMatch(failure)) return std::string(noSpaceLeft);
    if (signal == SIGXFSZ || tooLarge.firstMatch(errors) || tooLarge.firstMatch(failure)) {
        return std::string(name) + fileTooLarge;
    }
    if (!signalled && status == 127) {
        // "/usr/bin/env: 'node': No such file or directory", from the launcher's first line.
        static const Regex missing(R"(env: [‘'"]?([^\s‘’'":]+)[’'"]?: No such file or directory)");
        if (const auto match = missing.firstMatch(errors)) return runtimeMissing(name, match->text(1));
    }
    if (signal != 0 && (signalled || crashSignal(signal))) return crashed(name, signal);
    return std::nullopt;
}

bool refusedSignInMessage(std::string_view message) {
    static const Regex refused(
        R"((?i)unexpected status 40[13]\b|\b401 unauthorized\b|\b403 forbidden\b|authentication_failed|invalid[ _]api[ _]key|incorrect api key|\bnot logged in\b|please run /login|run `?(codex|cursor-agent) login)");
    return refused.firstMatch(message).has_value();
}

bool shortTermLimit(std::string_view text) {
    static const Regex limited(R"((?i)rate[ _-]?limit|too many requests|per[- ](second|minute)\b)");
    static const Regex quota(
        R"((?i)usage_limit_reached|usage limit|insufficient_quota|quota|credit balance|out of (usage|extra usage|credits|usage credits)\b)");
    return limited.firstMatch(text) && !quota.firstMatch(text);
}

}  // namespace RunEnding

void ServiceWatch::read(const AgentAdapter& tool, std::string_view lines, Clock::time_point now, bool notices) {
    // Outside a row of retries only a notice matters.
    if (!since_ && !notices) return;
    for (std::string_view rest = lines; const auto line = takeFirstLine(rest);) {
        if (const std::optional<RetryNotice> notice = tool.retryNotice(*line)) {
            if (!since_) since_ = now;
            last_ = notice->trouble;
            continue;
        }
        // The tool's own error events (its final one when it gives up) keep the row; any other
        // event is the tool at work again. Only lines that name an error can be one.
        if (!since_ || (line->find("error") != std::string_view::npos && !tool.failure(*line).empty())) continue;
        since_.reset();
        last_.reset();
    }
}

}  // namespace brivel
