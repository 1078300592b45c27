/*
 * Runs the make-team program through the shell and judges it from outside, by its exit status, its
 * output and the files it leaves. One test loads the finished team and compares two runs, one goes
 * through a table of command lines, and one kills the program half-way. Together they require that
 * a team file appears complete or not at all, and that nothing already there is overwritten.
 */
#include <algorithm>
#include <set>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::runShell;
using testing::shellQuoted;

using MakeTeamTest = testing::TeamFileTest;

const std::string makeTeam = std::string(BRIVEL_TOOLS) + "/make-team";

// The names in `folder`, hidden ones included.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST_F(MakeTeamTest, WritesALoadableTeamOfTheSizeAsked) {
    const std::string project = (folder.path() / "app").string();
    // Both runs go through this one lambda, so their options differ in nothing but the file name.
    const auto make = [&](const std::filesystem::path& file) {
        return runShell(makeTeam + " " + shellQuoted(file.string()) +
                        " --members 5 --events 40 --artifacts 3 --memories 7 --project " + shellQuoted(project));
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
        // A memory names the run it came from, and that run must exist in the same team.
        EXPECT_TRUE(std::any_of(team.runs.begin(), team.runs.end(),
                                [&](const RunRecord& run) { return run.id == memory.run; }));
    }
    // The message index is filled as well, with one message for each of the 40 events.
    EXPECT_EQ(query("SELECT count(*) FROM messages"), "40\n");

    // The same options give the same file; an existing file is never overwritten.
    const std::filesystem::path again = folder.path() / "again.sqlite3";
    ASSERT_EQ(make(again).status, 0);
    // .dump writes the schema and the rows as SQL, so this compares contents and not the bytes of
    // the two files.
    EXPECT_EQ(query(again, ".dump"), query(".dump"));
    EXPECT_EQ(make(again).status, 1);
}

