// Adding and removing initiatives with their product files, granting rounds, new evidence and
// starting ready work; and filing product files.

#include <gtest/gtest.h>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProductFile.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/Archive.hpp"
#include "InitiativeTeam.hpp"

namespace brivel::testing {
namespace {

// Decodes the stored JSON records in their stored order, so index 0 here is the first record of
// the business. The result is a copy: changing it does not touch the business, which is why the
// tests below edit the JSON itself. A missing list reads as empty.
std::vector<ProductFile> files(const Business& business) {
    std::vector<ProductFile> result;
    for (const Json& file : business.projectFiles.value_or(std::vector<Json>())) fromJson(file, result.emplace_back());
    return result;
}

TEST(ProjectActionsTest, DuplicatesAreFoundByLiveGoalOrAnySourceRun) {
    Business business;
    // The last argument is the source run. It is what the later refusal with a different goal
    // matches on.
    Initiative first("给门店做一个排班小工具", Date{0}, std::nullopt, uuid(1));
    business.addInitiative(first, std::nullopt);
    EXPECT_EQ(refusal([&] { business.addInitiative(Initiative("给门店做一个排班小工具", Date{0}), std::nullopt); }),
              "该项目已存在，请从项目列表查看。");
    // Dropping releases the goal but not the source run. The same goal can be added again, while
    // another goal that carries run 1 is still refused.
    business.initiatives->front().drop();
    Initiative again("给门店做一个排班小工具", Date{0});
    business.addInitiative(again, std::nullopt);  // the same goal as a dropped one
    // A new initiative goes to the front of the list, so front() below means the new one and no
    // longer the dropped one.
    EXPECT_EQ(business.initiatives->front().id, again.id);
    EXPECT_EQ(refusal([&] { business.addInitiative(Initiative("另一个目标，记账工具", Date{0}, std::nullopt, uuid(1)),
                                                   std::nullopt); }),
              "该项目已存在，请从项目列表查看。");
    // A finished initiative still holds its goal, unlike a dropped one.
    business.initiatives->front().stage = Stage::done;
    EXPECT_NE(refusal([&] { business.addInitiative(Initiative("给门店做一个排班小工具", Date{0}), std::nullopt); }), "");
}

TEST(ProjectActionsTest, AnInitiativeLinksItsProductFileOnceAndRemovingFreesIt) {
    Business business;
    // The file name has a blank that the initiative's goal lacks. Both give the same key, so the
    // link is made without naming the file.
    const UUID file = business.collectProject("排班 小工具", "门店排班", {"paiban"});
    Initiative first("排班小工具", Date{0});
    business.addInitiative(first, std::nullopt);  // by the title's key
    EXPECT_EQ(files(business)[0].initiative, first.id);
    // The snapshot shows that a refused link leaves nothing behind: neither the new initiative nor
    // a changed file.
    const Business before = business;
    // Here the file is named explicitly, and it already carries the first initiative. The refusal
    // therefore concerns the link, not a duplicate goal.
    EXPECT_EQ(refusal([&] { business.addInitiative(Initiative("ＰＡＩＢＡＮ 排班小工具!", Date{0}), file); }),
              "该产品已关联团队项目。");
    EXPECT_EQ(business, before);
    business.addInitiative(Initiative("没有文件的目标", Date{0}), uuid(99));  // names no file: nothing linked
    EXPECT_EQ(files(business)[0].initiative, first.id);
    // Removing an unknown identifier is a no-op, so both initiatives remain.
    business.removeInitiative(uuid(98));
    EXPECT_EQ(business.initiatives->size(), 2u);
    // Removal clears the link but keeps the product file, which is then free for another
    // initiative.
    business.removeInitiative(first.id);
    EXPECT_FALSE(files(business)[0].initiative);
}

// Filing under a second name whose key matches a linked initiative's title once gave that
// initiative a second file; removing it then freed only one, and the other refused every
// later link with an identifier that named nothing.
TEST(ProjectActionsTest, FilingNeverLinksAnInitiativeThatAnotherFileCarries) {
    Business business;
    Initiative initiative("Star Map", Date{0});
    business.addInitiative(initiative, std::nullopt);
    // The order is reversed here: the initiative exists first, and filing a product under the same
    // name finds it and links it.
    const UUID first = business.collectProject("Star Map", "", {});
    EXPECT_EQ(files(business)[0].initiative, initiative.id);
    // Hand-edited records may still hold two files naming it.
    business.projectFiles->push_back(business.projectFiles->front());
    // The copied record gets its own id, name and keys but keeps the initiative field, so two
    // files now name one initiative.
    business.projectFiles->back().objectValue().set("id", toJson(uuid(3)));
    business.projectFiles->back().objectValue().set("name", toJson(std::string("星图")));
    business.projectFiles->back().objectValue().set("keys", toJson(std::vector<std::string>{"星图"}));
    // Filing again under the same key keeps the one link.
    EXPECT_EQ(business.collectProject("starmap", "新说明", {"sm"}), first);
    EXPECT_EQ(files(business)[0].initiative, initiative.id);
    // The name yields the key starmap, which is why filing as starmap lands on the same record.
    // Keys come back sorted; the first name stays, while the summary is replaced by the new one.
    EXPECT_EQ(files(business)[0].keys, (std::vector<std::string>{"sm", "starmap"}));
    EXPECT_EQ(files(business)[0].name, "Star Map");
    EXPECT_EQ(files(business)[0].summary, "新说明");

    // The link has to be cleared in each file that names the initiative. If just the first were
    // freed, linking the second file to the next initiative below would be refused.
    business.removeInitiative(initiative.id);
    for (const ProductFile& file : files(business)) EXPECT_FALSE(file.initiative) << file.name;
    Initiative next("Star Map 第二版", Date{0});
    // The file is named by id because the new title does not share a key with it.
    business.addInitiative(next, uuid(3));
    EXPECT_EQ(files(business)[1].initiative, next.id);

    // A third initiative titled Star Map: the carried one is passed over, a free one links.
    Business fresh;
    Initiative a("Star Map", Date{0});
    fresh.addInitiative(a, std::nullopt);
    fresh.collectProject("Star Map", "", {});
    fresh.projectFiles->front().objectValue().set("initiative", toJson(a.id));
    Json other = fresh.projectFiles->front();
    other.objectValue().set("id", toJson(uuid(4)));
    other.objectValue().set("name", toJson(std::string("Star-Map")));
    // Without this the copy would still carry the link, and the last expectation would hold before
    // filing did anything.
    other.objectValue().remove("initiative");
    other.objectValue().set("keys", toJson(std::vector<std::string>{}));
    // Replacing the list leaves one record that names no initiative, so no file carries the first
    // initiative any more and filing may link it again.
    fresh.projectFiles = std::vector<Json>{other};
    fresh.collectProject("Star Map", "", {});
    EXPECT_EQ(files(fresh)[0].initiative, a.id);
}

// A summary of `count` characters (a long ASCII run would count as an identifier).
std::string longText(std::size_t count) {
    std::string text;
    // In UTF-8 this character takes three bytes, so 800 of them make 2400 bytes. The limit tested
    // below is stated in characters, not bytes.
    for (std::size_t i = 0; i < count; ++i) text += "说";
    return text;
}

TEST(ProductFileTest, FilingRules) {
    Business business;
    const std::string refused = "请填写简短的产品名和不含敏感信息的说明。";
    // The names stand for different refusals: a web link, a mail address, a run of seven digits, a
    // generic word and a single character.
    for (const std::string name : {"https://x.cn", "a@b.com 工具", "产品1234567", "项目", "x"})
        EXPECT_EQ(refusal([&] { business.collectProject(name, "", {}); }), refused) << name;
    EXPECT_EQ(refusal([&] { business.collectProject("排班宝", longText(801), {}); }), refused);
    // The name is trimmed, the repeated b collapses, and the name's own key joins the sorted list:
    // b, a, b becomes a, b, 排班宝. A summary of 800 characters is the longest accepted.
    const UUID id = business.collectProject("  排班宝  ", longText(800), {"b", "a", "b"});
    EXPECT_EQ(files(business)[0].name, "排班宝");
    EXPECT_EQ(files(business)[0].keys, (std::vector<std::string>{"a", "b", "排班宝"}));
    // Filing again with an empty summary returns the same file and keeps the earlier text, so a
    // caller can refile without knowing the summary.
    EXPECT_EQ(business.collectProject("排班宝", "", {}), id);
    EXPECT_EQ(files(business)[0].summary, longText(800));
    const Business before = business;
    // Key a already belongs to 排班宝, so a different product name that brings it is refused, and the
    // comparison below shows that nothing was stored.
    EXPECT_EQ(refusal([&] { business.collectProject("记账本", "", {"a"}); }), "这组对话已经归入其他项目。");
    EXPECT_EQ(business, before);
}

// Adds a business to the shared team fixture, so a test can change the staff and the initiatives
// independently and then watch how the two meet.
class ProjectWorkTest : public InitiativeTeamTest {
protected:
    Business business;

