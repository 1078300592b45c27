/*
 * Operates the Cursor agent's interactive screen through a pseudo-terminal and reads plan figures
 * from the text it draws. `fetch` finds the tool, `readMenu` gives it a temporary folder, and
 * Dialogue waits for the start screen, types the command, confirms the menu entry and collects the
 * panel for `parse`. Both the menu test and `parse` run the drawn text through `cleaned` first, so
 * a change there alters what each recognises. Expected failures surface as ClientError with a text
 * for the user.
 */
#include "BrivelCore/Runner/CursorQuota.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <optional>

#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/ProcessTree.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/Engine.hpp"

namespace brivel::CursorQuota {

namespace {

using namespace std::chrono_literals;

constexpr const char* noFigures = "Cursor 未返回套餐额度，请到官网查看";
constexpr std::size_t readBuffer = 16'384;
// Applies to each `receive` call on its own, not to the whole dialogue. Passing it is an error;
// the text is not cut short.
constexpr std::size_t waitCap = 262'144;
constexpr int pollMilliseconds = 120;

// The screen's labels and the meters they give, in the order of the result.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> meterTable = {
    {{"Included", "套餐总量"}, {"Auto", "Auto"}, {"API", "API"}}};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One terminal dialogue; the members are released in the order a reading ends.
class Dialogue {
public:
    Dialogue(const std::filesystem::path& executable, const Cancellation& cancellation)
        : executable_(executable), cancellation_(cancellation) {}

    // Closes the terminal first, then stops a tool that is still running. `slave_` is still open
    // here only if `run` failed before handing it over.
    ~Dialogue() {
        master_.reset();
        slave_.reset();
        try {
            if (process_ && process_->running()) ProcessTree::stop(*process_);
        } catch (...) {
            // Ending never fails; the Process stops and reaps what is left when it goes.
        }
        process_.reset();
    }

    PlanQuota run(const std::filesystem::path& folder) {
        try {
            Process::Terminal terminal = Process::Terminal::open(42, 112);
            master_ = std::move(terminal.master);
            slave_ = std::move(terminal.slave);
        } catch (const std::system_error&) {
            throw ClientError(noFigures);
        }
        // Non-blocking, so a read after a false wake-up returns EAGAIN instead of hanging past the
        // deadline. Close-on-exec keeps the master out of the tool, which could otherwise hold its
        // own terminal open.
        const int flags = ::fcntl(master_.get(), F_GETFL);
        if (flags < 0 || ::fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
            ::fcntl(master_.get(), F_SETFD, FD_CLOEXEC) != 0)
            throw ClientError(noFigures);

        Process::Environment environment = Process::currentEnvironment();
        const auto path = environment.find("PATH");
        const std::string inherited = path != environment.end() ? path->second : "/usr/bin:/bin";
        // Appended, so programs found through the inherited path keep precedence over these
        // folders.
        environment["PATH"] = inherited + ":/opt/homebrew/bin:/usr/local/bin";
        environment["TERM"] = "xterm-256color";
        environment["LANG"] = "en_US.UTF-8";

        Process::Launch launch(executable_, {"--trust", "--mode", "ask"});
        launch.folder = folder;
        launch.environment = std::move(environment);
        launch.terminal = slave_.get();
        process_.emplace(std::move(launch));
        // Only the tool holds the slave now, so its end shows on the master.
        slave_.reset();

        // Returns early at the word "shortcut", otherwise after 5 s with whatever was drawn. Only
        // an empty screen or an ended tool fails below; other text lets the dialogue go on.
        const std::string started = receive(5, [](std::string_view text) { return text.find("shortcut") != text.npos; });
        if (!process_->running() || started.empty()) throw ClientError("Cursor 启动超时");

        // Sent without Enter: the menu has to show the entry as selected first.
        if (!write("/usage")) throw ClientError("无法打开 Cursor 用量菜单");
        const std::string menu = receive(9, [](std::string_view text) { return hasUsageCommand(text); });
        checkCancellation(cancellation_);

        // Tested again because `receive` also returns when its time is up. Enter is sent only
        // while the selected entry is the usage command, so it cannot confirm something else.
        if (process_->running() && hasUsageCommand(menu) && write("\r")) {
            // The second phrase only ends the wait early. Such a panel lacks "On-Demand", so
            // `parse` turns it down with its own message.
            const std::string panel = receive(12, [](std::string_view text) {
                return text.find("On-Demand") != text.npos || text.find("not available for this plan") != text.npos;
            });
            return parse(panel, Date::now());
        }
        throw ClientError("当前 Cursor CLI 没有可确认的 /usage 菜单");
    }

private:
    // Whether all of `bytes` went out in one write.
    bool write(std::string_view bytes) {
        const ssize_t count = ::write(master_.get(), bytes.data(), bytes.size());
        // A short write counts as failure too. The texts sent are a few bytes long, so there is no
        // loop for the rest.
        return count == static_cast<ssize_t>(bytes.size());
    }

