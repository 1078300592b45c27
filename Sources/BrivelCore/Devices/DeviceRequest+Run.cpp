#include <chrono>
#include <system_error>

#include "BrivelCore/Devices/DeviceRequest.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

using namespace std::chrono_literals;

constexpr auto deadline = 30s;  // ssh's own 8 s to connect, then the command
constexpr std::size_t outputCap = 256 * 1024;
constexpr std::size_t errorCap = 64 * 1024;

// ssh runs the helper with its prompt as the one argument and reads the password from its
// standard output; the file's path is all the environment carries.
constexpr std::string_view askpass = "#!/bin/sh\nexec /bin/cat -- \"$BRIVEL_ASKPASS_FILE\"\n";

// ssh's own last line of complaint, for the sentence of a failure it has no word for.
std::string lastLine(std::string_view error) {
    const std::vector<std::string_view> lines = Text::lines(error, Text::EmptyLines::omit);
    return lines.empty() ? std::string() : Text::trimmed(lines.back());
}

}  // namespace

DeviceRequest::Outcome DeviceRequest::run(std::string_view password, const std::filesystem::path& ssh,
                                          const Cancellation& cancellation) const {
    // ssh keeps the helper's answer only up to its first line break.
    if (password.find_first_of("\r\n") != std::string_view::npos) {
        throw ClientError("这个密码含有换行，无法交给 ssh，检查没有执行。");
    }
    const TemporaryFolder folder("brivel-");
    const std::filesystem::path secret = folder.path() / "password";
    const std::filesystem::path helper = folder.path() / "askpass";
    Files::writeNewFile(secret, password);
    Files::writeNewFile(helper, askpass, std::filesystem::perms::owner_all);

    Process::Launch launch(ssh, arguments());
    launch.environment = Process::Environment{
        {"PATH", "/usr/bin:/bin"},
        {"LANG", "C"},
        {"SSH_ASKPASS", helper.string()},
        {"SSH_ASKPASS_REQUIRE", "force"},
        {"BRIVEL_ASKPASS_FILE", secret.string()},
    };
    launch.folder = folder.path();
    launch.output = Process::Output::capture(outputCap);
    launch.error = Process::Output::capture(errorCap);
    Process::Result result;
    try {
        Process process(std::move(launch));
        result = process.wait(Process::Clock::now() + deadline, 50ms, cancellation);
    } catch (const std::system_error&) {
        throw ClientError("本机没有可用的 ssh 命令，设备检查没有执行。");
    }

    if (result.timedOut) throw ClientError("设备检查超过 30 秒没有结束，已停止。");
    if (result.signalled) throw ClientError("ssh 意外中止，设备检查没有完成。");
    // 255 is ssh's own failure; the remote command's statuses pass through unchanged.
    if (result.status == 255) {
        const std::string& error = result.error;
        if (error.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string::npos) {
            throw ClientError("设备 " + host + " 的主机密钥与本机记录的不一致，可能不是原来的机器，检查已停止。");
        }
        if (error.find("Host key verification failed") != std::string::npos) {
            throw ClientError("本机还没有记录设备 " + host + " 的主机密钥，请先在终端用 ssh 登录一次并核对指纹，再申请检查。");
        }
        if (error.find("Permission denied") != std::string::npos) {
            throw ClientError("设备拒绝了 " + user + " 的登录，请核对用户名和保存的密码。");
        }
        throw ClientError("连接不上设备 " + host + ":" + std::to_string(port) + "（" + lastLine(error) + "）。");
    }
    return Outcome{result.status, std::move(result.output), std::move(result.error)};
}

}  // namespace brivel
