#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/ProjectGuess.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

void writeUserDirs(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    const bool existed = fs::exists(file);
    const auto before = existed ? fs::last_write_time(file) : fs::file_time_type();
    std::ofstream(file) << text;
    // A new time of its own, so that the change shows even on a coarse clock.
    if (existed) fs::last_write_time(file, before + std::chrono::seconds(1));
}

TEST(ProjectGuessFolders, LinuxHomeStandardFoldersAreNoProjects) {
    const TemporaryFolder home("brivel-home-");
    const std::string base = home.path().string();
    testing::ScopedEnvironment environment{{"HOME", base}, {"XDG_CONFIG_HOME", std::nullopt}};

    // Any user's folders under /home by their English names, as on macOS under /Users.
    for (const char* none : {"/home/u/Desktop", "/home/u/Documents", "/home/u/Downloads", "/home/u/Music",
                             "/home/u/Pictures", "/home/u/Public", "/home/u/Templates", "/home/u/Videos"})
        EXPECT_FALSE(ProjectGuess::name(none)) << none;
    EXPECT_EQ(ProjectGuess::name("/home/u/Downloads/site"), "site");
    EXPECT_EQ(ProjectGuess::name("/home/u/Movies"), "Movies");
    EXPECT_EQ(ProjectGuess::name("/srv/u/Downloads"), "Downloads");

    // The present user's own, wherever the home folder is: English without a user-dirs file...
    EXPECT_FALSE(ProjectGuess::name(base + "/Downloads"));
    EXPECT_EQ(ProjectGuess::name(base + "/下载"), "下载");

    // ...and in the user's language, nested or elsewhere, as the user-dirs file names them.
    const fs::path file = home.path() / ".config" / "user-dirs.dirs";
    writeUserDirs(file, "# written by xdg-user-dirs-update\n"
                        "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
                        "XDG_MUSIC_DIR=\"$HOME/媒体/音乐\"\n"
                        "XDG_PUBLICSHARE_DIR=\"/srv/share/公共\"\n"
                        "XDG_TEMPLATES_DIR=\"$HOME\"\n");
    for (const std::string& none : {base + "/下载", base + "/下载/", base + "/媒体/音乐", std::string("/srv/share/公共"),
                                   base + "/Downloads"})
        EXPECT_FALSE(ProjectGuess::name(none)) << none;
    EXPECT_EQ(ProjectGuess::name(base + "/下载/site"), "site");
    EXPECT_EQ(ProjectGuess::name(base + "/媒体"), "媒体");
    EXPECT_EQ(ProjectGuess::name(base + "/work"), "work");

    // A changed file counts at once; XDG_CONFIG_HOME moves it.
    writeUserDirs(file, "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
    EXPECT_EQ(ProjectGuess::name(base + "/下载"), "下载");
    EXPECT_FALSE(ProjectGuess::name(base + "/Téléchargements"));
    writeUserDirs(home.path() / "config" / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/视频\"\n");
    testing::ScopedEnvironment config{{"XDG_CONFIG_HOME", (home.path() / "config").string()}};
    EXPECT_FALSE(ProjectGuess::name(base + "/视频"));
    EXPECT_EQ(ProjectGuess::name(base + "/Téléchargements"), "Téléchargements");
}

}  // namespace
}  // namespace brivel
