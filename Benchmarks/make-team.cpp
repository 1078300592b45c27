// make-team: writes a team database of a chosen size through TeamDatabase, for benchmarks and
// tests that need a realistic file. The chat follows a working team's rhythm (a request, its work
// order, the member's report with its run record, now and then a question of the secretary), the
// texts mix Chinese and English of varied length, and the same options always give the same
// contents, identifiers and times included.
//
//     make-team FILE [--members N] [--events N] [--artifacts N] [--memories N] [--seed N]
//                    [--project PATH]...
//
// FILE must not exist yet, its folder must. The team is written in a hidden work folder beside
// FILE and moved into place only when complete, so a failed or killed run leaves no FILE behind.
// Members are bound in turn to the project folders given (three sample folders without
// --project); every memory belongs to a stored run. Prints what it wrote.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

struct Options {
    std::filesystem::path file;
    std::uint64_t members = 20;
    std::uint64_t events = 2000;
    std::uint64_t artifacts = 100;
    std::uint64_t memories = 200;
    std::uint64_t seed = 1;
    std::vector<std::string> projects;
    bool help = false;
};

// The counts and their accepted ranges. The team is built in memory before it is saved, so each
// limit keeps what a run needs to a few gigabytes (a million events take about 2 GB).
struct Count {
    std::string_view option;
    std::uint64_t Options::*field;
    std::uint64_t most;
    const char* meaning;
};
constexpr Count counts[] = {
    {"--members", &Options::members, 10'000, "members of the team"},
    {"--events", &Options::events, 1'000'000, "events of the group chat"},
    {"--artifacts", &Options::artifacts, 100'000, "members' report files"},
    {"--memories", &Options::memories, 1'000'000, "project memories"},
    {"--seed", &Options::seed, std::numeric_limits<std::uint64_t>::max(), "the seed of the generated contents"},
};

constexpr const char* synopsis =
    "usage: make-team FILE [--members N] [--events N] [--artifacts N] [--memories N] [--seed N] "
    "[--project PATH]...\n";

std::string usage() {
    std::string text = synopsis;
    text += "\nWrites a new team database FILE of the size asked; the same options give the same team.\n"
            "FILE must not exist yet, its folder must.\n\n";
    const Options defaults;
    char line[160];
    for (const Count& count : counts) {
        std::snprintf(line, sizeof line, "  %-15s %s, 0 to %llu (default %llu)\n",
                      (std::string(count.option) + " N").c_str(), count.meaning,
                      static_cast<unsigned long long>(count.most),
                      static_cast<unsigned long long>(defaults.*count.field));
        text += line;
    }
    text += "  --project PATH  a project folder; members are bound to the folders given in turn\n"
            "                  (without it, to three sample folders)\n"
            "  -h, --help      this text\n";
    return text;
}

const char* const names[] = {"小王",  "李雷", "Alice", "韩梅梅", "Bob",   "张伟", "Chloe", "陈静",
                             "David", "刘洋", "Emma",  "赵敏",   "Frank", "孙悦", "Grace", "周杰"};
const char* const jobs[] = {"负责 iOS 客户端研发",    "Backend engineer for the order service",
                            "市场投放与渠道运营",     "数据分析与周报",
                            "QA and release testing", "招聘与培训",
                            "产品设计 / UX research", "客户成功与售后支持"};
const char* const topicsZh[] = {"登录页",   "支付流程", "数据库迁移", "性能优化", "用户反馈", "发布计划",
                                "接口文档", "单元测试", "缓存策略",   "推送通知", "订单导出", "权限设置",
                                "日志分析", "图片压缩", "搜索排序",   "崩溃报告", "夜间模式", "离线同步"};
const char* const topicsEn[] = {"login page",         "checkout flow", "database migration", "cold start",
                                "crash report",       "API docs",      "unit tests",         "cache policy",
                                "push notifications", "CSV export",    "dark mode",          "offline sync",
                                "search ranking",     "release notes"};
const char* const files[] = {"Sources/App/Login.swift", "server/orders.go",   "docs/api.md",
                             "web/src/cart.tsx",        "scripts/release.sh", "Tests/LoginTests.swift",
                             "db/migrations/0042.sql"};
const char* const defaultProjects[] = {"/work/brivel-app", "/work/shop-site", "/work/data-lab"};
const ProjectMemory::Kind kinds[] = {ProjectMemory::Kind::decision, ProjectMemory::Kind::convention,
                                     ProjectMemory::Kind::progress, ProjectMemory::Kind::todo};
const Engine engines[] = {Engine::codex, Engine::cursor, Engine::claude};

// Seeded, so that one set of options always writes the same team.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

    // Version-4 identifiers from the seeded generator instead of the system's randomness.
    UUID uuid() {
        UUID::Bytes bytes;
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random_());
        bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
        return UUID(bytes);
    }

    std::string sentence() {
        const std::string zh = pick(topicsZh), other = pick(topicsZh), en = pick(topicsEn);
        switch (below(8)) {
            case 0:
                return "请先看一下" + zh + "的问题，顺便检查" + other + "。";
            case 1:
                return zh + "已经处理完毕，改动见报告。";
            case 2:
                return "Please check the " + en + " before Friday.";
            case 3:
                return "Fixed the " + en + "; the details are in the report.";
            case 4:
                return "今天先完成" + zh + "，明天跟进 " + en + "。";
            case 5:
                return "The " + en + " is slow on older devices, about " + std::to_string(2 + below(9)) + "s.";
            case 6:
                return zh + " 和 " + en + " 需要一起复查，别漏了" + other + "。";
            default:
                return "用户反馈：" + zh + "在第 " + std::to_string(1 + below(40)) + " 步出错 (" + en + ")。";
        }
    }
    // One to `most` sentences, so that texts vary from a line to a paragraph.
    std::string text(std::size_t most) {
        std::string text = sentence();
        for (std::size_t n = below(most); n > 0; --n) text += (below(4) == 0 ? "\n" : " ") + sentence();
        return text;
    }

private:
    std::mt19937_64 random_;
};

