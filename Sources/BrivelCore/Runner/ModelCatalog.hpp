#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/Engine.hpp"

namespace brivel {

// One model an agent tool offers; `id` is its identity.
struct AgentModel {
    Engine engine = Engine::codex;
    std::string id;
    std::string name;  // the identifier when the tool gives no name
    bool isCurrent = false;
    bool isDefault = false;
    std::optional<bool> acceptsImages;  // absent when the tool does not say

    bool operator==(const AgentModel&) const = default;
};

// Which models each agent tool offers, asked afresh every time.
namespace ModelCatalog {

// The entry answered for Claude Code in Kiln without asking it.
AgentModel kilnDefault();

// The tool's models, each identifier once, in the tool's order: Codex through the app server's
// "model/list", the Cursor agent through "--list-models", Claude Code through one control
// request of subtype "initialize" (inside Kiln unless the offline fixture is bound; `executable`
// is then the Kiln program, and without `refreshKiln` only the Kiln default is answered).
// ClientError "未返回模型，请检查登录或更新工具" when no usable entry comes back; the other
// failures are those of the app-server client, "模型列表分页异常", "模型目录过大",
// "读取模型超时，请重试", "读取失败，请检查登录或网络" and "请在「电脑」中配置 Kiln。".
std::vector<AgentModel> load(Engine engine, const std::filesystem::path& executable, bool refreshKiln,
                             const Cancellation& cancellation = {});

// The entries of a Cursor "--list-models" listing ("id - name (current, default)" lines, ANSI
// colours allowed) and of Claude Code's stream-JSON answer to the "models" control request.
std::vector<AgentModel> cursorModels(std::string_view output);
std::vector<AgentModel> claudeModels(std::string_view output);

// Not empty, at most 256 bytes, no leading "-", no white space, line break, control or format
// character.
bool isModelIdentifier(std::string_view identifier);

}  // namespace ModelCatalog

}  // namespace brivel
