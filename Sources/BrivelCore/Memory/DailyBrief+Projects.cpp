// The project agenda of the daily brief and its cost cards.
#include <algorithm>

#include "BrivelCore/Business/Brief.hpp"
#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProjectKey.hpp"
#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

using Focus = DailyBrief::Focus;
using Action = DailyBrief::Action;

// The constructor of DailyBrief splits the agenda at the first card with canPrioritize set, so
// this flag affects where a card lands in the brief.
Focus projectCard(std::string id, std::string title, std::string why, std::string how, Action action,
                  std::string project, bool canPrioritize) {
    Focus card(std::move(id), std::move(title), std::move(why), std::move(how), std::move(action));
    card.project = std::move(project);
    card.canPrioritize = canPrioritize;
    return card;
}

// The card of the first step that waits for the user, else of the first that failed.
std::optional<Focus> stepCard(const Initiative& initiative, const std::vector<Role>& active) {
    const auto blocking = [&](Initiative::Status status) {
        return std::find_if(initiative.steps.begin(), initiative.steps.end(),
                            [&](const Initiative::Step& step) { return step.status == status; });
    };
    // A waiting step wins over a failed one even when the failed one comes earlier in the list.
    auto step = blocking(Initiative::Status::asking);
    if (step == initiative.steps.end()) step = blocking(Initiative::Status::failed);
    if (step == initiative.steps.end()) return std::nullopt;

    const std::optional<PhasePlan::Job> job = initiative.job(step->work);
    const std::string label = job ? job->task : step->work.name();
    // The duty word stands in for the name when the step has no member or that member is no longer
    // among the active roles.
    std::string performer(step->work.duty());
    if (step->member) {
        const auto member = std::find_if(active.begin(), active.end(),
                                         [&](const Role& role) { return role.rawValue == *step->member; });
        if (member != active.end()) performer = member->shortName();
    }
    const bool asking = step->status == Initiative::Status::asking;
    // The most specific identifier available goes into the card id: the question, else the run,
    // else the initiative. A new question on the same step therefore gives a card with a new id.
    const UUID& subject = step->question ? *step->question : step->run ? *step->run : initiative.id;
    const std::string key = step->work.rawValue() + "-" +
                            std::string(Initiative::statusTexts.rawValue(step->status)) + "-" + subject.text();
    // A failed step shows the start of its result when it has one; a waiting step ignores its
    // result.
    std::string how = asking                 ? "答复后就能接着做，不用重新派单。"
                      : step->result.empty() ? "这一步还没有交付，后续工作在等它。"
                                             : Text::characterPrefix(step->result, 100);
    return projectCard("project-" + initiative.id.text() + "-" + key,
                       performer + (asking ? "在等你确认" : "的任务中断了"), Text::characterPrefix(label, 72),
                       std::move(how), Action::project(initiative.id, asking ? "查看问题" : "查看中断原因"),
                       initiative.title(), false);
}

// At most one card for an initiative that waits for the user.
std::optional<Focus> initiativeCard(const Initiative& initiative, const std::vector<Role>& active) {
    using Stage = Initiative::Stage;
    // This test comes before the steps are looked at, so a parked initiative shows no card even if
    // one of its steps is still asking.
    if (initiative.stage == Stage::parked || initiative.stage == Stage::done || initiative.stage == Stage::dropped)
        return std::nullopt;
    // A blocked step takes precedence over the stage cards below, so an initiative in the release
    // stage with a failed step shows the failure first.
    if (std::optional<Focus> card = stepCard(initiative, active)) return card;

    const std::string id = initiative.id.text();
    switch (initiative.stage) {
        case Stage::release:
            // Once a release is recorded there is nothing left to confirm here.
            if (initiative.release) return std::nullopt;
            return projectCard("project-" + id + "-release",
                               initiative.materialsApproved() ? "确认上线安排" : "审核上线材料", initiative.reviewStatus(),
                               "核对产品、测试数据、网站和视频。打开评审不会对外发布。",
                               Action::project(initiative.id, "查看评审"), initiative.title(), false);
        case Stage::deciding: {
            const Initiative::Strategy strategy = initiative.strategy();
            // Only the first gap is shown. Any gap also selects the more cautious hint, even when
            // the strategy's decision is "开发".
            return projectCard("project-" + id + "-decision", "决定是否立项",
                               strategy.gaps.empty() ? "团队已交回立项材料。" : strategy.gaps.front(),
                               strategy.decision == "开发" && strategy.gaps.empty()
                                   ? "看完立项书，再决定是否让团队开始实施。"
                                   : "先核对立项依据，再决定补证还是停止投入。",
                               Action::project(initiative.id, "看立项书"), initiative.title(), false);
        }
        default: {
            const bool running = std::any_of(initiative.steps.begin(), initiative.steps.end(), [](const auto& step) {
                return step.status == Initiative::Status::running;
            });
            // Finished means completable with no step ready to start, no phase remaining and none
            // running. needsCloseout() is enough by itself to get the card, whatever this value
            // is.
            const bool finished =
                initiative.canComplete() && initiative.ready().empty() && !initiative.remainingPhase && !running;
            if (!initiative.needsCloseout() && !finished) return std::nullopt;
            // The review identifier makes the card id change with each new review; without one the
            // initiative's own identifier fills the place.
            const std::optional<UUID> review = initiative.reviewID();
            return projectCard("project-" + id + "-review-" + (review ? *review : initiative.id).text(), "给这一轮收尾",
                               initiative.trial ? initiative.reviewStatus() : "本轮工作已交回。",
                               "核对交付和遗留问题，决定是否结束这一阶段。", Action::project(initiative.id, "看交付"),
                               initiative.title(), false);
        }
    }
}

