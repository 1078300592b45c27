/*
 * Checks what happens when an engine's quota runs out: which engine output counts as that, which
 * engines may then carry an assignment, and what is logged when one engine passes a run to
 * another. The detection test stands alone with its own clock. The other tests use the
 * DispatchTest fixture, changing role state through references into its workspace and then reading
 * the line-up or the log.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Runner/QuotaExhausted.hpp"
#include "Dispatch/DispatchTeam.hpp"

namespace brivel::testing {
namespace {

TEST(QuotaExhaustedTest, RecognisesUsedUpQuotasAndPlausibleResetTimes) {
    const Date now = Date::fromUnix(1'800'000'000);
    // Ten digits, 1800864000. The rows below cut it to nine or stretch it to eleven, and the quota
    // is still detected but without a reset time. Ten days ahead is accepted as a reset time, 32
    // days is not.
    const std::string tenDays = std::to_string(1'800'000'000 + 10 * 86400);
    struct Case {
        std::string text;
        bool found;
        std::optional<Date> resets;
    };
    const std::vector<Case> cases = {
        {"You've hit your usage limit. Try again later.", true, std::nullopt},
        {"error: INSUFFICIENT_QUOTA", true, std::nullopt},
        {"Your credit balance is too low", true, std::nullopt},
        {"You are out of usage credits", true, std::nullopt},
        {"see the docs about usage limits", false, std::nullopt},
        {"usage_limit_reached|" + tenDays, true, Date::fromUnix(1'800'000'000 + 10 * 86400)},
        {"usage_limit_reached|1700000000", true, std::nullopt},  // in the past
        {"usage_limit_reached|" + std::to_string(1'800'000'000 + 32 * 86400), true, std::nullopt},
        {"usage_limit_reached|" + tenDays.substr(0, 9), true, std::nullopt},
        {"usage_limit_reached|" + tenDays + "1", true, std::nullopt},
        {"USAGE_LIMIT_REACHED|" + tenDays, true, std::nullopt},
        // A short-term rate limit is no used-up quota, however it is worded.
        {"429 Too Many Requests: exceeded your per-minute rate limit, retry in 1s", false, std::nullopt},
        {"You have reached your rate limit for this minute", false, std::nullopt},
        {"rate limit: you've hit your usage limit", true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto error = QuotaExhausted::detect(c.text, Engine::codex, now);
        // A mismatch here ends the test, so later rows are not tried; a wrong reset time lets the
        // loop go on.
        ASSERT_EQ(error.has_value(), c.found) << c.text;
        if (error) {
            EXPECT_EQ(error->resets(), c.resets) << c.text;
        }
    }
    EXPECT_STREQ(QuotaExhausted(Engine::cursor, std::nullopt).what(), "Cursor 额度已用完。");
    EXPECT_EQ(QuotaExhausted::detect("quota exceeded", Engine::claude, now)->engine(), Engine::claude);
}

TEST_F(DispatchTest, TheLineUpFollowsTheBackupsAndTheOrder) {
    RoleState& state = workspace.roles.at(dev);
    state.writeEnabled = true;
    // Codex is already this member's engine, so listing it again must not repeat it in the
    // line-up. Cursor, listed with false, is passed over for the writing order but stands ahead of
    // Claude for the reading one.
    state.setBackups({{Engine::cursor, false}, {Engine::codex, true}, {Engine::claude, true}});
    Assignment writing(dev, "改代码");
    Assignment reading = writing;
    reading.readOnly = true;
    Assignment researching = reading;
    researching.web = true;
    Assignment picture(dev, "看图", {ChatAttachment{UUID(), "a.png", true, std::nullopt, 3, Data(32)}});
    picture.readOnly = true;
    // Built on the web order, whose line-up leaves Cursor out, to show that an explicit engine
    // choice replaces the line-up altogether.
    Assignment chosen = researching;
    chosen.modelChoice = ModelChoice{Engine::cursor, std::nullopt};

    using E = std::vector<Engine>;
    EXPECT_EQ(workspace.lineup(writing), (E{Engine::codex, Engine::claude}));
    EXPECT_EQ(workspace.lineup(reading), (E{Engine::codex, Engine::cursor, Engine::claude}));
    EXPECT_EQ(workspace.lineup(researching), (E{Engine::codex, Engine::claude}));
    EXPECT_EQ(workspace.lineup(picture), (E{Engine::codex, Engine::claude}));
    EXPECT_EQ(workspace.lineup(chosen), E{Engine::cursor});
    EXPECT_TRUE(workspace.lineup(Assignment(Role{"X", "外人", "", {}, 9, std::nullopt}, "x")).empty());

    state.engine = Engine::cursor;
    state.setBackups({});
    // With no backups set and Cursor unable to lead a web order, Codex and Claude still step in.
    EXPECT_EQ(workspace.lineup(researching), (E{Engine::codex, Engine::claude}));
    state.engine = Engine::claude;
    state.setBackups({{Engine::codex, true}});
    EXPECT_EQ(workspace.lineup(picture), E{Engine::claude});
}

TEST_F(DispatchTest, AHandOverRecordsTheLegAndKeepsTheRunCurrent) {
    const auto runs = workspace.submit("修登录", {.to = dev});
    ASSERT_EQ(runs.size(), 1u);
    const UUID thread;
    workspace.roles.at(dev).setThread(thread);

    // Same assignment under a fresh id: a run is matched by its id, so this call must record
    // nothing.
    workspace.handOver(brivel::Run{UUID(), runs[0].assignment}, Engine::codex, Engine::claude, "x", std::nullopt, std::nullopt);
    EXPECT_TRUE(workspace.runs.empty());  // not the current run

    workspace.handOver(runs[0], Engine::codex, Engine::claude, "额度已用完", Date{100}, std::vector<std::string>{"a.swift"});
    // The run keeps its id and stays current for the next engine, while the finished leg is
    // recorded under an id of its own, with the engine that gave up and the thread it used.
    EXPECT_EQ(workspace.roles.at(dev).current, runs[0]);
    ASSERT_EQ(workspace.runs.size(), 1u);
    const RunRecord& leg = workspace.runs[0];
    EXPECT_NE(leg.id, runs[0].id);
    EXPECT_EQ(leg.engine, Engine::codex);
    EXPECT_EQ(leg.thread, thread);
    EXPECT_EQ(leg.outcome, RunRecord::Outcome::stopped);
    EXPECT_EQ(leg.instruction, "修登录");
    const std::string message = "Codex 额度已用完，由 Claude Code 带着对话记录接手，任务继续。";
    EXPECT_EQ(workspace.roles.at(dev).history.back(), message);
    EXPECT_EQ(kinds(workspace.events).back(), "report: 研发-小王: " + message);
    EXPECT_EQ(workspace.events.back().run, leg.id);
    expectReloads(workspace);
}

}  // namespace
}  // namespace brivel::testing
