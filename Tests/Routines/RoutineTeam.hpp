#pragma once

// The dispatch team with a pinned calendar (Asia/Shanghai, no daylight saving), a home folder of
// its own and a business document holding one routine of 研发-小王.

#include <gtest/gtest.h>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "Dispatch/DispatchTeam.hpp"
#include "Support/Environment.hpp"

namespace brivel::testing {

// A moment written in Shanghai time, "2025-03-07T23:50".
inline Date shanghai(std::string_view wallTime) { return *Date::fromISO8601(std::string(wallTime) + ":00+08:00"); }

class RoutineTest : public ::testing::Test {
protected:
    RoutineTest() {
        Routine made;
        made.title = "行业早报";
        made.task = "整理昨天的行业新闻";
        made.member = dev.rawValue;
        made.folder = (home.path() / "报告").string();
        business.routines = std::vector<Routine>{made};
    }

    Routine& routine() { return business.routines->front(); }

    // The dispatch event of the newest routine start.
    GroupEvent& dispatched() {
        for (auto event = workspace.events.rbegin(); event != workspace.events.rend(); ++event) {
            if (event->routineOccurrence) return *event;
        }
        throw std::logic_error("no routine start");
    }

    WordTokenizer::Override pinned{std::make_shared<PinnedWordTokenizer>()};
    Calendar::Override calendar{Calendar(*TimeZone::named("Asia/Shanghai"))};
    TemporaryFolder home{"brivel-routine-"};
    ScopedEnvironment environment{{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}};
    Workspace workspace = team();
    Business business;
};

}  // namespace brivel::testing
