// The daily brief: customer follow-ups around the project agenda, and the accounts card.
#include "BrivelCore/Business/Brief.hpp"

#include <algorithm>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Workspace/Operations.hpp"

namespace brivel {

namespace {

// The result points into the given vector, so it is valid only while that vector lives unchanged;
// null means no role has the duty.
const Role* firstWithDuty(const std::vector<Role>& active, std::string_view duty) {
    const auto found = std::find_if(active.begin(), active.end(), [&](const Role& role) { return role.duty() == duty; });
    return found == active.end() ? nullptr : &*found;
}

// The order of stages among the follow-ups: closest to money first.
int stageRank(Customer::Stage stage) {
    switch (stage) {
        case Customer::Stage::won: return 0;
        case Customer::Stage::quoted: return 1;
        case Customer::Stage::talking: return 2;
        default: return 3;
    }
}

std::string defaultStep(Customer::Stage stage) {
    switch (stage) {
        case Customer::Stage::talking: return "梳理客户需求和交付范围";
        case Customer::Stage::quoted: return "核对报价，准备跟进消息";
        case Customer::Stage::won: return "核对交付和验收条件";
        default: return "整理还需要向客户确认的问题";
    }
}

// The stage is part of the card id, so a customer who moves to another stage gets a card with a
// new id. Without a member the card offers hiring instead of an assignment, and the order text
// goes unused.
DailyBrief::Focus followUp(const Customer& customer, bool due, const Role* member) {
    // Emptiness is judged on the stored texts: a need of one space is a need.
    const std::string need = customer.need.empty() ? "需求还没有记录" : "需求：" + customer.need;
    const std::string step = customer.next.empty() ? defaultStep(customer.stage) : customer.next;
    const std::string stage(Customer::stageTexts.rawValue(customer.stage));
    const std::string order = "客户「" + customer.name + "」。" + need + "。下一步：" + step +
                              "。请据此备好材料和待确认项。先不要联系客户或对外发布，准备好后给我看。";
    return DailyBrief::Focus("customer-" + customer.id.text() + "-" + stage, customer.name + " · " + step,
                             due ? "已到跟进时间。" + need : need,
                             member ? "让" + member->shortName() + "整理相关材料和待确认项，交给你过目。"
                                    : "先新增一位销售，再派给对方。",
                             member ? DailyBrief::Action::assign(*member, order) : DailyBrief::Action::hire());
}

}  // namespace

// Arranges the brief as due follow-ups, project cards up to the first reorderable one, the other
// follow-ups, the remaining project cards and finally the accounts card. With two due and three
// later customers and four project cards of which the third is the first reorderable, the order is
// 2 due, 2 project, 3 later, 2 project.
DailyBrief::DailyBrief(const OperatingMonth& month, const std::vector<Role>& active,
                       const std::vector<Role>& withoutBackup, const std::vector<Customer>& customers,
                       const Business& business, const Workspace* workspace, const ProjectActivity& activity)
    : proposals_(proposals(withoutBackup)) {
    const Role* sales = firstWithDuty(active, "销售");
    if (!sales) sales = firstWithDuty(active, "市场");
    const Role* engineer = firstWithDuty(active, "研发");

    const std::vector<Focus> projects = projectAgenda(business, active, workspace, activity);

    // The time is taken once, so every customer is judged due against the same moment.
    const Date now = Date::now();
    const Calendar calendar = Calendar::current();
    struct FollowUp {
        const Customer* customer;
        bool due;
    };
    std::vector<FollowUp> followUps;
    for (const Customer& customer : customers) {
        // Repeating customers and won ones that have accepted need no follow-up.
        if (customer.stage == Customer::Stage::repeating) continue;
        if (customer.stage == Customer::Stage::won && customer.accepted) continue;
        followUps.push_back({&customer, customer.due(now, calendar)});
    }
    // Due entries come first, then the stage rank, then the older customer. The count below relies
    // on the due entries forming an unbroken run at the front.
    std::stable_sort(followUps.begin(), followUps.end(), [](const FollowUp& a, const FollowUp& b) {
        if (a.due != b.due) return a.due;
        const int stageA = stageRank(a.customer->stage), stageB = stageRank(b.customer->stage);
        if (stageA != stageB) return stageA < stageB;
        return a.customer->created < b.customer->created;
    });
    const auto dueCount = static_cast<std::size_t>(
        std::find_if(followUps.begin(), followUps.end(), [](const FollowUp& entry) { return !entry.due; }) -
        followUps.begin());

    std::vector<Focus> customerCards;
    for (const FollowUp& entry : followUps) {
        // Won customers go to the engineer when there is one; all others go to sales, which may be
        // null and then leads to the hiring card.
        const Role* member = entry.customer->stage == Customer::Stage::won && engineer ? engineer : sales;
        customerCards.push_back(followUp(*entry.customer, entry.due, member));
    }

    // Without a reorderable card this is the end, so all project cards precede the later
    // follow-ups.
    const auto firstReorderable =
        std::find_if(projects.begin(), projects.end(), [](const Focus& card) { return card.canPrioritize; });
    focuses_.insert(focuses_.end(), customerCards.begin(), customerCards.begin() + std::ptrdiff_t(dueCount));
    focuses_.insert(focuses_.end(), projects.begin(), firstReorderable);
    focuses_.insert(focuses_.end(), customerCards.begin() + std::ptrdiff_t(dueCount), customerCards.end());
    focuses_.insert(focuses_.end(), firstReorderable, projects.end());

    // One missing figure is enough for the card, which is appended last whatever else the brief
    // holds.
    if (!month.revenue || !month.costs || !month.target) {
        focuses_.emplace_back("accounts", "先填好本月的目标、收入和成本", "没有这三个数字，就不知道离盈利还差多少。",
                             "打开账目，填写利润目标、已确认收入和全部成本。", Action::accounts());
    }
}

}  // namespace brivel
