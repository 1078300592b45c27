/*
 * Follows a skill from its blind test to its measured return. A SkillComparison turns scores and
 * token counts into a verdict and a report; a SkillRun records a finished run; track and
 * confirmYield keep those records, and the yuan confirmed for them, in the Business; SkillReturn
 * adds them up and picks the skills to look at first. Missing token counts stay unknown all the
 * way and are not taken as zero. The helpers build records with fixed defaults, so a test states
 * just the values it is about.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/SkillRun.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Skills/SkillYield.hpp"
#include "BrivelCore/Workspace/Run.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using testing::clientError;

// The arguments run input, output, cached, while the fields of TokenUsage run input, cached,
// output. Leaving out cached means unknown, which the report prints as 未知, not as 0.
TokenUsage usage(std::int64_t input, std::int64_t output, std::optional<std::int64_t> cached = std::nullopt) {
    TokenUsage counts;
    counts.input = input;
    counts.cached = cached;
    counts.output = output;
    return counts;
}

// original and candidate are whole token totals, split into 1000 output and the rest input, so
// they must be at least 1000. baseline and trial are the scores. Draft and judge are fixed at 120
// and 330 tokens.
SkillComparison comparison(std::int64_t baseline, std::int64_t trial, std::int64_t original, std::int64_t candidate) {
    SkillComparison test;
    test.source = "weekly";
    test.digest = "0123456789abcdef0123";
    test.duty = "HR";
    test.name = "周报整理";
    test.guide = "先列进展";
    test.cases = {"案例一", "案例二"};
    test.triggers = {"周报"};
    test.baseline = baseline;
    test.trial = trial;
    test.draft = usage(100, 20);
    test.original = usage(original - 1000, 1000);
    test.candidate = usage(candidate - 1000, 1000);
    test.judge = usage(300, 30, 100);
    test.safe = true;
    test.date = Date{780000000.25};
    return test;
}

TEST(SkillComparison, VerdictsFollowScoresAndTokens) {
    struct Case {
        std::int64_t baseline, trial, original, candidate;
        bool passed;
        std::string verdict;
    };
    // The pairs sit on either side of a limit. With equal scores, 9000 of 10000 saves exactly 10%
    // and passes, 9001 does not. With a better score, 5 per 10000 and 6 per 12000 are both 0.5
    // points per thousand, which passes; one more token drops below. A baseline of 0 has a yield
    // of 0, so 1 point for 90000 tokens is no fall.
    const std::vector<Case> cases = {
        {6, 6, 10'000, 9'000, true, "同分节省至少 10%，建议审核"},
        {6, 6, 10'000, 9'001, false, "同分节省不足 10%，保留现行方法"},
        {5, 6, 10'000, 12'000, true, "质量改善且单位产出未降，建议审核"},
        {5, 6, 10'000, 12'001, false, "单位产出下降，先精简再测"},
        {6, 5, 10'000, 5'000, false, "单位产出下降，先精简再测"},
        {0, 1, 10'000, 90'000, true, "质量改善且单位产出未降，建议审核"},
    };
    for (const Case& entry : cases) {
        const SkillComparison test = comparison(entry.baseline, entry.trial, entry.original, entry.candidate);
        EXPECT_EQ(test.passed(), entry.passed) << entry.candidate;
        EXPECT_EQ(test.recommendation(), entry.verdict) << entry.candidate;
    }
    // A higher score for half the tokens would pass on figures alone, so the refusal comes from
    // the safe flag.
    SkillComparison unsafe = comparison(6, 8, 10'000, 5'000);
    unsafe.safe = false;
    EXPECT_FALSE(unsafe.passed());
    EXPECT_EQ(unsafe.recommendation(), "关键项未过或有退步，保留现行方法");
    // 8750 against 10000 saves 12.5% and would pass at equal scores. The missing judge count alone
    // holds it back, and it leaves the total without a value too.
    SkillComparison partial = comparison(6, 6, 10'000, 8'750);
    partial.judge.reset();
    EXPECT_FALSE(partial.passed());
    EXPECT_EQ(partial.recommendation(), "用量不完整，暂不送审");
    EXPECT_FALSE(partial.total());
}

TEST(SkillComparison, ReportLines) {
    // Figures that come out even: 6 points per 10000 is 0.600 per thousand, 7 per 8750 is 0.800,
    // and the saving is 1250 of 10000, or 12.5%. The whole round is 10000 + 8750 + 120 + 330 =
    // 19200.
    const SkillComparison test = comparison(6, 7, 10'000, 8'750);
    EXPECT_EQ(test.total(), 10'000 + 8'750 + 120 + 330);
    EXPECT_EQ(test.report(),
              "## Token 用量\n现行 10000（输入 9000，其中缓存 未知，输出 1000），每千 token 0.600 分"
              "\n候选 8750（输入 7750，其中缓存 未知，输出 1000），每千 token 0.800 分"
              "\n提炼 120（输入 100，其中缓存 未知，输出 20），盲评 330（输入 300，其中缓存 100，输出 30）"
              "。\n整轮 19200 token。候选比现行节省 12.5%。"
              "\n盲评分只衡量虚构案例的交付质量。业务收益单独按实际任务回执核算。");
    // The percentage is printed without a sign; the wording tells more from less, and equal totals
    // have a sentence of their own.
    EXPECT_NE(comparison(6, 6, 10'000, 11'000).report().find("候选比现行多用 10.0%。"), std::string::npos);
    EXPECT_NE(comparison(6, 6, 10'000, 10'000).report().find("两组用量相同。"), std::string::npos);
    // Without the original count there is no rate and no comparison. Without the draft count its
    // own part reads 未知. The judge's 330 is still printed, but the total is unknown as soon as one
    // part is.
    SkillComparison partial = test;
    partial.draft.reset();
    partial.original.reset();
    const std::string report = partial.report();
    EXPECT_NE(report.find("现行 用量未知\n"), std::string::npos);
    EXPECT_NE(report.find("\n提炼 未知，盲评 330"), std::string::npos);
    EXPECT_NE(report.find("整轮 未知 token。无法比较用量。"), std::string::npos);
}

// title fills both text fields of the role. A nullopt model stands for an order that made no
// choice.
Run run(const std::string& member, const std::string& title, std::optional<ModelChoice> model) {
    Run made;
    made.assignment.role = Role{member, title, title, {}, 1, std::nullopt};
    made.assignment.modelChoice = std::move(model);
    made.assignment.instruction = "写周报";
    return made;
}

TEST(SkillRun, RecordOfAFinishedRun) {
    Capability builtIn, approved;
    builtIn.name = "周报整理";
    approved.name = "会议纪要";
    approved.version = 3;
    // Run needs its namespace here: a test body is a member of a class derived from testing::Test,
    // whose own member function Run would be found first.
    const brivel::Run task = run("p1", "产品-小林", ModelChoice{Engine::codex, "gpt-5"});
    const SkillRun record(task, {builtIn, approved}, Engine::claude, usage(10, 5), std::nullopt, false, Date{5}, std::nullopt,
                          Initiative::Work(Initiative::Work::Kind::plan));
    EXPECT_EQ(record.id, task.id);
    // A capability without a version is marked 内置, one with a version gets v and the number, and
    // several are joined by a plus sign.
    EXPECT_EQ(record.label, "周报整理（内置） + 会议纪要 v3");
    // The engine passed to the record gives the start of the name, not the one in the order's
    // ModelChoice, which was codex; just the model name is taken from the choice.
    EXPECT_EQ(record.model, "Claude · Kiln · gpt-5");
    EXPECT_EQ(record.duty, "产品");
    EXPECT_EQ(record.member, "p1");
    EXPECT_FALSE(record.review);
    EXPECT_FALSE(record.yuan);

    // No capabilities and no model choice: both get a fixed text instead of an empty one. Having a
    // comparison makes the record a review.
    const SkillRun review(run("h1", "HR-阿青", std::nullopt), {}, Engine::codex, std::nullopt, comparison(6, 6, 10'000, 9'000),
                          false, Date{6}, std::nullopt, std::nullopt);
    EXPECT_EQ(review.label, "缺少适用技能");
    EXPECT_EQ(review.model, "Codex · 默认");
    EXPECT_TRUE(review.review);
    EXPECT_EQ(review.duty, "HR");
}

// Model and duty are the same for every record made here, so the label decides the group unless a
// test changes another field. Evidence is built from the record's own id, because two tasks may
// not share it.
SkillRun recorded(const std::string& label, double date, std::optional<TokenUsage> counts, std::optional<std::string> yuan,
                  bool review = false) {
    SkillRun record;
    record.date = Date{date};
    record.label = label;
    record.model = "Codex · 默认";
    record.duty = "产品";
    record.usage = counts;
    if (yuan) record.yuan = Decimal::parse(*yuan);
    if (yuan) record.evidence = "凭证-" + record.id.text();
    record.review = review;
    return record;
}

TEST(SkillRun, TrackAndConfirmYield) {
    Business business;
    SkillRun task = recorded("周报整理（内置）", 10, usage(100, 50), std::nullopt);
    SkillRun other = recorded("周报整理（内置）", 11, usage(100, 50), std::nullopt);
    SkillRun review = recorded("缺少适用技能", 12, std::nullopt, std::nullopt, true);
    track(business, recorded("", 9, std::nullopt, std::nullopt));  // no label: ignored
    EXPECT_FALSE(business.skillRuns);
    // Tracking the same record again adds nothing. other has the same label but its own id, so it
    // is kept, which makes three with the review.
    track(business, task);
    track(business, task);
    track(business, other);
    track(business, review);
    ASSERT_EQ(business.skillRuns->size(), 3u);

    const auto value = Decimal::parse("1280.50");
    // The evidence is stored without the white space around it. The duplicate check further down
    // relies on this: it offers the trimmed text and is refused.
    confirmYield(business, task.id, value, "  凭证 2026-001\n");
    EXPECT_EQ((*business.skillRuns)[0].yuan, value);
    EXPECT_EQ((*business.skillRuns)[0].evidence, "凭证 2026-001");

    // Kept to prove that none of the refusals below changes the business, not even in part.
    const Business before = business;
    const std::string unusable = "请提供 120 字内的非敏感凭据编号或核算依据。";
    // A review is in the list, but it is not a task that can earn anything, so it gets the same
    // answer as an unknown id.
    EXPECT_EQ(clientError([&] { confirmYield(business, review.id, value, "凭证 9"); }), "未找到实际任务。");
    EXPECT_EQ(clientError([&] { confirmYield(business, UUID(), value, "凭证 9"); }), "未找到实际任务。");
    // The string comes to 121 characters, one above the limit. The next two are empty once
    // trimmed, and text that looks like a password.
    EXPECT_EQ(clientError([&] { confirmYield(business, other.id, value, std::string(121 * 3, 'x').substr(0, 121)); }), unusable);
    EXPECT_EQ(clientError([&] { confirmYield(business, other.id, value, " \n "); }), unusable);
    EXPECT_EQ(clientError([&] { confirmYield(business, other.id, value, "password: hunter22"); }), unusable);
    EXPECT_EQ(clientError([&] { confirmYield(business, other.id, value, "凭证 2026-001"); }), "该凭据已计入其他任务，不能重复归因。");
    Business empty;  // no list at all
    EXPECT_EQ(clientError([&] { confirmYield(empty, task.id, value, "x"); }), "未找到实际任务。");
    EXPECT_EQ(business, before);
    confirmYield(business, other.id, Decimal::parse("-3"), std::string(120, 'y'));  // 120 characters, negative: fine
    confirmYield(business, task.id, value, "凭证 2026-001");                           // its own evidence again
    confirmYield(business, task.id, std::nullopt, "password: hunter22");               // withdrawn, no checks
    // Withdrawing clears value and evidence together and drops the text passed with the call. That
    // text would have been refused beside a value.
    EXPECT_FALSE((*business.skillRuns)[0].yuan);
    EXPECT_FALSE((*business.skillRuns)[0].evidence);
}

TEST(SkillRun, RunsAndAConfirmedYieldRoundTripThroughTheBusinessDocument) {
    // Written exactly as the writer puts it out, since the test compares the whole text: the order
    // of keys, the slash escaped as \/, whole dates without a fraction, and absent optional fields
    // left out instead of null.
    const std::string text =
        R"({"products":[],"issues":[],"purchases":[],"batches":[],"skillRuns":[)"
        R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","date":780000000.25,"label":"周报整理（内置） + 会议纪要 v3",)"
        R"("model":"Codex · gpt-5","usage":{"input":9000,"cached":4000,"output":1000},"review":false,"duty":"产品",)"
        R"("projectID":"0A1B2C3D-0000-4000-8000-000000000002","work":"plan","member":"p1","yuan":12345678901234567890.123456789012345678,)"
        R"("evidence":"凭证 2026\/001"},)"
        R"({"id":"0A1B2C3D-0000-4000-8000-000000000003","date":780000001,"label":"缺少适用技能","model":"Codex · 默认",)"
        R"("comparison":{"source":"weekly","digest":"0123456789abcdef0123","duty":"HR","name":"周报整理","guide":"先列进展",)"
        R"("cases":["案例一","案例二"],"triggers":["周报"],"baseline":6,"trial":7,"original":{"input":9000,"output":1000},)"
        R"("judge":{"input":300,"cached":100,"output":30},"safe":true,"date":780000000.5},"review":true,"duty":"HR"}]})";
    const Business business = decodeJson<Business>(text);
    ASSERT_TRUE(business.skillRuns);
    ASSERT_EQ(business.skillRuns->size(), 2u);
    const SkillRun& task = (*business.skillRuns)[0];
    // 38 digits, far more than a double can hold. Passing the number through floating point on the
    // way in or out would change it.
    EXPECT_EQ(task.yuan->text(), "12345678901234567890.123456789012345678");
    EXPECT_EQ(task.evidence, "凭证 2026/001");
    EXPECT_EQ(task.work, Initiative::Work(Initiative::Work::Kind::plan));
    EXPECT_FALSE((*business.skillRuns)[1].comparison->draft);
    EXPECT_EQ(TeamDatabase::json(business), text);

    // Confirming, then withdrawing, gives back the document without the value.
    Business changed = business;
    // task refers into business, not into changed, so it stays valid and unchanged. The run
    // already had a value and evidence; confirming again replaces both.
    confirmYield(changed, task.id, Decimal::parse("99.9"), "凭证 2026/002");
    const std::string confirmed = TeamDatabase::json(changed);
    EXPECT_NE(confirmed.find(R"("yuan":99.9,"evidence":"凭证 2026\/002")"), std::string::npos);
    EXPECT_EQ(TeamDatabase::json(decodeJson<Business>(confirmed)), confirmed);

    // Required keys are required; other keys are ignored.
    EXPECT_THROW(decodeJson<SkillRun>(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","date":1,"label":"x","model":"m","duty":"d"})"),
                 DecodingError);
    EXPECT_NO_THROW(decodeJson<SkillRun>(
        R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","date":1,"label":"x","model":"m","review":false,"duty":"d","tokens":3})"));
}

TEST(SkillYield, FiguresAndPriorities) {
    // The one record is a review, so it is left out despite its 5 yuan. With nothing confirmed
    // there is no rate, instead of a division by zero.
    const std::vector<SkillRun> reviews = {recorded("a", 0, usage(10, 10), "5", true)};
    const SkillReturn none(reviews);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.confirmed, 0);
    EXPECT_TRUE(none.yuan.isZero());
    EXPECT_FALSE(none.perThousand);

    // A rate needs both yuan and tokens, so just the first record counts as confirmed: 3 yuan for
    // 750 tokens is 4 per thousand. The 7 yuan without usage are left out of it, while the 250
    // tokens without yuan still count as measured, making 1000.
    const SkillReturn figures({recorded("a", 0, usage(600, 150), "3"), recorded("a", 0, std::nullopt, "7"),
                               recorded("a", 0, usage(200, 50), std::nullopt)});
    EXPECT_EQ(figures.count, 3);
    EXPECT_EQ(figures.measured, 2);
    EXPECT_EQ(figures.measuredTokens, 1000);
    EXPECT_EQ(figures.confirmed, 1);
    EXPECT_EQ(figures.tokens, 750);
    EXPECT_EQ(figures.perThousand->text(), "4");
    // 1 yuan for 3 tokens never divides evenly, so this pins the digit at which the decimal stops.
    EXPECT_EQ(SkillReturn({recorded("a", 0, usage(1, 2), "1")}).perThousand->text(), "333.33333333333333333333333333333333333");

    const double day = 86'400, now = 1e8;
    // A date the given number of days before now; a larger age is an older run.
    const auto at = [&](double age) { return now - age * day; };
    std::vector<SkillRun> runs;
    // "low": three confirmed of four, summing to 0 → flagged.
    for (int i = 0; i < 3; ++i) runs.push_back(recorded("low", at(i), usage(100, 0), i == 0 ? "1" : i == 1 ? "-1" : "0"));
    // The unconfirmed run leaves three of four confirmed, still more than half. Its 100 tokens are
    // missing from the 300 expected for this group at the end.
    runs.push_back(recorded("low", at(3), usage(100, 0), std::nullopt));
    // "few": two confirmed, however low → never.
    for (int i = 0; i < 2; ++i) runs.push_back(recorded("few", at(i), usage(100, 0), "-5"));
    // "half": three confirmed out of seven → never.
    for (int i = 0; i < 7; ++i) runs.push_back(recorded("half", at(i), usage(100, 0), i < 3 ? std::optional<std::string>("-5") : std::nullopt));
    // "fell": positive now, higher before (28 days exactly is prior; 56 exactly is out).
    for (int i = 0; i < 3; ++i) runs.push_back(recorded("fell", at(1), usage(1000, 0), "1"));
    // The earlier period gives 15 yuan for 3000 tokens, 5 per thousand, against 1 per thousand
    // now. Counted as recent, these runs would raise the group's 3000 tokens to 6000.
    for (int i = 0; i < 3; ++i) runs.push_back(recorded("fell", at(28), usage(1000, 0), "5"));
    // Were this run part of the earlier period, its sum would be 15 - 100 = -85 and the present
    // yield would no longer be a fall.
    runs.push_back(recorded("fell", at(56), usage(1000, 0), "-100"));
    runs.push_back(recorded("fell", now + 10, usage(1000, 0), "-100"));  // dated after now: left out
    // "steady": higher now than before → not flagged.
    for (int i = 0; i < 3; ++i) runs.push_back(recorded("steady", at(1), usage(1000, 0), "5"));
    for (int i = 0; i < 3; ++i) runs.push_back(recorded("steady", at(30), usage(1000, 0), "1"));
    // The same label with another model is another group.
    for (int i = 0; i < 3; ++i) {
        // Merged with the first low group, these would give one entry; kept apart they add 3 ×
        // 2000 = 6000 tokens of their own.
        runs.push_back(recorded("low", at(i), usage(2000, 0), "0"));
        runs.back().model = "Cursor · 默认";
    }
    const auto flagged = SkillReturn::priorities(runs, Date{now});
    // Ordered by tokens, largest first: 6000, 3000, 300. For fell, just the three recent runs are
    // counted.
    ASSERT_EQ(flagged.size(), 3u);
    EXPECT_EQ(flagged[0], (SkillReturn::Priority{"产品", "low", 6000}));
    EXPECT_EQ(flagged[1], (SkillReturn::Priority{"产品", "fell", 3000}));
    EXPECT_EQ(flagged[2], (SkillReturn::Priority{"产品", "low", 300}));
}

}  // namespace
}  // namespace brivel
