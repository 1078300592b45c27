// The workbench's team database on files that a disk, a mode or a mistake left unusable.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Workspace/TeamFile.hpp"
#include "Persistence/StoredTeam.hpp"
#include "Support/Shell.hpp"
#include "Support/TeamFileCases.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

// Boils each exchange with the database down to one string, so that a case's whole course is
// compared at once.
class TeamFileFaultTest : public ::testing::Test {
protected:
    // How loading, then saving what was loaded, ends for the cases' user.
    static std::string loadAndSave(const fs::path& file) {
        return TeamFileCases::asUser([&] {
            try {
                TeamDatabase database(file);
                // A refusal while opening or loading goes to the outer catch and is returned
                // alone; a refused save is only appended. The result is therefore a bare sentence,
                // "loaded; saved; saved", or "loaded; " and two refusals.
                const Archive archive = database.load(std::nullopt);
                std::string outcome = "loaded";
                // A second save is refused as the first: opening gave no write access away.
                for (int save = 0; save < 2; ++save) {
                    try {
                        database.save(archive, {});
                        outcome += "; saved";
                    } catch (const ClientError& error) {
                        outcome += "; " + error.message();
                    }
                }
                return outcome;
            } catch (const ClientError& error) {
                return error.message();
            }
        });
    }
};

TEST_F(TeamFileFaultTest, EachFileLoadsOrIsRefusedInWordsThatNameItAndStaysByteForByte) {
    const TeamFileCases cases;
    for (const TeamFileCase& item : cases.all()) {
        SCOPED_TRACE(item.name);
        // A case that cannot be set up here is printed and passed over, so the remaining ones
        // still run.
        if (item.skipped) {
            std::cout << "[ SKIPPED  ] " << item.name << ": " << *item.skipped << "\n";
            continue;
        }
        // At a path with nothing there the workbench makes a new team, as it should.
        if (item.reading == TeamFile::Fault::missing) continue;
        const std::string before = TeamFileCases::digest(item.file);
        const std::string outcome = loadAndSave(item.file);
        // Nothing hinders writing in this case, so both saves must succeed and the digest is not
        // compared.
        if (!item.writing) {
            EXPECT_EQ(outcome, "loaded; saved; saved");
            continue;
        }
        // A reading fault ends the exchange before any save, so its sentence stands alone.
        // Otherwise the file loads and both saves name the obstacle.
        if (item.reading) {
            EXPECT_EQ(outcome, TeamFile::sentence(*item.reading, item.file));
        } else {
            const std::string refusal = "团队文件 " + item.file.string() + " 无法写入：" + item.obstacle + "。";
            EXPECT_EQ(outcome, "loaded; " + refusal + "; " + refusal);
        }
        EXPECT_EQ(TeamFileCases::digest(item.file), before);
        // SQLite makes these side files in WAL mode. A file that is no team must be turned away
        // before that happens.
        if (item.reading == TeamFile::Fault::notTeam) {
            EXPECT_FALSE(fs::exists(item.file.string() + "-wal"));
            EXPECT_FALSE(fs::exists(item.file.string() + "-shm"));
        }
    }
}

TEST_F(TeamFileFaultTest, OpeningTakesOthersAccessAwayAndNeverAddsTheOwnersWrite) {
    const TemporaryFolder folder("brivel-modes-");
    const fs::path team = folder.path() / "team.sqlite3";
    // The temporary ends with this statement, so the copies are taken when no TeamDatabase has the
    // file open.
    TeamDatabase(team).load(std::nullopt);
    // The second number is the owner's read and write part of the first: 0644 & 0600 is 0600,
    // while 0444 & 0600 is 0400, with no write bit added.
    for (const auto& [mode, kept] : {std::pair{0644, 0600}, {0444, 0400}, {0640, 0600}, {0600, 0600}, {0400, 0400}}) {
        SCOPED_TRACE(mode);
        // The mode appears in decimal, so 0644 becomes copy-420.sqlite3; all that matters is that
        // the names differ.
        const fs::path copy = folder.path() / ("copy-" + std::to_string(mode) + ".sqlite3");
        fs::copy_file(team, copy);
        Files::setMode(copy, fs::perms(mode));
        TeamDatabase database(copy);
        EXPECT_EQ(Files::mode(copy), fs::perms(kept));
    }
}

// Another connection that holds the file's write lock past the busy wait: the save is refused in
// the sentence that names the file, and goes through once the lock is let go.
TEST_F(TeamFileFaultTest, ALockHeldPastTheBusyWaitIsNamedWithTheFile) {
    const TemporaryFolder folder("brivel-locked-");
    const fs::path team = folder.path() / "team.sqlite3";
    TeamDatabase database(team);
    // Loading comes before the lock is taken, so the save alone runs into it.
    const Archive archive = database.load(std::nullopt);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(team.c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without writing anything; a plain BEGIN would
    // hold no lock yet.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        database.save(archive, {});
        ADD_FAILURE() << "saved while another connection held the lock";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), TeamFile::sentence(TeamFile::Fault::locked, team));
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The same object is used again, so the refused save must not have left it inside a
    // transaction.
    EXPECT_NO_THROW(database.save(archive, {}));
}

class ReadOnlyTeamTest : public StoredTeamTest {};

TEST_F(ReadOnlyTeamTest, ARunLeftInFlightIsShownStoppedAndTheFileIsNotWritten) {
    std::vector<ChatFile> files;
    {
        // The block closes the database before modes, owner and digest are touched.
        TeamDatabase database(path);
        Archive archive = fullTeam(files);
        archive.projects.roles.at(lead).current = brivel::Run{UUID(), Assignment(lead, "进行中的任务")};
        database.save(archive, files);
    }
    Files::setMode(path, fs::perms(0444));
    // Others need to pass through the folder to reach the file, which they may only read.
    Files::setMode(folder.path(), fs::perms(0755));
    if (TeamFileCases::switching()) {
        // When the cases run as another user, that user becomes the owner, and mode 0444 still
        // grants the owner no write.
        ASSERT_EQ(::chown(path.c_str(), TeamFileCases::user(), TeamFileCases::group()), 0);
    }
    const std::string before = TeamFileCases::digest(path);

    const std::string outcome = TeamFileCases::asUser([&] {
        TeamDatabase database(path);
        const Archive loaded = database.load(std::nullopt);
        const RoleState& state = loaded.projects.roles.at(lead);
        // An absent retry yields an empty instruction, so a failure shows up in the compared text
        // and not as an exception.
        return std::string(state.current ? "running" : "stopped") + "; " + state.retry.value_or(Assignment()).instruction;
    });
    EXPECT_EQ(outcome, "stopped; 进行中的任务");
    // The run is stopped only in the loaded archive: its instruction moves to retry there, while
    // the file keeps the bytes and revision of the first save.
    EXPECT_EQ(TeamFileCases::digest(path), before);
    EXPECT_EQ(query("SELECT revision FROM settings"), "0\n");
}

}  // namespace
}  // namespace brivel::testing