// A whole decimal number within the option's range; the refusal names the range.
std::uint64_t parseCount(const Count& count, std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > count.most) {
        throw std::invalid_argument(std::string(count.option) + " takes a whole number from 0 to " +
                                    std::to_string(count.most) + ", not \"" + std::string(text) + "\"");
    }
    return value;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            return options;
        }
        // A file whose name starts with "-" is given as ./-name.
        if (!argument.starts_with("-")) {
            if (!options.file.empty()) throw std::invalid_argument("more than one file given");
            options.file = argument;
            continue;
        }
        const Count* count = nullptr;
        for (const Count& each : counts) {
            if (each.option == argument) count = &each;
        }
        if (count == nullptr && argument != "--project")
            throw std::invalid_argument("unknown option " + std::string(argument));
        if (i + 1 >= argc) throw std::invalid_argument(std::string(argument) + " needs a value");
        const std::string_view value = argv[++i];
        if (count != nullptr) options.*count->field = parseCount(*count, value);
        else options.projects.emplace_back(value);
    }
    if (options.file.empty()) throw std::invalid_argument("no file given");
    if (options.members == 0 && (options.events > 0 || options.artifacts > 0 || options.memories > 0))
        throw std::invalid_argument("events, artifacts and memories need at least one member");
    if (options.projects.empty()) options.projects.assign(std::begin(defaultProjects), std::end(defaultProjects));
    return options;
}

class TeamMaker {
public:
    explicit TeamMaker(const Options& options) : options_(options), generate_(options.seed) {}

