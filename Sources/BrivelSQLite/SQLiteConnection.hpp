#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace brivel {

// The error a connection throws when its owner chose no error type of its own.
class SQLiteError : public std::runtime_error {
public:
    explicit SQLiteError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// One SQLite file behind one recursive lock. Every value crosses as text or NULL: parameters are
// bound as TEXT or NULL, and every result column is read back as text (NULL as absent).
//
// Failures that come from SQLite (and a wrong parameter count) are thrown by the owner's
// `Failure`, so they reach the user in the owner's error type; folder and permission failures
// are thrown as std::filesystem::filesystem_error.
class SQLiteConnection {
public:
    using Parameters = std::vector<std::optional<std::string>>;
    using Row = std::vector<std::optional<std::string>>;
    // Receives each result row; it may move the row's texts away. Whatever it throws stops the
    // statement and reaches the caller unchanged.
    using RowHandler = std::function<void(Row&&)>;
    // Throws the error for a message such as "数据库打开失败。" or "SQLite：…". A factory that returns
    // instead of throwing gets SQLiteError thrown for it, as does an empty one.
    using Failure = std::function<void(const std::string& message)>;
    // What SQLite said of a failure: its extended result code and the system error number it met
    // (0 when none, and for a wrong parameter count).
    struct Cause {
        int code;
        int systemError;
    };
    // A factory that is told the cause too.
    using Diagnosis = std::function<void(const std::string& message, const Cause& cause)>;

    // Creates the file's folder (folders it creates get mode 0700), opens or creates the file,
    // takes the group's and others' access away (never adding any of the owner's), sets a busy
    // timeout of 2000 ms, and foreign keys, secure delete, the WAL journal and full synchronous
    // writes. A file that may only be read (its mode, its folder or its volume) is opened for
    // reading, its journal left as it is; should SQLite's shared journal not be makeable beside it,
    // it is read as immutable when `unchanging` says nothing can change it meanwhile.
    explicit SQLiteConnection(const std::filesystem::path& url, Failure failure = {});
    SQLiteConnection(const std::filesystem::path& url, Diagnosis failure, const std::function<bool()>& unchanging);

    // The file as an SQLite URI (opened with SQLITE_OPEN_URI) that reads it as immutable: no locks
    // and no shared journal beside it, so only for a file nothing can change meanwhile.
    static std::string immutableURI(const std::filesystem::path& file);

    // Whether the file was opened for reading only: every write fails.
    bool readOnly() const { return readOnly_; }
    const std::filesystem::path& file() const { return file_; }
    ~SQLiteConnection();

    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // Runs exactly one statement (text after the first complete statement is ignored), binding
    // the values to ?1, ?2, … in order; their number must equal the statement's parameter count.
    void sql(const std::string& text, const Parameters& parameters = {}, const RowHandler& row = {});

    // Column 0 of the last row the statement produced; absent when there was none or it was NULL.
    std::optional<std::string> first(const std::string& text, const Parameters& parameters = {});

    // Runs `body` with the lock held, so no other thread's statement comes in between. The lock
    // is recursive: `body` may call sql(), first() and locked() again.
    template <class Body>
    std::invoke_result_t<Body&> locked(Body&& body) {
        std::lock_guard lock(mutex_);
        return body();
    }

    // Runs `body` between BEGIN IMMEDIATE and COMMIT with the lock held. When the body or the
    // COMMIT throws, the transaction is rolled back and that error is rethrown unchanged.
    // Transactions do not nest on one connection.
    template <class Body>
    std::invoke_result_t<Body&> transaction(Body&& body) {
        std::lock_guard lock(mutex_);
        sql("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                body();
                sql("COMMIT");
            } else {
                decltype(auto) result = body();
                sql("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    struct Closer {
        void operator()(sqlite3* handle) const;
    };

    void open(const std::function<bool()>& unchanging);
    [[noreturn]] void fail(const std::string& message, const Cause& cause = Cause{0, 0}) const;
    [[noreturn]] void failWithSQLiteMessage() const;
    void rollback() noexcept;

    std::filesystem::path file_;
    Diagnosis failure_;
    bool readOnly_ = false;
    std::recursive_mutex mutex_;
    std::unique_ptr<sqlite3, Closer> connection_;
};

}  // namespace brivel
