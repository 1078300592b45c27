#include <gtest/gtest.h>

#include <memory>

#include "BrivelCore/Foundation/WordTokenizer.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"
#include "Dispatch/DispatchTeam.hpp"

// Who gets an everyday group-chat message, asked of the router the workspace builds and of
// Workspace::submit, in one table so that a change for one message shows on all the others.

namespace brivel::testing {
namespace {

const Role zhang{"hr", "小张", "人事招聘", {"招聘", "面试"}, 0, Department::hr};
const Role li{"dev", "小李", "后端开发", {"接口", "sqlite", "日志"}, 1, Department::engineering};
const Role wang{"mkt", "小王", "市场宣传", {"海报", "公众号"}, 2, Department::marketing};
const Role zhao{"sales", "老赵", "销售和成交跟进", {"报价"}, 3, Department::other};
const Role chen{"fin", "小陈", "财务核算", {"预算"}, 4, Department::other};

enum class Chat {
    talking,  // the chat talks to 小李
    asked,    // and 小李's question waits
};

// A chat in which the team works in the project and `asker` got a task (`order`) and reported on
// it, asking `question` with `options` when the state says so.
struct ChatScene {
    std::vector<Role> team;
    Role asker;
    std::string order, reply, question;
    std::vector<std::string> options;

