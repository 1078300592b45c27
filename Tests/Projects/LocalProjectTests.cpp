#include <gtest/gtest.h>

#include "BrivelCore/Projects/LocalProject.hpp"

namespace brivel {
namespace {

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
