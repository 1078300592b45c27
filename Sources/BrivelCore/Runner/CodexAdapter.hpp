#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Runner/AgentReply.hpp"
#include "BrivelCore/Runner/AgentRequest.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Runner/LoginState.hpp"
#include "BrivelCore/Runner/RunEnding.hpp"
#include "BrivelCore/Runner/StepEvent.hpp"
#include "BrivelCore/Workspace/AgentStep.hpp"

namespace brivel {

// `codex exec` with JSON-lines events on standard output and the final answer in a reply file.
struct CodexAdapter {
    Engine engine = Engine::codex;
    std::vector<std::string> locations = {
        ".local/bin/codex",
        "/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex",
        "/Applications/Codex.app/Contents/Resources/codex",
        "/opt/homebrew/bin/codex",
        "/usr/local/bin/codex",
    };
    bool supportsImages = true;
    bool supportsLinkedHistory = true;
    bool streams = true;
    std::vector<std::string> loginArguments = {"login", "status"};
    bool loginUsesStderr = true;

    static constexpr bool runsCommands = true;

    std::vector<std::string> arguments(const AgentRequest& request) const;
    void steps(const JsonObject& event, AgentStep::Sink sink) const;
    // The only events that `steps` can read steps from.
    static constexpr std::array<StepEvent, 5> stepEvents = {{
        {"item.started", "command_execution"},
        {"item.started", "mcp_tool_call"},
        {"item.completed", "file_change"},
        {"item.completed", "web_search"},
        {"item.completed", "agent_message"},
    }};
    // The members of those events that `steps` reads.
    static const EventShape stepShape;
    // The started thread checked against the request, the trimmed reply file and the last
    // "turn.completed" usage. Throws ClientError.
    AgentReply reply(std::string_view output, const AgentRequest& request) const;
    // The texts of the "error" and "turn.failed" events, one line each.
    std::string failure(std::string_view output) const;
    // Whether the messages of the "error" and "turn.failed" events tell of a refused sign-in
    // (`RunEnding::refusedSignInMessage`); with `retrying`, only those of its retry notices
    // ("Reconnecting..."), which it repeats five times before it gives up.
    static bool refusedSignIn(std::string_view output, bool retrying = false);
    // An "error" event whose message begins "Reconnecting...": "waiting for network" and a
    // connection failure are an unreachable service, 429 a rate limit, anything else but a
    // refused sign-in a failing service.
    static std::optional<RetryNotice> retryNotice(std::string_view line);
    // Text that every retry notice holds.
    static constexpr std::string_view retryMark = "Reconnecting...";
    LoginState login(std::string_view output, std::int32_t exitCode) const;

    // The text probe that the Cursor adapter falls back on too.
    static std::string loginLabel(std::string_view output, std::int32_t exitCode);

    bool operator==(const CodexAdapter&) const = default;
};

}  // namespace brivel
