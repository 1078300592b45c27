#include <gtest/gtest.h>

#include <algorithm>

#include "BrivelCore/Projects/LocalProject.hpp"

namespace brivel {
namespace {

using Strings = std::vector<std::string>;

LocalProject project(std::string directory, std::string name) {
    LocalProject made;
    made.directory = std::move(directory);
    made.name = std::move(name);
    return made;
}

TEST(ProjectVersion, ReadsTheFirstReleaseVersionOfAName) {
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::vector<long long>>> cases = {
        {"App_v2.1", "v2.1", {2, 1}},
        {"Tool-1.2.3-beta", std::nullopt, {}},
        {"Tool 1.2-RC1", std::nullopt, {}},
        {"Tool 1.2.3 final", "1.2.3", {1, 2, 3}},
        {"release12", std::nullopt, {}},
        {"12", std::nullopt, {}},
        {"V3", "V3", {3}},
        {"vv", std::nullopt, {}},
        {"Game v10.0004.1.2", "v10.0004.1.2", {10, 4, 1, 2}},
    };
    for (const auto& [name, label, parts] : cases) {
        const auto version = ProjectVersion::read(name, "/x");
        ASSERT_EQ(version.has_value(), label.has_value()) << name;
        if (!version) continue;
        EXPECT_EQ(version->label, *label) << name;
        EXPECT_EQ(version->parts, parts) << name;
        EXPECT_EQ(version->source, "/x");
    }
}

TEST(ProjectVersion, OrdersByNumbersAndKnowsDocuments) {
    const auto version = [](std::vector<long long> parts, std::string label = "v") {
        return ProjectVersion{std::move(label), "/x", std::move(parts)};
    };
    EXPECT_TRUE(version({1, 2, 0}).newer(version({1, 2})));
    EXPECT_TRUE(version({1, 10}).newer(version({1, 9})));
    EXPECT_FALSE(version({1, 2}, "v1.2").newer(version({1, 2}, "1.2")));
    EXPECT_FALSE(version({1, 2}, "1.2").newer(version({1, 2}, "v1.2")));
    EXPECT_TRUE(version({0}).newer(std::nullopt));

    EXPECT_TRUE(ProjectVersion::read("v1.2", "/p/notes.PDF")->isDocument());
    EXPECT_FALSE(ProjectVersion::read("v2.0", "/p/v2.0")->isDocument());
}

TEST(LocalProject, MatchesEveryPieceOfTheQueryInItsJoinedKey) {
    LocalProject app = project("/Users/x/my-app", "my-app");
    EXPECT_TRUE(app.matches(""));
    EXPECT_TRUE(app.matches("  \t "));
    EXPECT_TRUE(app.matches("-- //"));
    EXPECT_TRUE(app.matches("My App"));
    EXPECT_FALSE(app.matches("My Tool"));

    LocalProject alpha = project("/Users/x/alpha", "Alpha");
    EXPECT_TRUE(alpha.matches("alphausers"));  // the separators vanish from the joined text

    LocalProject demo = project("/Users/x/demo", "Demo");
    EXPECT_FALSE(demo.matches("近期在做"));
    demo.active = true;
    EXPECT_TRUE(demo.matches("近期在做"));
    demo.version = ProjectVersion{"v2.1", "/Users/x/demo", {2, 1}};
    demo.materials = {"交付说明.pdf"};
    EXPECT_TRUE(demo.matches("v2.1 交付"));
}

TEST(LocalProject, LabelsItsActivity) {
    LocalProject item = project("/a/b", "b");
    EXPECT_EQ(item.activityLabel(), "仅本地资料");
    item.signals.push_back(ProductSignal{});
    EXPECT_EQ(item.activityLabel(), "有相关对话");
    item.active = true;
    EXPECT_EQ(item.activityLabel(), "近期在做");
    EXPECT_EQ(project("/a/./c/../b/", "My-App 2").id(), "/a/b");
    EXPECT_EQ(project("/a/b", "My-App 2").key(), "myapp2");
}

TEST(LocalProjectIndex, StandardizesPathsWithoutResolvingLinks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b/", "/a/b"}, {"/a//b/./c", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/..", "/"}, {"/", "/"}, {"a/../../b", "../b"}};
    for (const auto& [path, expected] : cases) EXPECT_EQ(LocalProjectIndex::standardized(path), expected) << path;
}

TEST(LocalProjectIndex, PrefersAnEarlierFolderAndThereTheExactProject) {
    LocalProjectIndex index;
    EXPECT_EQ(index.preferredDirectory({}), std::nullopt);
    index.items = {project("/r/B", "B"), project("/r/A/x", "x"), project("/r/A", "A")};
    EXPECT_EQ(index.preferredDirectory({"/r/A/", "/r/B"})->id(), "/r/A");
    index.items = {project("/r/B", "B"), project("/r/A/x", "x")};
    EXPECT_EQ(index.preferredDirectory({"/r/A", "/r/B"})->id(), "/r/A/x");
    EXPECT_EQ(index.preferredDirectory({"/r/Ab", "/r/C"}), std::nullopt);
}

}  // namespace
}  // namespace brivel

