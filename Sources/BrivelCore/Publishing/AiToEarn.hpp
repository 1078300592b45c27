#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

// The AiToEarn publishing service, reached as a remote tool server that the Codex command line
// connects to: the login is Codex's own tool-server login, and each read is one tool call in an
// ephemeral, read-only app-server thread. Nothing is published or stored here.
namespace AiToEarn {

struct Site {
    enum Case { china, global };
    static constexpr std::array<Case, 2> allCases{china, global};

    Case value;
    constexpr Site(Case value) : value(value) {}  // NOLINT: a case is a site
    constexpr operator Case() const { return value; }

    // "中国站", "国际站"; reading accepts exactly these.
    std::string_view rawValue() const;
    static std::optional<Site> fromRawValue(std::string_view raw);

    std::string_view home() const;    // the site's root address, without a trailing slash
    std::string endpoint() const;     // home + "/api/ai/agent/mcp"
    std::string_view server() const;  // the name Codex knows the tool server by
    // "-c" and four configuration overrides declaring the server for Codex.
    std::vector<std::string> options() const;
};

struct Query {
    enum Case { platforms, accounts, records };
    static constexpr std::array<Case, 3> allCases{platforms, accounts, records};

    Case value;
    constexpr Query(Case value) : value(value) {}  // NOLINT: a case is a query
    constexpr operator Case() const { return value; }

    std::string_view rawValue() const;  // the service's tool name
    static std::optional<Query> fromRawValue(std::string_view raw);
    std::string_view title() const;
};

// Runs "codex <options> mcp login <server>" in the home folder for up to 240 s.
void authorize(Site site, const Cancellation& cancellation = {});
// The text one query returns, cut to 24,000 characters for display.
std::string read(Site site, Query query, const Cancellation& cancellation = {});

}  // namespace AiToEarn

}  // namespace brivel
