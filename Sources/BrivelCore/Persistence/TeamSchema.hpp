#pragma once

#include <string>

#include "BrivelSQLite/SQLiteConnection.hpp"

namespace brivel {

// The schema version that prepareTeamSchema() leaves in `PRAGMA user_version`.
inline constexpr int teamSchemaVersion = 4;

// Creates the team schema in a new file, upgrades a file of version 0 to 3 to version 4 (whose
// memory marks are keyed by number and kind) and checks the file's integrity; run once, right
// after opening, before anything is read or written. Running it again on a current file changes
// nothing.
//
// Throws ClientError "数据库版本不兼容，请使用更新的 Brivel。" for a version outside 0...4 (the file
// is left untouched), CorruptFileError when rebuilding a version-1 member table leaves a broken
// reference, ClientError with the damaged file's sentence (TeamFile) when the integrity test
// fails, and the connection's own error for a failed statement. A file opened for reading only is
// tested and not changed; one that would need an upgrade is refused as not writable.
void prepareTeamSchema(SQLiteConnection& connection);

// A table, view or column name as a quoted SQL identifier, for the few statements that must
// name what they find in a file (names can never be bound as parameters).
std::string quotedIdentifier(const std::string& name);

}  // namespace brivel
