#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/History/ToolSession.hpp"

namespace brivel {

// For whom a memory tool in discovery mode works: the employee, their duty and project folder,
// and the sessions already picked for the task.
struct ConversationScope {
    std::string employee;   // the employee's identifier
    std::string duty;       // the employee's duty word
    std::string directory;  // the employee's project folder; empty for the secretary
    std::vector<std::string> initial;   // sessions picked before the run
    std::optional<bool> selectedOnly;   // true: only the picked sessions, and no search

    // What a discovery token begins with; the rest is the Base64 of the scope's JSON.
    static constexpr std::string_view tokenPrefix = "discover:";

    ConversationScope() = default;
    ConversationScope(std::string employee, std::string duty, std::string directory)
        : employee(std::move(employee)), duty(std::move(duty)), directory(std::move(directory)) {}

    // "discover:" + the standard Base64 of the stored JSON form.
    std::string token() const;
    // The scope a reference stands for, when it is a token whose Base64 and JSON both decode.
    static std::optional<ConversationScope> fromToken(std::string_view reference);

    bool operator==(const ConversationScope&) const = default;
};

// {"employee", "duty", "directory", "initial", "selectedOnly"}; the first four required,
// "selectedOnly" left out when absent.
Json toJson(const ConversationScope& scope);
void fromJson(const Json& json, ConversationScope& scope);

// Whether a catalogued session may be found at all: up to date, local, not run in a secretary's
// scratch folder, in an absolute folder other than "/", and with an identifier free of NUL.
bool eligibleForDiscovery(const ToolSession& session);

}  // namespace brivel
