#include <gtest/gtest.h>

#include "BrivelCore/Routines/DailyAgenda.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "Routines/RoutineTeam.hpp"

namespace brivel::testing {
namespace {

// 2025-03-10 is a Monday.
const Date monday = shanghai("2025-03-10T12:00");
const Date tuesday = shanghai("2025-03-11T12:00");

class DailyAgendaTest : public RoutineTest {
protected:
    // `now` defaults to Tuesday noon, so `agenda(monday)` looks back at a past day.
    DailyAgenda agenda(Date day, Date now = tuesday) {
        return DailyAgenda(day, business, workspace, now, Calendar::current());
    }

    // Dispatches one order; with `started` (or `finished`) the run also gets a record.
    UUID dispatch(const Assignment& order, std::optional<Date> started, std::optional<Date> finished = std::nullopt,
                  bool automatic = false) {
        const UUID run;
        GroupEvent event;
        event.kind = GroupEvent::Kind::dispatch({order});
        event.runs = std::vector<UUID>{run};
        if (automatic) event.automatic = true;
        workspace.events.push_back(std::move(event));
        // A run with neither time gets no record; the tests then place it in a role's `pending` or
        // `current` to make it open work.
        if (started || finished) {
            workspace.runs.push_back(RunRecord{run, order.role.rawValue, order.role.title, Engine::codex, project,
                                               std::nullopt, started, finished.value_or(started->adding(60)),
                                               RunRecord::Outcome::completed, order.instruction, std::nullopt});
        }
        return run;
    }

    // The reference leads into `workspace.events`, so callers set `decisionIDs` or `routing`
    // through it at once, before another event is pushed. Unless changed, the report belongs to
    // `project`.
    GroupEvent& report(const UUID& run, std::string text) {
        GroupEvent event;
        event.kind = GroupEvent::Kind::report(dev, std::move(text));
        event.run = run;
        event.routing = GroupEvent::Routing{project, {}};
        workspace.events.push_back(std::move(event));
        return workspace.events.back();
    }

    Decision& ask(std::string question, Decision::Status status = Decision::Status::open) {
        Decision decision;
        decision.employeeID = dev.rawValue;
        decision.employee = dev.title;
        decision.project = project;
        decision.question = std::move(question);
        decision.created = monday;
        decision.status = status;
        workspace.decisions.push_back(std::move(decision));
        return workspace.decisions.back();
    }

