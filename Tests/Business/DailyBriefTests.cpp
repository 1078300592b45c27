// The daily brief's cards and its assembly: customer follow-ups around the project cards, the
// accounts card and the set-up proposal.
#include <gtest/gtest.h>

#include "BrivelCore/Business/Brief.hpp"
#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Workspace/Operations.hpp"

namespace brivel {
namespace {

using Focus = DailyBrief::Focus;
using Action = DailyBrief::Action;

// Sets only the identifier and the title. The part of the title before the dash is the duty by
// which cards find their member, and the part after it is the name used in the card text.
Role member(std::string id, std::string title) {
    Role role;
    role.rawValue = std::move(id);
    role.title = std::move(title);
    return role;
}

std::vector<std::string> ids(const std::vector<Focus>& cards) {
    std::vector<std::string> found;
    for (const Focus& card : cards) found.push_back(card.id);
    return found;
}

// Two cards are equal when all their fields are, except that a member counts as the same when the
// identifier matches, so renaming somebody does not make a card look changed.
TEST(DailyBriefCards, EqualityIsStructuralWithRolesByIdentifier) {
    const Role seller = member("S1", "销售-小王");
    Role renamed = seller;
    renamed.title = "市场-小王";
    const Focus card("customer-x", "标题", "原因", "做法", Action::assign(seller, "整理"));
    EXPECT_FALSE(card.project);
    EXPECT_FALSE(card.canPrioritize);

    Focus sameMember = card;
    sameMember.action = Action::assign(renamed, "整理");
    EXPECT_EQ(sameMember, card);

    // Each variant differs from the card in a single field. A trailing blank in the order text
    // counts, and an empty project is not the same as no project.
    Focus reorderable = card;
    reorderable.canPrioritize = true;
    Focus trailing = card;
    trailing.action = Action::assign(seller, "整理 ");
    Focus named = card;
    named.project = "";
    for (const Focus& other : {reorderable, trailing, named}) EXPECT_NE(other, card);

    EXPECT_EQ(Action::accounts(), Action::accounts());
    EXPECT_NE(Action::accounts(), Action::hire());
    // One target serves both comparisons, so the difference can come only from the text in the
    // first and only from the kind of action in the second.
    const UUID target;
    EXPECT_NE(Action::project(target, "看交付"), Action::project(target, "看立项书"));
    EXPECT_NE(Action::preview(target), Action::issue(target));

    // The rule for members carries over to whole briefs, through the cards as well as through the
    // proposals.
    const DailyBrief brief({card}, DailyBrief::proposals({seller}));
    EXPECT_EQ(brief, DailyBrief({sameMember}, DailyBrief::proposals({renamed})));
    EXPECT_NE(brief, DailyBrief({card}, {}));
    EXPECT_EQ(brief.proposals().front().id(), "set-backup");
}

// Builds the inputs of a brief in memory, without a team file. Tests change the members directly
// and call brief() again, which reads their current values.
class DailyBriefTest : public ::testing::Test {
protected:
    // The follow-up is given in days from now, negative for overdue, and nullopt leaves it unset.
    // The creation time is in seconds and matters only for the order of customers in the same
    // stage.
    Customer customer(std::string name, Customer::Stage stage, std::optional<double> followUpDays, double created = 0) {
        Customer made(Date{created});
        made.name = std::move(name);
        made.stage = stage;
        if (followUpDays) made.followUp = now.adding(*followUpDays * 86400);
        return made;
    }

    // A product file with a summary and no product: one reorderable preview card.
    void addPreview(const std::string& name) {
        ProductFile file;
        file.name = name;
        file.summary = "概要";
        file.keys = {name};
        // The list is optional and absent at first, so it has to be created before the first entry
        // is added.
        if (!business.projectFiles) business.projectFiles.emplace();
        business.projectFiles->push_back(toJson(file));
    }

    // A deciding initiative: one card that may not be reordered.
    void addDecision(const std::string& goal) {
        Initiative made;
        made.goal = goal;
        made.stage = Initiative::Stage::deciding;
        if (!business.initiatives) business.initiatives.emplace();
        business.initiatives->push_back(made);
    }

    // Passes no project state and an empty activity, so the cards depend only on the customers,
    // the business, the month and the given members.
    DailyBrief brief(const std::vector<Role>& active, const std::vector<Role>& withoutBackup = {}) const {
        return DailyBrief(month, active, withoutBackup, customers, business, nullptr, DailyBrief::ProjectActivity());
    }

