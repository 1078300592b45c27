#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/LoginState.hpp"

namespace brivel {

// The outside agent tool that works for a member, run, session or memory.
enum class Engine { codex, cursor, claude };

// The stored and JSON form, also the name used in history lines.
inline constexpr RawValues<Engine, 3> engineRawValues("Engine", {
    {Engine::codex, "Codex"},
    {Engine::cursor, "Cursor"},
    {Engine::claude, "Claude Code"},
});

inline constexpr std::array<Engine, 3> allEngines = {Engine::codex, Engine::cursor, Engine::claude};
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

// The tool's program: for Claude Code the Kiln app's command-line program (not checked here),
// else the first of the adapter's places (relative ones under the home folder) that holds an
// executable file. None when nothing is found.
std::optional<std::filesystem::path> installed(Engine engine);

// Whether the user is signed in to the tool: "已登录", "未登录", "未确认" (the adapter's reading
// of its sign-in probe, or the Kiln setup step), "未安装", "无法启动", "检测超时" (the probe ran
// past about 8 s or was cancelled) or "请检查 Kiln". Never fails.
LoginState loginState(Engine engine, const Cancellation& cancellation = {});
// The label of loginState().
std::string status(Engine engine, const Cancellation& cancellation = {});

inline Json toJson(const Engine& engine) { return engineRawValues.encode(engine); }
inline void fromJson(const Json& json, Engine& engine) { engineRawValues.decode(json, engine); }

}  // namespace brivel
