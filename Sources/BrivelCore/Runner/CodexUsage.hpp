#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

class Json;

// One rate-limit window of the user's Codex account, as the app server reports it.
struct UsageWindow {
    double usedPercent = 0;
    std::optional<std::int64_t> windowDurationMins = {};
    std::optional<double> resetsAt = {};  // seconds since 1970

    // The window's length: "周", "14天", "5h", "45分", or "周期" when it is not known.
    std::string label() const;
    // The share left, clamped at 0: "12.5%", "<0.1%", "0%".
    std::string remaining() const;

    bool operator==(const UsageWindow&) const = default;
};
void fromJson(const Json& json, UsageWindow& window);

// The running rate-limit windows and the credit balance of the user's Codex account, read from
// `codex app-server` with a short exchange of its own. Held in memory only.
struct CodexUsage {
    std::vector<UsageWindow> windows;      // primary before secondary
    std::optional<std::string> credits;    // "不限", or the balance as the server wrote it
    Date checked;

    // Why a reading failed; the first three are worth one more try.
    class ReadFailure : public std::runtime_error {
    public:
        enum class Case { timeout, disconnected, temporary, limited, unauthorized, unavailable };

        explicit ReadFailure(Case kind);
        Case kind() const { return kind_; }
        bool transient() const { return kind_ == Case::timeout || kind_ == Case::disconnected || kind_ == Case::temporary; }
        // The case a server's error message stands for.
        static Case server(std::string_view message);

    private:
        Case kind_;
    };

    static constexpr std::chrono::seconds exchangeDeadline{20};
    static constexpr std::chrono::milliseconds pollInterval{250};
    static constexpr std::size_t pendingCap = 1'048'576;

    // One reading with the installed Codex, tried once more 1 s after a transient failure.
    // ClientError "未安装 Codex" without one.
    static CodexUsage fetch(const Cancellation& cancellation = {});
    // Runs `operation`, and once more 1 s after a transient ReadFailure; other errors pass on.
    static CodexUsage retryTransient(const std::function<CodexUsage()>& operation,
                                     const Cancellation& cancellation = {});
    // One exchange with `executable` as the app server: introduce, ask for the rate limits, end.
    // Tests shorten the deadline.
    static CodexUsage read(const std::filesystem::path& executable,
                           std::chrono::milliseconds deadline = exchangeDeadline);
    // The `result` object of the rate-limit answer, as JSON text.
    static CodexUsage parse(std::string_view json, Date now);

    // Read 900 s ago or more, or in the future.
    bool outdated(Date now) const;
    // Without the windows that have ended by `now`; none when nothing usable is left.
    std::optional<CodexUsage> activeWindows(Date now) const;

    bool operator==(const CodexUsage&) const = default;
};

}  // namespace brivel
