#include "BrivelCore/Devices/DeviceRequest.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

// The words of a text, split at every run of white space or line breaks.
std::vector<std::string_view> words(std::string_view text) {
    static const Regex word(R"([^\p{White_Space}]+)");
    std::vector<std::string_view> words;
    for (const RegexMatch& match : word.allMatches(text)) words.push_back(match.text());
    return words;
}

// A port text of decimal digits only, as a number; nothing for any other text.
std::optional<long> decimal(std::string_view text) {
    const std::optional<long> value = Text::number<long>(text);
    if (value && *value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::string_view DeviceRequest::command(Check check) {
    switch (check) {
    case Check::login: return "whoami";
    case Check::disk: return "df -h /";
    case Check::load: return "uptime";
    case Check::gpu:
        return "nvidia-smi --query-gpu=index,name,memory.used,memory.total,utilization.gpu --format=csv";
    }
    return "whoami";
}

std::optional<DeviceRequest> DeviceRequest::fromQuestion(std::string_view question) {
    const std::vector<std::string_view> pieces = words(question);
    if (pieces.size() != 3 || pieces[0] != "设备检查") return std::nullopt;
    const std::optional<Check> check = checkLabels.value(pieces[2]);
    if (!check) return std::nullopt;
    return fromEndpoint(pieces[1], *check);
}

std::optional<DeviceRequest> DeviceRequest::fromEndpoint(std::string_view endpoint, Check check) {
    static const Regex pattern("([a-zA-Z0-9_][a-zA-Z0-9._-]{0,63})@([A-Za-z0-9][A-Za-z0-9._-]{0,252})(?::([0-9]{1,5}))?");
    if (!pattern.matchesEntirely(endpoint)) return std::nullopt;
    const std::optional<RegexMatch> match = pattern.firstMatch(endpoint);
    const std::optional<Text::Range> portRange = match->range(3);
    const std::optional<long> port = decimal(portRange ? match->text(3) : "22");
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    return DeviceRequest{std::string(match->text(1)), Text::lowercased(match->text(2)), static_cast<int>(*port), check};
}

std::string DeviceRequest::endpoint() const { return user + "@" + host + ":" + std::to_string(port); }

bool DeviceRequest::matches(const Credential& credential) const {
    if (credential.kind != Credential::Kind::password) return false;
    if (credential.state != Credential::State::found && credential.state != Credential::State::kept) return false;
    if (credential.user != user || Text::lowercased(credential.host) != host) return false;
    if (credential.port.empty()) return port == 22;
    const std::optional<long> stored = decimal(credential.port);
    return stored && *stored == port;
}

bool DeviceRequest::allowed(const Decision& decision, const Workspace& workspace) const {
    if (!workspace.live()) return false;
    const std::vector<Decision> open = workspace.openDecisions();
    if (std::find(open.begin(), open.end(), decision) == open.end()) return false;
    if (fromQuestion(decision.question) != *this) return false;
    const std::vector<Role> active = workspace.active();
    return std::any_of(active.begin(), active.end(), [&](const Role& member) {
        if (member.rawValue != decision.employeeID || member.department() != Department::engineering) return false;
        const auto state = workspace.roles.find(member);
        return state != workspace.roles.end() && state->second.directory == decision.project;
    });
}

std::vector<std::string> DeviceRequest::arguments() const {
    return {"-F", "/dev/null",
            "-T",
            "-o", "StrictHostKeyChecking=yes",
            "-o", "UpdateHostKeys=no",
            "-o", "ConnectTimeout=8",
            "-o", "NumberOfPasswordPrompts=1",
            "-o", "PreferredAuthentications=password",
            "-o", "ClearAllForwardings=yes",
            "-p", std::to_string(port),
            "-l", user,
            host,
            std::string(command(check))};
}

}  // namespace brivel
