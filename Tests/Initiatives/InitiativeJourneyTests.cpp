// One goal from intake to its registered release on a real saved team.

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "InitiativeTeam.hpp"

namespace brivel::testing {
namespace {

// Plays the user and the members around two records that change together: the team with its runs
// and events, and the business with the initiative. Work is started and finished on the team, then
// settled into the initiative, whose steps decide what becomes ready next.
class InitiativeJourneyTest : public InitiativeTeamTest {
protected:
    Business business;
    std::vector<std::string> dispatched;  // "work→member" for every run created

    // Needs a stored initiative. The reference ends when saveAndReload replaces business, so call
    // this again instead of keeping it.
    Initiative& current() { return business.initiatives->front(); }

    // Finds the group event that lists the run. The reference points into team.events and must not
    // be used after the team is reloaded. A run without an event throws, which fails the test.
    const GroupEvent& dispatchOf(const UUID& run) const {
        for (const GroupEvent& event : team.events)
            if (event.runs && std::find(event.runs->begin(), event.runs->end(), run) != event.runs->end()) return event;
        throw std::logic_error("no dispatch of the run");
    }

    // Starts all ready work, answers every run with `reply` of its step and settles it, until no
    // step is ready. Checks each order against the step it was made for.
    void runReadyWork(const std::function<std::string(const Initiative::Work&)>& reply) {
        while (true) {
            std::deque<brivel::Run> queue;
            // A copy from before the start, as starting work changes the steps. The instruction
            // must be the one this earlier state gives.
            const Initiative before = current();
            for (const brivel::Run& run : team.beginReadyWork(current())) queue.push_back(run);
            if (queue.empty()) return;
            while (!queue.empty()) {
                // Copied, since pop_front destroys the queued element.
                const brivel::Run run = queue.front();
                queue.pop_front();
                const auto step = std::find_if(current().steps.begin(), current().steps.end(),
                                               [&](const Initiative::Step& s) { return s.run == run.id; });
                // A failed ASSERT leaves only this helper, and the test goes on after the call.
                // Without it, the next line would read through the end iterator.
                ASSERT_NE(step, current().steps.end());
                const Initiative::Work work = step->work;
                EXPECT_EQ(step->status, Status::running);
                EXPECT_EQ(run.assignment.instruction, before.instruction(work));
                EXPECT_TRUE(run.assignment.instruction.starts_with("项目「" + current().title() + "」· "));
                ASSERT_TRUE(run.assignment.context);
                EXPECT_TRUE(run.assignment.context->starts_with("项目目标（用户原话）：" + current().goal));
                EXPECT_EQ(run.assignment.role.rawValue, *step->member);
                EXPECT_EQ(dispatchOf(run.id).automatic, true);
                dispatched.push_back(work.rawValue() + "→" + run.assignment.role.rawValue);

                // Finishing a run may release a further one, which joins the queue and gets the
                // same checks. Settling comes after finishing and must name this initiative; it
                // brings the answer into the steps, so the outer loop can then ask for newly ready
                // work.
                if (auto next = team.finish(run, reply(work), {})) queue.push_back(*next);
                EXPECT_EQ(team.settle(run, *business.initiatives), current().id);
            }
        }
    }

