/*
 * Checks a saved connection and builds the `ssh` arguments of its tunnel, and encodes pointer and
 * key events as VNC messages. Host, user and both ports are checked before any of them enters the
 * argument list.
 */
#include "BrivelCore/Devices/DesktopProfile.hpp"

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

namespace {

bool asciiAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A first character from `first`, then up to `longest` - 1 more from the wider set.
bool matches(const std::string& text, std::size_t longest, bool underscoreFirst) {
    if (text.empty() || text.size() > longest) return false;
    // A leading '-' is refused here, so `ssh` cannot take the host or user for an option.
    if (!asciiAlphanumeric(text[0]) && !(underscoreFirst && text[0] == '_')) return false;
    for (std::size_t k = 1; k < text.size(); ++k) {
        const char c = text[k];
        if (!asciiAlphanumeric(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

bool validPort(std::int64_t port) { return port >= 1 && port <= 65535; }

}  // namespace

std::vector<std::string> DesktopProfile::sshArguments(bool video) const {
    if (!matches(host, 253, false) || !matches(user, 64, true) || !validPort(sshPort) || !validPort(vncPort))
        throw ClientError("请检查主机名、SSH 用户名和端口（1–65535）。");
    // Fast video tunnels to port 5901 whatever `vncPort` holds, so a profile with another port is
    // refused instead of having its setting ignored.
    if (video && vncPort != 5900) throw ClientError("极速模式要求 Windows 的 VNC 服务使用 5900 端口。");
    std::vector<std::string> arguments{"-F", "/dev/null", "-T",
                                       "-o", "StrictHostKeyChecking=yes",
                                       "-o", "UpdateHostKeys=no",
                                       "-o", "ConnectTimeout=8",
                                       "-o", "ServerAliveInterval=10",
                                       "-o", "ServerAliveCountMax=2",
                                       "-o", "NumberOfPasswordPrompts=1",
                                       "-o", "PreferredAuthentications=publickey,password",
                                       "-p", std::to_string(sshPort),
                                       "-l", user,
                                       "-W", video ? std::string("127.0.0.1:5901") : "127.0.0.1:" + std::to_string(vncPort),
                                       host};
    return arguments;
}

namespace RemoteInput {

Data pointer(std::int64_t x, std::int64_t y, std::uint8_t mask) {
    // Coordinates go high byte first: x = 300 becomes 1, 44.
    return {5, mask, std::uint8_t(x >> 8), std::uint8_t(x), std::uint8_t(y >> 8), std::uint8_t(y)};
}

Data key(std::uint32_t symbol, bool down) {
    // Two padding bytes precede the symbol, which goes high byte first: 0xFF0D becomes 0, 0, 255,
    // 13.
    return {4, std::uint8_t(down ? 1 : 0), 0, 0, std::uint8_t(symbol >> 24), std::uint8_t(symbol >> 16),
            std::uint8_t(symbol >> 8), std::uint8_t(symbol)};
}

}  // namespace RemoteInput

}  // namespace brivel
