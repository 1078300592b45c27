/*
 * Checks keyboard movement through a palette of commands, projects and their sessions. The state
 * under test is a selection, a map of explicit folds and a dismissed flag; the visible rows are
 * not stored but passed to handle() with each key. A caller must therefore compute the rows again
 * after a key that folds or unfolds. What handle() returns is the row to act on, or nothing if the
 * key just changed the state.
 */
#include "BrivelCore/Dispatch/CommandPaletteNavigation.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace brivel {
namespace {

using Navigation = CommandPaletteNavigation;
using Row = Navigation::Row;
using Key = Navigation::Key;

const std::vector<Navigation::Project> projects = {{"p1", {"s1", "s2"}}, {"p2", {}}};

std::vector<Row> rows(const Navigation& navigation, bool defaultOpen) {
    // visibleRows() yields projects and sessions; commands are put in front by the caller, as
    // here.
    std::vector<Row> all = {Row::command("new")};
    for (Row row : navigation.visibleRows(projects, defaultOpen)) all.push_back(std::move(row));
    return all;
}

TEST(CommandPaletteNavigationTest, VisibleRowsFollowTheExpansion) {
    Navigation navigation;
    EXPECT_EQ(navigation.visibleRows(projects, true),
              (std::vector<Row>{Row::project("p1"), Row::session("p1", "s1"), Row::session("p1", "s2"), Row::project("p2")}));
    EXPECT_EQ(navigation.visibleRows(projects, false), (std::vector<Row>{Row::project("p1"), Row::project("p2")}));
    // An explicit entry in the map wins over the default passed in.
    navigation.expansion["p1"] = false;
    EXPECT_EQ(navigation.visibleRows(projects, true), (std::vector<Row>{Row::project("p1"), Row::project("p2")}));
    Navigation fresh;
    EXPECT_FALSE(fresh.highlighted({}));
    // Without rows a key has nothing to act on and leaves the state as it was.
    EXPECT_FALSE(fresh.handle(Key::down, {}, projects, true));
    EXPECT_EQ(fresh, Navigation());
}

TEST(CommandPaletteNavigationTest, UpAndDownStopAtTheEnds) {
    Navigation navigation;
    // Up and down change no folds, so one list serves for the whole test.
    const auto visible = rows(navigation, false);  // new, p1, p2
    navigation.handle(Key::up, visible, projects, false);
    EXPECT_EQ(navigation.selection, Row::command("new"));
    navigation.handle(Key::down, visible, projects, false);
    navigation.handle(Key::down, visible, projects, false);
    navigation.handle(Key::down, visible, projects, false);
    EXPECT_EQ(navigation.selection, Row::project("p2"));

    navigation.selection = Row::session("gone", "x");  // no longer shown
    navigation.handle(Key::down, visible, projects, false);
    // A selection that is not among the rows counts as the first row, "new", and down steps from
    // there to p1.
    EXPECT_EQ(navigation.selection, Row::project("p1"));
}

TEST(CommandPaletteNavigationTest, LeftAndRightFoldUnfoldAndStep) {
    Navigation navigation;
    navigation.selection = Row::project("p1");
    navigation.handle(Key::left, rows(navigation, true), projects, true);
    EXPECT_FALSE(navigation.isExpanded("p1", true));

    Navigation closed;
    closed.selection = Row::project("p1");
    closed.handle(Key::right, rows(closed, false), projects, false);
    EXPECT_TRUE(closed.isExpanded("p1", false));
    // The first right only unfolds; it takes a second one to step to the first session.
    EXPECT_EQ(closed.selection, Row::project("p1"));
    closed.handle(Key::right, rows(closed, false), projects, false);
    EXPECT_EQ(closed.selection, Row::session("p1", "s1"));
    closed.handle(Key::left, rows(closed, false), projects, false);
    // From a session, left goes to its project and does not fold it yet.
    EXPECT_EQ(closed.selection, Row::project("p1"));

    Navigation empty;
    empty.selection = Row::project("p2");
    empty.handle(Key::right, rows(empty, true), projects, true);
    EXPECT_EQ(empty.selection, Row::project("p2"));
    // p2 is open by default and has no session to step to, so the selection stays, yet right still
    // records it as open.
    EXPECT_EQ(empty.expansion.at("p2"), true);

    Navigation command;
    const auto before = command;
    command.handle(Key::left, rows(command, true), projects, true);
    command.handle(Key::right, rows(command, true), projects, true);
    // With no selection both keys meet the command row, which has nothing to fold.
    EXPECT_EQ(command.expansion, before.expansion);
}

TEST(CommandPaletteNavigationTest, ConfirmTogglesProjectsAndReturnsCommandsAndSessions) {
    Navigation navigation;
    navigation.selection = Row::project("p1");
    EXPECT_FALSE(navigation.handle(Key::confirm, rows(navigation, true), projects, true));
    EXPECT_FALSE(navigation.isExpanded("p1", true));
    EXPECT_EQ(navigation.selection, Row::project("p1"));

    navigation.selection = Row::session("p1", "s2");
    const auto before = navigation;
    // p1 was folded above, so the rows of a fresh navigation are passed to have s2 among them.
    EXPECT_EQ(navigation.handle(Key::confirm, rows(Navigation(), true), projects, true), Row::session("p1", "s2"));
    EXPECT_EQ(navigation, before);

    Navigation fresh;
    EXPECT_EQ(fresh.handle(Key::confirm, rows(fresh, true), projects, true), Row::command("new"));

    fresh.dismiss();
    Navigation dismissed = Navigation();
    dismissed.selection = Row::command("new");
    dismissed.dismissed = true;
    // The comparison covers the whole state: confirm stored the highlighted row as the selection,
    // and dismiss() set the flag without clearing it.
    EXPECT_EQ(fresh, dismissed);
}

TEST(CommandPaletteNavigationTest, RowsHashByCaseAndPayload) {
    const std::unordered_set<Row> set = {Row::command("a"), Row::project("a"), Row::session("a", "b"),
                                         Row::session("a", "b")};
    // The repeated session is counted once, while a command and a project with the same id stay
    // apart.
    EXPECT_EQ(set.size(), 3u);
    EXPECT_NE(Row::command("a"), Row::project("a"));
}

}  // namespace
}  // namespace brivel
