/*
 * Checks which combinations of folder, engine, own thread and linked source a project context
 * accepts, and the exact text of each refusal. The first tests build contexts from a role's state
 * or from plain arguments and compare description lines, without touching the disk. The fixture at
 * the end makes real folders for the directory warnings and for contexts made from a trial.
 * Refusals go through refusal(), which turns the exception into text.
 */
#include "BrivelCore/Runner/ProjectContext.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/ProjectTrial.hpp"
#include "BrivelCore/Workspace/RoleState.hpp"

namespace brivel {
namespace {

// Written in upper case on purpose to the eye of the description test, which expects both ids in
// lower case.
const UUID origin = *UUID::parse("1B2C3D4E-5F60-4718-89AB-CDEF01234567");
const UUID own = *UUID::parse("9A1F0C3B-2D4E-4F50-8A6B-7C8D9E0F1A2B");

HistoryThread thread(const UUID& id, std::optional<std::string> name) {
    return HistoryThread{id, "/work/origin", "导出功能", std::move(name), Date::fromUnix(1767000000)};
}

// An empty text means that nothing was thrown. Only ClientError is caught; another exception
// leaves the function and fails the test.
std::string refusal(const std::function<void()>& make) {
    try {
        make();
    } catch (const ClientError& error) {
        return error.what();
    }
    return "";
}

TEST(ProjectContextTest, StateRefusalsInOrder) {
    struct Case {
        std::optional<std::string> directory;
        Engine engine;
        std::optional<UUID> thread;
        std::optional<UUID> linked;
        std::optional<HistoryThread> source;
        std::string expected;
    };
    const std::string missing = "找不到已关联的原对话，请刷新 Codex 会话或重新关联。";
    const std::string conflict = "会话来源冲突，请重新关联。";
    // The first row would pass if it had a folder. A link then needs both the linked id and a
    // source with that id, the Codex engine, and no thread of the employee's own; each refused row
    // breaks one of these. The last two pass: a complete link, and an own thread without a link.
    const std::vector<Case> cases = {
        {std::nullopt, Engine::codex, std::nullopt, origin, thread(origin, std::nullopt), "请先选择项目目录。"},
        {"/work/app", Engine::codex, std::nullopt, origin, std::nullopt, missing},
        {"/work/app", Engine::codex, std::nullopt, std::nullopt, thread(origin, std::nullopt), missing},
        {"/work/app", Engine::codex, std::nullopt, own, thread(origin, std::nullopt), missing},
        {"/work/app", Engine::cursor, std::nullopt, origin, thread(origin, std::nullopt), conflict},
        {"/work/app", Engine::claude, std::nullopt, origin, thread(origin, std::nullopt), conflict},
        {"/work/app", Engine::codex, origin, origin, thread(origin, std::nullopt), conflict},
        {"/work/app", Engine::codex, std::nullopt, origin, thread(origin, std::nullopt), ""},
        {"/work/app", Engine::cursor, own, std::nullopt, std::nullopt, ""},
    };
    for (const Case& item : cases) {
        RoleState state;
        state.directory = item.directory;
        state.engine = item.engine;
        state.setThread(item.thread);
        state.setLinkedSource(item.linked);
        EXPECT_EQ(refusal([&] { ProjectContext(state, item.source); }), item.expected);
    }
    RoleState state;
    state.directory = "/work/app";
    state.setLinkedSource(origin);
    const ProjectContext context(state, thread(origin, std::nullopt));
    EXPECT_EQ(context.source, thread(origin, std::nullopt));
    EXPECT_EQ(context.thread, std::nullopt);
}

// With plain arguments there is no linked id to compare, so the refusals left are an engine other
// than Codex and an own thread next to a source.
TEST(ProjectContextTest, ArgumentsRefuseASourceTheEngineCannotContinue) {
    EXPECT_EQ(refusal([] { ProjectContext("/w", std::nullopt, thread(origin, std::nullopt), Engine::cursor); }),
              "会话来源冲突，请重新关联。");
    EXPECT_EQ(refusal([] { ProjectContext("/w", origin, thread(origin, std::nullopt), Engine::codex); }),
              "会话来源冲突，请重新关联。");
    EXPECT_EQ(refusal([] { ProjectContext("/w", own, std::nullopt, Engine::claude); }), "");
}

// Only the folder line is always there. A source without a name gets no name line, and its "导出功能"
// is not put in instead.
TEST(ProjectContextTest, DescriptionLines) {
    EXPECT_EQ(ProjectContext("/work/app", std::nullopt, std::nullopt, Engine::codex).description(),
              "项目工作目录：/work/app");
    EXPECT_EQ(ProjectContext("/work/app", own, thread(origin, std::nullopt), Engine::codex).description(),
              "项目工作目录：/work/app\n原对话 ID：1b2c3d4e-5f60-4718-89ab-cdef01234567\n"
              "原对话目录（仅来源）：/work/origin\n员工会话 ID：9a1f0c3b-2d4e-4f50-8a6b-7c8d9e0f1a2b");
    EXPECT_EQ(ProjectContext("/work/app", std::nullopt, thread(origin, "导出改版"), Engine::codex).description(),
              "项目工作目录：/work/app\n原对话名称：导出改版\n原对话 ID：1b2c3d4e-5f60-4718-89ab-cdef01234567\n"
              "原对话目录（仅来源）：/work/origin");
}

class ProjectFolderTest : public testing::Test {
protected:
    void SetUp() override {
        // The temporary folder's own path may lead through a symbolic link, and the warnings
        // refuse such paths. Without canonical, the plain folder could be refused too.
        root = std::filesystem::canonical(testing::TempDir()) / ("context-" + UUID().text());
        std::filesystem::create_directories(root / "work" / "app");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST_F(ProjectFolderTest, DirectoryWarnings) {
    const std::string moved = "项目目录已变化或无法读取，请重新选择。";
    const std::string empty = "项目目录没有可见文件。关联对话不会复制源码，请核对项目位置。";
    const std::string app = (root / "work" / "app").string();
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // check. A hidden file alone still counts as an empty project.
    std::ofstream(root / "work" / "app" / ".hidden") << "x";
    EXPECT_EQ(ProjectContext::directoryWarning(app), empty);
    std::ofstream(root / "work" / "app" / "main.cpp") << "x";
    EXPECT_EQ(ProjectContext::directoryWarning(app), std::nullopt);
    // The path must be given in its plain form: a trailing slash or a link is refused with the
    // same text as a missing folder, even though both lead to the existing one.
    EXPECT_EQ(ProjectContext::directoryWarning(app + "/"), moved);
    std::filesystem::create_directory_symlink(root / "work" / "app", root / "link");
    EXPECT_EQ(ProjectContext::directoryWarning((root / "link").string()), moved);
    EXPECT_EQ(ProjectContext::directoryWarning((root / "gone").string()), moved);
}

TEST_F(ProjectFolderTest, TrialContextUsesTheDeliveryFolder) {
    const std::string workspace = (root / "work").string();
    ProjectTrial trial{workspace + "/app", workspace, "lead", {}, Date::fromUnix(0), "试点"};
    const ProjectContext context(trial);
    EXPECT_EQ(context.directory, workspace + "/app");
    EXPECT_EQ(context.thread, std::nullopt);

    // Made on disk so that this path is refused for its hidden part and not because it is missing.
    std::filesystem::create_directories(root / "work" / ".cache" / "out");
    const std::string refused = "请选择研发工作区内独立的项目子目录，不能使用隐藏目录或符号链接。";
    // The last two paths lead to the very folder accepted above, so the spelling of the path
    // decides, not only the place it reaches.
    for (const std::string& directory : {workspace, workspace + "/.cache/out", workspace + "/app/", workspace + "/../work/app"}) {
        trial.directory = directory;
        // The braces matter: ProjectContext(trial); would declare a new variable called trial
        // instead of building a context from the captured one.
        EXPECT_EQ(refusal([&] { ProjectContext{trial}; }), refused) << directory;
    }
}

}  // namespace
}  // namespace brivel
