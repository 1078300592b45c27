#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Runner/AgentReply.hpp"
#include "BrivelCore/Runner/AgentRequest.hpp"
#include "BrivelCore/Runner/ClaudeAdapter.hpp"
#include "BrivelCore/Runner/CodexAdapter.hpp"
#include "BrivelCore/Runner/CursorAdapter.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Runner/LoginState.hpp"
#include "BrivelCore/Runner/RunEnding.hpp"
#include "BrivelCore/Workspace/AgentStep.hpp"

namespace brivel {

// The adapter of one agent tool: its constants, its argument list for a run request, and its
// reading of the tool's output (progress steps, reply, failure text, sign-in probe). A plain
// value holding one of the three adapters.
class AgentAdapter {
public:
    using Variant = std::variant<CodexAdapter, CursorAdapter, ClaudeAdapter>;

    AgentAdapter(Variant adapter) : adapter_(std::move(adapter)) {}

    const Variant& variant() const { return adapter_; }

    Engine engine() const;
    std::vector<std::string> locations() const;
    bool supportsImages() const;
    bool supportsLinkedHistory() const;
    bool runsCommands() const;
    std::vector<std::string> loginArguments() const;
    bool loginUsesStderr() const;
    LoginState login(std::string_view output, std::int32_t exitCode) const;
    bool streams() const;
    std::vector<std::string> arguments(const AgentRequest& request) const;
    AgentReply reply(std::string_view output, const AgentRequest& request) const;
    std::string failure(std::string_view output) const;
    // Whether the output shows a refused sign-in (with `retrying`, one that the tool only keeps
    // retrying); false for a tool that tells none apart.
    bool refusedSignIn(std::string_view output, bool retrying = false) const;
    // The tool's notice, on one line of its output, that it will try the model service again;
    // nothing for any other line, and for a tool that gives no such notices.
    std::optional<RetryNotice> retryNotice(std::string_view line) const;
    // Whether `lines` may hold a retry notice at all: one search of the whole text, so that a run
    // that does not retry costs no look at its lines one by one.
    bool mayHoldRetryNotice(std::string_view lines) const;
    // The steps of one event, handed to `sink` in order, or all of them.
    void steps(const JsonObject& event, AgentStep::Sink sink) const;
    std::vector<AgentStep> steps(const JsonObject& event) const;
    // The events whose lines can give steps; lines of other events give none.
    std::span<const StepEvent> stepEvents() const;
    // The members of those events that `steps` reads, or null where it reads the whole event.
    const EventShape* stepShape() const;

    // --- Shared reading of JSON-lines output -------------------------------------------------

    // The whole output when it is one JSON object, else the last line that is an object of
    // "type" "result".
    static std::optional<JsonObject> result(std::string_view output);
    // With a result: its "result", "error" and "message" texts when "is_error" is true, else
    // empty. Without one: empty when the output began speaking JSON, else its first 20000 bytes.
    static std::string sharedFailure(std::string_view output);
    // Whether stream-JSON output (Claude Code, the Cursor agent) shows the model service refusing
    // the sign-in: an event whose "error" is "authentication_failed", or whose "error_status" or
    // "api_error_status" is 401 or 403, or a failed result whose texts are a sign-in message
    // (`RunEnding::refusedSignInMessage`). With `retrying`, only a notice of type "system" and
    // subtype "api_retry" counts.
    static bool jsonRefusedSignIn(std::string_view output, bool retrying);
    // The text and tool-use items of an "assistant" event, and the members that it reads. The texts
    // of an event that the tool made itself (one with an "error", or whose message's "model" is
    // "<synthetic>") are its status, of kind `tool`, not the member's words.
    static void spoken(const JsonObject& event, AgentStep::Sink sink);
    static const EventShape spokenShape;
    // The reply of the result object, which `accept` must pass; every failure throws ClientError
    // "未能核对 {engine} 返回结果与会话。".
    static AgentReply jsonReply(std::string_view output, const AgentRequest& request, Engine engine,
                                const std::function<bool(const JsonObject&)>& accept = {});

    bool operator==(const AgentAdapter&) const = default;

private:
    Variant adapter_;
};

// The engine's adapter, made afresh with its fixed values.
AgentAdapter adapter(Engine engine);

// Every shown step of a piece of JSON-lines output: each line that is a JSON object goes to the
// engine's adapter, each step to `shown(in: directory)`; other lines give nothing.
std::vector<AgentStep> steps(Engine engine, std::string_view output, std::string_view directory);

// The lines of a JSON-lines output, split at line feeds, empty ones dropped.
std::vector<std::string_view> jsonLines(std::string_view output);
// The first or the last of those lines, taken off `output` (with what lies between it and the
// rest); nothing once none is left. For a search that stops early in a long output.
std::optional<std::string_view> takeFirstLine(std::string_view& output);
std::optional<std::string_view> takeLastLine(std::string_view& output);
// The line parsed when it is a JSON object.
std::optional<JsonObject> jsonObjectLine(std::string_view line);

// A member of an event when it holds a string, or an object; else null.
const std::string* stringMember(const JsonObject& object, std::string_view key);
const JsonObject* objectMember(const JsonObject& object, std::string_view key);

}  // namespace brivel
