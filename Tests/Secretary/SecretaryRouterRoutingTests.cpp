#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "BrivelCore/Foundation/WordTokenizer.hpp"
#include "RouterProbe.hpp"

namespace brivel {
namespace {

const Role zhang = member("hr", "小张", "人事招聘", {"招聘", "面试"}, Department::hr);
const Role li = member("dev", "小李", "后端开发", {"接口", "sqlite", "日志"}, Department::engineering);
const Role wang = member("mkt", "小王", "市场宣传", {"海报", "公众号"}, Department::marketing);
const Role zhao = member("sales", "老赵", "销售和成交跟进", {"报价"}, Department::other);
const Role chen = member("fin", "小陈", "财务核算", {"预算"}, Department::other);

RouterTeam team() {
    RouterTeam team;
    team.roster = {zhang, li, wang, zhao, chen};
    return team;
}

// The team without one member, made when a case runs.
std::function<RouterTeam()> without(const Role& gone) {
    return [gone] {
        RouterTeam smaller = team();
        std::erase(smaller.roster, gone);
        return smaller;
    };
}

// Term sets near the thresholds depend on the tokenizer: every routing case runs under one
// that splits at everything but letters and numbers, with a few pinned segmentations.
class SecretaryRouting : public ::testing::Test {
protected:
    WordTokenizer::Override pinned{std::make_shared<PinnedWordTokenizer>(
        std::map<std::string, std::vector<std::string>, std::less<>>{{"财务核算", {"财务", "核算"}}})};
};

struct Case {
    std::string message;
    std::function<RouterTeam()> team;
    std::string expected;  // describe() of the decision
};

void expectRoutes(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(describe(c.team().router().route(c.message)), c.expected) << c.message;
}

TEST_F(SecretaryRouting, Mentions) {
    expectRoutes({
        {"  ", team, "? 请先输入要处理的问题。"},
        {"@秘书", team, "? 你希望秘书做什么？"},
        {"@秘书 协调一下以下任务：@小李 写周报 @小王 做海报", team, "小李: 写周报 | 小王: 做海报"},
        {"请协调以下工作：@小李 写周报", team, "小李: 写周报"},
        {"帮我 @小李 看看", team, "? 请把 @ 姓名放在每项任务的开头。"},
        {"@小李 写周报 @小李 写周报", team, "小李: 写周报"},
        {"@小李 写周报 @小李 改标题", team, "小李: 写周报\n改标题"},
        {"@小李 @小王 写周报", team, "小李: 写周报 | 小王: 写周报"},
        {"@小王 做海报 @小李 写周报 @小王 发公众号", team, "小王: 做海报\n发公众号 | 小李: 写周报"},
        {"@小李", team, "? 你希望 小李 做什么？"},
        {"@小李 写周报 @小王", team, "? 你希望 小王 做什么？"},
        {"@小李 写周报 @秘书 安排会议", team, "? 请核对每个 @ 姓名，姓名后加空格。需要秘书协调时请把 @秘书 放在开头。"},
        {"@小李写周报", team, "? 请核对每个 @ 姓名，姓名后加空格。需要秘书协调时请把 @秘书 放在开头。"},
        // A parked member mentioned by name still gets the work; the preview asks to call it back.
        {"@小李 写周报", [] { auto t = team(); t.cached = {li}; return t; }, "小李: 写周报"},
    });
}

TEST_F(SecretaryRouting, TasksClausesAndCoordination) {
    expectRoutes({
        {"小李负责以下：写周报；改标题", team, "小李: 小李负责以下：写周报；改标题"},
        {"让小李写周报，小王做海报", team, "小李: 让小李写周报 | 小王: 小王做海报"},
        {"做海报，写公众号文章", team, "小王: 做海报，写公众号文章"},
        {"小李查一下日志，然后小王做海报", team, "小李: 小李查一下日志 | 小王: 小王做海报"},
        {"小李写周报；招聘一个前端", without(zhang), "小李: 小李写周报；招聘一个前端"},
        {"招聘一个前端；写周报", without(zhang), "? 「招聘一个前端」招聘由 HR 负责，目前没有这个成员。请先新增，或用 @ 指定其他人。"},
        {"招聘一个前端", without(zhang), "? 招聘由 HR 负责，目前没有这个成员。请先新增，或用 @ 指定其他人。"},
        {"小李写周报；改一下报价和预算", team, "? 「改一下报价和预算」可能涉及 老赵、小陈，请选一位，或用 @ 指定员工。"},
        {"写周报；改标题", team, "? 「写周报」暂未确定收件人，请选一位，或用 @ 指定员工。"},
        {"改标题", team, "? 暂未确定收件人，请选一位，或用 @ 指定员工。"},
        {"；\n；", team, "? 请说明需要处理的任务。"},
    });
}

TEST_F(SecretaryRouting, TogetherRule) {
    expectRoutes({
        {"小王和小李一起做海报", team, "小李: 小王和小李一起做海报 | 小王: 小王和小李一起做海报"},
        // A continuation grows only the last order, that of the member later in roster order.
        {"小李和小王一起做海报；周五前交", team, "小李: 小李和小王一起做海报 | 小王: 小李和小王一起做海报；周五前交"},
        // One named owner is no joint task.
        {"小王分别做两张海报", team, "小王: 小王分别做两张海报"},
    });
}

TEST_F(SecretaryRouting, TransfersAndSkillReview) {
    const Role zhou = member("hr2", "小周", "人事", {}, Department::hr);
    auto twoHR = [&] { auto t = team(); t.roster.push_back(zhou); return t; };
    auto oneParked = [&] { auto t = twoHR(); t.cached = {zhang}; return t; };
    auto review = [](RouterTeam t) {
        t.capabilities = {module("skill-review", "技能评测", "HR", {"技能评测"})};
        return t;
    };
    expectRoutes({
        {"把小李调为产品经理，老赵改成市场专员", team, "小张: 把小李调为产品经理，老赵改成市场专员"},
        {"把小李调为产品经理", twoHR, "? 请用 @ 指定负责调岗的 HR。"},
        {"把小李调为产品经理", oneParked, "小周: 把小李调为产品经理"},
        {"把小李调为产品经理吗", team, "小李: 把小李调为产品经理吗"},  // a question is no order
        // Not an order, but a transfer phrase: the HR members, parked ones too.
        {"帮我把小王调岗到市场", [] { auto t = team(); t.cached = {zhang}; return t; }, "小张: 帮我把小王调岗到市场"},
        {"帮我把小王调岗到市场", without(zhang), "小王: 帮我把小王调岗到市场"},
        {"新增一个前端员工", team, "小张: 新增一个前端员工"},
        {"做一次技能 评测", [&] { return review(team()); }, "小张: 做一次技能 评测"},
        {"做一次技能评测", [&] { return review(twoHR()); }, "? 请用 @ 指定一位在岗 HR 做技能评测。"},
        {"做一次技能评测", [&] { return review(oneParked()); }, "小周: 做一次技能评测"},
    });
}

TEST_F(SecretaryRouting, PendingQuestion) {
    auto asked = [] {
        auto t = team();
        t.previous = li;
        t.asking = SecretaryRouter::Asking{li, "接口用 sqlite 还是 postgres？", {"A", "B", "保留旧版"}};
        return t;
    };
    auto parkedAsker = [&] { auto t = asked(); t.cached = {li}; return t; };
    expectRoutes({
        {"用 A", asked, "小李: 用 A"},
        {"好的", asked, "小李: 好的"},
        {"小王在吗？", asked, "小王: 小王在吗？"},
        {"还是保留旧版吧", asked, "小李: 还是保留旧版吧"},
        {"postgres 和 sqlite 的报价", asked, "小李: postgres 和 sqlite 的报价"},
        {"帮我找老赵的报价", asked, "老赵: 帮我找老赵的报价"},
        {"好的", parkedAsker, "? 暂未确定收件人，请选一位，或用 @ 指定员工。"},
    });

    const SecretaryRouter router = asked().router();
    const std::vector<std::pair<std::string, bool>> answers = {
        {"好的", true},
        {"@小李 好的", false},
        {"把老赵调为产品经理", false},
        {"postgres 和 sqlite 的报价", true},  // shares two terms with the question
        {"sqlite 的报价", false},             // one shared term, and the evidence points elsewhere too
        {"随便写点什么", true},               // nothing points anywhere else
        {"要多少", false},                    // a question of its own
        {"小王做海报", false},
    };
    for (const auto& [message, expected] : answers) EXPECT_EQ(router.answers(message), expected) << message;
    EXPECT_FALSE(team().router().answers("好的"));  // no question is waiting
}

TEST_F(SecretaryRouting, KeywordScoresAndDepartments) {
    const Role a = member("a", "阿甲", "", {"k1", "k2", "k3", "k4"}, Department::other);
    const Role b = member("b", "阿乙", "", {"k1", "k5"}, Department::other);
    const Role c = member("c", "阿丙", "", {"k1", "k2", "k3", "k6"}, Department::other);
    const Role d = member("d", "阿丁", "", {"k7"}, Department::other);
    RouterTeam scored;
    scored.roster = {a, b, c, d};
    auto evidence = [](const RouterTeam& t, std::string_view text) {
        return titles(SecretaryRouterProbe::evidence(t.router(), text));
    };
    EXPECT_EQ(evidence(scored, "k1 k2 k3 k4 k5 k6 k1"), "阿甲,阿丙");  // 4, 2, 3: 2 × 2 is not more than 4
    EXPECT_EQ(evidence(scored, "k1"), "阿甲,阿乙,阿丙");
    EXPECT_EQ(evidence(scored, "k7"), "阿丁");
    scored.leads = {{b, d}};
    EXPECT_EQ(evidence(scored, "k5 k7"), "阿丁");  // 阿乙's hit counts for its lead
    EXPECT_EQ(evidence(scored, "k5"), "阿丁");
    EXPECT_EQ(evidence(scored, "阿乙 看一下"), "阿乙");  // a title names the member itself

    EXPECT_EQ(evidence(team(), "这个客户很重要"), "老赵");
    EXPECT_EQ(evidence(team(), "客户的发票"), "");
    EXPECT_EQ(evidence(team(), "写一篇宣传推文"), "小王");
    EXPECT_EQ(evidence(without(wang)(), "写一篇宣传推文"), "");
    EXPECT_EQ(evidence(without(li)(), "修复报价单的 bug"), "老赵");  // no engineer: on to keyword scores
    EXPECT_EQ(evidence(team(), "招聘一个前端"), "小张");
    EXPECT_EQ(evidence(team(), "给小李加一个写周报的能力"), "小李");  // a learner

    RouterTeam vacant = without(wang)();
    EXPECT_EQ(SecretaryRouterProbe::vacancy(vacant.router(), "写一篇宣传推文"), "宣传由市场岗位负责，目前没有这个成员。请先新增，或用 @ 指定其他人。");
    vacant.capabilities = {module("poster", "海报设计", "设计", {"推文"})};
    EXPECT_EQ(SecretaryRouterProbe::vacancy(vacant.router(), "写一篇宣传推文"),
              "「海报设计」由设计岗位负责，目前没有这个成员。请先新增设计成员，或用 @ 指定其他人。");
    EXPECT_EQ(SecretaryRouterProbe::vacancy(team().router(), "写一篇宣传推文"), std::nullopt);

    expectRoutes({
        {"让研发评估一下接口", without(li), "? 暂未确定收件人，请选一位，或用 @ 指定员工。"},
        {"让研发评估一下", team, "小李: 让研发评估一下"},
        {"发票开了吗", team, "小陈: 发票开了吗"},
    });
}

TEST_F(SecretaryRouting, Addressing) {
    const Role li4 = member("l4", "李四", "", {}, Department::other);
    const Role wangli4 = member("wl4", "王李四", "", {}, Department::other);
    const Role ming = member("ming", "张小明", "", {}, Department::other);
    RouterTeam names;
    names.roster = {li, li4, wangli4, ming};
    const SecretaryRouter router = names.router();
    RouterTeam parked = team();
    parked.cached = {zhao, chen};
    EXPECT_EQ(titles(SecretaryRouterProbe::present(parked.router(), {zhao, chen})), "老赵,小陈");
    EXPECT_EQ(titles(SecretaryRouterProbe::present(parked.router(), {li, zhao, wang})), "小李,小王");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"请小李帮忙看下", "小李"}, {"小李，看下", "小李"}, {"小李的报告", "-"},
        {"李四看一下", "-"},         {"小明写周报", "张小明"}, {"交给张小明", "张小明"},
        {"让研发查一下", "小李"},    {"让市场部写方案", "-"},
        // Any word the named one is to do or is told after the name, not one it goes on into.
        {"小李明天看下日志", "小李"}, {"小明确认一下", "张小明"}, {"小李和小明写周报", "-"}, {"小明星海报", "-"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(titles(SecretaryRouterProbe::addressed(router, text)), expected) << text;
}

TEST_F(SecretaryRouting, RecipientOfOneTask) {
    auto talking = [](const Role& previous) {
        return [previous] { auto t = team(); t.previous = previous; return t; };
    };
    auto parked = [](const Role& previous) {
        return [previous] { auto t = team(); t.previous = previous; t.cached = {previous}; return t; };
    };
    auto experienced = [] {
        auto t = team();
        t.completed = {{zhao, {{"报价", "预算"}}}};
        return t;
    };
    // Everyone parked: the candidates are kept all the same.
    auto allParked = [] { auto t = team(); t.cached = {zhao, chen}; return t; };
    expectRoutes({
        {"继续！", talking(wang), "小王: 继续！"},
        {"继续看看日志", talking(wang), "小李: 继续看看日志"},
        {"你再改一下接口标题", talking(wang), "小王: 你再改一下接口标题"},
        {"你帮我改一下接口标题", talking(wang), "小李: 你帮我改一下接口标题"},
        {"改标题", talking(wang), "小王: 改标题"},
        {"继续", parked(wang), "? 暂未确定收件人，请选一位，或用 @ 指定员工。"},
        {"改一下报价和预算", talking(zhao), "老赵: 改一下报价和预算"},
        {"改一下报价和预算", team, "? 可能涉及 老赵、小陈，请选一位，或用 @ 指定员工。"},
        {"报价 预算 核算", team, "小陈: 报价 预算 核算"},  // narrowed by responsibility
        {"报价 预算", experienced, "老赵: 报价 预算"},     // narrowed by finished tasks
        {"报价 预算", allParked, "? 可能涉及 老赵、小陈，请选一位，或用 @ 指定员工。"},
    });

    // A long request with no evidence matching its best member only loosely: the user chooses.
    const std::string longRequest = "后端 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11";
    auto loose = [] {
        auto t = team();
        t.roster[1].responsibility = "后端 开发";
        t.previous = wang;
        t.recent = {"zz"};
        return t;
    };
    auto looseTeam = loose();
    looseTeam.previous.reset();
    EXPECT_EQ(describe(looseTeam.router().route(longRequest)), "? 可能涉及 小李，请选一位，或用 @ 指定员工。");
    // With someone to talk to, a loose topic match still goes to the member that matches it...
    EXPECT_EQ(describe(loose().router().route("后端 的事")), "小李: 后端 的事");
    // ...unless the request is long, and then the conversation partner is offered as well.
    EXPECT_EQ(describe(loose().router().route(longRequest)), "? 可能涉及 小李、小王，请选一位，或用 @ 指定员工。");
}

TEST_F(SecretaryRouting, Suggestions) {
    auto suggested = [](const RouterTeam& t, std::string_view message) { return titles(t.router().suggestions(message)); };
    RouterTeam led = team();
    led.leads = {{chen, zhao}};
    led.cached = {wang};
    EXPECT_EQ(suggested(led, "改标题"), "小张,小李,老赵");  // everyone not parked, folded into leads
    EXPECT_EQ(suggested(led, "@小李 改标题"), "");
    EXPECT_EQ(suggested(led, "/projects"), "");
    EXPECT_EQ(suggested(led, "改标题；写周报"), "");
    EXPECT_EQ(suggested(led, "查一下接口日志"), "");
    EXPECT_EQ(suggested(team(), "改一下报价和预算"), "老赵,小陈");
    EXPECT_EQ(suggested(team(), "把小李调为产品经理"), "");
}

}  // namespace
}  // namespace brivel
