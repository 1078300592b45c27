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

// Claude Code in print mode with stream-JSON output and a closed tool set without commands. The
// list is the same whether the Kiln program ("claude" in front) or the tool itself starts it.
struct ClaudeAdapter {
    bool supportsImages = true;
    Engine engine = Engine::claude;
    std::vector<std::string> locations;
    bool runsCommands = false;
    std::vector<std::string> loginArguments = {"auth", "status"};

    static constexpr bool supportsLinkedHistory = false;
    static constexpr bool loginUsesStderr = false;
    static constexpr bool streams = false;

    std::vector<std::string> arguments(const AgentRequest& request) const;
    void steps(const JsonObject& event, AgentStep::Sink sink) const;
    // The only events that `steps` can read steps from.
    static constexpr std::array<StepEvent, 1> stepEvents = {{{"assistant", ""}}};
    // The members of those events that `steps` reads.
    static const EventShape& stepShape;
    // Only a result of subtype "success" is accepted.
    AgentReply reply(std::string_view output, const AgentRequest& request) const;
    std::string failure(std::string_view output) const;
    // Whether the output shows the model service refusing the sign-in (`AgentAdapter::jsonRefusedSignIn`).
    // With `retrying`, only a notice of type "system" and subtype "api_retry" counts: Claude Code
    // retries a refused sign-in ten times with growing pauses before it gives up, so a run can
    // end at the first notice.
    static bool refusedSignIn(std::string_view output, bool retrying = false);
    // A notice of type "system" and subtype "api_retry": without an "error_status" the service
    // could not be reached; 429 is a rate limit, 5xx a server error; other statuses are no trouble
    // of the service.
    static std::optional<RetryNotice> retryNotice(std::string_view line);
    // Text that every retry notice holds.
    static constexpr std::string_view retryMark = "api_retry";
    LoginState login(std::string_view output, std::int32_t exitCode) const;

    bool operator==(const ClaudeAdapter&) const = default;
};

}  // namespace brivel