    Archive make() {
        Archive archive;
        archive.live = true;
        Workspace& team = archive.projects;
        for (std::size_t i = 0; i < options_.members; ++i) hire(team, i);
        chat(team);
        // Memories come from runs; a team that chatted too little to run anything gets one.
        if (options_.memories > 0 && team.runs.empty()) team.runs.push_back(runRecord(members_[0], "整理项目记忆"));
        for (std::size_t i = 0; i < options_.memories; ++i) remember(team, i);
        for (std::size_t i = 0; i < options_.artifacts; ++i) file(team, i);
        return archive;
    }

private:
    // The team's clock, which only moves on: every call is some seconds after the one before.
    Date time(std::size_t least = 20, std::size_t most = 200) {
        now_ = now_.adding(static_cast<double>(least + generate_.below(most - least + 1)) + 0.25);
        return now_;
    }
    const std::string& folder(const Role& role) const { return *states_.at(role.rawValue)->directory; }

    void hire(Workspace& team, std::size_t i) {
        const std::size_t round = i / std::size(names);
        Role role{generate_.uuid().text(),
                  names[i % std::size(names)] + (round > 0 ? std::to_string(round + 1) : std::string()),
                  generate_.pick(jobs),
                  {generate_.pick(topicsZh), generate_.pick(topicsEn)},
                  static_cast<std::int64_t>(i % 19),  // every picture of the catalogue in turn
                  generate_.below(3) == 0 ? std::optional(allDepartments[generate_.below(4)]) : std::nullopt};
        RoleState state;
        state.position = static_cast<std::int64_t>(i);
        state.engine = generate_.pick(engines);
        state.directory = options_.projects[i % options_.projects.size()];
        state.writeEnabled = generate_.below(2) == 0;
        state.history = {"项目设置：" + *state.directory,
                         state.writeEnabled == true ? "执行权限：工作区读写" : "执行权限：只读"};
        if (generate_.below(4) == 0) state.handbook = generate_.text(4);
        members_.push_back(role);
        states_[role.rawValue] = &team.roles.emplace(role, std::move(state)).first->second;
    }

    RunRecord runRecord(const Role& role, std::string instruction) {
        const Date started = time(1, 5);
        const Date finished = time(30, 900);
        std::optional<std::vector<std::string>> changed;
        if (generate_.below(2) == 0) changed = std::vector<std::string>{generate_.pick(files), generate_.pick(files)};
        return RunRecord{
            generate_.uuid(),  role.rawValue, role.title, states_.at(role.rawValue)->engine, folder(role),
            std::nullopt,      started,       finished,   RunRecord::Outcome::completed,     std::move(instruction),
            std::move(changed)};
    }

    // The chat in the rhythm of a working team, until the log holds the events asked for.
    void chat(Workspace& team) {
        std::vector<GroupEvent>& log = team.events;
        log.reserve(options_.events);
        const auto add = [&](GroupEvent&& event) {
            if (log.size() < options_.events) log.push_back(std::move(event));
        };
        while (log.size() < options_.events) {
            const Role& role = members_[generate_.below(members_.size())];
            GroupEvent message;
            message.id = generate_.uuid();
            message.kind = GroupEvent::Kind::user("@" + role.title + " " + generate_.text(3));
            message.sentAt = time();
            if (generate_.below(8) == 0) {
                GroupEvent question;
                question.id = generate_.uuid();
                question.kind = GroupEvent::Kind::clarify("你指的是哪个项目？" + generate_.sentence());
                add(std::move(message));
                add(std::move(question));
                continue;
            }
            message.direct = true;
            const std::string instruction = generate_.text(2);
            RunRecord run = runRecord(role, instruction);
            GroupEvent dispatch;
            dispatch.id = generate_.uuid();
            dispatch.kind = GroupEvent::Kind::dispatch({Assignment(role, instruction)});
            dispatch.runs = std::vector<UUID>{run.id};
            dispatch.direct = true;
            GroupEvent report;
            report.id = generate_.uuid();
            report.kind = GroupEvent::Kind::report(role, generate_.text(6));
            report.run = run.id;
            report.routing = GroupEvent::Routing{folder(role), {generate_.pick(topicsZh), generate_.pick(topicsEn)}};
            report.sentAt = run.finished;
            add(std::move(message));
            add(std::move(dispatch));
            if (log.size() < options_.events) team.runs.push_back(std::move(run));
            add(std::move(report));
        }
    }