    // Needs a non-empty initiative list. The reference points into that list, so assigning a new
    // list to the business invalidates it.
    Initiative& stored() { return business.initiatives->front(); }
    // A trial round whose acceptance by the owner is done but not passed.
    void unpassedRound() {
        Initiative initiative = deciding();
        initiative.ownerID = "P";
        // The trial records both the delivery folder and the owner's workspace path. Later tests
        // change one of these on the other side to provoke a refusal.
        initiative.startTrial(ProjectTrial{delivery, workspacePath, "W", {"W"}, Date{0}, "x"});
        for (const Work work : initiative.execution()) setStatus(initiative, {work}, Status::done, "完成");
        // The reply is set after the loop, which would otherwise overwrite it with its own text.
        // The step counts as done, yet its verdict line 待核验 is not a pass.
        stepOf(initiative, Kind::acceptance).result = "缺截图\n【验收】待核验";
        stepOf(initiative, Kind::acceptance).member = "P";
        // Run 8 identifies this review. Approving, parking, resuming and releasing below must all
        // quote it.
        stepOf(initiative, Kind::acceptance).run = uuid(8);
        business.initiatives = std::vector<Initiative>{initiative};
    }
};

TEST_F(ProjectWorkTest, TrialGrantRefusals) {
    Initiative preparing = intake();
    business.initiatives = std::vector<Initiative>{preparing};
    const std::string unfinished = "请先完成本轮验收，缺少材料时仅提交新增证据。";
    EXPECT_EQ(refusal([&] { business.trialGrant(preparing.id, delivery, "x", team); }), unfinished);
    // An unknown initiative gets the same message as one still in preparation.
    EXPECT_EQ(refusal([&] { business.trialGrant(uuid(5), delivery, "x", team); }), unfinished);
    Initiative validating = deciding();
    // The stage is right this time, but the judgement says stop, so the strategy does not allow
    // building and the grant is refused for that reason.
    stepOf(validating, Kind::proposal).result = "【判断】停止 | 没人付钱";
    business.initiatives = std::vector<Initiative>{validating};
    EXPECT_EQ(refusal([&] { business.trialGrant(validating.id, delivery, "x", team); }),
              "先补充需求与商业依据，暂不启动开发。");

    // Another initiative's round still under way in the same folder text.
    Initiative go = deciding();
    // The other initiative has its own goal, so the refusal below can come just from the folder
    // its running trial occupies.
    Initiative other = intake("别的目标：仓库盘点");
    other.stage = Stage::running;
    other.approved = Date{0};
    other.trial = ProjectTrial{delivery, workspacePath, "W", {"W"}, Date{0}, "x"};
    business.initiatives = std::vector<Initiative>{go, other};
    EXPECT_EQ(refusal([&] { business.trialGrant(go.id, delivery, "x", team); }), "另一个项目正在这个目录中执行。");
    business.initiatives->back().trial->directory = delivery + "/";
    EXPECT_EQ(business.trialGrant(go.id, delivery, "x", team).directory, delivery);
}

TEST_F(ProjectWorkTest, NewEvidenceReopensTheAcceptance) {
    unpassedRound();
    // A copy by value, because accepting the evidence rewrites the stored initiative while the
    // caller's version is still being read.
    const Initiative copy = stored();
    EXPECT_EQ(refusal([&] { business.reviewEvidence(copy, "   ", team); }),
              "请提供与上次不同的新增证据，并确认本轮尚待核验。");
    // Moving the owner's role away from the workspace recorded in the trial is enough for a
    // refusal. The directory is put back before the accepted call.
    team.roles.at(owner).directory = delivery;
    EXPECT_EQ(refusal([&] { business.reviewEvidence(copy, "补了截图", team); }),
              "请检查验收人在岗状态和项目目录是否空闲。");
    team.roles.at(owner).directory = workspacePath;
    business.reviewEvidence(copy, std::string(2000, 'x'), team);
    // The old acceptance is kept among the prior reviews before the step returns to waiting. With
    // no done acceptance left there is no review id either, and the next start gives the step a
    // new run.
    EXPECT_EQ(stored().priorReviews->size(), 1u);
    EXPECT_EQ(stored().step(Kind::acceptance)->status, Status::waiting);
    EXPECT_FALSE(stored().reviewID());
    EXPECT_FALSE(stored().needsCloseout());
    EXPECT_EQ(team.beginReadyWork(stored()).size(), 1u);
    EXPECT_NE(stored().step(Kind::acceptance)->run, std::nullopt);
}

TEST_F(ProjectWorkTest, MemberlessStepsFailOrStayAbsentAndCloseTheReviews) {
    for (const Role& role : {buyer, marketer, seller, accountant}) team.roles.erase(role);
    Initiative initiative = intake();
    // With research and plan done, the first review round opens: tech, supply, market and sales
    // are due together.
    for (const Work work : {Kind::research, Kind::plan}) setStatus(initiative, {work}, Status::done, "完成");
    business.initiatives = std::vector<Initiative>{initiative};
    EXPECT_EQ(team.beginReadyWork(stored()).size(), 1u);  // tech runs; the rest of its round has nobody
    EXPECT_EQ(stored().step(Kind::market)->status, Status::absent);
    EXPECT_EQ(stored().step(Kind::market)->result, "还没有市场成员。");
    // Cost stays waiting because tech is still running; absent colleagues do not hold it back, but
    // an unfinished review does.
    EXPECT_EQ(stored().step(Kind::cost)->status, Status::waiting);

    // With the proposal done already, absent reviews close the rounds within the same call.
    team.roles.erase(developer);
    Initiative closing = intake();
    // Nobody is left for any review. The first round closes as absent, which opens cost, which is
    // absent too, and since the proposal is done the stage moves on, all in one call.
    setStatus(closing, {Kind::research, Kind::plan, Kind::proposal}, Status::done, "完成");
    EXPECT_TRUE(team.beginReadyWork(closing).empty());
    EXPECT_EQ(closing.step(Kind::cost)->status, Status::absent);
    EXPECT_EQ(closing.stage, Stage::deciding);

    Initiative nobody = intake();
    team.roles.erase(owner);
    EXPECT_TRUE(team.beginReadyWork(nobody).empty());
    // Research is not a review that may be skipped, so a missing member fails it instead of
    // marking it absent.
    EXPECT_EQ(nobody.step(Kind::research)->status, Status::failed);
    EXPECT_EQ(nobody.step(Kind::research)->result, "还没有产品成员。");
    // A second call finds nothing waiting to start, so a failed step is neither restarted nor
    // rewritten.
    const Initiative idle = nobody;
    EXPECT_TRUE(team.beginReadyWork(nobody).empty());
    EXPECT_EQ(nobody, idle);
}

TEST_F(ProjectWorkTest, RefreshRewritesOnlyChangedLists) {
    Archive archive;
    archive.refreshInitiatives();
    EXPECT_FALSE(archive.business);
    archive.projects = team;
    Initiative initiative = intake();
    stepOf(initiative, Kind::research).status = Status::running;
    // The step claims run 77, which was never given to the team, so the refresh treats the run as
    // lost and fails the step.
    stepOf(initiative, Kind::research).run = uuid(77);
    archive.business = Business{};
    archive.business->initiatives = std::vector<Initiative>{initiative};
    archive.refreshInitiatives();
    EXPECT_EQ(archive.business->initiatives->front().steps[0].status, Status::failed);
}

TEST_F(ProjectWorkTest, MaterialsAndReleaseNeedTheCurrentPassedReview) {
    unpassedRound();
    Initiative& initiative = stored();
    std::map<std::string, std::string> records;
    // Each item is its own text, which makes the records complete and distinct. The variants below
    // each break one rule of this valid set.
    for (const std::string& item : Initiative::MaterialReview::items()) records[item] = item;
    EXPECT_FALSE(initiative.approveMaterials(uuid(8), records));  // not passed
    EXPECT_EQ(initiative.reviewStatus(), "待补证 · 已暂停派单");
    stepOf(initiative, Kind::acceptance).result = "【验收】通过";
    auto same = records;
    // The first record becomes the second one plus a trailing blank. It is still refused, so texts
    // are compared for repetition after trimming.
    same.begin()->second = std::next(same.begin())->second + " ";
    EXPECT_FALSE(initiative.approveMaterials(uuid(8), same));
    auto extra = records;
    // The keys must match the expected items exactly; one surplus entry is refused like an
    // incomplete set would be short of proof.
    extra["第八项"] = "多";
    EXPECT_FALSE(initiative.approveMaterials(uuid(8), extra));
    auto longest = records;
    longest.begin()->second = std::string(1001, 'x');
    EXPECT_FALSE(initiative.approveMaterials(uuid(8), longest));
    // 1001 characters are refused and 1000 accepted, but a valid set still needs the run of the
    // current review.
    longest.begin()->second = std::string(1000, 'x');
    EXPECT_FALSE(initiative.approveMaterials(uuid(9), longest));  // another run
    EXPECT_TRUE(initiative.approveMaterials(uuid(8), longest));
    EXPECT_TRUE(initiative.materialsApproved());

    // A stale or foreign run leaves the round open; the same call with run 8 closes it.
    initiative.parkRound(uuid(9));
    EXPECT_EQ(initiative.stage, Stage::running);
    initiative.parkRound(uuid(8));
    EXPECT_EQ(initiative.reviewStatus(), "阶段已收尾");
    initiative.resumeReview(uuid(8));
    // A remaining phase means there is still work to do, so the release review is refused until it
    // is cleared, even with approved materials.
    initiative.remainingPhase = PhasePlan{};
    initiative.enterReleaseReview(uuid(8));
    EXPECT_EQ(initiative.stage, Stage::running);
    initiative.remainingPhase.reset();
    initiative.enterReleaseReview(uuid(8));
    EXPECT_EQ(initiative.stage, Stage::release);
    // The release record has the same 1000-character limit on its text. A refused record leaves
    // the initiative in the release stage, so a shorter one can follow.
    EXPECT_FALSE(initiative.recordRelease(uuid(8), "v1", "店", std::string(1001, 'r'), "回执"));
    EXPECT_TRUE(initiative.recordRelease(uuid(8), "v1", "店", std::string(1000, 'r'), "回执"));
    EXPECT_EQ(initiative.reviewStatus(), "已登记上线");
}

}  // namespace
}  // namespace brivel::testing
