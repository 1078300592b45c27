#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/ChannelPlan.hpp"
#include "BrivelCore/Business/Outlet.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

// The connector of the local route: the Social Auto Upload tool in its connector folder, with
// every account's browser session kept in the keychain under the tool's platform name
// ("xiaohongshu", "tencent") and the account alias. Failures are ClientError; those of the tool
// runs and of the keychain reach the caller unchanged.
namespace SocialUpload {

// "Brivel/Connectors/sau-ea113097" under Application Support, computed on first use.
const std::filesystem::path& root();
// The tool's command is an executable file and the installation left its "ready" file.
bool installed();

// The tool's arguments for a login (with a visible browser) or a check of a stored session.
std::vector<std::string> accountArgs(Outlet outlet, std::string_view alias, bool login);
// The valid aliases of the outlet kept in the keychain, sorted; empty for other outlets.
std::vector<std::string> aliases(Outlet outlet);
// The aliases of the outlet's old cookie files in the tool's "cookies" folder, sorted.
std::vector<std::string> legacyAliases(Outlet outlet);
// Moves every old cookie file into the keychain, each removed only once the keychain copy has
// been read back equal to it; returns how many moved. The first failure ends the migration.
int migrate();
void forget(Outlet outlet, std::string_view alias);

// Logs an account in (the new session replaces the stored one) or checks its stored session.
void connect(Outlet outlet, std::string_view alias, bool login, const Cancellation& cancellation = {});
// The tool's arguments for a WeChat Channels draft of the plan with the film.
std::vector<std::string> draftArgs(const ChannelPlan& plan, const std::filesystem::path& file);
// Opens the Rednote creator centre with the stored session, or uploads the Channels draft; the
// session a draft hands back is stored only when the keychain still holds the one handed in.
void prepare(const ChannelPlan& plan, const std::optional<std::filesystem::path>& film,
             const Cancellation& cancellation = {});

// Runs an outside command in `folder` without input or output and with this process's
// environment, checking every 0.25 s for up to `timeout` seconds (the AiToEarn login uses it).
// ClientError "授权未完成。请检查 Codex 版本、Mac 钥匙串和浏览器授权。" for a status other than 0,
// "等待平台超时。请先核对平台状态，不要重复提交。" past the timeout; the command is stopped either way.
void runConnector(const std::filesystem::path& executable, const std::vector<std::string>& args,
                  const std::filesystem::path& folder, int timeout, const Cancellation& cancellation = {});

}  // namespace SocialUpload

}  // namespace brivel
