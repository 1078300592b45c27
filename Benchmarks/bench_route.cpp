// Speed of the group chat's router: a fixed set of 1,000 varied Chinese and English messages
// (mentions, clauses, coordination, transfers, answers, keywords, everyday words, follow-ups)
// routed against a roster of 10 and one of 40 members with about 10 keywords each. Each message
// is timed once per pass on both rosters in turn, so a change of machine load hits both alike.
// Prints the median time per message for each roster; last line: the ratio of the 40-member
// median to the 10-member median (the cost should grow no faster than the roster).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "BrivelCore/Secretary/SecretaryRouter.hpp"

namespace {

using brivel::Capability;
using brivel::Department;
using brivel::Role;
using brivel::SecretaryRouter;

// With 16 kinds of messages in turn, 1,000 gives 62 full rounds and 8 more, so the first eight
// kinds occur 63 times and the others 62.
constexpr std::size_t messageCount = 1000;
constexpr int passes = 5;

// A fixed pseudo-random sequence (the Mersenne twister's output is the same everywhere), so every
// run routes the same messages.
struct Random {
    std::mt19937_64 engine{20260101};
    std::size_t below(std::size_t bound) { return std::size_t(engine() % bound); }
    // Returns a reference into the list, which must outlive it and must not be empty: below(0)
    // would divide by zero.
    template <typename T>
    const T& pick(const std::vector<T>& items) { return items[below(items.size())]; }
};

// Both the members' keywords and the messages draw from this pool, so they can match. It needs at
// least ten different entries, or the loop that fills a member's keywords would never end, and
// none may contain the placeholder {k}.
const std::vector<std::string> keywordPool = {
    "接口", "数据库", "sqlite", "日志", "部署", "缓存", "前端", "后端", "测试", "性能", "海报", "公众号", "推文",
    "文案", "活动", "品牌", "报价", "合同", "回款", "线索", "预算", "报销", "发票", "对账", "采购单", "供应商",
    "库存", "招聘", "面试", "简历", "入职", "培训", "绩效", "需求", "原型", "竞品", "路线图", "用户调研", "api",
    "ios", "android", "docker", "k8s", "redis", "kafka", "sql", "css", "react", "swift", "python", "go", "rust",
    "ci", "release", "crash", "memory", "latency", "backup", "billing", "invoice", "roadmap", "pricing", "seo",
    "campaign", "newsletter", "onboarding", "review", "metrics", "dashboard", "报表", "看板", "周报", "月报",
};

const std::vector<std::string> surnames = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
const std::vector<std::string> givenNames = {"明", "华", "芳", "磊", "静", "强", "敏", "洋"};

struct Post {
    const char* duty;
    const char* responsibility;
    Department unit;
};

const std::vector<Post> posts = {
    {"研发", "后端开发和接口维护", Department::engineering}, {"研发", "前端开发和界面实现", Department::engineering},
    {"市场", "市场宣传和内容运营", Department::marketing},   {"销售", "销售和客户跟进", Department::other},
    {"财务", "财务核算和报销", Department::other},           {"HR", "人事招聘和培训", Department::hr},
    {"产品", "产品规划和需求整理", Department::other},       {"采购", "采购和供应商管理", Department::other},
};

// Members with distinct names, posts in turn, about 10 keywords each; every fifth member after
// the first ten reports to an earlier one.
std::vector<Role> roster(std::size_t size, std::map<Role, Role>& leads) {
    // A fresh generator with the same seed for each roster, so the 10-member roster equals the
    // first ten members of the 40-member one. The two sizes differ by added members, not by
    // different ones.
    Random random;
    std::vector<Role> members;
    for (std::size_t i = 0; i < size; ++i) {
        const Post& post = posts[i % posts.size()];
        // The surname changes with each member and the given name after every ten: member 13 takes
        // surname 3 and given name 1. That yields 10 × 8 = 80 different names; from member 80 on
        // they repeat, and the index is appended to keep them distinct.
        const std::string name = surnames[i % surnames.size()] + givenNames[(i / surnames.size()) % givenNames.size()] +
                                 (i >= surnames.size() * givenNames.size() ? std::to_string(i) : "");
        std::vector<std::string> keywords;
        // A keyword the member already has is drawn again, so the number of draws varies from
        // member to member.
        while (keywords.size() < 10) {
            const std::string& keyword = random.pick(keywordPool);
            if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) keywords.push_back(keyword);
        }
        members.push_back(Role{"M" + std::to_string(i), std::string(post.duty) + "-" + name, post.responsibility,
                               std::move(keywords), std::int64_t(i + 1), post.unit});
    }
    // With 40 members this links 10, 20 and 30 to member 0 and 15, 25 and 35 to member 5. With 10
    // members the loop doesn't run, so the small roster has no leads.
    for (std::size_t i = 10; i < size; i += 5) leads.emplace(members[i], members[i % 10]);
    return members;
}

