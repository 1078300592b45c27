/*
 * Tests how a goal gets in: typed directly, asked for in a chat message, or imported from a file.
 * The last two give back a goal text, and the Initiative constructor then trims a goal, checks its
 * length and lays out the waiting steps. The refusals are compared by their exact user message,
 * where an empty text means that nothing was refused.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "Initiatives/InitiativeSupport.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using namespace testing;

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

constexpr std::string_view goalRefusal = "请用一两句话写清想做什么、给谁用。";
constexpr std::string_view fileRefusal = "请选择 32 KB 以内的 UTF-8 文本。";

TEST(GoalIntake, GoalLengthIsCountedAfterTrimming) {
    // The ideographic space U+3000 is trimmed like the others, which leaves five characters, the
    // least accepted.
    EXPECT_EQ(clientError([] { Initiative("\n  五个字符呀 \u3000\n", Date{0}); }), "");
    EXPECT_EQ(clientError([] { Initiative("  一二三四 ", Date{0}); }), goalRefusal);
    // The limit is in characters, not bytes: these 2000 take 6000 bytes in UTF-8.
    EXPECT_EQ(clientError([] { Initiative(repeated("字", 2000), Date{0}); }), "");
    EXPECT_EQ(clientError([] { Initiative(repeated("字", 2001), Date{0}); }), goalRefusal);
}

TEST(GoalIntake, ANewInitiativeHasTheThirteenWaitingSteps) {
    const Initiative initiative("  给门店做一个排班小工具\n", Date{5}, "P1", uuid(9));
    EXPECT_EQ(initiative.goal, "给门店做一个排班小工具");
    EXPECT_EQ(initiative.stage, Stage::preparing);
    EXPECT_EQ(initiative.created, Date{5});
    EXPECT_EQ(initiative.ownerID, "P1");
    EXPECT_EQ(initiative.sourceRun, uuid(9));
    std::vector<std::string> works;
    for (const Initiative::Step& step : initiative.steps) {
        EXPECT_EQ(step, freshStep(step.work));
        works.push_back(step.work.rawValue());
    }
    EXPECT_EQ(works, (std::vector<std::string>{"research", "plan", "tech", "supply", "market", "sales", "cost",
                                               "proposal", "build", "content", "leads", "operations", "acceptance"}));
    EXPECT_FALSE(initiative.publicResearch);
    // An unset choice is left out of the JSON, not written as null or false.
    EXPECT_EQ(toJson(initiative).objectValue().find("publicResearch"), nullptr);
    EXPECT_EQ(Initiative("给门店做一个排班小工具", Date{5}, std::nullopt, std::nullopt, true).publicResearch, true);
}

TEST(GoalIntake, RequestedGoals) {
    // After the prefix with a colon, the rest is the goal, even with a question or a negation in
    // it. Without it, the whole message is the goal, and a closing question mark, a negation or a
    // condition means that none was requested. Spaces and breaks inside the words do not hinder
    // the match and stay in the result.
    struct Case {
        const char* message;
        std::optional<std::string> goal;
    } const cases[] = {
        {"  立项：做一个排班工具？不要 ", "做一个排班工具？不要"},
        {"立项: 排班", "排班"},
        {"立项：", ""},
        {"帮我立个项目", std::nullopt},
        {"立个项目，安排大家做排班工具", "立个项目，安排大家做排班工具"},
        {"新建项目 产品导入 排班", "新建项目 产品导入 排班"},
        {"组织技术和市场一起做排班工具", "组织技术和市场一起做排班工具"},
        {"技术和市场一起做排班工具", std::nullopt},
        {"立 个 项\n目，分工做排班", "立 个 项\n目，分工做排班"},
        {"立个项目，安排大家做排班工具吗?", std::nullopt},
        {"立个项目，安排大家做排班工具？", std::nullopt},
        {"先不立个项目，安排一下", std::nullopt},
        {"如果立个项目，安排谁", std::nullopt},
        {"立个项目，安排大家做暂停键", std::nullopt},  // 暂停 inside a longer word
    };
    for (const Case& c : cases) EXPECT_EQ(Initiative::requestedGoal(c.message), c.goal) << c.message;
    // A prefix with nothing after it gives an empty goal, not a missing one, so the user gets the
    // constructor's message.
    EXPECT_EQ(clientError([] { Initiative(*Initiative::requestedGoal("立项："), Date{0}); }), goalRefusal);
}

TEST(GoalIntake, ImportedGoals) {
    const std::string goal = "给门店做一个排班小工具";
    EXPECT_EQ(Initiative::importedGoal("\xEF\xBB\xBF  " + goal + "\n", {}), goal);
    // Only one byte order mark is removed; a second one is kept as text.
    EXPECT_EQ(Initiative::importedGoal("\xEF\xBB\xBF\xEF\xBB\xBF" + goal, {}), "\xEF\xBB\xBF" + goal);

    // The goal takes 33 bytes, so 32735 spaces fill the file to exactly 32768 bytes, the largest
    // size accepted.
    const std::string padded = goal + repeated(" ", 32768 - goal.size());
    EXPECT_EQ(Initiative::importedGoal(padded, {}), goal);
    EXPECT_EQ(clientError([&] { Initiative::importedGoal(padded + " ", {}); }), fileRefusal);
    EXPECT_EQ(clientError([&] { Initiative::importedGoal(goal + "\xFF", {}); }), fileRefusal);
    // A zero byte is valid UTF-8 but is still refused as a file. It is built by count because a
    // literal would end at it.
    EXPECT_EQ(clientError([&] { Initiative::importedGoal(goal + std::string(1, '\0'), {}); }), fileRefusal);
    EXPECT_EQ(clientError([&] { Initiative::importedGoal("一二三四", {}); }), goalRefusal);
    // Size is checked before the text: an oversized file of a short goal is refused as a file.
    EXPECT_EQ(clientError([&] { Initiative::importedGoal("四" + repeated(" ", 32768), {}); }), fileRefusal);

    Initiative dropped(goal, Date{0});
    // A dropped project still blocks an import of the same goal.
    dropped.drop();
    EXPECT_EQ(clientError([&] { Initiative::importedGoal(goal, {dropped}); }), "已有相同项目，请从项目列表查看。");
    Initiative other(goal + "2", Date{0});
    EXPECT_EQ(Initiative::importedGoal(goal, {other}), goal);
}

}  // namespace
}  // namespace brivel

namespace brivel {
namespace {

// One goal has é as a single code point, the other as e with a combining accent. Their bytes
// differ, so the comparison has to go by canonical equivalence. A plain capital E is still another
// goal.
TEST(GoalIntake, ACanonicallyEquivalentGoalIsTheSameGoal) {
    Initiative existing("给咖啡馆做一个\u00e9会员工具", Date{0});
    EXPECT_EQ(testing::clientError([&] { Initiative::importedGoal("给咖啡馆做一个e\u0301会员工具", {existing}); }),
              "已有相同项目，请从项目列表查看。");
    EXPECT_EQ(Initiative::importedGoal("给咖啡馆做一个E会员工具", {existing}), "给咖啡馆做一个E会员工具");
}

}  // namespace
}  // namespace brivel
