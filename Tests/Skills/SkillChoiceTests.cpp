// Which tracked skill a review takes up: new and changed documents, due comparisons, the order
// between them, rotation of duties and the yield and project reasons.
#include <gtest/gtest.h>

#include "BrivelCore/Skills/SkillReview.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

using SkillReview::Reason;
constexpr double day = 24 * 3600;

class Choice : public ::testing::Test {
protected:
    void SetUp() override {
        workspace.roles[dev].directory = "/work/d";
        workspace.roles[market].directory = "/work/m";
        workspace.roles[hr] = RoleState();
        method.id = "skill-review";
        method.duty = "HR";
        method.stage = Capability::Stage::ready;
        method.triggers = {"技能周评"};
        method.guide =
            "研发|测试策略|摘要A|o/r/main/s/testing/SKILL.md\n市场|转化|摘要B|o/r/main/s/cro/SKILL.md\n研发|日志|摘要C|o/r/main/s/logs/SKILL.md";
        workspace.capabilities = {method};
        found = SkillReview::candidates(method, "技能周评", workspace);
        for (const auto& source : found.candidates) contents[source.key()] = source.summary;
    }

    std::string line(const std::string& key) const { return "- " + key + " · " + SkillReview::digest(contents.at(key)); }

    // The chosen key and reason, "" for none.
    std::pair<std::string, std::optional<Reason>> pick(const std::optional<std::string>& context,
                                                       const std::vector<Initiative>& projects = {}) const {
        const SkillReview::Choice choice = SkillReview::choose(found, contents, context, history, projects, now, workspace);
        if (!choice.chosen) return {"", std::nullopt};
        return {choice.chosen->source.key(), choice.chosen->reason};
    }

    SkillRun compared(const std::string& key, double age) const {
        SkillRun run;
        run.review = true;
        run.comparison = SkillComparison();
        run.comparison->source = key;
        run.comparison->digest = SkillReview::digest(contents.at(key));
        run.comparison->date = Date{now.timeIntervalSinceReferenceDate - age};
        return run;
    }

    Role dev{"D1", "研发-小林", "客户端", {}, 1, Department::engineering};
    Role market{"M1", "市场-小马", "投放", {}, 2, Department::marketing};
    Role hr{"H1", "HR-阿青", "招聘", {}, 3, Department::hr};
    Workspace workspace{true};
    Capability method;
    SkillReview::Candidates found;
    std::map<std::string, std::string> contents;
    std::vector<SkillRun> history;
    Date now{100 * day};
};

TEST_F(Choice, NewChangedAndRotated) {
    ASSERT_EQ(found.candidates.size(), 3u);
    using Pick = std::pair<std::string, std::optional<Reason>>;
    EXPECT_EQ(pick(std::nullopt), (Pick{"testing", Reason::rotation}));
    // The last reviewed duty waits while another has something new.
    EXPECT_EQ(pick("报告\n" + line("testing")), (Pick{"cro", Reason::rotation}));
    // When only that duty has something, rotation excludes nothing.
    EXPECT_EQ(pick(line("cro") + "\n" + line("testing")), (Pick{"logs", Reason::rotation}));
    // Everything on record with its digest and nothing compared: no choice.
    EXPECT_EQ(pick(line("cro") + "\n" + line("logs") + "\n" + line("testing")), (Pick{"", std::nullopt}));
    // Another digest on record is a changed document; a longer key is not this one's record.
    EXPECT_EQ(pick(line("cro") + "\n- logs · 00000000000000000000\n" + line("testing")), (Pick{"logs", Reason::rotation}));
    EXPECT_EQ(pick(line("cro") + "\n" + line("logs") + "\n- testing-x · " + SkillReview::digest("摘要A")), (Pick{"testing", Reason::rotation}));
}

TEST_F(Choice, DueComparisonsAndTheirTurn) {
    const std::string all = line("cro") + "\n" + line("logs") + "\n" + line("testing");
    history = {compared("logs", 28 * day - 1)};
    EXPECT_EQ(pick(all).first, "");
    history = {compared("logs", 28 * day)};
    EXPECT_EQ(pick(all).first, "logs");
    // A passed comparison needs an adopted module with a priority entry to come back.
    history[0].comparison->safe = true;
    history[0].comparison->trial = 8;
    history[0].comparison->draft = history[0].comparison->original = history[0].comparison->candidate =
        history[0].comparison->judge = TokenUsage{100, 0, 1};
    ASSERT_TRUE(history[0].comparison->passed());
    EXPECT_EQ(pick(all).first, "");

    // One comparison in the history: the changed document comes first; two: the re-review.
    history = {compared("logs", 30 * day)};
    const std::string changed = "- cro · 00000000000000000000\n" + line("logs") + "\n" + line("testing");
    const auto order = [&] {
        std::vector<std::string> keys;
        for (const auto& source : SkillReview::choose(found, contents, changed, history, {}, now, workspace).order) {
            keys.push_back(source.key());
        }
        return keys;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"cro", "logs"}));
    history.push_back(compared("cro", 1 * day));
    history.back().comparison->source = "other";
    EXPECT_EQ(order(), (std::vector<std::string>{"logs", "cro"}));
}

TEST_F(Choice, YieldThenProjectReasons) {
    Initiative initiative("做一个发布助手，帮团队整理版本", Date());
    initiative.stage = Initiative::Stage::running;
    initiative.steps.clear();
    Initiative::Step step;
    step.work = Initiative::Work::Kind::market;
    step.status = Initiative::Status::failed;
    step.member = market.rawValue;
    initiative.steps.push_back(step);
    EXPECT_EQ(pick(std::nullopt, {initiative}), (std::pair<std::string, std::optional<Reason>>{"cro", Reason::project}));

    // Three confirmed runs of the development duty that earned nothing put it first.
    for (int index = 0; index < 3; ++index) {
        SkillRun run;
        run.date = Date{now.timeIntervalSinceReferenceDate - day};
        run.duty = "研发";
        run.label = "缺少适用技能";
        run.model = "Codex · 默认";
        run.usage = TokenUsage{1000, 0, 10};
        run.yuan = Decimal(0);
        history.push_back(run);
    }
    EXPECT_EQ(pick(std::nullopt, {initiative}), (std::pair<std::string, std::optional<Reason>>{"testing", Reason::yield}));
}

}  // namespace
}  // namespace brivel