std::vector<std::string> messages() {
    Random random;
    std::vector<std::string> names;
    // The same formula as in roster, so each name here belongs to a member of the large roster,
    // while only the first ten belong to the small one. A larger roster would need its extra names
    // added here to have them mentioned.
    for (std::size_t i = 0; i < 40; ++i) {
        names.push_back(surnames[i % surnames.size()] + givenNames[(i / surnames.size()) % givenNames.size()]);
    }
    const std::vector<std::string> tasks = {
        "写周报", "查一下日志", "整理需求文档", "改一下报价单", "做一张海报", "修复登录接口的 bug", "核对本月发票",
        "准备面试题", "更新路线图", "对接供应商", "写公众号推文", "检查数据库备份", "review the pricing page",
        "fix the docker build", "draft the newsletter", "update the roadmap", "check redis latency", "跟进新线索",
    };
    const std::vector<std::string> english = {
        "please look at the {k} issue and the {k} metrics", "can someone fix {k} before the release",
        "the {k} dashboard shows wrong numbers", "write a short note on {k} and {k} for the team",
    };
    auto keyword = [&] { return random.pick(keywordPool); };
    // Works on its own copy of the template and draws a new keyword for each placeholder, so one
    // message can name several. The 3 is the length of the placeholder.
    auto fill = [&](std::string text) {
        for (std::size_t at; (at = text.find("{k}")) != std::string::npos;) text.replace(at, 3, keyword());
        return text;
    };
    std::vector<std::string> result;
    while (result.size() < messageCount) {
        // Both names are drawn for every message, even for kinds that use neither; drawing them
        // only where needed would shift the random sequence and change the later messages. The two
        // can be the same member.
        const std::string& name = random.pick(names);
        const std::string& other = random.pick(names);
        // The kind follows from the number of messages made so far, so each case has to add
        // exactly one: adding none would repeat the same case, and for a fixed text would loop
        // forever.
        switch (result.size() % 16) {
            case 0: result.push_back("@" + name + " " + random.pick(tasks)); break;
            case 1: result.push_back("让" + name + random.pick(tasks)); break;
            case 2: result.push_back(random.pick(tasks) + "，然后" + random.pick(tasks)); break;
            case 3: result.push_back("请协调以下工作：@" + name + " " + random.pick(tasks) + " @" + other + " " + random.pick(tasks)); break;
            case 4: result.push_back("把" + name + "调为产品经理"); break;
            case 5: result.push_back(keyword() + " 和 " + keyword() + " 的问题帮我看一下"); break;
            case 6: result.push_back(fill(random.pick(english))); break;
            case 7: result.push_back("继续"); break;
            case 8: result.push_back("招聘一个" + keyword() + "工程师"); break;
            case 9: result.push_back("写一篇宣传推文，介绍" + keyword()); break;
            case 10: result.push_back(name + "和" + other + "一起" + random.pick(tasks)); break;
            case 11: result.push_back(random.pick(tasks) + "；" + random.pick(tasks) + "；再检查" + keyword()); break;
            case 12: result.push_back("这个客户的" + keyword() + "怎么处理"); break;
            case 13: result.push_back("让研发评估一下" + keyword() + "的改造"); break;
            // Refers to the second of the two options in the open question that router sets up.
            case 14: result.push_back("用第二个方案吧"); break;
            default: result.push_back(fill("{k} {k} {k} 相关的情况整理成表格发到群聊")); break;
        }
    }
    return result;
}

