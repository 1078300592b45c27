#include "BrivelSQLite/SQLiteConnection.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

namespace brivel {

namespace fs = std::filesystem;

namespace {

// Creates `folder` and its missing parents, each with exactly mode 0700. This module stands
// below Foundation, so it keeps its own copy of this small step.
void createPrivateFolders(const fs::path& folder) {
    if (folder.empty() || fs::is_directory(folder)) return;
    const fs::path parent = folder.parent_path();
    if (parent != folder) createPrivateFolders(parent);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        if (error == EEXIST && fs::is_directory(folder)) return;  // made by someone else meanwhile
        throw fs::filesystem_error("cannot create folder", folder, std::error_code(error, std::generic_category()));
    }
    // mkdir's mode passes through the umask; the folder must be exactly 0700.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

// Takes the group's and others' access (and the owner's execute bit) away and adds nothing, so a
// file its owner made read-only stays so. A file of another user, or on a volume that cannot be
// changed, keeps its mode: there it is not this program's to change.
void makePrivate(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        throw fs::filesystem_error("cannot read permissions", file, std::error_code(errno, std::generic_category()));
    const mode_t mode = status.st_mode & 07777;
    const mode_t kept = mode & 0600;
    if (kept == mode || ::chmod(file.c_str(), kept) == 0 || errno == EROFS || errno == EPERM) return;
    throw fs::filesystem_error("cannot set permissions", file, std::error_code(errno, std::generic_category()));
}

}  // namespace

std::string SQLiteConnection::immutableURI(const fs::path& file) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char character : fs::absolute(file).string()) {
        const auto byte = static_cast<unsigned char>(character);
        if (std::isalnum(byte) || std::strchr("/-._", character) != nullptr) {
            uri += character;
        } else {
            uri += '%';
            uri += digits[byte >> 4];
            uri += digits[byte & 15];
        }
    }
    return uri + "?immutable=1";
}

namespace {

struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Where the bytes at `text` stop being well-formed UTF-8: `length` is the size of the sequence
// at the start, and `valid` tells whether it is a whole character or an ill-formed part that
// becomes one U+FFFD (the maximal-subpart rule, as the platform's UTF-8 decoding does).
struct Sequence {
    bool valid;
    std::size_t length;
};

Sequence sequenceAt(const unsigned char* text, std::size_t available) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return {true, 1};
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;       // no overlong forms
        else if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        else if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return {false, 1};
    }
    std::size_t index = 1;
    for (; index < length && index < available; ++index) {
        const unsigned char byte = text[index];
        if (byte < low || byte > high) break;
        low = 0x80;
        high = 0xBF;
    }
    return {index == length, index};
}

void assignRepairingUTF8(std::string& out, const unsigned char* text, std::size_t size) {
    std::size_t offset = 0;
    while (offset < size) {
        // ASCII runs, the bulk of stored JSON, are checked eight bytes at a time.
        std::uint64_t word;
        while (size - offset >= sizeof word) {
            std::memcpy(&word, text + offset, sizeof word);
            if (word & 0x8080808080808080ULL) break;
            offset += sizeof word;
        }
        if (offset == size) break;
        const Sequence sequence = sequenceAt(text + offset, size - offset);
        if (!sequence.valid) break;
        offset += sequence.length;
    }
    if (offset == size) {  // the usual case: valid text, copied in one go
        out.assign(reinterpret_cast<const char*>(text), size);
        return;
    }
    out.assign(reinterpret_cast<const char*>(text), offset);
    while (offset < size) {
        const Sequence sequence = sequenceAt(text + offset, size - offset);
        if (sequence.valid) out.append(reinterpret_cast<const char*>(text + offset), sequence.length);
        else out.append("\xEF\xBF\xBD");
        offset += sequence.length;
    }
}

}  // namespace

void SQLiteConnection::Closer::operator()(sqlite3* handle) const {
    sqlite3_close(handle);
}

SQLiteConnection::SQLiteConnection(const fs::path& url, Failure failure) : file_(url) {
    if (failure) {
        failure_ = [failure = std::move(failure)](const std::string& message, const Cause&) { failure(message); };
    }
    open({});
}

SQLiteConnection::SQLiteConnection(const fs::path& url, Diagnosis failure, const std::function<bool()>& unchanging)
    : file_(url), failure_(std::move(failure)) {
    open(unchanging);
}

