/*
 * Runs an external upload tool on browser sessions that are kept in the keychain rather than in
 * the tool's own cookie files. A login stores the session the tool hands back; a check or a draft
 * reads the stored session and passes it to the run. Old cookie files have to go through `migrate`
 * first, because `connect` refuses an alias that still has one. `runConnector` stands apart: it
 * starts any given command and polls it until it ends, times out or is cancelled.
 */
#include "BrivelCore/Publishing/SocialUpload.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/ProcessTree.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Publishing/ChannelSession.hpp"
#include "BrivelCore/Publishing/ChannelVault.hpp"

namespace brivel::SocialUpload {

namespace fs = std::filesystem;

namespace {

constexpr int loginTimeout = 620;
constexpr int checkTimeout = 70;
constexpr int noteTimeout = 30;
constexpr int draftTimeout = 600;

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

fs::path cookieFolder() { return root() / "source" / "cookies"; }

// `legacyAliases` takes this name apart again, so the two must change together.
fs::path cookieFile(std::string_view platform, std::string_view alias) {
    return cookieFolder() / (std::string(platform) + "_" + std::string(alias) + ".json");
}

// Gives the tool's name for the outlet, or throws the caller's own sentence when the outlet has
// none.
std::string_view platformOf(Outlet outlet, std::string_view message) {
    const auto name = outlet.sauName();
    if (!name) throw ClientError(std::string(message));
    return *name;
}

}  // namespace

const fs::path& root() {
    static const fs::path folder = Paths::applicationSupport() / "Brivel/Connectors/sau-ea113097";
    return folder;
}

bool installed() {
    std::error_code error;
    // With the error code, a failed lookup of the "ready" file counts as not installed instead of
    // throwing.
    return Files::isExecutableFile(root() / "venv/bin/sau") && fs::exists(root() / "ready", error);
}

std::vector<std::string> accountArgs(Outlet outlet, std::string_view alias, bool login) {
    const auto platform = outlet.sauName();
    // An outlet without a tool name is refused with the same sentence as a bad alias.
    if (!platform || !ChannelPlan::validAlias(alias)) {
        throw ClientError("账号代号限 1–32 位英文、数字、下划线或短横线，不能以短横线开头。");
    }
    std::vector<std::string> words{std::string(*platform), login ? "login" : "check", "--account", std::string(alias)};
    if (login) words.push_back("--headed");
    return words;
}

std::vector<std::string> aliases(Outlet outlet) {
    const auto platform = outlet.sauName();
    if (!platform) return {};
    return ChannelVault::accounts(*platform);
}

std::vector<std::string> legacyAliases(Outlet outlet) {
    const auto platform = outlet.sauName();
    if (!platform) return {};
    const std::string prefix = std::string(*platform) + "_";
    std::vector<std::string> found;
    std::error_code error;
    fs::directory_iterator entries(cookieFolder(), error);
    // A cookie folder that is missing or can't be opened counts as having no old sessions.
    if (error) return {};
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // The 5 is the length of ".json". With the prefix "tencent_" (8 characters) a name needs
        // at least 13, so prefix and suffix can't overlap and the length below can't wrap around;
        // "tencent_a.json" has 14 and yields "a".
        if (name.size() < prefix.size() + 5 || !name.starts_with(prefix) || !name.ends_with(".json")) continue;
        const std::string alias = name.substr(prefix.size(), name.size() - prefix.size() - 5);
        if (ChannelPlan::validAlias(alias)) found.push_back(alias);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Files moved before a failure stay moved, and the failing one stays in place, so a later run
// picks up with what is left.
int migrate() {
    int moved = 0;
    for (const Outlet outlet : {Outlet(Outlet::rednote), Outlet(Outlet::wechat)}) {
        const std::string_view platform = *outlet.sauName();
        for (const std::string& alias : legacyAliases(outlet)) {
            const fs::path file = cookieFile(platform, alias);
            // The status is that of the entry itself, so a symbolic link is refused rather than
            // followed.
            const fs::file_status status = fs::symlink_status(file);  // throws on failure
            if (status.type() != fs::file_type::regular) throw ClientError("旧会话文件类型异常，未迁移。");
            const Data first = bytes(Files::readFile(file));
            if (!ChannelSession::valid(first)) throw ClientError("旧会话格式无效，已保留原文件。");
            const std::vector<std::string> stored = ChannelVault::accounts(platform);
            // An existing keychain record is never overwritten here. If it equals the file, the
            // comparison below passes and the file is removed, which also completes a run that
            // stopped between saving and removing.
            if (std::find(stored.begin(), stored.end(), alias) == stored.end()) {
                ChannelVault::save(first, platform, alias, false);
            }
            const char* changed = "已有不同的钥匙串记录或旧会话已变化，已保留原文件。";
            if (ChannelVault::read(platform, alias) != first) throw ClientError(changed);
            // The second read catches a file that changed since the first one; removing it then
            // would lose the newer session.
            if (bytes(Files::readFile(file)) != first) throw ClientError(changed);
            fs::remove(file);  // throws on failure
            ++moved;
        }
    }
    return moved;
}

void forget(Outlet outlet, std::string_view alias) {
    ChannelVault::remove(platformOf(outlet, "请选择本机扫码账号。"), alias);
}

void connect(Outlet outlet, std::string_view alias, bool login, const Cancellation& cancellation) {
    if (!installed()) throw ClientError("请先安装 Social Auto Upload。");
    const std::vector<std::string> words = accountArgs(outlet, alias, login);
    const std::vector<std::string> legacy = legacyAliases(outlet);
    // A login beside an old file would store a different session, and `migrate` would then stop at
    // the mismatch.
    if (std::find(legacy.begin(), legacy.end(), alias) != legacy.end()) throw ClientError("请先迁移旧会话到钥匙串。");
    const std::string_view platform = *outlet.sauName();
    if (login) {
        const Data session = ChannelSession::run(words, std::nullopt, loginTimeout, cancellation);
        if (!ChannelSession::valid(session)) throw ClientError("未收到有效会话，原钥匙串记录未改动。");
        // A cancellation noticed only after the tool has finished still leaves the stored session
        // as it was.
        checkCancellation(cancellation);
        ChannelVault::save(session, platform, alias, true);
        return;
    }
    const Data stored = ChannelVault::read(platform, alias);
    // A check passes or throws; what it prints is not a session.
    ChannelSession::run(words, stored, checkTimeout, cancellation);
}

std::vector<std::string> draftArgs(const ChannelPlan& plan, const fs::path& file) {
    plan.validate();
    if (plan.route != ChannelPlan::Route::local || !file.is_absolute()) throw ClientError("请选择本地稿件。");
    if (plan.outlet != Outlet::wechat || Text::lowercased(file.extension().string()) != ".mp4") {
        throw ClientError("该平台或文件不支持预填。");
    }
    // Title and description are joined to their options with "=", so a text that begins with a
    // hyphen isn't taken for an option of its own.
    return {"tencent",
            "upload-video",
            "--account",
            plan.account,
            "--file",
            file.string(),
            "--title=" + plan.title,
            "--desc=" + plan.body,
            "--draft",
            "--headed"};
}

// The film is needed only for the draft upload; the Rednote branch returns before looking at it.
// The session read at the start is kept for the comparison at the end.
void prepare(const ChannelPlan& plan, const std::optional<fs::path>& film, const Cancellation& cancellation) {
    if (!installed() || plan.route != ChannelPlan::Route::local) throw ClientError("本机连接器尚未就绪。");
    plan.validate();
    const std::string_view platform = platformOf(plan.outlet, "该平台不支持本机会话。");
    const Data session = ChannelVault::read(platform, plan.account);
    if (plan.outlet == Outlet::rednote) {
        // The browser stays open for the user; nothing comes back to store.
        ChannelSession::run({"open-note"}, session, noteTimeout, cancellation);
        return;
    }
    if (!film) throw ClientError("找不到成片。");
    const Data output = ChannelSession::run(draftArgs(plan, *film), session, draftTimeout, cancellation);
    // Only a fresh session replaces the stored one, and only when no other run changed it meanwhile.
    if (ChannelSession::valid(output) && ChannelVault::read(platform, plan.account) == session) {
        ChannelVault::save(output, platform, plan.account, true);
    }
}

void runConnector(const fs::path& executable, const std::vector<std::string>& args, const fs::path& folder, int timeout,
                  const Cancellation& cancellation) {
    Process::Launch launch(executable, args);
    launch.folder = folder;
    Process process(std::move(launch));
    // Four checks a second match the 0.25 s poll interval: a timeout of 30 gives 120 checks. Zero
    // or less gives none, so the command is stopped at once and reported as timed out.
    const int checks = std::max(timeout, 0) * 4;
    for (int check = 0; check < checks; ++check) {
        if (!process.running()) {
            if (process.wait().succeeded()) return;
            throw ClientError("授权未完成。请检查 Codex 版本、Mac 钥匙串和浏览器授权。");
        }
        try {
            pause(ChannelSession::pollInterval, cancellation);
        } catch (const CancellationError&) {
            // The command is stopped before the cancellation travels on, so that it doesn't keep
            // running after the caller has given up.
            ProcessTree::stop(process);
            throw;
        }
    }
    ProcessTree::stop(process);
    throw ClientError("等待平台超时。请先核对平台状态，不要重复提交。");
}

}  // namespace brivel::SocialUpload
