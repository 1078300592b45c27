#pragma once

#include <filesystem>

namespace brivel::Paths {

// The user's home folder: $HOME, else the user's passwd entry.
std::filesystem::path home();

// Where the team's data lives: $XDG_DATA_HOME when it holds an absolute path, else
// ~/.local/share.
std::filesystem::path applicationSupport();

// The user's temporary folder: $TMPDIR, else /tmp.
std::filesystem::path temporaryFolder();

// The user's Documents folder: XDG_DOCUMENTS_DIR of the user-dirs file ($XDG_CONFIG_HOME, else
// ~/.config, "user-dirs.dirs"), the file `xdg-user-dir DOCUMENTS` reads; else ~/Documents.
std::filesystem::path documents();

// The team's folder, "Brivel" under Application Support.
std::filesystem::path teamFolder();

// The team database file, "team.sqlite3" in the team's folder.
std::filesystem::path teamDatabase();

}  // namespace brivel::Paths