TEST_F(MakeTeamTest, ArgumentsAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        std::string arguments;
        int status;
        // Only the beginning is compared, so an entry can stop before the parts that do not matter
        // to it.
        std::string output;  // how standard output (status 0) or standard error begins
        std::set<std::string> made = {};  // what appears beside "taken" and "sub"
    };
    const std::string small = " --members 1 --events 3 --artifacts 0 --memories 0";
    // Status 2 stands for arguments that cannot be used, 1 for a place where the file cannot go.
    // The limits are tried one step beyond: 10001 members, 1000001 events. For the seed,
    // 18446744073709551615, the largest unsigned 64-bit number, is accepted and the number after
    // it refused. The arguments are shell text, so ' 5' reaches the program with its leading
    // blank, and ./-h names a file that would otherwise be read as the help option.
    const Case cases[] = {
        {"-h", 0, "usage: make-team FILE [--members N]"},
        {"--help team.sqlite3", 0, "usage: make-team FILE [--members N]"},
        {"team.sqlite3 --bogus 1", 2, "make-team: unknown option --bogus\nusage: make-team FILE"},
        {"--bogus", 2, "make-team: unknown option --bogus\n"},
        {"-x team.sqlite3", 2, "make-team: unknown option -x\n"},
        {"team.sqlite3 --members", 2, "make-team: --members needs a value\n"},
        {"team.sqlite3 --members 99999999999999999999", 2,
         "make-team: --members takes a whole number from 0 to 10000, not \"99999999999999999999\"\n"},
        {"team.sqlite3 --members 10001", 2, "make-team: --members takes a whole number from 0 to 10000, not"},
        {"team.sqlite3 --events 1000001", 2, "make-team: --events takes a whole number from 0 to 1000000, not"},
        {"team.sqlite3 --artifacts 100001", 2, "make-team: --artifacts takes a whole number from 0 to 100000, not"},
        {"team.sqlite3 --memories -1", 2, "make-team: --memories takes a whole number from 0 to 1000000, not \"-1\""},
        {"team.sqlite3 --events ' 5'", 2, "make-team: --events takes a whole number"},
        {"team.sqlite3 --events 5x", 2, "make-team: --events takes a whole number"},
        {"team.sqlite3 --seed 18446744073709551616", 2,
         "make-team: --seed takes a whole number from 0 to 18446744073709551615, not"},
        {"team.sqlite3 --members 0 --events 1", 2, "make-team: events, artifacts and memories need at least one member"},
        {"", 2, "make-team: no file given\n"},
        {"a.sqlite3 b.sqlite3", 2, "make-team: more than one file given\n"},
        {"missing/team.sqlite3", 1, "make-team: missing/team.sqlite3: the folder missing does not exist\n"},
        {"taken/team.sqlite3", 1, "make-team: taken/team.sqlite3: taken is not a folder\n"},
        {"taken", 1, "make-team: taken already exists\n"},
        {"sub", 1, "make-team: sub already exists\n"},
        {"sub/team.sqlite3" + small + " --seed 18446744073709551615", 0,
         "sub/team.sqlite3: 1 members, 3 events, 1 runs, 0 artifacts, 0 memories\n"},
        {"./-h" + small, 0, "./-h: 1 members", {"-h"}},
    };
    int number = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.arguments);
        // Each case gets a new folder, so the names found in it afterwards come from this case
        // alone.
        const fs::path place = folder.path() / ("case-" + std::to_string(++number));
        fs::create_directories(place / "sub");
        Files::writeFileAtomically(place / "taken", "kept");
        // The cd lets the relative paths in the table, and in the messages they cause, work as
        // written. Standard error goes one level up, because a file inside the case's folder would
        // show up among the names checked below.
        const auto result = runShell("cd " + shellQuoted(place.string()) + " && " + shellQuoted(makeTeam) + " " +
                                     each.arguments + " 2>../error");
        EXPECT_EQ(result.status, each.status);
        const std::string error = Files::readFile(folder.path() / "error");
        EXPECT_TRUE((each.status == 0 ? result.output : error).starts_with(each.output)) << result.output << error;
        if (each.status == 0) {
            EXPECT_EQ(error, "");
        }

        std::set<std::string> expected = each.made;
        expected.insert({"sub", "taken"});
        EXPECT_EQ(names(place), expected);
        EXPECT_EQ(Files::readFile(place / "taken"), "kept");
        const std::set<std::string> inSub = names(place / "sub");
        // Only a successful run aimed at sub may put something there. All others, refused ones
        // included, must leave it empty.
        if (each.arguments.starts_with("sub/") && each.status == 0) {
            EXPECT_EQ(inSub, std::set<std::string>{"team.sqlite3"});  // no work folder, no -wal file
        } else {
            EXPECT_TRUE(inSub.empty());
        }
    }
}

TEST_F(MakeTeamTest, AKilledRunLeavesNoTeamFileBehind) {
    // Killed while it builds the team in memory, with the schema already written to its draft.
    const auto killed = runShell("cd " + shellQuoted(folder.path().string()) + " && { " + shellQuoted(makeTeam) +
                                 " team.sqlite3 --events 1000000 >/dev/null 2>&1 & pid=$!; "
                                 "for i in $(seq 500); do ls .make-team-*/team.sqlite3 >/dev/null 2>&1 && break; "
                                 "sleep 0.02; done; kill -KILL $pid; wait $pid; echo $?; } 2>/dev/null");
    // 128 plus signal 9. A program that had finished before the signal would give its own status
    // instead.
    EXPECT_EQ(killed.output, "137\n");
    EXPECT_FALSE(fs::exists(path));
    // What it leaves is its hidden work folder, which no later run minds.
    const std::set<std::string> left = names(folder.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.begin()->starts_with(".make-team-"));
    // The draft is still inside the hidden folder, which shows that the team was being built there
    // and not at the final path.
    EXPECT_TRUE(fs::exists(folder.path() / *left.begin() / "team.sqlite3"));

    const auto again =
        runShell(shellQuoted(makeTeam) + " " + shellQuoted(path.string()) + " --members 2 --events 10 2>&1");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(query("SELECT count(*) FROM messages"), "10\n");
}

}  // namespace
}  // namespace brivel