void SQLiteConnection::open(const std::function<bool()>& unchanging) {
    createPrivateFolders(file_.parent_path());

    const auto attach = [&](const std::string& name, int flags) {
        sqlite3* handle = nullptr;
        const int result = sqlite3_open_v2(name.c_str(), &handle, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (result != SQLITE_OK || handle == nullptr) {
            const Cause cause{handle ? sqlite3_extended_errcode(handle) : result, handle ? sqlite3_system_errno(handle) : 0};
            sqlite3_close(handle);
            fail("数据库打开失败。", cause);
        }
        // From here a throw closes the handle through connection_.
        connection_.reset(handle);
        sqlite3_busy_timeout(handle, 2000);
        readOnly_ = sqlite3_db_readonly(handle, "main") == 1;
    };
    // Whether SQLite could not make or open the journal files that reading needs beside the file.
    const auto journalRefused = [](int result) {
        const int primary = result & 0xff;
        return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN;
    };

    attach(file_.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Before the pragmas, so that the -wal and -shm files SQLite makes take this mode too.
    makePrivate(file_);
    // A file that may be written in a folder that may not (where SQLite cannot make its journal)
    // is read as any read-only file is.
    if (!readOnly_ && sqlite3_exec(connection_.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK &&
        sqlite3_extended_errcode(connection_.get()) == SQLITE_READONLY_DIRECTORY)
        attach(file_.string(), SQLITE_OPEN_READONLY);
    if (readOnly_) {
        const int probe = sqlite3_exec(connection_.get(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
        if (probe != SQLITE_OK) {
            if (!journalRefused(probe) || !unchanging || !unchanging()) failWithSQLiteMessage();
            attach(immutableURI(file_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        }
    }
    for (const char* pragma : {"PRAGMA foreign_keys=ON", "PRAGMA secure_delete=ON", "PRAGMA journal_mode=WAL",
                               "PRAGMA synchronous=FULL"}) {
        // A file opened for reading keeps the journal it has.
        if (!readOnly_ || std::string_view(pragma) != "PRAGMA journal_mode=WAL") sql(pragma);
    }
}

SQLiteConnection::~SQLiteConnection() = default;

void SQLiteConnection::fail(const std::string& message, const Cause& cause) const {
    if (failure_) failure_(message, cause);
    throw SQLiteError(message);
}

void SQLiteConnection::failWithSQLiteMessage() const {
    sqlite3* handle = connection_.get();
    fail(std::string("SQLite：") + sqlite3_errmsg(handle), {sqlite3_extended_errcode(handle), sqlite3_system_errno(handle)});
}

void SQLiteConnection::sql(const std::string& text, const Parameters& parameters, const RowHandler& row) {
    std::lock_guard lock(mutex_);
    sqlite3* handle = connection_.get();

    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(handle, text.c_str(), -1, &prepared, nullptr) != SQLITE_OK || prepared == nullptr) {
        sqlite3_finalize(prepared);
        failWithSQLiteMessage();
    }
    const Statement statement(prepared);

    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(prepared)) != parameters.size()) {
        fail("数据库参数数量异常");
    }
    int index = 1;
    for (const auto& value : parameters) {
        // bind_text64 takes the full size: a text longer than an int can hold is refused, not cut.
        const int bound = value ? sqlite3_bind_text64(prepared, index, value->data(), value->size(),
                                                      SQLITE_TRANSIENT, SQLITE_UTF8)
                                : sqlite3_bind_null(prepared, index);
        if (bound != SQLITE_OK) failWithSQLiteMessage();
        ++index;
    }

    // One row buffer for the whole statement: texts the handler leaves in place keep their storage
    // for the next row.
    Row values;
    for (;;) {
        const int step = sqlite3_step(prepared);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) failWithSQLiteMessage();
        if (!row) continue;

        const int columns = sqlite3_column_count(prepared);
        values.resize(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            auto& value = values[static_cast<std::size_t>(column)];
            const unsigned char* bytes = sqlite3_column_text(prepared, column);
            if (bytes == nullptr) {
                // A NULL text is SQL NULL, unless SQLite ran out of memory converting the value.
                if (sqlite3_column_type(prepared, column) != SQLITE_NULL) failWithSQLiteMessage();
                value.reset();
                continue;
            }
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(prepared, column));
            if (!value) value.emplace();
            assignRepairingUTF8(*value, bytes, size);
        }
        row(std::move(values));
    }
}

std::optional<std::string> SQLiteConnection::first(const std::string& text, const Parameters& parameters) {
    std::optional<std::string> last;
    sql(text, parameters, [&last](Row&& row) {
        if (!row.empty()) last = std::move(row[0]);
    });
    return last;
}

void SQLiteConnection::rollback() noexcept {
    try {
        sql("ROLLBACK");
    } catch (...) {
        // The caller's error is the one that matters; a ROLLBACK fails only when SQLite has
        // already ended the transaction itself.
    }
}

}  // namespace brivel
