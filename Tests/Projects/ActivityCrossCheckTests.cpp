/*
 * Builds small project indexes in memory and checks what cross-checking them against conversations
 * does to them. The first test hands finishCheck a finished list, so ordering and the coverage
 * sentence are tested on their own. The fixture tests go through crossCheck, which takes the
 * database, the events queued with say and a fixed now, and rewrites the index in place.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Initiatives/ProductDiscovery.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Projects/LocalProject.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using Strings = std::vector<std::string>;

LocalProject project(std::string directory, std::string name, std::optional<Date> modified = {}) {
    LocalProject made;
    made.directory = std::move(directory);
    made.name = std::move(name);
    made.modified = modified;
    return made;
}

Strings names(const LocalProjectIndex& index) {
    Strings result;
    for (const LocalProject& item : index.items) result.push_back(item.name);
    return result;
}

TEST(ActivityOrder, PutsActiveProjectsFirstNewestFirst) {
    LocalProject undated = project("/w/a", "undated");
    undated.active = true;
    LocalProject dated = project("/w/b", "dated", Date{100});
    dated.active = true;
    ProductDiscovery discovery;
    discovery.sessions = 12;
    discovery.turns = 30;
    discovery.messages = 12345;

    LocalProjectIndex index;
    index.visited = 7;
    // Input order is first, undated, second, dated. The active pair moves to the front with the
    // dated one leading, while the inactive pair keeps its input order even though "second" has a
    // date and "first" has none.
    index.finishCheck({project("/w/c", "first"), undated, project("/w/d", "second", Date{500}), dated}, discovery);
    EXPECT_EQ(names(index), (Strings{"dated", "undated", "first", "second"}));
    EXPECT_EQ(index.coverage, "已核对 12 个会话、30 条提问和 12345 条工作台消息");
    EXPECT_EQ(index.visited, 7);
}

class ActivityCrossCheckTest : public testing::TeamFileTest {
protected:
    // No conversation is stored in it, so the coverage sentences below count 0 sessions and 0
    // questions.
    TeamDatabase database{path};
    std::vector<GroupEvent> events;
    // A fixed moment keeps the ages exact: 100 seconds, 50 seconds and 40 days before it.
    const Date now = Date::fromUnix(1'800'000'000);

    void say(const std::string& text, Date sent) {
        events.push_back(userMessage(text));
        events.back().sentAt = sent;
    }
};

TEST_F(ActivityCrossCheckTest, HandsEachProjectItsSignalsAndMarksTheActiveOnes) {
    say("继续开发「Atlas」", now.adding(-100));
    say("开发「Orion」，再开发「Vega」", now.adding(-50));
    say("开发「Comet」", now.adding(-40 * 86'400.0));

    LocalProjectIndex index;
    // Two folders share the name Atlas. The backup copy has the newer files, yet /w/atlas is
    // expected to become the active one.
    index.items = {project("/w/backup/atlas", "Atlas", now.adding(-10)), project("/w/atlas", "Atlas", now.adding(-1000)),
                   project("/w/comet", "Comet", now.adding(-10)), project("/w/quiet", "Quiet", now.adding(-10)),
                   project("/w/stars", "Orion", now.adding(-20))};
    // Index 4 is the Orion project, so the single message naming Orion and Vega matches it twice
    // and must still count as one signal.
    index.items[4].aliases = {"Vega"};
    index.crossCheck(database, {}, events, Business(), now);

    EXPECT_EQ(names(index), (Strings{"Orion", "Atlas", "Atlas", "Comet", "Quiet"}));
    EXPECT_EQ(index.items[0].signals.size(), 1u);  // one message that names both of its names
    EXPECT_EQ(index.items[1].id(), "/w/atlas");
    EXPECT_EQ(index.items[1].activityLabel(), "近期在做");
    EXPECT_EQ(index.items[2].id(), "/w/backup/atlas");
    EXPECT_EQ(index.items[2].activityLabel(), "有相关对话");
    EXPECT_EQ(index.items[3].activityLabel(), "有相关对话");  // mentioned too long ago
    EXPECT_EQ(index.items[4].activityLabel(), "仅本地资料");
    EXPECT_EQ(index.coverage, "已核对 0 个会话、0 条提问和 3 条工作台消息");
}

TEST_F(ActivityCrossCheckTest, WritesTheCoverageWithoutProjectsAndChangesNothingWhenCancelled) {
    say("继续开发「Atlas」", now.adding(-100));
    LocalProjectIndex empty;
    empty.crossCheck(database, {}, events, Business(), now);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.coverage, "已核对 0 个会话、0 条提问和 1 条工作台消息");

    LocalProjectIndex index;
    index.items = {project("/w/atlas", "Atlas", now)};
    index.coverage = "earlier";
    const LocalProjectIndex before = index;
    std::stop_source stop;
    // Stopped before the call starts, so the comparison with the copy shows that cancelling leaves
    // even the earlier coverage text in place.
    stop.request_stop();
    EXPECT_THROW(index.crossCheck(database, {}, events, Business(), now, stop.get_token()), CancellationError);
    EXPECT_EQ(index, before);
}

}  // namespace
}  // namespace brivel
