#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/TaskPrompt.hpp"
#include "BrivelCore/Vault/Credential.hpp"
#include "BrivelCore/Workspace/Decision.hpp"

namespace brivel {

class Workspace;

// A technical member's request for one read-only SSH check of a machine, asked as the question
// "设备检查 用户名@主机:端口 检查项" of a decision block. Only the four fixed remote commands of
// `Check` can ever run through it.
struct DeviceRequest {
    enum class Check { login, disk, load, gpu };
    static constexpr std::array<Check, 4> allChecks{Check::login, Check::disk, Check::load, Check::gpu};
    // The labels that stand in the question.
    static constexpr RawValues<Check, 4> checkLabels{"Check",
                                                     {{Check::login, "验证登录"},
                                                      {Check::disk, "磁盘空间"},
                                                      {Check::load, "系统负载"},
                                                      {Check::gpu, "显卡状态"}}};
    // The check's remote command.
    static std::string_view command(Check check);

    // The paragraph of members' task prompts that tells how to ask for a check.
    static constexpr std::string_view guidance = TaskPrompt::deviceCheck;

    std::string user;  // the login name as written
    std::string host;  // in lower case
    int port = 22;     // 1 to 65535
    Check check = Check::login;

    // The request a decision's question stands for: exactly three words (any white space between
    // them), "设备检查", an endpoint and a check label; nothing for any other text.
    static std::optional<DeviceRequest> fromQuestion(std::string_view question);
    // "user@host" or "user@host:port" (a user of 1 to 64 and a host of 1 to 253 ASCII letters,
    // digits, "_", "." and "-", neither starting with "." or "-", the host not with "_"; a port of
    // 1 to 5 digits within 1 to 65535); nothing when malformed.
    static std::optional<DeviceRequest> fromEndpoint(std::string_view endpoint, Check check);

    // "user@host:port", the port always written.
    std::string endpoint() const;
    // Whether the credential is the stored password for this target: a found or kept password of
    // this user (case kept), host (case ignored) and port (an empty port text standing for 22).
    bool matches(const Credential& credential) const;
    // Whether the decision may run this check: an open decision of the live workspace that asks
    // for exactly this request, from an active engineering member working in the decision's project.
    bool allowed(const Decision& decision, const Workspace& workspace) const;
    // The 21 arguments of `ssh` (without the program's name): no configuration read, no terminal,
    // the host key already known and never rewritten, one password attempt by password only, no
    // forwarding, then port, user, host and the check's command.
    std::vector<std::string> arguments() const;

    // What one check gave back.
    struct Outcome {
        int status = 0;      // the remote command's exit status
        std::string output;  // its standard output, at most 256 KiB
        std::string error;   // its standard error, at most 64 KiB

        bool operator==(const Outcome&) const = default;
    };
    // Runs the check once: `ssh` (an absolute path) with `arguments()`, an environment of its own,
    // standard input on the null device, 30 seconds at most. The password reaches ssh only through
    // its askpass helper, which reads it from a 0600 file in a private temporary folder removed
    // afterwards: never on a command line or in an environment variable. A refused or changed
    // host key, a refused login, a connection that fails and a run past the deadline throw
    // ClientError; a remote command that fails is an Outcome with its status.
    Outcome run(std::string_view password, const std::filesystem::path& ssh = "/usr/bin/ssh",
                const Cancellation& cancellation = {}) const;

    bool operator==(const DeviceRequest&) const = default;
};

}  // namespace brivel