    Workspace operator()(Chat state) const {
        Workspace workspace(true);
        for (const Role& member : team) workspace.roles.emplace(member, working(member.index));
        workspace.submit(order, {});
        GroupEvent report;
        report.run = workspace.roles.at(asker).current->id;
        std::string text = reply;
        if (state == Chat::asked) {
            text += "\n\n**等你决定：** " + question;
            workspace.decisions.push_back(Decision{UUID(), asker.rawValue, asker.title, project, question, options,
                                                   Date{1000}, Decision::Status::open, std::nullopt});
        }
        report.kind = GroupEvent::Kind::report(asker, text);
        workspace.events.push_back(std::move(report));
        return workspace;
    }
};

const ChatScene chat{{zhang, li, wang, zhao, chen}, li, "@小李 整理接口文档", "整理好了。", "日志保留多久？", {"一周", "一个月"}};

// "title: instruction" per order, joined with " | "; a clarifying sentence as "? sentence".
std::string describe(const RouteDecision& decision) {
    if (const auto* clarify = std::get_if<RouteDecision::Clarify>(&decision.value)) return "? " + clarify->text;
    std::string text;
    for (const Assignment& order : std::get<RouteDecision::Dispatch>(decision.value).orders) {
        text += (text.empty() ? "" : " | ") + order.role.title + ": " + order.instruction;
    }
    return text;
}

// The same for what the newest event of the log says the message became.
std::string describe(const GroupEvent& event) {
    if (const auto* clarify = std::get_if<GroupEvent::Kind::Clarify>(&event.kind.value)) return "? " + clarify->text;
    const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value);
    if (dispatch == nullptr) return "(no dispatch)";
    return describe(RouteDecision{RouteDecision::Dispatch{dispatch->orders}});
}

struct Row {
    Chat state;
    std::string message;
    std::string expected;   // describe() of the orders
    bool answers = false;   // read as the answer to the waiting question
};

const std::vector<Row> rows = {
    // A clause that only names someone says who gets the next one.
    {Chat::talking, "小李再查一下日志", "小李: 小李再查一下日志"},
    {Chat::talking, "请小李再检查一下接口", "小李: 请小李再检查一下接口"},
    {Chat::talking, "小王再把海报改一下", "小王: 小王再把海报改一下"},
    {Chat::talking, "你再查一下日志", "小李: 你再查一下日志"},
    {Chat::talking, "小王，再查一下日志", "小王: 小王，再查一下日志"},
    {Chat::talking, "小王再查一下老赵的报价", "小王: 小王再查一下老赵的报价"},
    {Chat::talking, "小李查一下日志，然后小王做海报", "小李: 小李查一下日志 | 小王: 小王做海报"},
    {Chat::talking, "让小李写周报，小王，做海报", "小李: 让小李写周报 | 小王: 小王，做海报"},
    {Chat::talking, "小李、小王，一起做海报", "小李: 小李、小王，一起做海报 | 小王: 小李、小王，一起做海报"},

    // While a question waits, a task for another member is no answer, whatever it opens with.
    {Chat::asked, "行，老赵跟进报价", "老赵: 行，老赵跟进报价"},
    {Chat::asked, "对了，让老赵把报价发一下", "老赵: 对了，让老赵把报价发一下"},
    {Chat::asked, "不如让小王做张海报", "小王: 不如让小王做张海报"},
    {Chat::asked, "好的，另外让小王做张海报", "小王: 好的，另外让小王做张海报"},
    {Chat::asked, "按老赵的报价重新算一下", "老赵: 按老赵的报价重新算一下"},
    {Chat::asked, "用公众号发一篇推文", "小王: 用公众号发一篇推文"},
    {Chat::asked, "让老赵定日志保留多久", "老赵: 让老赵定日志保留多久"},
    {Chat::asked, "老赵跟进报价", "老赵: 老赵跟进报价"},
    {Chat::asked, "30 天", "小李: 30 天", true},
    {Chat::asked, "好的", "小李: 好的", true},
    {Chat::asked, "就一个月吧", "小李: 就一个月吧", true},
    {Chat::asked, "好，日志按天切分", "小李: 好，日志按天切分", true},
    {Chat::asked, "按客户的要求来", "小李: 按客户的要求来", true},  // an everyday word names nobody

    // Conversation openers give way to a member the text names; 你们 is the whole team.
    {Chat::talking, "那个报价老赵发了吗", "老赵: 那个报价老赵发了吗"},
    {Chat::talking, "那份海报小王做完了吗", "小王: 那份海报小王做完了吗"},
    {Chat::talking, "那就让老赵跟进报价", "老赵: 那就让老赵跟进报价"},
    {Chat::talking, "那小王来做张海报", "小王: 那小王来做张海报"},
    {Chat::talking, "你们谁有空做海报", "小王: 你们谁有空做海报"},
    {Chat::talking, "执行预算核算", "小陈: 执行预算核算"},
    {Chat::talking, "继续！", "小李: 继续！"},
    {Chat::talking, "执行吧", "小李: 执行吧"},
    {Chat::talking, "我觉得客户会喜欢", "小李: 我觉得客户会喜欢"},
    {Chat::talking, "你来做张海报", "小李: 你来做张海报"},
    {Chat::talking, "那你看看报价", "小李: 那你看看报价"},
    {Chat::talking, "你跟老赵对一下报价", "小李: 你跟老赵对一下报价"},  // 你 is the one to act
    {Chat::talking, "那个接口改完了吗", "小李: 那个接口改完了吗"},
};

// Written out as it is, so that a failure reads as Chinese.
void expectSame(const Row& row, std::string_view through, const std::string& actual) {
    if (actual != row.expected) ADD_FAILURE() << row.message << " (" << through << "): «" << actual << "», not «" << row.expected << "»";
}

enum class Tokenizer { system, pinned };

std::shared_ptr<const WordTokenizer> make(Tokenizer tokenizer) {
    if (tokenizer == Tokenizer::system) return std::make_shared<ICUWordTokenizer>();
    return std::make_shared<PinnedWordTokenizer>();
}

// Term sets decide the thresholds, and they come from the tokenizer: the table holds under the
// one a user's machine has and under the pinned one the other tests use.
class GroupChatRecipients : public ::testing::TestWithParam<Tokenizer> {
protected:
    WordTokenizer::Override tokenizer{make(GetParam())};
};

// Each row on a fresh chat of the team, through the router and through the workspace.
void expectRows(const std::vector<Row>& rows, const ChatScene& chat, const Role& talkingTo) {
    for (const Row& row : rows) {
        Workspace workspace = chat(row.state);
        const SecretaryRouter router = workspace.router();
        ASSERT_EQ(router.previous(), talkingTo);
        ASSERT_EQ(router.asking().has_value(), row.state == Chat::asked);

        expectSame(row, "route", describe(router.route(row.message)));
        EXPECT_EQ(router.answers(row.message), row.answers) << row.message;

        EXPECT_EQ(workspace.questionAnswered(row.message).has_value(), row.answers) << row.message;
        workspace.submit(row.message, {});
        expectSame(row, "submit", describe(workspace.events.back()));
    }
}

TEST_P(GroupChatRecipients, EveryRowGoesWhereTheUserMeansThroughRouterAndSubmit) { expectRows(rows, chat, li); }

// A team whose titles carry a duty prefix, and one plain title. Members are called by the name
// after the prefix and by the given name of a three-character name, wherever that name stands as
// a word; inside a longer word (小红书, 张伟东) it names nobody.
const Role zhangWei{"dev2", "研发-张伟", "后端开发和数据库运维", {"数据库", "迁移", "接口"}, 10, Department::engineering};
const Role zhouJianguo{"sales2", "销售-周建国", "客户开发和订单跟进", {"订单"}, 11, Department::other};
const Role wangFang{"fin2", "财务-王芳", "财务核算", {"报销"}, 12, Department::other};
const Role xiaoHong{"hr2", "HR-小红", "招聘", {"招聘"}, 13, Department::hr};
const Role lily{"mkt2", "市场-Lily", "新媒体运营", {"公众号", "推文"}, 14, Department::marketing};
const Role kevin{"web2", "Kevin", "前端页面开发", {"首页", "页面"}, 15, Department::engineering};

// The chat talks to 张伟, who may ask when to migrate.
const ChatScene titledChat{{zhangWei, zhouJianguo, wangFang, xiaoHong, lily, kevin}, zhangWei, "@研发-张伟 准备数据库迁移方案",
                           "方案写好了。", "数据库今晚迁移还是周末迁？", {"今晚", "周末"}};

const std::vector<Row> titledRows = {
    // The name after the duty prefix names the member wherever it stands as a word.
    {Chat::talking, "王芳明天把工资表发我", "财务-王芳: 王芳明天把工资表发我"},
    {Chat::talking, "王芳，明天把工资表发我", "财务-王芳: 王芳，明天把工资表发我"},
    {Chat::talking, "小红发一下下周的值班表", "HR-小红: 小红发一下下周的值班表"},
    {Chat::talking, "请小红确认一下新人的入职时间", "HR-小红: 请小红确认一下新人的入职时间"},
    {Chat::talking, "让周建国联系一下物流那边", "销售-周建国: 让周建国联系一下物流那边"},
    {Chat::talking, "建国明天去一趟仓库", "销售-周建国: 建国明天去一趟仓库"},  // the given name
    {Chat::talking, "Lily负责这次的直播", "市场-Lily: Lily负责这次的直播"},
    {Chat::talking, "小红在吗", "HR-小红: 小红在吗"},
    {Chat::talking, "Kevin改一下首页的按钮", "Kevin: Kevin改一下首页的按钮"},
    {Chat::talking, "先让Kevin改首页，然后让王芳报一下这个月的差旅费",
     "Kevin: 先让Kevin改首页 | 财务-王芳: 让王芳报一下这个月的差旅费"},
    {Chat::talking, "让小红约一下候选人，王芳核对一下工资", "HR-小红: 让小红约一下候选人 | 财务-王芳: 王芳核对一下工资"},
    // A name inside a longer word is no naming.
    {Chat::talking, "小红书和公众号一起发一下新品推文", "市场-Lily: 小红书和公众号一起发一下新品推文"},
    {Chat::talking, "帮我看看张伟东的简历", "HR-小红: 帮我看看张伟东的简历"},
    {Chat::talking, "你再跑一遍迁移脚本", "研发-张伟: 你再跑一遍迁移脚本"},

    // While 张伟's question waits, a task for another member named as the one to act is theirs;
    // an answer beside it still goes to 张伟.
    {Chat::asked, "Kevin周末回归一下页面", "Kevin: Kevin周末回归一下页面"},
    {Chat::asked, "Lily周末把停机公告发一下", "市场-Lily: Lily周末把停机公告发一下"},
    {Chat::asked, "让王芳算一下周末迁的加班费", "财务-王芳: 让王芳算一下周末迁的加班费"},
    {Chat::asked, "周末迁，让周建国跟客户说一声", "研发-张伟: 周末迁 | 销售-周建国: 让周建国跟客户说一声", true},
    {Chat::asked, "周末迁吧", "研发-张伟: 周末迁吧", true},
    {Chat::asked, "今晚", "研发-张伟: 今晚", true},
    {Chat::asked, "好的，周末迁", "研发-张伟: 好的，周末迁", true},
    {Chat::asked, "周末迁，小红书那边先不发", "研发-张伟: 周末迁，小红书那边先不发", true},
};

TEST_P(GroupChatRecipients, MembersAreFoundByTheNamesTheyAreCalledBy) { expectRows(titledRows, titledChat, zhangWei); }

INSTANTIATE_TEST_SUITE_P(Tokenizers, GroupChatRecipients, ::testing::Values(Tokenizer::system, Tokenizer::pinned),
                         [](const auto& info) { return info.param == Tokenizer::system ? "System" : "Pinned"; });

}  // namespace
}  // namespace brivel::testing
