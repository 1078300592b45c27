#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/ToolSession.hpp"

namespace brivel {

// The project a session's folder names, and for the whole catalogue a project for every session it
// can: from its own folder, else from how often its user texts name a project found elsewhere.
namespace ProjectGuess {

// The last folder level without a version suffix; nothing for a folder of fewer than three
// levels, a user's standard folder (Desktop, Documents, Downloads and, in a Linux home, the other
// xdg-user-dirs folders and the present user's own as the user-dirs file names them), a hidden
// last level or a dated Codex scratch folder.
std::optional<std::string> name(std::string_view folder);

// How many of a session's turns have a user text holding the (lower-cased) name.
using Mentions = std::function<int(const std::string& session, const std::string& name)>;

// Session id to guessed project name; sessions without a guess have no entry.
std::map<std::string, std::string> all(const std::vector<ToolSession>& sessions, const Mentions& mentions);

}  // namespace ProjectGuess

}  // namespace brivel