    // What the tool draws within `seconds`, or until `done` holds for it.
    std::string receive(int seconds, const std::function<bool(std::string_view)>& done) {
        const Process::Clock::time_point deadline = Process::Clock::now() + std::chrono::seconds(seconds);
        std::string output;
        char buffer[readBuffer];
        while (Process::Clock::now() < deadline) {
            // An ended tool is no error here; the caller gets what was drawn so far and checks
            // `running` itself.
            if (!process_->running()) break;
            checkCancellation(cancellation_);
            pollfd watched{master_.get(), POLLIN, 0};
            const int ready = ::poll(&watched, 1, pollMilliseconds);
            // Back to the top about every 120 ms, where the deadline, the tool's end and a cancel
            // are looked at.
            if (ready == 0) continue;
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            const ssize_t count = ::read(master_.get(), buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) throw ClientError(noFigures);  // end of the terminal, or it failed
            if (output.size() + static_cast<std::size_t>(count) > waitCap) throw ClientError(noFigures);
            output.append(buffer, static_cast<std::size_t>(count));
            // Tests all text since the start of this call, as a phrase may arrive in pieces. The
            // raw bytes stay in `output` and only a copy is repaired, so a character split between
            // two reads is whole once its rest arrives.
            if (done(Text::repairedUTF8(output))) break;
        }
        checkCancellation(cancellation_);
        return Text::repairedUTF8(output);
    }

    std::filesystem::path executable_;
    Cancellation cancellation_;
    std::optional<Process> process_;
    FileDescriptor slave_;
    FileDescriptor master_;
};

}  // namespace

PlanQuota fetch(const Cancellation& cancellation) {
    const std::optional<std::filesystem::path> executable = installed(Engine::cursor);
    if (!executable) throw ClientError(noFigures);
    return readMenu(*executable, cancellation);
}

PlanQuota readMenu(const std::filesystem::path& executable, const Cancellation& cancellation) {
    const TemporaryFolder folder("Brivel-usage-");
    Dialogue dialogue(executable, cancellation);  // ends before the folder goes
    return dialogue.run(folder.path());
}

std::string cleaned(std::string_view text) {
    static const Regex commands(R"(\x1B\][^\x07]*?(?:\x07|\x1B\\))");
    // Runs on text already freed of command strings, which end at BEL or at ESC and a backslash. A
    // coloured word such as ESC[32mAutoESC[0m becomes plain "Auto", so the line patterns can match
    // it.
    static const Regex sequences(R"(\x1B\[[0-?]*[ -/]*[@-~])");
    std::string result = sequences.replacingAll(commands.replacingAll(text, ""), "");
    std::erase(result, '\r');
    return result;
}

bool hasUsageCommand(std::string_view text) {
    // The marker in front is required and the line must hold nothing else. An entry that is listed
    // but not selected, or the typed "/usage" alone, does not match.
    static const Regex entry(R"((?m)^\h*[›❯▸▶→●◆]\h*/usage\h+Show plan and on-demand usage\h*$)");
    return entry.contains(cleaned(text));
}

PlanQuota parse(std::string_view text, Date now) {
    const std::string screen = cleaned(text);
    if (screen.find("On-Demand") == std::string::npos) throw ClientError("Cursor 用量面板未返回，请重新检查");

    std::vector<PlanQuota::Meter> meters;
    for (const auto& [label, name] : meterTable) {
        // Allows frame characters before the label and a drawn bar after it: "│ Included ███ 12.5%
        // used" gives 12.5. Excluding line breaks and percent signs keeps the match from taking a
        // figure of another line or an earlier percentage.
        const Regex line("(?m)^[\\h│┃]*" + std::string(label) + R"(\h+[^\n%]*?([0-9]+(?:\.[0-9]+)?)%\h+used\b)");
        const std::vector<RegexMatch> matches = line.allMatches(screen);
        if (matches.empty()) continue;
        // The text holds every redraw since Enter, so the last match is the most recent figure.
        const std::optional<double> used = Text::number<double>(matches.back().text(1));
        // A figure outside 0 to 100 drops its own meter only; the others are still read.
        if (!used || *used < 0 || *used > 100) continue;
        meters.push_back(PlanQuota::Meter{std::string(name), *used});
    }
    // Meters follow the table's order, so a missing "Included" shows as another name at the front.
    // "Auto" and "API" may both be absent.
    if (meters.empty() || meters.front().name != meterTable.front().second)
        throw ClientError("暂时无法识别 Cursor 套餐数据");

    std::optional<std::string> detail;
    static const Regex resets(R"(Resets (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{1,2}\b)");
    // The search is meant to run from the end; the last phrase drawn is the one kept.
    if (const std::vector<RegexMatch> found = resets.allMatches(screen); !found.empty()) {
        // The phrase splits into three pieces: "Resets Mar 5" gives month index 2 and day 5, hence
        // "3月5日重置 (UTC)". The pattern guarantees that all three exist.
        const std::vector<std::string_view> pieces = Text::pieces(found.back().text(), ' ');
        const auto month = std::find(months.begin(), months.end(), pieces.at(1));
        const std::optional<int> day = Text::number<int>(pieces.at(2));
        // The pattern admits days such as 0 or 45. They leave the detail empty while the meters
        // are still returned.
        if (month != months.end() && day && *day >= 1 && *day <= 31)
            detail = std::to_string(month - months.begin() + 1) + "月" + std::to_string(*day) + "日重置 (UTC)";
    }
    return PlanQuota{std::move(meters), now, detail, false};
}

}  // namespace brivel::CursorQuota
