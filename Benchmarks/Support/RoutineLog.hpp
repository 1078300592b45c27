#pragma once

// A team log of `count` events spread over a year, for the benchmarks of the routine history,
// the daily agenda and the report list: user messages, routine starts (most marked, some only
// matched by their member and text), manual work orders and reports (plain replies, report
// headings and named documents, some asking for a decision), with a run record for every
// dispatched run and a few runs still queued.

#include <algorithm>
#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "Random.hpp"

namespace brivel::bench {

struct RoutineLog {
    static constexpr std::size_t routineCount = 20;
    static constexpr double start = 757'000'000;  // 2024-12-28 in seconds since 2001
    static constexpr const char* project = "/p/app";

    Workspace workspace{true};
    Business business;
    std::vector<Routine> routines;
    UUID oldest;      // the run of the oldest report
    Date date;        // a moment of the day asked for, in the middle of the year
    std::string day;  // its day key in the current calendar
};

inline RoutineLog routineLog(std::size_t count) {
    Random random;
    RoutineLog made;
    std::vector<Role> members;
    for (int i = 0; i < 8; ++i) {
        Role role{"M" + std::to_string(i), "研发-成员" + std::to_string(i), "负责开发", {}, i, std::nullopt};
        RoleState state;
        state.position = i;
        state.directory = RoutineLog::project;
        made.workspace.roles.emplace(role, state);
        members.push_back(role);
    }
    for (std::size_t i = 0; i < RoutineLog::routineCount; ++i) {
        Routine routine;
        routine.title = "早报" + std::to_string(i);
        routine.task = "整理昨天的行业新闻，第 " + std::to_string(i) + " 组来源";
        routine.member = members[i % members.size()].rawValue;
        routine.folder = "/r";
        made.routines.push_back(routine);
    }
    made.business.routines = made.routines;
    const Calendar calendar = Calendar::current();
    made.date = Date{RoutineLog::start + 180 * 86400.0 + 12 * 3600};
    made.day = Routine::dayKey(made.date, calendar);
    for (int i = 0; i < 5; ++i) {
        Decision decision;
        decision.employeeID = members[i].rawValue;
        decision.project = RoutineLog::project;
        decision.question = "要不要改方案 " + std::to_string(i) + "？";
        decision.created = made.date;
        made.workspace.decisions.push_back(decision);
    }
    made.business.todos = std::vector<Todo>{};
    for (int i = 0; i < 40; ++i) made.business.todos->push_back(Todo("待办", made.date, Date{made.date.adding(86400.0 * (i - 20))}));

    const std::string filler(200, 'x');
    bool first = true;
    for (std::size_t i = 0; made.workspace.events.size() < count; ++i) {
        const Date when{RoutineLog::start + 365 * 86400.0 * double(made.workspace.events.size()) / double(count)};
        const Routine& routine = made.routines[random.below(RoutineLog::routineCount)];
        const Role& member = members[random.below(members.size())];
        const bool routineRun = random.below(3) != 0;
        const UUID run;

        GroupEvent message;
        message.kind = GroupEvent::Kind::user("请看一下 " + std::to_string(i) + filler);
        message.sentAt = when;
        if (!routineRun) made.workspace.events.push_back(std::move(message));

        Assignment order = routineRun ? Assignment(member, "每日任务「" + routine.title + "」\n" + routine.task)
                                      : Assignment(member, "请看一下 " + std::to_string(i));
        if (routineRun) {
            order.role = *std::find_if(members.begin(), members.end(),
                                       [&](const Role& role) { return role.rawValue == routine.member; });
            order.readOnly = true;
        }
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch({order});
        dispatch.runs = std::vector<UUID>{run};
        if (routineRun) {
            dispatch.automatic = true;
            if (random.below(4) != 0) dispatch.routineOccurrence = RoutineOccurrence{routine.id, Routine::dayKey(when, calendar)};
        }
        made.workspace.events.push_back(std::move(dispatch));

        // One run in 500 is still queued: no record, no report.
        if (random.below(500) == 0) {
            made.workspace.roles.at(order.role).pending.push_back(Run{run, order});
            continue;
        }
        made.workspace.runs.push_back(RunRecord{run, order.role.rawValue, order.role.title, Engine::codex,
                                                RoutineLog::project, std::nullopt, when, when.adding(120),
                                                RunRecord::Outcome::completed, order.instruction, std::nullopt});
        static const std::string replies[] = {
            "完成：" + filler,
            "## 行业日报\n\n要点如下：" + filler,
            "整理好了。\n已保存：docs/早报.md\n" + filler,
            "需要确认。" + filler + "\n\n**等你决定：** 要不要改方案 1？",
        };
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(order.role, replies[random.below(4)]);
        report.run = run;
        report.routing = GroupEvent::Routing{RoutineLog::project, {}};
        made.workspace.events.push_back(std::move(report));
        if (first) made.oldest = run;
        first = false;
    }
    return made;
}

}  // namespace brivel::bench
