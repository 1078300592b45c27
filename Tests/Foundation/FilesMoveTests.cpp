/*
 * Exercises Files::move within one file system and across two, where a rename cannot work and the
 * content has to be copied. fill() builds a folder, and expectFilled() checks that its contents,
 * the private mode and the symbolic link arrived. Both tests also check that an existing target is
 * refused unless replacing is asked for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// A folder with a nested file, a private file and a link, as the moves must carry it.
void fill(const fs::path& folder) {
    // Makes the folder itself as well, as the parent of sub.
    fs::create_directories(folder / "sub");
    Files::writeFileAtomically(folder / "sub/a.txt", "a", fs::perms(0644));
    Files::writeFileAtomically(folder / "secret", "s", Files::privateFileMode);
    // The link points at nothing, so a move that followed it would find no file to copy.
    fs::create_symlink("/nonexistent", folder / "link");
}

void expectFilled(const fs::path& folder) {
    EXPECT_EQ(Files::readFile(folder / "sub/a.txt"), "a");
    EXPECT_EQ(Files::mode(folder / "secret"), Files::privateFileMode);
    // read_symlink reads the link itself; fs::exists would follow it and report false.
    EXPECT_EQ(fs::read_symlink(folder / "link"), "/nonexistent");
}

// Another file system than the temporary folder's, when the machine has one at hand.
std::optional<fs::path> otherVolume(const fs::path& here) {
    struct stat mine, other;
    // st_dev tells file systems apart. With equal numbers a plain rename would succeed and the
    // copying would go untested.
    if (::stat(here.c_str(), &mine) != 0 || ::stat("/dev/shm", &other) != 0 || mine.st_dev == other.st_dev)
        return std::nullopt;
    return fs::path("/dev/shm");
}

TEST(FilesMoveTest, MovesWithoutReplacingUnlessAsked) {
    const TemporaryFolder folder("brivel-test-");
    fill(folder.path() / "from");
    Files::move(folder.path() / "from", folder.path() / "to");
    expectFilled(folder.path() / "to");
    EXPECT_FALSE(fs::exists(folder.path() / "from"));

    Files::writeFileAtomically(folder.path() / "new", "new");
    Files::writeFileAtomically(folder.path() / "old", "old");
    EXPECT_THROW(Files::move(folder.path() / "new", folder.path() / "old"), fs::filesystem_error);
    // POSIX rename() lets a folder replace an empty one, so this refusal does not come from a
    // plain rename by itself.
    fs::create_directory(folder.path() / "empty");
    EXPECT_THROW(Files::move(folder.path() / "to", folder.path() / "empty"), fs::filesystem_error);
    EXPECT_EQ(Files::readFile(folder.path() / "old"), "old");
    Files::move(folder.path() / "new", folder.path() / "old", Files::Existing::replace);
    EXPECT_EQ(Files::readFile(folder.path() / "old"), "new");
    EXPECT_THROW(Files::move(folder.path() / "missing", folder.path() / "x"), fs::filesystem_error);
}

TEST(FilesMoveTest, MovesOntoAnotherFileSystemByCopying) {
    const TemporaryFolder folder("brivel-test-");
    const auto volume = otherVolume(folder.path());
    if (!volume) GTEST_SKIP() << "no second file system";
    // Made on the second file system, so that moves out of it cross the boundary.
    const TemporaryFolder away("brivel-test-", *volume);
    fill(away.path() / "from");
    Files::move(away.path() / "from", folder.path() / "to");
    expectFilled(folder.path() / "to");
    EXPECT_FALSE(fs::exists(away.path() / "from"));

    Files::writeFileAtomically(away.path() / "file", "new");
    Files::writeFileAtomically(folder.path() / "file", "old");
    EXPECT_THROW(Files::move(away.path() / "file", folder.path() / "file"), fs::filesystem_error);
    // The refusal must come before the source is removed, or its content would be lost.
    EXPECT_EQ(Files::readFile(away.path() / "file"), "new");
    Files::move(away.path() / "file", folder.path() / "file", Files::Existing::replace);
    EXPECT_EQ(Files::readFile(folder.path() / "file"), "new");
    // Nothing of the copies is left beside the targets.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace brivel
