#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Runner/AgentReply.hpp"
#include "BrivelCore/Runner/AgentRequest.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Runner/LoginState.hpp"
#include "BrivelCore/Runner/StepEvent.hpp"
#include "BrivelCore/Workspace/AgentStep.hpp"

namespace brivel {

// `cursor-agent --print` with stream-JSON output; reply and failure from the shared result object.
struct CursorAdapter {
    Engine engine = Engine::cursor;
    std::vector<std::string> locations = {
        ".local/bin/cursor-agent",
        "/opt/homebrew/bin/cursor-agent",
        "/usr/local/bin/cursor-agent",
    };
    std::vector<std::string> loginArguments = {"status", "--format", "json"};

    static constexpr bool supportsImages = false;
    static constexpr bool supportsLinkedHistory = false;
    static constexpr bool runsCommands = true;
    static constexpr bool loginUsesStderr = false;
    static constexpr bool streams = false;

    std::vector<std::string> arguments(const AgentRequest& request) const;
    void steps(const JsonObject& event, AgentStep::Sink sink) const;
    // The only events that `steps` can read steps from.
    static constexpr std::array<StepEvent, 2> stepEvents = {{{"tool_call", ""}, {"assistant", ""}}};
    AgentReply reply(std::string_view output, const AgentRequest& request) const;
    std::string failure(std::string_view output) const;
    // The stream-JSON reading that Claude Code's output gets too (`AgentAdapter::jsonRefusedSignIn`).
    static bool refusedSignIn(std::string_view output, bool retrying = false);
    // "status --format json": signed in with a note key "cursor.remaining." + Base64 of the
    // SHA-256 of the account's user id (else e-mail).
    LoginState login(std::string_view output, std::int32_t exitCode) const;

    bool operator==(const CursorAdapter&) const = default;
};

}  // namespace brivel
