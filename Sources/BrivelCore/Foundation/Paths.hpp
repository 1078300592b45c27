#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace brivel::Paths {

// The user's home folder: $HOME, else the user's passwd entry.
std::filesystem::path home();

// Where the team's data lives: $XDG_DATA_HOME when it holds an absolute path, else
// ~/.local/share.
std::filesystem::path applicationSupport();

// The user's temporary folder: $TMPDIR, else /tmp.
std::filesystem::path temporaryFolder();

// The user-dirs file: "user-dirs.dirs" in $XDG_CONFIG_HOME when it holds an absolute path, else
// in ~/.config; the file `xdg-user-dir` reads.
std::filesystem::path userDirectoriesFile();

// The user's standard folders as the user-dirs file names them, in the user's language: each
// XDG_<NAME>_DIR line gives NAME ("DOCUMENTS", "DOWNLOAD", ...) and its folder. Empty without the
// file.
std::map<std::string, std::filesystem::path> userDirectories();

// The user's Documents folder: DOCUMENTS of userDirectories(); else ~/Documents.
std::filesystem::path documents();

// The team's folder, "Brivel" under Application Support.
std::filesystem::path teamFolder();

// The team database file, "team.sqlite3" in the team's folder.
std::filesystem::path teamDatabase();

}  // namespace brivel::Paths