    void remember(Workspace& team, std::size_t i) {
        const RunRecord& run = team.runs[i % team.runs.size()];
        std::vector<std::string> readers;
        if (generate_.below(3) == 0) readers.emplace_back(generate_.below(2) == 0 ? "全员" : "研发");
        team.memories.push_back(ProjectMemory{static_cast<std::int64_t>(i + 1), run.directory, generate_.pick(kinds),
                                              generate_.text(3), run.employeeID, run.employee, run.engine, run.thread,
                                              run.id, time(), std::nullopt, generate_.below(10) == 0,
                                              std::move(readers), generate_.below(12) == 0});
    }

    void file(Workspace& team, std::size_t i) {
        const Role& role = members_[i % members_.size()];
        std::string body = "# " + std::string(generate_.pick(topicsZh)) + " · " + generate_.pick(topicsEn) + "\n\n";
        for (std::size_t paragraph = 1 + generate_.below(5); paragraph > 0; --paragraph)
            body += generate_.text(5) + "\n\n";
        team.artifacts.push_back(Artifact{generate_.uuid().text(), role, "report-" + std::to_string(i + 1) + ".md",
                                          std::string(generate_.pick(topicsZh)) + "报告", std::move(body)});
    }

    const Options& options_;
    Generator generate_;
    std::vector<Role> members_;
    std::map<std::string, RoleState*> states_;  // by member id
    Date now_ = Date::fromUnix(1767225600);     // 2026-01-01 00:00 UTC
};

// Refuses a target that cannot be made as asked, before any work: one that exists, one without a
// file name, one whose folder is missing or is no folder.
void checkTarget(const fs::path& file) {
    std::error_code error;
    if (fs::symlink_status(file, error).type() != fs::file_type::not_found) {
        if (error) throw std::runtime_error(file.string() + ": " + error.message());
        throw std::runtime_error(file.string() + " already exists");
    }
    if (!file.has_filename()) throw std::runtime_error(file.string() + " names no file");
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const fs::file_status status = fs::status(folder, error);
    if (status.type() == fs::file_type::not_found)
        throw std::runtime_error(file.string() + ": the folder " + folder.string() + " does not exist");
    if (error) throw std::runtime_error(file.string() + ": the folder " + folder.string() + ": " + error.message());
    if (status.type() != fs::file_type::directory)
        throw std::runtime_error(file.string() + ": " + folder.string() + " is not a folder");
}

// Writes the team into a hidden work folder beside the target and moves the finished file into
// place; the work folder goes on every exit.
Archive write(const Options& options) {
    const fs::path folder = options.file.has_parent_path() ? options.file.parent_path() : fs::path(".");
    const TemporaryFolder work(".make-team-", folder);
    const fs::path draft = work.path() / options.file.filename();
    Archive archive;
    {
        TeamDatabase database(draft);
        database.load(std::nullopt);  // the file's first saved state
        archive = TeamMaker(options).make();
        database.save(archive, {});
    }  // closing folds the write-ahead log into the file
    Files::move(draft, options.file, Files::Existing::refuse);
    return archive;
}

}  // namespace
}  // namespace brivel

int main(int argc, char** argv) {
    using namespace brivel;
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-team: %s\n%s", error.what(), synopsis);
        return 2;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    try {
        checkTarget(options.file);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-team: %s\n", error.what());
        return 1;
    }
    try {
        const Archive archive = write(options);
        const Workspace& team = archive.projects;
        std::printf("%s: %zu members, %zu events, %zu runs, %zu artifacts, %zu memories\n", options.file.c_str(),
                    team.roles.size(), team.events.size(), team.runs.size(), team.artifacts.size(),
                    team.memories.size());
    } catch (const std::filesystem::filesystem_error& error) {
        // Its text names the operation, the system's reason and the paths.
        std::fprintf(stderr, "make-team: cannot write %s: %s\n", options.file.c_str(), error.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "make-team: cannot write %s: not enough memory for a team of this size\n",
                     options.file.c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-team: cannot write %s: %s\n", options.file.c_str(), error.what());
        return 1;
    }
    return 0;
}