    Calendar::Override calendar{Calendar(*TimeZone::named("Asia/Shanghai"))};
    // Taken before any brief is built, so a follow-up offset of 0 days has already been reached by
    // then and counts as due.
    Date now = Date::now();
    // All three figures are present, which keeps the accounts card away until a test clears one of
    // them.
    OperatingMonth month{Decimal(1), Decimal(0), Decimal(-5), "", {}, std::nullopt};
    std::vector<Customer> customers;
    Business business;
    Role seller = member("S1", "销售-小王");
    Role marketer = member("M1", "市场-小李");
    Role engineer = member("R1", "研发-小陈");
};

// C is quoted and due now, A is a lead one day overdue, and B is won without a date. The due ones
// come first as C, A, because the stage outranks how long a customer has been waiting; B follows.
TEST_F(DailyBriefTest, DueFollowUpsThenUnreorderableProjectsThenTheRestThenReorderable) {
    customers = {customer("A", Customer::Stage::lead, -1), customer("B", Customer::Stage::won, std::nullopt),
                 customer("C", Customer::Stage::quoted, 0)};
    // Looks the customer up at each call, so it also fits after the list is changed below. The id
    // contains the stage text, and a customer who moves to another stage therefore gets a new card
    // id.
    const auto customerID = [&](std::size_t i) {
        return "customer-" + customers[i].id.text() + "-" + std::string(Customer::stageTexts.rawValue(customers[i].stage));
    };
    EXPECT_EQ(ids(brief({seller}).focuses()), (std::vector<std::string>{customerID(2), customerID(0), customerID(1)}));

    addPreview("星图");
    addDecision("做一个排班小工具");
    // The agenda is asked for separately to learn the ids of the project cards. The assertions
    // after it secure what the test relies on: the decision comes first and is fixed, the preview
    // second and reorderable.
    const std::vector<Focus> projects =
        DailyBrief::projectAgenda(business, {seller}, nullptr, DailyBrief::ProjectActivity());
    ASSERT_EQ(projects.size(), 2u);
    ASSERT_FALSE(projects[0].canPrioritize);
    ASSERT_TRUE(projects[1].canPrioritize);
    EXPECT_EQ(ids(brief({seller}).focuses()),
              (std::vector<std::string>{customerID(2), customerID(0), projects[0].id, customerID(1), projects[1].id}));

    // No due customer: the unreorderable project cards lead.
    customers[0].followUp.reset();
    // Moves C to tomorrow. With the date of A removed as well, no customer is due.
    customers[2].followUp = now.adding(86400);
    const std::vector<std::string> order = ids(brief({seller}).focuses());
    EXPECT_EQ(order.front(), projects[0].id);
    EXPECT_EQ(order.back(), projects[1].id);

    // Only unreorderable project cards: all of them before the customers that are not due.
    business.projectFiles.reset();
    // C is due again and the preview is gone, which leaves the decision between C and the two
    // undated customers.
    customers[2].followUp = now;
    EXPECT_EQ(ids(brief({seller}).focuses()), (std::vector<std::string>{customerID(2), projects[0].id, customerID(1),
                                                                         customerID(0)}));
}

// Eight customers give six cards, since a repeating customer and an accepted order need no
// follow-up. 同刻一 and 同刻二 share stage and creation time and keep their list order, although the
// second has been due for a day longer. Of the two leads the one created at 5 precedes the one
// created at 10.
TEST_F(DailyBriefTest, FollowUpsSortByDueThenStageThenCreationAndKeepTies) {
    customers = {customer("早线索", Customer::Stage::lead, std::nullopt, 10),
                 customer("沟通", Customer::Stage::talking, std::nullopt, 50),
                 customer("同刻一", Customer::Stage::quoted, -2, 30), customer("同刻二", Customer::Stage::quoted, -3, 30),
                 customer("晚线索", Customer::Stage::lead, std::nullopt, 5), customer("已复购", Customer::Stage::repeating, -1),
                 customer("已验收", Customer::Stage::won, -1), customer("待验收", Customer::Stage::won, 1)};
    // Element 6 is 已验收. Acceptance is what drops it, as 待验收 is won too and stays.
    customers[6].accepted = true;
    std::vector<std::string> titles;
    const DailyBrief sorted = brief({seller});
    // A title reads name, " · ", next step; cutting at the first separator leaves the name.
    for (const Focus& card : sorted.focuses()) titles.push_back(card.title.substr(0, card.title.find(" · ")));
    EXPECT_EQ(titles, (std::vector<std::string>{"同刻一", "同刻二", "待验收", "沟通", "晚线索", "早线索"}));
}

TEST_F(DailyBriefTest, CardTextsAndTheMemberWhoGetsThem) {
    Customer won = customer("Acme", Customer::Stage::won, -1);
    Customer lead = customer("星河", Customer::Stage::lead, std::nullopt);
    // A need of one blank counts as recorded and is shown as it is. Only an absent need, as with
    // the won customer, gives the sentence that nothing has been recorded.
    lead.need = " ";
    lead.next = "约演示";
    customers = {won, lead};

    const std::vector<Focus> cards = brief({marketer, seller, engineer}).focuses();
    ASSERT_EQ(cards.size(), 2u);
    // The won customer has no next step of its own, so the default for its stage appears both in
    // the title and in this order.
    const std::string wonOrder = "客户「Acme」。需求还没有记录。下一步：核对交付和验收条件。请据此备好材料和待确认项。"
                                 "先不要联系客户或对外发布，准备好后给我看。";
    Focus expected("customer-" + won.id.text() + "-成交", "Acme · 核对交付和验收条件", "已到跟进时间。需求还没有记录",
                   "让小陈整理相关材料和待确认项，交给你过目。", Action::assign(engineer, wonOrder));
    EXPECT_EQ(cards[0], expected);
    EXPECT_EQ(cards[1].title, "星河 · 约演示");
    EXPECT_EQ(cards[1].why, "需求： ");
    EXPECT_EQ(cards[1].how, "让小王整理相关材料和待确认项，交给你过目。");
    // The seller gets the lead although the marketer stands first in the list: the duty decides
    // before the order does.
    EXPECT_EQ(std::get<Action::Assign>(cards[1].action.value).member, seller);

    // Without a 销售 the first 市场 member takes the leads; without R&D a won customer goes to them too.
    EXPECT_EQ(std::get<Action::Assign>(brief({engineer, marketer}).focuses()[1].action.value).member, marketer);
    EXPECT_EQ(std::get<Action::Assign>(brief({marketer}).focuses()[0].action.value).member, marketer);

    // Only an R&D member: won customers are assigned to it, every other card asks to hire.
    const std::vector<Focus> engineerOnly = brief({engineer}).focuses();
    EXPECT_EQ(std::get<Action::Assign>(engineerOnly[0].action.value).member, engineer);
    EXPECT_EQ(engineerOnly[1].action, Action::hire());
    EXPECT_EQ(engineerOnly[1].how, "先新增一位销售，再派给对方。");
    // With no members at all, even the won customer asks to hire.
    const DailyBrief nobody = brief({});
    for (const Focus& card : nobody.focuses()) {
        EXPECT_EQ(card.action, Action::hire());
        EXPECT_EQ(card.how, "先新增一位销售，再派给对方。");
    }
}

TEST_F(DailyBriefTest, TheAccountsCardComesLastWhenAFigureIsMissing) {
    customers = {customer("A", Customer::Stage::talking, std::nullopt)};
    addPreview("星图");
    EXPECT_EQ(brief({seller}).focuses().size(), 2u);  // zero costs and a negative target are figures

    // One missing figure is enough for the card. It comes after the reorderable preview, so it is
    // the very last.
    month.target.reset();
    const std::vector<Focus> cards = brief({seller}).focuses();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[1].id.substr(0, 8), "preview-");
    EXPECT_EQ(cards[2], Focus("accounts", "先填好本月的目标、收入和成本", "没有这三个数字，就不知道离盈利还差多少。",
                              "打开账目，填写利润目标、已确认收入和全部成本。", Action::accounts()));
}

// One proposal covers all the members, in the order given, instead of one for each. The list is
// taken from the caller as it is: the engineer appears in it without being among the active
// members.
TEST_F(DailyBriefTest, ProposalOnlyForMembersWithoutBackup) {
    EXPECT_TRUE(brief({seller}).proposals().empty());
    const std::vector<DailyBrief::Proposal> proposals = brief({seller}, {engineer, seller}).proposals();
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(std::get<DailyBrief::Proposal::SetBackup>(proposals[0].value).members,
              (std::vector<Role>{engineer, seller}));
}

}  // namespace
}  // namespace brivel
