/*
 * Checks where a routine's results are stored: in a folder named after its title, inside Brivel资料,
 * inside the user's documents folder. The steps change the environment or write a user-dirs file
 * and then ask again, so the documents folder must be looked up anew, not remembered.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

TEST(RoutineShelf, ResultFoldersLiveInTheDocumentsFolder) {
    const TemporaryFolder home("brivel-home-");
    const std::string base = home.path().string();
    testing::ScopedEnvironment environment{{"HOME", base}, {"XDG_CONFIG_HOME", std::nullopt}};
    EXPECT_EQ(Paths::documents(), home.path() / "Documents");  // no user-dirs file
    // Separators and the tab turn into dashes, and outer spaces and dots are dropped, while the
    // inner dot of v1.0 stays. A title with nothing left falls back to 每日任务.
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"晨报", "晨报"},
        {" a/b:c\\d\te. ", "a-b-c-d-e"},
        {"  . ", "每日任务"},
        {"", "每日任务"},
        {"v1.0 总结.", "v1.0 总结"},
    };
    for (const auto& [title, folder] : titles) {
        EXPECT_EQ(Routine::shelf(title), base + "/Documents/Brivel资料/" + folder) << title;
    }

    std::filesystem::create_directories(home.path() / ".config");
    std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                                 "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                                                 "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n";
    EXPECT_EQ(Routine::shelf("晨报"), base + "/文档/Brivel资料/晨报");
    std::filesystem::create_directories(home.path() / "config");
    std::ofstream(home.path() / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
    testing::ScopedEnvironment config{{"XDG_CONFIG_HOME", (home.path() / "config").string()}};
    EXPECT_EQ(Paths::documents(), "/srv/docs");
}

}  // namespace
}  // namespace brivel
