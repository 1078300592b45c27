#include "BrivelCore/Persistence/TeamDatabase.hpp"

#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/TeamSchema.hpp"
#include "BrivelCore/Workspace/TeamFile.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

constexpr const char* backupRefusal = "请选择一个新的备份文件名，避免覆盖已有数据。";
constexpr const char* missingAttachment = "找不到附件，请重新添加。";

}  // namespace

TeamDatabase::Queue::Queue(const RoleState& state)
    : current(state.current),
      pending(state.pending),
      retry(state.retry),
      syncedTurn(state.syncedTurn),
      readMemory(state.readMemory),
      owedMemory(state.owedMemory),
      freshStart(state.freshStart) {}

void TeamDatabase::Queue::apply(RoleState& state) const {
    state.current = current;
    state.pending = pending;
    state.retry = retry;
    state.syncedTurn = syncedTurn;
    state.readMemory = readMemory;
    state.owedMemory = owedMemory;
    state.freshStart = freshStart;
}

TeamDatabase::TeamDatabase(const fs::path& url) try
    : file_(url),
      connection_(
          url,
          [url](const std::string& message, const SQLiteConnection::Cause& cause) {
              // A fault of the file itself reaches the user as the file's own sentence; what a
              // statement refused (a constraint, a trigger) keeps SQLite's words.
              if (const auto fault = TeamFile::fault(cause.code, cause.systemError, url)) TeamFile::refuse(*fault, url);
              throw ClientError(message);
          },
          [url] { return TeamFile::unchanging(url); }) {
    // A throw here destroys the connection again, so no half-prepared file stays open.
    prepareTeamSchema(connection_);
} catch (const fs::filesystem_error& error) {
    // The folder could not be made, or the file's mode read or set.
    if (const auto fault = TeamFile::fault(error.code(), url)) TeamFile::refuse(*fault, url);
    throw;
}

void TeamDatabase::backup(const fs::path& target) {
    connection_.locked([&] {
        // A target whose state cannot be read counts as taken: nothing may be overwritten.
        std::error_code unreachable;
        if (revision_ < 0 || fs::symlink_status(target, unreachable).type() != fs::file_type::not_found)
            throw ClientError(backupRefusal);

        // Beside the target, so the finished copy is moved within one file system.
        const TemporaryFolder work(".brivel-", target.parent_path());
        const fs::path snapshot = work.path() / "snapshot.sqlite3";
        connection_.sql("VACUUM INTO ?", {snapshot.string()});
        Files::setMode(snapshot, Files::privateFileMode);
        Files::placeNew(snapshot, target);  // the snapshot's own name goes with the work folder
    });
}

ChatFile TeamDatabase::file(const ChatAttachment& ref) {
    const auto payload = connection_.first("SELECT payload FROM chat_files WHERE id=?", {ref.id.text()});
    if (!payload) throw ClientError(missingAttachment);
    auto bytes = base64Decoded(*payload);
    if (!bytes) throw ClientError(missingAttachment);
    return ChatFile(ref, std::move(*bytes));
}

}  // namespace brivel
