#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/ToolSession.hpp"
#include "BrivelCore/Workspace/SavedTurn.hpp"

namespace brivel {

// The read-only reader of the tool turns stored in the team database. Every call opens its own
// read-only connection (the file is never created) and closes it before returning; failures give
// an empty or partial answer, never an error.
struct SavedTalks {
    std::filesystem::path file;  // the team database

    explicit SavedTalks(std::filesystem::path file) : file(std::move(file)) {}

    // The stored turns of a session (`ToolSession::id`): dated turns in date order, then the
    // undated ones, each group in stored order.
    std::vector<SavedTurn> turns(std::string_view session) const;

    // Session id to the number of its stored turns whose user text or reply contains every one
    // of the query's first six words (ASCII letters without regard to case).
    std::map<std::string, int> search(std::string_view query) const;

    // Session id to its guessed project (ProjectGuess::all), mentions counted in the stored user
    // texts with one query per name.
    std::map<std::string, std::string> projects(const std::vector<ToolSession>& sessions) const;
};

}  // namespace brivel
