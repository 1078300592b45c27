#include "BrivelCore/Foundation/Paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"

namespace brivel::Paths {

namespace fs = std::filesystem;

namespace {

// A folder from the environment, without trailing separators, so that paths built on it compare
// equal to the parents of the paths inside it. Unset and empty both count as absent.
fs::path folderFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return {};
    fs::path folder(value);
    while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

fs::path passwdHome() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error;
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        throw fs::filesystem_error("no home folder: HOME is not set and the user has no passwd entry",
                                   std::error_code(error != 0 ? error : ENOENT, std::generic_category()));
    }
    return found->pw_dir;
}

}  // namespace

fs::path home() {
    fs::path folder = folderFromEnvironment("HOME");
    return folder.empty() ? passwdHome() : folder;
}

fs::path applicationSupport() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base directory rules say.
    fs::path folder = folderFromEnvironment("XDG_DATA_HOME");
    return folder.is_absolute() ? folder : home() / ".local" / "share";
}

fs::path temporaryFolder() {
    fs::path folder = folderFromEnvironment("TMPDIR");
    return folder.empty() ? fs::path("/tmp") : folder;
}

fs::path userDirectoriesFile() {
    fs::path config = folderFromEnvironment("XDG_CONFIG_HOME");
    if (!config.is_absolute()) config = home() / ".config";
    return config / "user-dirs.dirs";
}

std::map<std::string, fs::path> userDirectories() {
    // The user-dirs file holds shell assignments such as XDG_DOCUMENTS_DIR="$HOME/文档": a path
    // either absolute or relative to $HOME, the only forms its tools write. Of two lines for one
    // name, the first readable one counts.
    std::map<std::string, fs::path> folders;
    std::string text;
    try {
        text = Files::readFile(userDirectoriesFile(), 1 << 20);  // a dozen short lines, far below
    } catch (const fs::filesystem_error&) {
        return folders;  // none named: the usual folders are used
    }
    std::istringstream lines(text);
    const std::string start = "XDG_", end = "_DIR=\"";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t assignment = line.find(end);
        if (!line.starts_with(start) || assignment == std::string::npos || assignment <= start.size() ||
            line.size() < assignment + end.size() + 1 || line.back() != '"') {
            continue;
        }
        const std::string name = line.substr(start.size(), assignment - start.size());
        const std::string value = line.substr(assignment + end.size(), line.size() - assignment - end.size() - 1);
        if (value.starts_with("$HOME/")) {
            folders.emplace(name, home() / value.substr(6));
        } else if (value == "$HOME") {
            folders.emplace(name, home());
        } else if (value.starts_with("/")) {
            folders.emplace(name, fs::path(value));
        }
    }
    return folders;
}

fs::path documents() {
    auto folders = userDirectories();
    if (auto found = folders.find("DOCUMENTS"); found != folders.end()) return std::move(found->second);
    return home() / "Documents";
}

fs::path teamFolder() {
    return applicationSupport() / "Brivel";
}

fs::path teamDatabase() {
    return teamFolder() / "team.sqlite3";
}

}  // namespace brivel::Paths
