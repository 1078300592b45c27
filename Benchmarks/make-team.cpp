// make-team: writes a team database of a chosen size through TeamDatabase, for benchmarks and
// tests that need a realistic file. The chat follows a working team's rhythm (a request, its work
// order, the member's report with its run record, now and then a question of the secretary), the
// texts mix Chinese and English of varied length, and the same options always give the same
// contents, identifiers and times included.
//
//     make-team FILE [--members N] [--events N] [--artifacts N] [--memories N] [--seed N]
//                    [--project PATH]...
//
// FILE must not exist yet. Members are bound in turn to the project folders given (three sample
// folders without --project); every memory belongs to a stored run. Prints what it wrote.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"

namespace brivel {
namespace {

struct Options {
    std::filesystem::path file;
    std::size_t members = 20;
    std::size_t events = 2000;
    std::size_t artifacts = 100;
    std::size_t memories = 200;
    std::uint64_t seed = 1;
    std::vector<std::string> projects;
};

constexpr const char* usage =
    "usage: make-team FILE [--members N] [--events N] [--artifacts N] [--memories N] [--seed N] "
    "[--project PATH]...\n";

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

std::size_t count(const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-') throw std::invalid_argument(std::string("not a count: ") + text);
    return static_cast<std::size_t>(value);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with("--")) {
            if (!options.file.empty()) throw std::invalid_argument("more than one file given");
            options.file = argument;
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument(std::string(argument) + " needs a value");
        const char* value = argv[++i];
        if (argument == "--members")
            options.members = count(value);
        else if (argument == "--events")
            options.events = count(value);
        else if (argument == "--artifacts")
            options.artifacts = count(value);
        else if (argument == "--memories")
            options.memories = count(value);
        else if (argument == "--seed")
            options.seed = count(value);
        else if (argument == "--project")
            options.projects.emplace_back(value);
        else
            throw std::invalid_argument("unknown option " + std::string(argument));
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

}  // namespace
}  // namespace brivel

int main(int argc, char** argv) {
    using namespace brivel;
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-team: %s\n%s", error.what(), usage);
        return 2;
    }
    try {
        std::error_code unreachable;
        if (std::filesystem::symlink_status(options.file, unreachable).type() != std::filesystem::file_type::not_found)
            throw std::runtime_error(options.file.string() + " already exists");
        TeamDatabase database(options.file);
        database.load(std::nullopt);  // the file's first saved state
        const Archive archive = TeamMaker(options).make();
        database.save(archive, {});
        const Workspace& team = archive.projects;
        std::printf("%s: %zu members, %zu events, %zu runs, %zu artifacts, %zu memories\n", options.file.c_str(),
                    team.roles.size(), team.events.size(), team.runs.size(), team.artifacts.size(),
                    team.memories.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-team: %s\n", error.what());
        return 1;
    }
    return 0;
}
