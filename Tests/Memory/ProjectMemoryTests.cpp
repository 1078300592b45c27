/*
 * Checks that stored labels map to their enum values by exact text only, and that comparing two
 * records notices a change in a single field.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Workspace/ProjectMemory.hpp"
#include "BrivelCore/Workspace/RunRecord.hpp"

namespace brivel {
namespace {

TEST(ProjectMemory, KindReadsOnlyItsExactLabel) {
    EXPECT_EQ(projectMemoryKindRawValues.value("决策"), ProjectMemory::Kind::decision);
    EXPECT_EQ(projectMemoryKindRawValues.value("待办"), ProjectMemory::Kind::todo);
    // Spaces around a label, the English names and empty text are all refused, not trimmed or
    // translated.
    for (auto text : {" 决策", "决策 ", "decision", "todo", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(projectMemoryKindRawValues.value(text), std::nullopt);
    }
    EXPECT_EQ(runOutcomeRawValues.value("stopped"), RunRecord::Outcome::stopped);
    EXPECT_EQ(runOutcomeRawValues.value("Stopped"), std::nullopt);
}

TEST(ProjectMemory, ComparesEveryField) {
    ProjectMemory item;
    item.seq = 3;
    EXPECT_EQ(item.id(), 3);
    EXPECT_EQ(item.outside, std::nullopt);
    EXPECT_FALSE(item.hidden);
    EXPECT_FALSE(item.retired);
    EXPECT_TRUE(item.readers.empty());

    auto salesFirst = item;
    // The order of readers counts: the same two in another order make a different item.
    salesFirst.readers = {"销售", "财务"};
    auto financeFirst = item;
    financeFirst.readers = {"财务", "销售"};
    EXPECT_NE(salesFirst, financeFirst);

    RunRecord run;
    auto started = run;
    // This relies on a new run having different start and finish times; otherwise the copy would
    // still be equal.
    started.started = run.finished;
    EXPECT_NE(run, started);
}

}  // namespace
}  // namespace brivel
