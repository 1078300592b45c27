#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BrivelCore/Business/ToolSession.hpp"

namespace brivel {

// One catalogue row as the team database hands it out.
struct CatalogEntry {
    ToolSession session;
    bool chosen = false;  // the user picked this session
    std::optional<std::string> owner;    // the employee the session belongs to
    std::optional<std::string> project;  // the project name the user gave
    std::optional<std::string> guess;    // the guessed project name
    std::int64_t kept = 0;  // stored turns of the session

    // The project the session is filed under: the user's name for it, else the guess.
    const std::optional<std::string>& filed() const { return project ? project : guess; }
    std::string id() const { return session.id(); }

    bool operator==(const CatalogEntry&) const = default;
};

}  // namespace brivel