// Gives both sizes the same setting: an open question, a previous member, two ready capabilities
// and some finished topics. Only the members and what is derived from them differ. The size must
// be at least 3, because members 1 and 2 are used by index.
SecretaryRouter router(std::size_t size) {
    std::map<Role, Role> leads;
    std::vector<Role> members = roster(size, leads);
    const Role previous = members[1];
    Capability review;
    review.id = "skill-review";
    review.duty = "HR";
    review.stage = Capability::Stage::ready;
    review.triggers = {"技能评测"};
    Capability weekly;
    weekly.id = "weekly";
    weekly.name = "周报整理";
    weekly.duty = "产品";
    weekly.stage = Capability::Stage::ready;
    weekly.triggers = {"周报"};
    std::map<Role, std::vector<std::set<std::string>>> completed;
    // Every third member gets one finished topic set of two terms, its own first keyword and a
    // word shared by all: 4 members of the small roster, 14 of the large. The shared word is also
    // the weekly capability's trigger and occurs in one of the tasks.
    for (std::size_t i = 0; i < members.size(); i += 3) completed[members[i]] = {{members[i].keywords[0], "周报"}};
    return SecretaryRouter(members, previous, {members[2]}, completed, {review, weekly}, leads,
                           SecretaryRouter::Asking{previous, "接口用方案一还是方案二？", {"方案一", "方案二"}},
                           {"接口", "方案"}, Role::secretary());
}

// Sorts its own copy, so the caller's samples keep their order. For an even count it takes the
// upper of the two middle values: index 2,500 of 5,000. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds(const SecretaryRouter& router, const std::string& message) {
    const auto start = std::chrono::steady_clock::now();
    // Keeps the compiler from dropping a call whose result is unused. The result is destroyed
    // within this statement, so freeing it is part of the measured time.
    benchmark::DoNotOptimize(router.route(message));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::vector<std::string> texts = messages();
    const SecretaryRouter small = router(10);
    const SecretaryRouter large = router(40);
    std::size_t dispatched[2] = {0, 0};
    // This untimed round also takes the dispatch counts, one per message, so the timed passes do
    // no counting.
    for (const std::string& text : texts) {  // compiles every pattern once
        dispatched[0] += std::holds_alternative<brivel::RouteDecision::Dispatch>(small.route(text).value);
        dispatched[1] += std::holds_alternative<brivel::RouteDecision::Dispatch>(large.route(text).value);
    }
    std::vector<double> smallTimes, largeTimes;
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::string& text : texts) {
            smallTimes.push_back(seconds(small, text));
            largeTimes.push_back(seconds(large, text));
        }
    }
    // The samples of all passes are pooled, 1,000 × 5 = 5,000 per roster, so a few slow calls
    // hardly move the median.
    const double smallMedian = median(smallTimes);
    const double largeMedian = median(largeTimes);
    std::printf("messages %zu, passes %d; dispatched %zu (10 members) and %zu (40 members), the rest clarified\n",
                texts.size(), passes, dispatched[0], dispatched[1]);
    std::printf("10 members: median %.1f us per message\n", smallMedian * 1e6);
    std::printf("40 members: median %.1f us per message\n", largeMedian * 1e6);
    // The large roster has four times the members, so a cost proportional to the roster would give
    // about 4, and a fixed part in each call pulls the ratio below that.
    std::printf("ratio %.2f\n", largeMedian / smallMedian);
    return 0;
}
