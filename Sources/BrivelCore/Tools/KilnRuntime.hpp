#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Workspace/PlanQuota.hpp"

namespace brivel {

// The Kiln sandbox app, in whose virtual machine Claude Code runs, reached only through the
// command-line program inside its bundle. Every answer is one JSON document on standard output.
struct KilnRuntime {
    // Fixed identities of the app and its program. Linux has no code signatures to hold them
    // against (see CodeSignature.hpp); they stay here as the one place for each.
    static constexpr std::string_view bundleIdentifier = "app.kiln.desktop";
    static constexpr std::string_view programIdentifier = "kiln";
    static constexpr std::string_view teamIdentifier = "K7QN2L4XW9";

    static constexpr std::size_t outputLimit = 4'194'304;

    std::filesystem::path app;  // the bundle, the folder ending in "Kiln.app"

    // The command-line program: "Contents/Resources/kiln" inside the bundle.
    std::filesystem::path cli() const { return app / "Contents/Resources/kiln"; }

    // The only commands ever run, each with its fixed words.
    enum class Command { capabilities, doctor, initialization, auth, login, start, roster, quotas, refreshQuota };
    static std::vector<std::string> args(Command command);
    // 600 s for login and start, 28 s for refreshQuota, 20 s for the others.
    static std::chrono::seconds deadline(Command command);
    // Whether the command's standard output is read (not for login and start).
    static bool readsOutput(Command command);

    // One command's answer: standard output (empty for login and start) and the exit status.
    struct Output {
        std::string data;
        std::int32_t exit = 0;
    };

    // The setup steps, in order.
    enum class Step { install, open, configure, unlock, network, start, waiting, verify, login, connected, blocked };

    struct State {
        Step step = Step::install;
        std::string message;
        std::string version;
        bool virtualization = false;
        bool unlocked = false;
        bool guest = false;
        bool online = false;

        bool operator==(const State&) const = default;
        // No app installed.
        static State missing();
    };

    // The places an app is looked for, in order: "/Applications/Kiln.app", "Applications/Kiln.app"
    // in the home folder, "Brivel/Tools/Kiln.app" under Application Support.
    static std::vector<std::filesystem::path> locations();
    // The first place where anything exists (of any kind); no signature check.
    static std::optional<KilnRuntime> locate();

    // HOME, USER, LOGNAME, TMPDIR, LANG, LC_ALL and SHELL of this process where it has them, and
    // PATH "/usr/bin:/bin:/usr/sbin:/sbin"; nothing else reaches the program or Claude Code in it.
    static Process::Environment environment();

    // Fails with "无法验证 Kiln 开发者签名。已停止，请检查安装来源。" unless `path` passes the check
    // standing for the signature with identity `id` (the bundle's or the program's).
    static void checkSignature(const std::filesystem::path& path, std::string_view id);
    // Checks the bundle, then the program; returns `app`.
    std::filesystem::path verifiedApp() const;

    // Runs one command in a fresh private folder "Brivel-Kiln-<UUID>" under the temporary folder,
    // with `environment()` only, under the command's deadline and the output limit. `accountID`
    // is read by refreshQuota only. A non-zero exit fails every command but auth.
    Output run(Command command, const std::optional<std::string>& accountID = std::nullopt,
               const Cancellation& cancellation = {}) const;

    // The setup state read afresh from the app's answers.
    State inspect(const Cancellation& cancellation = {}) const;
    // Starts the machine or the sign-in when `step` is still the current step (start or login),
    // then reads the state again; otherwise only reads it.
    State advance(Step step, const Cancellation& cancellation = {}) const;
    // The state from the capabilities and doctor answers; incompatible answers fail with
    // "Kiln 版本或接口不兼容，请检查完整版的更新。".
    static State interpret(std::string_view capabilities, std::string_view doctor);
    // At step start: whether the machine is installed. Never fails.
    static State initialization(std::string_view output, State state);
    // At step verify: whether Claude Code in the machine is signed in. Never fails.
    static State authorization(std::string_view output, std::int32_t exit, State state);

    // The folder a Claude Code run works in: for a write run the project's own checkout, which
    // the user must have shared in Kiln; else the private, empty chat folder.
    std::filesystem::path workingDirectory(const std::filesystem::path& root, bool write,
                                           const Cancellation& cancellation = {}) const;
    // "Brivel Kiln Chat" under the resolved Application Support folder, created with mode 0700;
    // it must be reached without symbolic links and stay empty.
    static std::filesystem::path chatDirectory();
    // The chat folder when Kiln is ready (step verify) and already shares it, else none.
    std::optional<std::filesystem::path> catalogDirectory(const Cancellation& cancellation = {}) const;
    // A folder write access may be granted in whose ".git" is a real folder.
    static bool isCheckout(const std::filesystem::path& folder);

    // One look at the Claude accounts panel: the account the program's Claude Code uses, whether
    // Kiln is fetching its figures right now, and its usage windows as a quota when any is usable.
    struct QuotaSnapshot {
        std::string id;
        bool checking = false;
        std::optional<PlanQuota> report;
    };
    // From the answer of quotas (or refreshQuota) and the roster text. A panel that does not
    // decode fails with the decoding error; "Kiln 额度接口不可用" for another protocol or status;
    // "请在 Kiln 确认当前 CLI 使用的账号" unless exactly one account can be picked.
    static QuotaSnapshot quotaSnapshot(std::string_view answer, std::string_view roster, Date now = Date::now());
    // The five-hour and weekly meters of the account in use; with `refresh`, Kiln is asked for
    // fresh figures first, and the earlier ones come back marked cached when that does not deliver.
    PlanQuota planQuota(bool refresh, const Cancellation& cancellation = {}) const;

    // Tests shorten every deadline of the runs on this thread to `duration` while one lives.
    class ShortDeadlines {
    public:
        explicit ShortDeadlines(std::chrono::milliseconds duration);
        ~ShortDeadlines();
        ShortDeadlines(const ShortDeadlines&) = delete;
        ShortDeadlines& operator=(const ShortDeadlines&) = delete;

    private:
        std::optional<std::chrono::milliseconds> previous_;
    };

    bool operator==(const KilnRuntime&) const = default;
};

}  // namespace brivel
