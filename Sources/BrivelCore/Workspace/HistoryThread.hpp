#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// One outside Codex conversation as the Codex app server lists it.
struct HistoryThread {
    UUID id;
    std::string directory;  // the absolute folder the conversation ran in
    std::string title;      // at most 100 characters, never empty
    std::optional<std::string> name;
    Date updated;

    bool operator==(const HistoryThread&) const = default;
};

}  // namespace brivel
