#include <algorithm>

#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using MakeTeamTest = testing::TeamFileTest;

TEST_F(MakeTeamTest, WritesALoadableTeamOfTheSizeAsked) {
    const std::string project = (folder.path() / "app").string();
    const auto make = [&](const std::filesystem::path& file) {
        return testing::runShell(std::string(BRIVEL_TOOLS) + "/make-team " + testing::shellQuoted(file.string()) +
                                 " --members 5 --events 40 --artifacts 3 --memories 7 --project " +
                                 testing::shellQuoted(project));
    };
    ASSERT_EQ(make(path).status, 0);

    TeamDatabase database(path);
    const Archive archive = database.load(std::nullopt);
    const Workspace& team = archive.projects;
    EXPECT_EQ(team.roles.size(), 5u);
    EXPECT_EQ(team.events.size(), 40u);
    EXPECT_EQ(team.artifacts.size(), 3u);
    ASSERT_EQ(team.memories.size(), 7u);
    for (const auto& [role, state] : team.roles) EXPECT_EQ(state.directory, project);
    for (const ProjectMemory& memory : team.memories) {
        EXPECT_TRUE(std::any_of(team.runs.begin(), team.runs.end(),
                                [&](const RunRecord& run) { return run.id == memory.run; }));
    }
    EXPECT_EQ(query("SELECT count(*) FROM messages"), "40\n");

    // The same options give the same file; an existing file is never overwritten.
    const std::filesystem::path again = folder.path() / "again.sqlite3";
    ASSERT_EQ(make(again).status, 0);
    EXPECT_EQ(query(again, ".dump"), query(".dump"));
    EXPECT_EQ(make(again).status, 1);
}

}  // namespace
}  // namespace brivel
