#pragma once

// A small live team for the dispatch tests, and the round trip through a real team database
// file that every changed team must survive unchanged.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/WordTokenizer.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

// Submissions are written with designated initializers that name only what a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace brivel::testing {

inline const Role dev{"W", "研发-小王", "负责 App 开发", {"App", "登录"}, 0, std::nullopt};
inline const Role market{"L", "市场-小李", "负责市场推广", {"海报", "推广"}, 1, std::nullopt};
inline const Role hr{"Z", "HR-小张", "负责招聘和人事", {"招聘"}, 2, std::nullopt};
inline const Role parked{"Q", "研发-老赵", "负责后端", {"后端"}, 3, std::nullopt};
inline const Role loose{"C", "其他-小陈", "负责杂事", {"杂事"}, 4, std::nullopt};

inline const std::string project = "/p/app";

inline RoleState working(std::int64_t position, std::optional<std::string> directory = project) {
    RoleState state;
    state.position = position;
    state.directory = std::move(directory);
    // As the team database gives them back.
    state.cached = false;
    state.writeEnabled = false;
    return state;
}

// 小王, 小李 and 小张 work in /p/app; 老赵 waits in the cache area; 小陈 has no folder.
inline Workspace team() {
    Workspace workspace(true);
    workspace.roles.emplace(dev, working(0));
    workspace.roles.emplace(market, working(1));
    workspace.roles.emplace(hr, working(2));
    RoleState cached = working(3);
    cached.cached = true;
    workspace.roles.emplace(parked, cached);
    workspace.roles.emplace(loose, working(4, std::nullopt));
    return workspace;
}

inline const GroupEvent::Kind::Report& reportOf(const GroupEvent& event) {
    return std::get<GroupEvent::Kind::Report>(event.kind.value);
}

// The kind of each event, as "user: …", "dispatch: title, title", "clarify: …" or "report: title: …".
inline std::vector<std::string> kinds(const std::vector<GroupEvent>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events) {
        const auto& kind = event.kind.value;
        if (const auto* user = std::get_if<GroupEvent::Kind::User>(&kind)) {
            lines.push_back("user: " + user->text);
        } else if (const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&kind)) {
            std::string line = "dispatch:";
            for (const auto& order : dispatch->orders) line += " " + order.role.title;
            lines.push_back(line);
        } else if (const auto* clarify = std::get_if<GroupEvent::Kind::Clarify>(&kind)) {
            lines.push_back("clarify: " + clarify->text);
        } else {
            lines.push_back("report: " + reportOf(event).role.title + ": " + reportOf(event).text);
        }
    }
    return lines;
}

// What a REAL column gives back: SQLite writes the number with 15 significant digits.
inline Date stored(Date date) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", date.timeIntervalSince1970());
    return Date::fromUnix(std::strtod(text, nullptr));
}

// Saves `workspace` as the live team of a new team database file, loads it back through another
// connection and expects the team in memory. Loading stops runs left current (as after a crash),
// so the expected team goes through the same recovery; the records and reports that recovery
// writes are compared without their fresh ids and times.
inline void expectReloads(const Workspace& workspace) {
    TemporaryFolder folder("brivel-dispatch-");
    const auto path = folder.path() / "team.sqlite3";
    {
        TeamDatabase database(path);
        Archive archive = database.load(std::nullopt);
        archive.live = true;
        archive.projects = workspace;
        database.save(archive, {});
    }
    TeamDatabase reader(path);
    Archive loaded = reader.load(std::nullopt);
    Workspace expected = workspace;
    expected.recover();

    for (Workspace* team : {&loaded.projects, &expected}) {
        for (std::size_t i = workspace.events.size(); i < team->events.size(); ++i) team->events[i].id = UUID(UUID::Bytes{});
        for (std::size_t i = 0; i < team->runs.size(); ++i) {
            RunRecord& record = team->runs[i];
            if (i >= workspace.runs.size()) record.finished = Date{0};
            record.finished = stored(record.finished);
            if (record.started) record.started = stored(*record.started);
        }
        for (ProjectMemory& item : team->memories) item.created = stored(item.created);
        for (Decision& decision : team->decisions) decision.created = stored(decision.created);
    }
    EXPECT_EQ(loaded.projects.memories, expected.memories);
    EXPECT_EQ(toJson(loaded.projects).write(), toJson(expected).write());
    EXPECT_EQ(loaded.projects.runs, expected.runs);
    EXPECT_EQ(loaded.projects.decisions, expected.decisions);
    EXPECT_EQ(toJson(loaded.projects.secretary), toJson(expected.secretary));
}

// Term sets depend on the tokenizer: the dispatch tests run under the pinned one.
class DispatchTest : public ::testing::Test {
protected:
    WordTokenizer::Override pinned{std::make_shared<PinnedWordTokenizer>()};
    Workspace workspace = team();
};

}  // namespace brivel::testing