    static std::vector<UUID> ids(const std::vector<DailyAgenda::Task>& tasks) {
        std::vector<UUID> found;
        for (const auto& task : tasks) found.push_back(task.id);
        return found;
    }
};

TEST_F(DailyAgendaTest, RoutinesOfTheDayByTheirMinute) {
    Routine& mondays = routine();
    mondays.title = "周一例会";
    // Minutes count from midnight: 540 is 09:00, and the 510 further down is 08:30.
    mondays.at = 540;
    // Weekday 2 is Monday, and the empty list given to `daily` matches both days tested.
    mondays.days = {2};
    Routine daily = mondays;
    daily.id = UUID();
    daily.title = "同一分钟";
    daily.days = {};
    Routine early = daily;
    early.id = UUID();
    early.at = 510;
    early.title = "早一点";
    Routine paused = daily;
    paused.id = UUID();
    paused.paused = true;
    paused.title = "暂停的";
    business.routines->insert(business.routines->end(), {daily, early, paused});
    const auto titles = [&](Date day) {
        std::vector<std::string> found;
        // Naming the agenda keeps it alive for the whole loop, along with anything the returned
        // routines may refer to.
        const DailyAgenda made = agenda(day);
        for (const Routine& routine : made.routines()) found.push_back(routine.title);
        return found;
    };

    EXPECT_EQ(titles(monday), (std::vector<std::string>{"早一点", "周一例会", "同一分钟"}));
    EXPECT_EQ(titles(tuesday), (std::vector<std::string>{"早一点", "同一分钟"}));
    // A start on the Tuesday (a manual one) lists the Monday routine, and the paused one, that day.
    for (const Routine* started : {&business.routines->front(), &paused}) {
        GroupEvent event;
        // The dispatch carries no orders: the occurrence alone puts a routine on that day, even on
        // the wrong weekday or while paused.
        event.kind = GroupEvent::Kind::dispatch({});
        event.routineOccurrence = RoutineOccurrence{started->id, "2025-03-11"};
        workspace.events.push_back(std::move(event));
    }
    // Three routines share minute 540 and keep the order in which they were added.
    EXPECT_EQ(titles(tuesday), (std::vector<std::string>{"早一点", "周一例会", "同一分钟", "暂停的"}));
    EXPECT_EQ(titles(monday), (std::vector<std::string>{"早一点", "周一例会", "同一分钟"}));
}

TEST_F(DailyAgendaTest, TodosDueThatDayStillOpen) {
    // The reference return type is spelled out because the lambda would otherwise return a copy,
    // and the later changes to `done` and `routine` would be lost.
    const auto todo = [&](std::string text, Date due, std::optional<std::int64_t> minute = std::nullopt) -> Todo& {
        Todo made(std::move(text), monday);
        made.due = due;
        made.minute = minute;
        if (!business.todos) business.todos.emplace();
        business.todos->push_back(std::move(made));
        return business.todos->back();
    };
    // These three are added in reverse. The two due at 00:00 are sorted by `minute`, 540 before
    // 900, and the one at 23:59 without a minute comes last.
    todo("深夜", shanghai("2025-03-10T23:59"));
    todo("下午", shanghai("2025-03-10T00:00"), 900);
    todo("上午", shanghai("2025-03-10T00:00"), 540);
    todo("做完了", shanghai("2025-03-10T00:00")).done = monday;
    todo("例行", shanghai("2025-03-10T00:00")).routine = routine().id;
    // Midnight opens the new day: 00:00 on the 11th belongs to Tuesday, while 23:59 on the 10th is
    // still Monday.
    todo("明天", shanghai("2025-03-11T00:00"));
    Todo undated("没有日期", monday);
    business.todos->push_back(undated);

    const auto texts = [&](Date day) {
        std::vector<std::string> found;
        const DailyAgenda made = agenda(day);
        for (const Todo& todo : made.todos()) found.push_back(todo.text);
        return found;
    };
    EXPECT_EQ(texts(monday), (std::vector<std::string>{"上午", "下午", "深夜"}));
    EXPECT_EQ(texts(tuesday), (std::vector<std::string>{"明天"}));
}

TEST_F(DailyAgendaTest, ARunBelongsToTheDayItStarted) {
    // Begins at 23:50 on Monday and ends at 00:10 on Tuesday. The start decides, so Monday lists
    // it and Tuesday does not.
    const UUID acrossMidnight = dispatch(Assignment(dev, "跨夜"), shanghai("2025-03-10T23:50"), shanghai("2025-03-11T00:10"));
    const UUID unstarted = dispatch(Assignment(dev, "无开始"), std::nullopt, shanghai("2025-03-11T00:10"));
    const UUID morning = dispatch(Assignment(market, "上午"), shanghai("2025-03-11T09:00"));

    EXPECT_EQ(ids(agenda(monday).tasks()), (std::vector<UUID>{acrossMidnight}));
    EXPECT_EQ(ids(agenda(tuesday).tasks()), (std::vector<UUID>{morning, unstarted}));
    EXPECT_EQ(agenda(monday).tasks().front().record->instruction, "跨夜");
}

TEST_F(DailyAgendaTest, QueuedRunsAreListedOnlyToday) {
    const UUID done = dispatch(Assignment(dev, "做完"), shanghai("2025-03-11T09:00"));
    const Assignment waiting(dev, "排队");
    const UUID queued = dispatch(waiting, std::nullopt);
    const UUID running = dispatch(Assignment(market, "进行中"), std::nullopt);
    const UUID forgotten = dispatch(Assignment(hr, "没人在做"), std::nullopt);
    // Without a record, a run counts as open work if the role named in its order holds it, waiting
    // or current.
    workspace.roles.at(dev).pending.push_back(brivel::Run{queued, waiting});
    workspace.roles.at(market).current = brivel::Run{running, Assignment(market, "进行中")};
    // A run held by another member than its order names is not its order's progress.
    workspace.roles.at(loose).pending.push_back(brivel::Run{forgotten, Assignment(hr, "没人在做")});

    // The day shown is also the current day, so open runs join the recorded one, the latest
    // dispatch first. Seen from Wednesday, Tuesday keeps just the recorded run.
    const DailyAgenda today = agenda(tuesday, shanghai("2025-03-11T20:00"));
    EXPECT_EQ(ids(today.tasks()), (std::vector<UUID>{running, queued, done}));
    EXPECT_FALSE(today.tasks().front().record);
    EXPECT_EQ(ids(agenda(tuesday, shanghai("2025-03-12T08:00")).tasks()), (std::vector<UUID>{done}));
    EXPECT_TRUE(agenda(monday, shanghai("2025-03-11T20:00")).tasks().empty());
}

TEST_F(DailyAgendaTest, FollowUpQuestionsAndAutomaticReadOnlyRunsAreNoTasks) {
    const UUID asked = dispatch(Assignment(dev, "追问"), shanghai("2025-03-11T09:00"));
    // The feedback names `asked` as its run, which makes that run the reply to a follow-up
    // question and no task.
    business.addFeedback(ResultFeedback{UUID(), UUID(), "为什么？", tuesday, asked});
    Assignment readOnly(dev, "每日任务");
    readOnly.readOnly = true;
    dispatch(readOnly, shanghai("2025-03-11T09:00"), std::nullopt, true);
    const UUID automatic = dispatch(Assignment(dev, "自动但可写"), shanghai("2025-03-11T09:00"), std::nullopt, true);
    // A run is left out if it is both automatic and read-only. This one and the writable automatic
    // one meet one condition each and stay, the later dispatch first as both started at 09:00.
    const UUID manualReadOnly = dispatch(readOnly, shanghai("2025-03-11T09:00"));

    EXPECT_EQ(ids(agenda(tuesday).tasks()), (std::vector<UUID>{manualReadOnly, automatic}));
}

TEST_F(DailyAgendaTest, TheNewestRoutineRunIsItsLatestAttempt) {
    Assignment order(dev, "每日任务「行业早报」\n整理昨天的行业新闻");
    order.readOnly = true;
    const UUID first = dispatch(order, shanghai("2025-03-11T08:30"), std::nullopt, true);
    // `dispatch` has just appended its event, so `back()` is the one to tag; a push in between
    // would put the occurrence on the wrong event.
    workspace.events.back().routineOccurrence = RoutineOccurrence{routine().id, "2025-03-11"};
    // The retry has neither a record nor a start time, and still replaces the 08:30 attempt
    // because it was dispatched later.
    const UUID retry = dispatch(order, std::nullopt, std::nullopt, true);
    workspace.events.back().routineOccurrence = RoutineOccurrence{routine().id, "2025-03-11"};
    (void)first;

    const DailyAgenda today = agenda(tuesday);
    ASSERT_EQ(today.latestAttempts().size(), 1u);
    EXPECT_EQ(today.latestAttempts().at(routine().id).id, retry);
    EXPECT_TRUE(agenda(monday).latestAttempts().empty());
}

TEST_F(DailyAgendaTest, RunsWaitingForAnOpenDecision) {
    const UUID named = dispatch(Assignment(dev, "问了"), shanghai("2025-03-11T09:00"));
    const UUID answered = dispatch(Assignment(dev, "答过了"), shanghai("2025-03-11T09:00"));
    const UUID hired = dispatch(Assignment(dev, "招人"), shanghai("2025-03-11T09:00"));
    const UUID extra = dispatch(Assignment(dev, "多一个字"), shanghai("2025-03-11T09:00"));
    const UUID elsewhere = dispatch(Assignment(dev, "别的文件夹"), shanghai("2025-03-11T09:00"));
    const UUID yesterday = dispatch(Assignment(dev, "昨天"), shanghai("2025-03-10T09:00"));

    // Nothing is pending without an open decision, whatever the events say.
    report(named, "做了").decisionIDs = std::vector<UUID>{UUID()};
    EXPECT_TRUE(agenda(tuesday).pendingDecisions().empty());

    const Decision closed = ask("旧问题", Decision::Status::answered);
    const Decision plain = ask("要上线吗？");
    const auto hire = HireRequest::fromBlock("姓名：小周\n岗位职责：写测试\n配置文件：\n# 手册\n");
    ASSERT_TRUE(hire);
    const Decision proposal = ask(hire->question());
    // `ask` adds to the decisions and not to the events, so `back()` is still the report of
    // `named`. Its first id is already answered, and the lookup has to go on to the open one.
    workspace.events.back().decisionIDs = std::vector<UUID>{closed.id, plain.id};
    report(answered, "问过").decisionIDs = std::vector<UUID>{closed.id};
    // No ids are given here, so the text after the bold marker is matched against the open
    // decisions; a hiring proposal is recognised by this short sentence. The extra 吧 in the next
    // report spoils the match.
    report(hired, "招聘方案\n\n**等你决定：** 「小周」的档案已备好，确认后上岗");
    report(extra, "**等你决定：** 「小周」的档案已备好，确认后上岗 吧");
    // The question is the open one word for word, but the report belongs to another folder than
    // the decision.
    report(elsewhere, "**等你决定：** 要上线吗？").routing = GroupEvent::Routing{"/p/other", {}};
    // This text matches too, but the run started on Monday and is no task of Tuesday.
    report(yesterday, "**等你决定：** 要上线吗？");

    const DailyAgenda today = agenda(tuesday);
    EXPECT_EQ(today.pendingDecisions(), (std::map<UUID, UUID>{{named, plain.id}, {hired, proposal.id}}));

    // A newer report of the run names only the answered decision: the older one still decides.
    report(named, "再问").decisionIDs = std::vector<UUID>{closed.id};
    EXPECT_EQ(agenda(tuesday).pendingDecisions().at(named), plain.id);
    // Once the older one names only answered decisions too, the run waits for nothing.
    std::find_if(workspace.events.begin(), workspace.events.end(), [&](const GroupEvent& event) {
        // Dispatch events fill `runs` and leave `run` unset, so the first hit is the older report.
        return event.run == named;
    })->decisionIDs = std::vector<UUID>{closed.id};
    EXPECT_FALSE(agenda(tuesday).pendingDecisions().contains(named));
}

TEST_F(DailyAgendaTest, CountsRoutinesTasksAndTodosOnly) {
    Routine second = routine();
    second.id = UUID();
    business.routines->push_back(second);
    const UUID run = dispatch(Assignment(dev, "一件事"), shanghai("2025-03-11T09:00"));
    business.todos = std::vector<Todo>{};
    for (int i = 0; i < 3; ++i) business.todos->push_back(Todo("待办", tuesday, tuesday));
    for (int i = 0; i < 5; ++i) {
        // The reference stays usable because `report` adds to the events, not to the decisions.
        const Decision& decision = ask("问题 " + std::to_string(i));
        report(run, "回报").decisionIDs = std::vector<UUID>{decision.id};
    }
    const DailyAgenda today = agenda(tuesday);
    EXPECT_EQ(today.pendingDecisions().size(), 1u);
    EXPECT_EQ(today.count(), 6u);
}

}  // namespace
}  // namespace brivel::testing
