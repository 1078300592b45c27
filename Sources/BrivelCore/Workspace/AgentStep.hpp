#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/FunctionRef.hpp"
#include "BrivelCore/Foundation/Json.hpp"

namespace brivel {

// One progress step shown to the user while an agent tool works (its code: Runner/AgentStep+Shown.cpp).
struct AgentStep {
    enum class Kind { say, read, search, edit, run, tool };

    Kind kind = Kind::say;
    std::string text;

    AgentStep(Kind kind, std::string text) : kind(kind), text(std::move(text)) {}

    // Takes the steps of an event one at a time, each text a view that lasts for the call: the
    // adapters read a step's text where the event holds it, with no copy of their own.
    using Sink = FunctionRef<void(Kind, std::string_view)>;

    // The members of a tool call's input that can give its detail, in order.
    static constexpr std::array<std::string_view, 10> detailKeys = {
        "command", "pattern", "globPattern", "glob_pattern", "query", "file_path", "path", "url", "toolName", "name"};

    // A tool call: the kind from the tool's name, the text from the first non-empty detail of its
    // input (`detailKeys`).
    static AgentStep tool(std::string_view name, const JsonObject& input);

    // The step as shown: paths inside `directory` made relative, bold markers gone from the
    // agent's words, secrets masked, white space collapsed, at most 240 characters and "…".
    // Nothing when no text is left.
    std::optional<AgentStep> shown(std::string_view directory) const { return shown(kind, text, directory); }
    // The same for a step of `kind` and `text` that is not made first.
    static std::optional<AgentStep> shown(Kind kind, std::string_view text, std::string_view directory);

    bool operator==(const AgentStep&) const = default;
};

}  // namespace brivel
