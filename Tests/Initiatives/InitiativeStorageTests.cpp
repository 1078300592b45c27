/*
 * Round trip of a saved team through the database. An archive with two initiatives is written to
 * the fixture's path, then read back through a second TeamDatabase object, so the comparison rests
 * on what was stored. One initiative has its optional parts filled in, the other is a plain
 * intake.
 */
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Initiatives/InitiativeSupport.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using namespace testing;

class InitiativeStorageTest : public TeamFileTest {};

TEST_F(InitiativeStorageTest, AnInitiativeStoredInASavedTeamReloadsEqual) {
    // The line feed in the goal and the half second in the date must both survive storing.
    Initiative initiative = Initiative("给门店做一个排班小工具\n第二行", Date{788918400.5}, "P1", uuid(1), true);
    initiative.started(Kind::research, Role{"P1", "产品-小李", "", {}, 1, std::nullopt}, uuid(2));
    initiative.finished(uuid(2), completeResearch);
    initiative.absent(Kind::supply);
    initiative.trial = ProjectTrial{"/work/app/trial", "/work/app", "R1", {"R2", "R1"}, Date{788918500.25}, "跑通"};
    initiative.phase = PhasePlan{uuid(3), initiative.id, "P1", "产品-小李", "/work/app/trial",
                                 {{"P0", "研发-小王", "做接口", "R1", true}}, true};
    initiative.steps.push_back(freshStep(Work::package(0)));
    initiative.materials = Initiative::MaterialReview{uuid(4), {{"竞品与用户证据", "见调研"}}, Date{788918600}};
    initiative.posts.emplace_back("小红书", "https://example.com/p/1", 12);

    Archive archive;
    archive.live = true;
    // The business is optional, so it has to exist before its initiatives can be assigned.
    archive.business = Business();
    archive.business->initiatives = std::vector<Initiative>{initiative, intake("做一个记账小程序")};
    TeamDatabase(path).save(archive, {});

    const Archive reloaded = TeamDatabase(path).load(std::nullopt);
    ASSERT_TRUE(reloaded.business);
    ASSERT_TRUE(reloaded.business->initiatives);
    EXPECT_EQ(*reloaded.business->initiatives, *archive.business->initiatives);
    // Equality would also hold if the result had been lost before saving, so the text itself is
    // checked.
    EXPECT_EQ(reloaded.business->initiatives->front().step(Kind::research)->result, completeResearch);
}

}  // namespace
}  // namespace brivel
