#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/LoginState.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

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

}  // namespace brivel