    // Saves the team and its business records in a new team database file and goes on with what
    // another connection reads back.
    void saveAndReload() {
        // Declared before both connections, so the folder is removed only after they are closed.
        // The writer has its own block and is gone before the reader opens the file.
        TemporaryFolder databaseFolder("brivel-journey-db-");
        const auto path = databaseFolder.path() / "team.sqlite3";
        {
            TeamDatabase database(path);
            Archive archive = database.load(std::nullopt);
            archive.live = true;
            archive.projects = team;
            archive.business = business;
            database.save(archive, {});
        }
        TeamDatabase reader(path);
        Archive loaded = reader.load(std::nullopt);
        // Guards the dereferences below; the records are then compared as JSON text.
        ASSERT_TRUE(loaded.business);
        ASSERT_TRUE(loaded.business->initiatives);
        EXPECT_EQ(toJson(*loaded.business->initiatives).write(), toJson(*business.initiatives).write());
        EXPECT_EQ(loaded.projects.runs.size(), team.runs.size());
        // From here on the test works with the loaded data, so anything lost in saving shows up in
        // the next round.
        business = *loaded.business;
        team = loaded.projects;
    }
};

// Gives each step an answer its reader accepts. The reviews end in a marked line with time, cost
// and verdict, which is read from the text, so its wording and punctuation matter. Other steps
// just report that they are done.
std::string review(const Initiative::Work& work) {
    switch (work.kind) {
        case Kind::research: return completeResearch;
        case Kind::proposal: return completeProposal;
        case Kind::tech: return "方案可行。\n【评审】工期：12.5 天；成本：8000 元；结论：支持";
        case Kind::supply:
        case Kind::market:
        case Kind::sales:
        case Kind::cost: return "已核对。\n【评审】工期：3 天；成本：1000 元；结论：有条件支持";
        default: return work.name() + "完成。";
    }
}

TEST_F(InitiativeJourneyTest, AGoalGoesFromIntakeToItsRegisteredRelease) {
    business.addInitiative(Initiative("给门店做一个排班小工具\n按门店汇总工时", Date::now(), std::string("P")),
                           std::nullopt);
    const UUID id = current().id;

    // The review rounds, each work by the member of its duty, then the user's decision.
    runReadyWork(review);
    // Research and plan come first, then the reviews by five different members, and the proposal
    // only after these, back with the owner.
    EXPECT_EQ(dispatched, (std::vector<std::string>{"research→P", "plan→P", "tech→W", "supply→G", "market→M",
                                                    "sales→S", "cost→F", "proposal→P"}));
    EXPECT_EQ(current().stage, Stage::deciding);
    EXPECT_TRUE(current().strategy().allowsBuild());
    // A review hands on from the plan's author to another member.
    const GroupEvent& techOrder = dispatchOf(*current().step(Kind::tech)->run);
    EXPECT_EQ(techOrder.by, "P");
    EXPECT_EQ(techOrder.parent, current().step(Kind::plan)->run);
    saveAndReload();

    // The user grants a trial round in the delivery folder; it installs and approves.
    const ProjectTrial trial = business.trialGrant(id, delivery, "  跑通排班  ", team);
    EXPECT_EQ(trial.lead, "W");
    EXPECT_EQ(trial.writers, (std::set<std::string>{"O", "W"}));
    EXPECT_EQ(trial.objective, "跑通排班");
    current().startTrial(trial);
    EXPECT_EQ(current().stage, Stage::running);
    ASSERT_TRUE(current().approved);
    // The due day counts from the approval, not from the day the goal was taken in.
    EXPECT_EQ(current().due(Calendar::current()), Calendar::current().addingDays(*current().approved, 12));

    // The execution round; the acceptance passes and proposes the next phase.
    dispatched.clear();
    // An acceptance answer with a table of jobs and a passing verdict. The first row gives a short
    // name and the second a full one; both must lead to a member.
    const std::string table =
        "排班页面已可用。\n\n## 下一阶段\n| 优先级 | 负责人 | 任务 |\n|---|:-:|---|\n| P0 | 小王 | 补上登录 |\n"
        "| P1 | 运维-小欧 | 写部署脚本 |\n\n【验收】通过";
    runReadyWork([&](const Initiative::Work& work) { return work == Work(Kind::acceptance) ? table : review(work); });
    EXPECT_EQ(dispatched, (std::vector<std::string>{"build→W", "operations→O", "purchaseCheck→G", "actualCost→F",
                                                    "content→M", "leads→S", "acceptance→P"}));
    EXPECT_EQ(dispatchOf(*current().step(Kind::build)->run).by, "P");
    EXPECT_TRUE(current().needsCloseout());
    EXPECT_EQ(current().reviewStatus(), "离线验收通过");

    const auto plan = team.nextPhase(current());
    ASSERT_TRUE(plan);
    // The plan records the acceptance run it came from, which later becomes the parent of the
    // package orders.
    EXPECT_EQ(plan->source, *current().reviewID());
    EXPECT_EQ(plan->reviewerName, "产品-小周");
    EXPECT_EQ(plan->jobs, (std::vector<PhasePlan::Job>{{"P0", "研发-小王", "补上登录", "W", true},
                                                       {"P1", "运维-小欧", "写部署脚本", "O", true}}));
    EXPECT_EQ(plan->recommendation(), "有 1 项 P0 建议，请先核对已有成果，只补缺口。通过验收后再安排其余 1 项。");
    // With false, both jobs go into the new round, so no remaining phase is left. The finished
    // round moves to previousRounds.
    business.approvePhase(*plan, false, team);
    ASSERT_TRUE(current().previousRounds);
    EXPECT_EQ(current().previousRounds->size(), 1u);
    EXPECT_FALSE(current().remainingPhase);
    saveAndReload();

    // The phase round: one package per job, then the joint acceptance of both.
    dispatched.clear();
    runReadyWork([](const Initiative::Work& work) {
        return work == Work(Kind::acceptance) ? std::string("两项均有回执。\n【验收】通过") : review(work);
    });
    EXPECT_EQ(dispatched, (std::vector<std::string>{"task1→W", "task2→O", "acceptance→P"}));
    const Initiative::Step* acceptance = current().step(Kind::acceptance);
    const auto& orders = std::get<GroupEvent::Kind::Dispatch>(dispatchOf(*acceptance->run).kind.value).orders;
    ASSERT_EQ(orders.size(), 1u);
    // The joint acceptance gets one line per package, numbered from 1 although Work::package
    // counts from 0.
    EXPECT_TRUE(orders[0].instruction.ends_with("只验收本轮。\ntask1 · 研发-小王 · 补上登录\ntask2 · 运维-小欧 · 写部署脚本"));
    const GroupEvent& packageOrder = dispatchOf(*current().step(Work::package(0))->run);
    EXPECT_EQ(packageOrder.by, "P");
    EXPECT_EQ(packageOrder.parent, plan->source);
    // This acceptance passed without a table of jobs, so there is no further phase to propose.
    EXPECT_FALSE(team.nextPhase(current()));

    // The user signs off the materials, takes the round into release review and registers it.
    const UUID reviewRun = *current().reviewID();
    std::map<std::string, std::string> records;
    // The records are keyed by the exact item texts, one for each.
    for (const std::string& item : Initiative::MaterialReview::items()) records[item] = " " + item + "：已核对 ";
    ASSERT_TRUE(current().approveMaterials(reviewRun, records));
    EXPECT_TRUE(current().materialsApproved());
    current().enterReleaseReview(reviewRun);
    EXPECT_EQ(current().stage, Stage::release);
    saveAndReload();
    // An empty receipt is refused and changes nothing that matters to the next call, which
    // succeeds with the same run.
    EXPECT_FALSE(current().recordRelease(reviewRun, "v1.0", "门店试点", "回滚到上一版", ""));
    EXPECT_TRUE(current().recordRelease(reviewRun, " v1.0 ", "门店试点", "回滚到上一版", "回执 #12"));
    EXPECT_EQ(current().stage, Stage::done);
    EXPECT_EQ(current().release->version, "v1.0");
    EXPECT_EQ(current().reviewStatus(), "已登记上线");
    // Once registered, a release cannot be replaced by another version.
    EXPECT_FALSE(current().recordRelease(reviewRun, "v1.1", "门店试点", "回滚到上一版", "回执 #13"));
    saveAndReload();
    EXPECT_EQ(current().stage, Stage::done);
}

}  // namespace
}  // namespace brivel::testing
