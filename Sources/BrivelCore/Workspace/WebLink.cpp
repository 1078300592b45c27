#include "BrivelCore/Workspace/WebLink.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

bool allowedByte(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return false;
    return std::string_view("<>\"{}|\\^`").find(static_cast<char>(c)) == std::string_view::npos;
}

bool schemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<WebLink> WebLink::parse(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return allowedByte(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == text.npos) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!schemeCharacter(text[i], i == 0)) return std::nullopt;

    WebLink link;
    link.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    if (const std::size_t hash = rest.find('#'); hash != rest.npos) {
        link.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != rest.npos) {
        link.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == rest.npos ? std::string_view() : rest.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != authority.npos) {
            const std::string_view userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            const std::size_t separator = userInfo.find(':');
            link.user = std::string(userInfo.substr(0, separator));
            if (separator != userInfo.npos) link.password = std::string(userInfo.substr(separator + 1));
        }
        std::string_view host = authority;
        std::string_view port;
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            if (close == authority.npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else if (const std::size_t portColon = authority.find(':'); portColon != authority.npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
        }
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        if (!port.empty()) link.port = std::string(port);
        link.host = std::string(host);
    }
    link.path = std::string(rest);
    return link;
}

bool WebLink::isSecureWebAddress() const {
    return scheme == "https" && !user && !password && host && !host->empty() && host->find('.') != std::string::npos;
}

std::string WebLink::siteName() const {
    std::string site = Text::lowercased(host.value_or(""));
    if (site.starts_with("www.")) site.erase(0, 4);
    return site;
}

}  // namespace brivel