namespace brivel {
namespace {

ProductSignal signal(std::string key, std::optional<Date> date, bool byFolder = false,
                     std::optional<std::string> session = std::nullopt) {
    ProductSignal made;
    made.key = std::move(key);
    made.date = date;
    made.byFolder = byFolder;
    made.session = std::move(session);
    return made;
}

TEST(LocalProject, GivesTheNamesItMayBeMentionedBy) {
    const auto clues = [](std::string folder, std::string name, Strings aliases = {}) {
        LocalProject item = project(std::move(folder), std::move(name));
        item.aliases = std::move(aliases);
        Strings found = item.clues();
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(clues("/w/MyGame_final", "MyGame_final"), (Strings{"MyGame", "MyGame_final"}));
    EXPECT_EQ(clues("/w/my_game", "x"), Strings{});
    EXPECT_EQ(clues("/w/README", "README"), Strings{});
    EXPECT_EQ(clues("/w/Game2", "data"), Strings{});
    EXPECT_EQ(clues("/w/x", "Atlas", {"60fps", "v1.2", "2024", "Atlas", "星图"}), (Strings{"Atlas", "星图"}));
}

TEST(LocalProject, IsActiveOnlyWithRecentEvidenceOfItsOwn) {
    const Date now = Date::fromUnix(1'800'000'000);
    const Date start = now.adding(-2'592'000);
    LocalProject item = project("/w/app", "app");
    item.modified = now.adding(-100);
    item.sessionIDs = {"Codex:mine"};
    const auto activeWith = [&](std::vector<ProductSignal> signals, LocalProject changed) {
        changed.reconcile(signals, start, now);
        return changed.active;
    };
    EXPECT_FALSE(activeWith({signal("a", now, true, "Codex:other")}, item));
    EXPECT_FALSE(activeWith({signal("a", now, true)}, item));
    EXPECT_TRUE(activeWith({signal("a", now, true, "Codex:mine")}, item));
    EXPECT_TRUE(activeWith({signal("a", start)}, item));
    EXPECT_FALSE(activeWith({signal("a", start.adding(-1))}, item));
    EXPECT_FALSE(activeWith({signal("a", std::nullopt)}, item));

    LocalProject stale = item;
    stale.modified = start.adding(-1);
    EXPECT_FALSE(activeWith({signal("a", now)}, stale));
    stale.modified = now.adding(1);
    EXPECT_FALSE(activeWith({signal("a", now)}, stale));
    stale.modified.reset();
    EXPECT_FALSE(activeWith({signal("a", now)}, stale));

    for (const char* path : {"/w/backup/app", "/w/BACKUP", "/w/参考代码/lib", "/x/app-build-12"}) {
        LocalProject copy = item;
        copy.directory = path;
        EXPECT_FALSE(activeWith({signal("a", now)}, copy)) << path;
    }
    for (const char* path : {"/w/backups/app", "/x/app-build-beta"}) {
        LocalProject copy = item;
        copy.directory = path;
        EXPECT_TRUE(activeWith({signal("a", now)}, copy)) << path;
    }

    std::vector<ProductSignal> many;
    for (int index = 0; index < 19; ++index) many.push_back(signal("s" + std::to_string(index), std::nullopt));
    many.push_back(signal("late", now));
    LocalProject busy = item;
    busy.reconcile(many, start, now);
    EXPECT_EQ(busy.signals.size(), 12u);
    EXPECT_TRUE(busy.active);
}

}  // namespace
}  // namespace brivel
