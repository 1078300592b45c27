#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Business/TokenUsage.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/MemoryUsage.hpp"

namespace brivel {

// One run's memory use, kept in the business records (at most one per run, the latest 1000).
struct MemoryRun {
    // How many records the business records keep, the oldest going first.
    static constexpr std::size_t limit = 1000;

    UUID id;               // the run
    std::string employee;  // the identifier of the role that ran
    std::string duty;      // its duty word when recorded
    std::optional<UUID> project;  // the project record the caller named
    Date at;
    MemoryUsage usage;
    std::optional<TokenUsage> tokens;

    bool operator==(const MemoryRun&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("employee", self.employee);
        field("duty", self.duty);
        field("project", self.project);
        field("at", self.at);
        field("usage", self.usage);
        field("tokens", self.tokens);
    }
};

}  // namespace brivel
