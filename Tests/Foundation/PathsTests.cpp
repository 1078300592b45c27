/*
 * Sets environment variables for the length of a scope and checks the folders that `Paths` derives
 * from them. The values are read at each call, so a nested `ScopedEnvironment` takes effect at
 * once.
 */
#include "BrivelCore/Foundation/Paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "Support/Environment.hpp"

namespace brivel {
namespace {

using testing::ScopedEnvironment;

TEST(Paths, FollowTheEnvironment) {
    // `std::nullopt` stands for a variable that is not set, which brings out the defaults below
    // the home folder and `/tmp`.
    ScopedEnvironment environment{{"HOME", "/home/someone/"}, {"XDG_DATA_HOME", std::nullopt}, {"TMPDIR", std::nullopt}};
    EXPECT_EQ(Paths::home(), "/home/someone");
    EXPECT_EQ(Paths::applicationSupport(), "/home/someone/.local/share");
    EXPECT_EQ(Paths::teamFolder(), "/home/someone/.local/share/Brivel");
    EXPECT_EQ(Paths::teamDatabase(), "/home/someone/.local/share/Brivel/team.sqlite3");
    EXPECT_EQ(Paths::temporaryFolder(), "/tmp");

    // Laid over the first scope, so `HOME` keeps its value while these two change.
    ScopedEnvironment set{{"XDG_DATA_HOME", "/data"}, {"TMPDIR", "/var/scratch/"}};
    EXPECT_EQ(Paths::teamDatabase(), "/data/Brivel/team.sqlite3");
    // Trailing separators are dropped so that a child's parent compares equal to the folder.
    EXPECT_EQ(Paths::temporaryFolder(), "/var/scratch");
    EXPECT_EQ((Paths::temporaryFolder() / "x").parent_path(), Paths::temporaryFolder());
}

TEST(Paths, IgnoreEmptyAndRelativeValues) {
    ScopedEnvironment environment{{"HOME", "/home/someone"}, {"XDG_DATA_HOME", ""}, {"TMPDIR", ""}};
    EXPECT_EQ(Paths::applicationSupport(), "/home/someone/.local/share");
    EXPECT_EQ(Paths::temporaryFolder(), "/tmp");
    // A relative folder would depend on the current directory, so it counts as not set.
    ScopedEnvironment relative{{"XDG_DATA_HOME", "data"}};
    EXPECT_EQ(Paths::applicationSupport(), "/home/someone/.local/share");
}

TEST(Paths, HomeFallsBackToThePasswdEntry) {
    // With `HOME` unset, the expected folder comes from the password database entry of the real
    // user id.
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    ScopedEnvironment environment{{"HOME", std::nullopt}};
    EXPECT_EQ(Paths::home(), entry->pw_dir);
}

}  // namespace
}  // namespace brivel