bool mayReadProducts(const Business& business, const std::string& duty) {
    return business.level(DataSet::products, duty) != DataSet::Level::none;
}

}  // namespace

// Builds at most one card per initiative and one per product file. A file goes through the cases
// in a fixed order and stops at the first that applies: open feedback, then incomplete parts, then
// a preview. A product with two open issues and five unpriced parts thus shows only its feedback
// card until both issues are closed.
std::vector<DailyBrief::Focus> DailyBrief::projectAgenda(const Business& business, const std::vector<Role>& active,
                                                         const Workspace* workspace, const ProjectActivity& activity) {
    std::vector<Focus> initiativeCards, feedbackCards;
    std::vector<std::pair<Focus, std::size_t>> costCards;  // with the number of incomplete parts
    std::vector<std::pair<Focus, Date>> previewCards;      // with the sort time

    std::vector<Initiative> initiatives = business.initiatives.value_or(std::vector<Initiative>());
    // Oldest initiative first; the stable sort keeps the stored order for equal creation times.
    std::stable_sort(initiatives.begin(), initiatives.end(),
                     [](const Initiative& a, const Initiative& b) { return a.created < b.created; });
    for (const Initiative& initiative : initiatives)
        if (std::optional<Focus> card = initiativeCard(initiative, active)) initiativeCards.push_back(std::move(*card));

    // The brief never fails: a file record this build cannot read gets no card.
    for (const StoredProductFile& stored : readableProductFiles(business.projectFiles)) {
        const ProductFile& file = stored.file;
        if (file.initiative) continue;
        // A file also counts as carried when one of its keys equals the key of an initiative's
        // title. The stage is not considered, so a parked or finished initiative keeps the file
        // off the agenda too.
        const bool carried = std::any_of(initiatives.begin(), initiatives.end(), [&](const Initiative& initiative) {
            return std::find(file.keys.begin(), file.keys.end(), projectKey(initiative.title())) != file.keys.end();
        });
        if (carried) continue;
        // A file may have no product; it then skips the feedback and cost cases and can only get a
        // preview card.
        const Product* product = business.product(file.id, file.name);
        if (product && product->stage == Product::Stage::retired) continue;

        if (product) {
            std::size_t open = 0;
            const Issue* earliest = nullptr;
            for (const Issue& issue : business.issues) {
                if (issue.closed || issue.product != product->id) continue;
                ++open;
                // The strict comparison keeps the first stored issue when creation times are
                // equal. The pointer refers into business.issues, which is not modified here.
                if (!earliest || issue.created < earliest->created) earliest = &issue;
            }
            if (earliest) {
                feedbackCards.push_back(projectCard(
                    "feedback-" + earliest->id.text(), "还有 " + std::to_string(open) + " 条反馈没解决",
                    std::string(Issue::kindTexts.rawValue(earliest->kind)) + " · " +
                        Text::characterPrefix(earliest->text, 90),
                    "先看最早一条，确认它影响哪项交付。", Action::issue(earliest->id), file.name, false));
                continue;
            }
            std::vector<Product::Part> incomplete;
            // One missing value is enough, and a part lacking both is still listed once.
            for (const Product::Part& part : product->parts)
                if (!part.quantity || !part.price) incomplete.push_back(part);
            if (!incomplete.empty()) {
                // Without a cost card the file shows nothing: its work is under way.
                if (std::optional<Focus> card = costFocus(file, *product, incomplete, business, active, workspace))
                    costCards.emplace_back(std::move(*card), incomplete.size());
                continue;
            }
        }

        const std::optional<ProjectActivity::Latest> latest = activity.latest(file, business);
        // With neither a conversation nor a summary the card would have no reason to show.
        if (!latest && file.summary.empty()) continue;
        std::vector<std::string> why;
        if (latest) why.push_back(latest->detail);
        if (!file.summary.empty()) why.push_back(Text::characterPrefix(file.summary, 100));
        // Files without a conversation get the distant past as their sort time, which puts them
        // behind those that have one.
        previewCards.emplace_back(projectCard("preview-" + file.id.text(),
                                              latest ? "接着这次讨论，确定下一项交付" : "核对项目目标，再安排分工",
                                              Text::joined(why, "\n"), "项目已收录。可先编辑目标、预览团队安排。",
                                              Action::preview(file.id), file.name, true),
                                  latest ? latest->date : Date::distantPast());
    }

    // The product with the most incomplete parts comes first; ties keep the order of the files.
    std::stable_sort(costCards.begin(), costCards.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::stable_sort(previewCards.begin(), previewCards.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Initiative and feedback cards are never reorderable, so they must stay ahead of the cost and
    // preview cards: the DailyBrief constructor treats everything from the first reorderable card
    // on as one block.
    std::vector<Focus> cards = std::move(initiativeCards);
    for (Focus& card : feedbackCards) cards.push_back(std::move(card));
    for (auto& [card, count] : costCards) cards.push_back(std::move(card));
    for (auto& [card, time] : previewCards) cards.push_back(std::move(card));
    return cards;
}

// Picks the card from the state of an identical earlier work order. One that is current or pending
// in any role suppresses the card, a completed one turns it into a request to check the result,
// and otherwise a new order is proposed to a free member or, failing that, the user is sent to the
// material list.
std::optional<DailyBrief::Focus> DailyBrief::costFocus(const ProductFile& file, const Product& product,
                                                       const std::vector<Product::Part>& incomplete,
                                                       const Business& business, const std::vector<Role>& active,
                                                       const Workspace* workspace) {
    const std::size_t n = incomplete.size();
    // A part lacking both values counts in p and in q, so their sum can exceed n. With three
    // incomplete parts, one lacking a price, one a quantity and one both, n is 3 while p and q are
    // both 2, and the card id ends in "-2-2".
    const auto p = std::count_if(incomplete.begin(), incomplete.end(), [](const auto& part) { return !part.price; });
    const auto q = std::count_if(incomplete.begin(), incomplete.end(), [](const auto& part) { return !part.quantity; });

    std::vector<std::string> gaps;
    if (p > 0) gaps.push_back(std::to_string(p) + " 项缺单价");
    if (q > 0) gaps.push_back(std::to_string(q) + " 项缺数量");
    std::vector<std::string> names;
    // At most three names are listed, and "等" follows only when there are more: three parts give
    // three names alone, four give three names and "等".
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 3); ++i)
        names.push_back(Text::characterPrefix(incomplete[i].name, 26));
    const std::string detail = "共 " + std::to_string(product.parts.size()) + " 项物料，" + Text::joined(gaps, "，") +
                               "。涉及" + Text::joined(names, "、") + (n >= 4 ? "等" : "") + "。";
    // The exact text of the proposed work order; it also finds that work again later.
    const std::string task = "核对「" + file.name + "」物料成本。" + detail +
                             "按现有物料表列出缺项、可核实的数量和单价、依据及仍需确认的部分。"
                             "未核实的留空，不估价、不外联、不下单、不改记录。";
    const std::string id = "cost-" + product.id.text() + "-" + std::to_string(p) + "-" + std::to_string(q);

    if (workspace) {
        for (const auto& [role, state] : workspace->roles) {
            // The match is on the whole text, which contains the file name, the counts and the
            // part names. Filling in one price changes the counts, so an order given before that
            // no longer matches and a new one can be proposed. Rewording the task has the same
            // effect on orders already stored.
            if (state.current && state.current->assignment.instruction == task) return std::nullopt;
            for (const Run& run : state.pending)
                if (run.assignment.instruction == task) return std::nullopt;
        }
        // Walks from the back, so the last stored match is used. Runs with another outcome are
        // skipped, which lets a failed order be proposed again.
        for (auto record = workspace->runs.rbegin(); record != workspace->runs.rend(); ++record) {
            if (record->instruction != task || record->outcome != RunRecord::Outcome::completed) continue;
            return projectCard("check-" + record->id.text(), "核对" + record->employee + "交回的物料依据", detail,
                               "核对群聊中的结果，只把有依据的数据填回物料表。", Action::project(file.id, "查看物料"),
                               file.name, false);
        }
    }

    // Returns the first active role with the duty that may read product data, has a directory and
    // has neither current nor pending work; null when there is none or no workspace was given. The
    // pointer refers into the caller's list of active roles.
    const auto freeMember = [&](std::string_view duty) -> const Role* {
        if (!workspace) return nullptr;
        for (const Role& role : active) {
            if (role.duty() != duty || !mayReadProducts(business, role.duty())) continue;
            const auto state = workspace->roles.find(role);
            if (state == workspace->roles.end()) continue;
            if (state->second.directory && !state->second.current && state->second.pending.empty()) return &role;
        }
        return nullptr;
    };
    // Finance is asked only when no purchasing member is free.
    const Role* member = freeMember("采购");
    if (!member) member = freeMember("财务");
    if (member)
        return projectCard(id, "补齐这批物料的成本依据", detail,
                           "让" + member->shortName() + "先查已有依据，把核实结果和仍缺的资料分开交回。",
                           Action::assign(*member, task), file.name, true);
    // Carries the same id as the assignment card above, so the card keeps its identity when a
    // member becomes free or busy; only the advice and the action differ.
    return projectCard(id, "补齐这批物料的成本依据", detail, "打开物料表，补上能确认的数据。",
                       Action::project(file.id, "查看物料"), file.name, true);
}

}  // namespace brivel
