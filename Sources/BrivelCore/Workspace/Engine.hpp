#pragma once

#include <array>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The outside agent tool that works for a member, run, session or memory: its names and what it
// can do. What this machine has of each tool (its program, the sign-in) is the runner's
// (Runner/Engine.hpp).
enum class Engine { codex, cursor, claude };

// The stored and JSON form, also the name used in history lines.
inline constexpr RawValues<Engine, 3> engineRawValues("Engine", {
    {Engine::codex, "Codex"},
    {Engine::cursor, "Cursor"},
    {Engine::claude, "Claude Code"},
});
constexpr const auto& rawValues(Engine) { return engineRawValues; }

inline constexpr std::array<Engine, 3> allEngines = engineRawValues.values();
// The engines whose program runs directly on this machine; Claude Code runs inside the Kiln app.
inline constexpr std::array<Engine, 2> localEngines = {Engine::codex, Engine::cursor};

// "Codex", "Cursor", "Claude Code".
inline std::string_view rawValue(Engine engine) { return engineRawValues.rawValue(engine); }

// "Codex", "Cursor", "Claude · Kiln".
std::string_view displayName(Engine engine);

// What each tool can do.
bool supportsImages(Engine engine);         // accepts image attachments
bool supportsLinkedHistory(Engine engine);  // an employee on it can continue an outside conversation
bool runsCommands(Engine engine);           // the agent can run terminal commands in the folder
bool searchesWeb(Engine engine);            // public web search

}  // namespace brivel
