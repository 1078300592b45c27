/*
 * Tests how a capability proposed by a member becomes a numbered version on the team's shelf and
 * takes effect in its module list. A request is either approved through an open decision or
 * adopted directly; both add a version, make it active and rebuild the list from the loaded
 * modules. Switching or clearing the active version rebuilds the list again but leaves the history
 * in place. Refusals must leave the archive as it was, and the last test follows the shelf through
 * the database and back.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Persistence/Archive.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Skills/CapabilityShelf.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using testing::clientError;

// Goes through the block parser, so each test starts from a request in the form a member would
// write. The name and duty together decide which module it belongs to.
CapabilityRequest request(const std::string& name, const std::string& duty, const std::string& guide = "1. 先列进展") {
    return CapabilityRequest::fromBlock("名称：" + name + "\n岗位：" + duty + "\n用途：每周汇总\n作用：起草\n触发词：周报\n工作方法：\n" + guide + "\n");
}

// The decision holds the request only as question text, which approval has to read back into a
// request.
Decision asking(const CapabilityRequest& proposal) {
    Decision decision;
    decision.employeeID = "A1";
    decision.employee = "小王";
    decision.question = proposal.question();
    decision.created = Date{100};
    return decision;
}

// Appends the version number only to modules that have one, so an expected list shows which
// entries come from the shelf and which are as loaded.
std::vector<std::string> ids(const std::vector<Capability>& modules) {
    std::vector<std::string> list;
    for (const Capability& module : modules) list.push_back(module.id + (module.version ? "@" + std::to_string(*module.version) : ""));
    return list;
}

class CapabilityApprovalTest : public testing::TeamFileTest {
protected:
    // Must be declared before the archive, whose initialiser copies it; members are initialised in
    // declaration order.
    const std::vector<Capability> loaded = Capability::load(std::filesystem::path(BRIVEL_FIXTURES) / "Capabilities" / "modules");
    Archive archive = [this] {
        Archive team;
        team.live = true;
        team.projects.roles.emplace(member("A1", "小王", 1), seated(0));
        team.projects.capabilities = loaded;
        return team;
    }();

    // Every failing operation leaves the shelf, the decisions, the chat and the module list alone.
    void expectUnchanged(const Archive& before) const {
        EXPECT_EQ(archive.shelf, before.shelf);
        EXPECT_EQ(archive.projects.decisions, before.projects.decisions);
        // Only the number of events is compared, which is enough to notice an added announcement.
        EXPECT_EQ(archive.projects.events.size(), before.projects.events.size());
        EXPECT_EQ(archive.projects.capabilities, before.projects.capabilities);
    }
};

TEST_F(CapabilityApprovalTest, ApprovalReplacesTheLoadedModuleAndAnnouncesIt) {
    const CapabilityRequest weekly = request("周报整理", "产品");
    archive.projects.decisions.push_back(asking(weekly));
    // A copy taken while the decision is open. Approval updates the stored one, so approving this
    // copy again must be refused by the stored state and not by the copy's own status.
    const Decision decision = archive.projects.decisions.back();
    archive.approve(decision, loaded);

    ASSERT_TRUE(archive.shelf);
    ASSERT_EQ(archive.shelf->versions.size(), 1u);
    const CapabilityVersion& version = archive.shelf->versions[0];
    // The name and duty match a loaded module, so the version takes over that module's id and
    // starts at number 1.
    EXPECT_EQ(version.id(), "weekly-report/1");
    EXPECT_EQ(version.authorID, "A1");
    EXPECT_EQ(version.text, weekly.question());
    EXPECT_EQ(archive.shelf->active, (std::map<std::string, std::int64_t>{{"weekly-report", 1}}));
    EXPECT_EQ(archive.projects.decisions[0].status, Decision::Status::answered);
    EXPECT_EQ(archive.projects.decisions[0].answer, "已启用");
    const auto* announcement = std::get_if<GroupEvent::Kind::Clarify>(&archive.projects.events.back().kind.value);
    ASSERT_TRUE(announcement);
    EXPECT_EQ(announcement->text, "「周报整理」已启用，产品岗位从下一个任务开始使用。");
    // The approved version takes the place of the module it replaces; the order of the others does
    // not change.
    EXPECT_EQ(ids(archive.projects.capabilities),
              (std::vector<std::string>{"hr-interview", "weekly-report@1", "pricing-plan", "market-scan", "local-projects"}));
    EXPECT_EQ(archive.projects.capabilities[1].guide, "1. 先列进展");

    // A second approval of the same decision, and an ordinary question, are refused.
    Archive before = archive;
    EXPECT_EQ(clientError([&] { archive.approve(decision, loaded); }), "这个能力已处理。");
    Decision plain = asking(weekly);
    // An ordinary question does not read as a capability request, and is refused with the same
    // sentence although its decision is still open.
    plain.question = "周五前交吗？";
    archive.projects.decisions.push_back(plain);
    before = archive;
    EXPECT_EQ(clientError([&] { archive.approve(plain, loaded); }), "这个能力已处理。");
    expectUnchanged(before);
}

TEST_F(CapabilityApprovalTest, FailedApprovalsChangeNothing) {
    // The standard seven first, then the roster's other duties (小王 names none: 成员).
    const std::string standard = "产品、研发、市场、销售、采购、财务、HR、成员";
    const std::vector<std::pair<CapabilityRequest, std::string>> cases = {
        {request("周报整理", "运营"), "没有「运营」这个岗位。可选：" + standard + "。"},
        {request("本地项目", "研发"), "「本地项目」是内置流程，不能替换，请换一个名称。"},  // fixed id
        {request("定价方案", "产品"), "「定价方案」是内置流程，不能替换，请换一个名称。"},  // planned
        {request("市场扫描", "市场"), "「市场扫描」是内置流程，不能替换，请换一个名称。"},  // public-search connector
    };
    for (const auto& [proposal, sentence] : cases) {
        archive.projects.decisions.push_back(asking(proposal));
        const Archive before = archive;
        EXPECT_EQ(clientError([&] { archive.approve(archive.projects.decisions.back(), loaded); }), sentence);
        expectUnchanged(before);
        // The decision stays open after a refusal, so it can still be answered.
        EXPECT_EQ(archive.projects.decisions.back().status, Decision::Status::open);
        // The direct path applies the same checks with the same wording. The binding is captured
        // by an explicit initialiser because C++17 lambdas cannot capture a structured binding by
        // name.
        EXPECT_EQ(clientError([&, &proposal = proposal] { archive.adopt(proposal, loaded); }), sentence);
        expectUnchanged(before);
    }
    // A module whose guide holds a fence cannot be replaced either; the same name elsewhere is new.
    std::vector<Capability> fenced = loaded;
    // The edited guide goes into both the archive's list and the loaded modules passed to the
    // call, so the two agree.
    fenced[0].guide += "\n```";
    archive.projects.capabilities = fenced;
    EXPECT_EQ(clientError([&] { archive.adopt(request("面试提纲", "HR"), fenced); }), "「面试提纲」是内置流程，不能替换，请换一个名称。");
    // Under another duty the same name matches no loaded module, so it gets an id of its own.
    archive.adopt(request("面试提纲", "产品"), fenced);
    EXPECT_TRUE(archive.shelf->versions[0].module.starts_with("own-"));
}

TEST_F(CapabilityApprovalTest, OwnModulesVersionsAndTheActiveMark) {
    archive.adopt(request("Weekly Memo", "产品"), loaded);
    const std::string own = archive.shelf->versions[0].module;
    // A module that replaces nothing is named by the prefix and a lower-case UUID, so its id does
    // not depend on the name, which may vary in case.
    EXPECT_TRUE(Regex("^own-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").contains(own)) << own;
    // Adopting involves no decision, so there is no author to record and nothing is announced in
    // the chat.
    EXPECT_FALSE(archive.shelf->versions[0].authorID);
    EXPECT_TRUE(archive.projects.events.empty());
    archive.adopt(request("weekly memo", "产品", "2. 再写风险"), loaded);
    // Names match regardless of case but only within one duty, so this becomes a second module.
    // The four requests give versions 1, 2 and 3 of the first module and version 1 of the other.
    archive.adopt(request("Weekly Memo", "市场"), loaded);
    archive.adopt(request("WEEKLY MEMO", "产品", "3. 最后附表"), loaded);
    const CapabilityShelf& shelf = *archive.shelf;
    EXPECT_EQ(shelf.versions[1].id(), own + "/2");
    EXPECT_NE(shelf.versions[2].module, own);
    EXPECT_EQ(shelf.versions[3].id(), own + "/3");
    // Modules are listed in the order they first appeared, while the history of one module runs
    // from newest to oldest.
    EXPECT_EQ(shelf.modules(), (std::vector<std::string>{own, shelf.versions[2].module}));
    std::vector<std::int64_t> numbers;
    for (const CapabilityVersion& version : shelf.history(own)) numbers.push_back(version.number);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_TRUE(shelf.history("weekly-report").empty());
    EXPECT_EQ(archive.projects.capabilities.back().id, shelf.versions[2].module);
    // The five loaded modules fill indexes 0 to 4, so the first own module sits at 5 and the
    // second at 6.
    EXPECT_EQ(archive.projects.capabilities[5].guide, "3. 最后附表");

    // Going back to an older version only moves the active mark; the list then shows that
    // version's guide.
    archive.use(1, own, loaded);
    EXPECT_EQ(archive.projects.capabilities[5].guide, "1. 先列进展");
    Archive before = archive;
    // This module has only three versions, though the shelf holds four in all, so the number is
    // looked up per module.
    EXPECT_EQ(clientError([&] { archive.use(4, own, loaded); }), "找不到这个版本。");
    expectUnchanged(before);
    // With no active version there is no loaded text to fall back on, so seven entries become six.
    // The four versions remain and could be activated again.
    archive.use(std::nullopt, own, loaded);  // an own module leaves the list
    EXPECT_EQ(archive.projects.capabilities.size(), 6u);
    EXPECT_EQ(archive.shelf->versions.size(), 4u);

    // Clearing a replaced built-in module brings its loaded text back.
    archive.adopt(request("周报整理", "产品"), loaded);
    // Numbering is per module, so this one starts at 1 despite the versions already on the shelf.
    EXPECT_EQ(archive.projects.capabilities[1].version, 1);
    archive.use(std::nullopt, "weekly-report", loaded);
    EXPECT_EQ(archive.projects.capabilities[1], loaded[1]);

    // Without a shelf nothing happens, whatever the number.
    Archive bare;
    bare.use(99, "weekly-report", loaded);
    EXPECT_FALSE(bare.shelf);
    EXPECT_TRUE(bare.projects.capabilities.empty());
}

TEST_F(CapabilityApprovalTest, EditedVersionTextsAreSkipped) {
    CapabilityShelf shelf;
    shelf.add(request("周报整理", "产品"), "A1", loaded);
    shelf.add(request("会议纪要", "产品"), "A1", loaded);
    // Changing the name label makes the stored text unreadable as a request, both for the replaced
    // module and for the own one.
    for (CapabilityVersion& version : shelf.versions) {  // edited so that it no longer reads back
        version.text.replace(version.text.find("名称："), std::string("名称：").size(), "名字：");
    }
    // Unreadable versions are left out without an error, so the built-in module shows its loaded
    // text and the own module does not appear.
    EXPECT_EQ(shelf.over(loaded), loaded);
    EXPECT_EQ(shelf.history("weekly-report").size(), 1u);  // it stays in its history
    // A request that does not read back from its own question is refused.
    CapabilityRequest odd = request("会议纪要", "产品");
    // Reading the text back trims the guide, so the result differs from the request and the shelf
    // refuses to store it.
    odd.guide = "  前后有空白  ";
    EXPECT_EQ(clientError([&] { shelf.add(odd, std::nullopt, loaded); }), "能力内容无法保存，请让成员重新整理。");
    EXPECT_EQ(shelf.versions.size(), 2u);
}

TEST_F(CapabilityApprovalTest, ApprovedVersionsSurviveTheTeamDatabase) {
    TeamDatabase database(path);
    database.load(std::nullopt);
    archive.projects.decisions.push_back(asking(request("周报整理", "产品")));
    archive.approve(archive.projects.decisions.back(), loaded);
    archive.adopt(request("周报整理", "产品", "2. 再写风险"), loaded);
    // Makes the older version active, so the saved mark differs from the newest number and a
    // mix-up of the two would show.
    archive.use(1, "weekly-report", loaded);
    database.save(archive, {});

    // The approved version carries its author, while the adopted one stores NULL, hence 0 and then
    // 1 in the last column.
    EXPECT_EQ(query("SELECT id,version,author_id IS NULL FROM capability_versions ORDER BY rowid"),
              "weekly-report|1|0\nweekly-report|2|1\n");
    EXPECT_EQ(query("SELECT author_id FROM capability_versions WHERE version=1"), "A1\n");
    EXPECT_EQ(query("SELECT * FROM active_capabilities"), "weekly-report|1\n");
    // The text spans several lines, so it is compared inside the query and only the result, 1, is
    // read.
    EXPECT_EQ(query("SELECT body=" + testing::shellQuoted(archive.shelf->versions[1].text) + " FROM capability_versions WHERE version=2"),
              "1\n");

    TeamDatabase second(path);
    Archive reloaded = second.load(std::nullopt);
    ASSERT_TRUE(reloaded.shelf);
    ASSERT_EQ(reloaded.shelf->versions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const CapabilityVersion& stored = reloaded.shelf->versions[i];
        const CapabilityVersion& made = archive.shelf->versions[i];
        EXPECT_EQ(stored.id(), made.id());
        EXPECT_EQ(stored.text, made.text);
        EXPECT_EQ(stored.authorID, made.authorID);
        // The creation time is allowed to differ by a millisecond after storage; the other fields
        // must match exactly.
        EXPECT_NEAR(stored.created.timeIntervalSinceReferenceDate, made.created.timeIntervalSinceReferenceDate, 1e-3);
    }
    EXPECT_EQ(reloaded.shelf->active, archive.shelf->active);
    // The module list can be rebuilt from the stored versions and active marks laid over the
    // loaded modules.
    EXPECT_EQ(reloaded.shelf->over(loaded), archive.projects.capabilities);

    // The next approval on the reloaded team continues the numbering; a save that lost a version
    // is refused and stores nothing.
    reloaded.projects.capabilities = reloaded.shelf->over(loaded);
    // Version 1 is active but 2 exists, so the new one must be 3: numbers follow the history, not
    // the active mark.
    reloaded.adopt(request("周报整理", "产品", "3. 最后附表"), loaded);
    second.save(reloaded, {});
    EXPECT_EQ(query("SELECT group_concat(version) FROM capability_versions"), "1,2,3\n");
    EXPECT_EQ(query("SELECT * FROM active_capabilities"), "weekly-report|3\n");
    Archive shorter = reloaded;
    shorter.shelf->versions.pop_back();
    // The mark is moved to a version that still exists, so the save is refused because of the lost
    // version and not because of a dangling mark.
    shorter.shelf->active = {{"weekly-report", 2}};
    EXPECT_EQ(clientError([&] { second.save(shorter, {}); }), "检测到能力记录缺失，拒绝覆盖。");
    EXPECT_EQ(query("SELECT count(*) FROM capability_versions"), "3\n");
    EXPECT_EQ(query("SELECT * FROM active_capabilities"), "weekly-report|3\n");
}

}  // namespace
}  // namespace brivel
