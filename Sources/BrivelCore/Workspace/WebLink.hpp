#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel {

// The parts of an absolute link as written (scheme://user:password@host:port/path?query#fragment),
// for the checks on evidence links in review replies. A text with white space, control
// characters or the characters no link may hold ("<>\"{}|\\^`") is not a link; neither is one
// without a scheme or with a port that is not a number.
struct WebLink {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // absent without an authority ("//")
    std::optional<std::string> port;  // its digits
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<WebLink> parse(std::string_view text);

    // A secure web address: scheme exactly "https", no user or password, a host holding ".".
    bool isSecureWebAddress() const;
    // The host in lower case without one leading "www.".
    std::string siteName() const;
};

}  // namespace brivel
