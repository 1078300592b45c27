/*
 * Runs SQLiteConnection against real database files in a temporary folder, from opening and file
 * modes to binding, text repair and transactions. Statements go in through sql, and results come
 * back row by row through a handler or as a single value from first. Where it matters that the
 * data really reached the file, the sqlite3 command-line shell reads it from a separate process,
 * so that tool must be installed. Failures inside SQLite are expected as SQLiteError, or as
 * whatever the factory given to the constructor throws, while exceptions from a test's own
 * callbacks must come out unchanged.
 */
#include "BrivelSQLite/SQLiteConnection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::runShell;
using testing::shellQuoted;
using Row = SQLiteConnection::Row;

struct Marker {};  // an error no layer below the test could make

// The database file does not exist until a test opens it. folder is declared before file because
// file's path is taken from it.
class SQLiteConnectionTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"brivel-test-"};
    fs::path file = folder.path() / "team.sqlite3";

    // The handler receives each row as an rvalue, so rows are moved into the result, in the order
    // the statement yields them.
    std::vector<Row> rows(SQLiteConnection& connection, const std::string& text,
                          const SQLiteConnection::Parameters& parameters = {}) {
        std::vector<Row> result;
        connection.sql(text, parameters, [&result](Row&& row) { result.push_back(std::move(row)); });
        return result;
    }

    // Reads whatever file currently names, so a test may point it at another database first. The
    // shell ends each row with a newline, which the expected texts include. A failed command marks
    // the test as failed but still returns the output.
    std::string sqliteShell(const std::string& statement) {
        const auto result = runShell("sqlite3 " + shellQuoted(file.string()) + " " + shellQuoted(statement));
        EXPECT_EQ(result.status, 0);
        return result.output;
    }
};

TEST_F(SQLiteConnectionTest, CreatesPrivateFoldersAndFileThatTheSQLiteShellReads) {
    const fs::path nested = folder.path() / "a" / "b" / "team.sqlite3";
    {
        // The inner scope closes the connection before the shell reads the file. The check of the
        // -wal file has to stay inside it, because SQLite normally removes that file when the last
        // connection closes.
        SQLiteConnection connection(nested);
        connection.sql("CREATE TABLE t(x TEXT)");
        connection.sql("INSERT INTO t VALUES (?1)", {"数据 'quoted'"});
        // The journal files are made after the mode is set, so they are private too.
        EXPECT_EQ(Files::mode(nested.string() + "-wal"), Files::privateFileMode);
    }
    EXPECT_EQ(Files::mode(folder.path() / "a"), Files::privateFolderMode);
    EXPECT_EQ(Files::mode(folder.path() / "a" / "b"), Files::privateFolderMode);
    EXPECT_EQ(Files::mode(nested), Files::privateFileMode);

    file = nested;
    EXPECT_EQ(sqliteShell("SELECT x FROM t"), "数据 'quoted'\n");
}

TEST_F(SQLiteConnectionTest, ResetsTheModeOfAnExistingFile) {
    // SQLite accepts an empty file as a new database, so opening succeeds and only the mode is in
    // question.
    std::ofstream(file).close();
    Files::setMode(file, fs::perms(0644));
    SQLiteConnection connection(file);
    EXPECT_EQ(Files::mode(file), Files::privateFileMode);
}

// foreign_keys belongs to the connection and not to the file, so it must be set at every open; the
// deferred key in the transaction test depends on it. A synchronous value of 2 means FULL, and
// secure_delete overwrites deleted content with zeros.
TEST_F(SQLiteConnectionTest, OpensWithTheSafetySettings) {
    SQLiteConnection connection(file);
    EXPECT_EQ(connection.first("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(connection.first("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(connection.first("PRAGMA synchronous"), "2");
    EXPECT_EQ(connection.first("PRAGMA secure_delete"), "1");
}

TEST_F(SQLiteConnectionTest, FolderFailuresAreFileErrorsAndOpenFailuresGoThroughTheOwnersFactory) {
    std::ofstream(folder.path() / "plain").close();
    // The parent of this path is a plain file, so making the folder fails before SQLite is
    // involved, and the error stays a filesystem error.
    EXPECT_THROW(SQLiteConnection(folder.path() / "plain" / "team.sqlite3"), fs::filesystem_error);

    // The factory throws the error itself instead of returning it. It serves failures at opening
    // as well as those of later statements.
    const auto clientError = [](const std::string& message) { throw ClientError(message); };
    fs::create_directory(folder.path() / "folder");
    try {
        SQLiteConnection connection(folder.path() / "folder", clientError);
        FAIL() << "a folder opened as a database";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "数据库打开失败。");
    }

    SQLiteConnection connection(file, clientError);
    connection.sql("CREATE TABLE t(n INTEGER CHECK (n > 0))");
    try {
        // Parameters are bound as text, but the column's INTEGER affinity turns "0" into a number,
        // so n > 0 is false and the CHECK fails.
        connection.sql("INSERT INTO t VALUES (?1)", {"0"});
        FAIL() << "a CHECK violation was accepted";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "SQLite：CHECK constraint failed: n > 0");
    }
}

TEST_F(SQLiteConnectionTest, ReportsStatementErrors) {
    SQLiteConnection connection(file);
    connection.sql("CREATE TABLE t(a TEXT, b TEXT)");
    struct Case {
        std::string statement;
        SQLiteConnection::Parameters parameters;
        std::string message;
    };
    // The count must match exactly in both directions. ?1 used twice is one parameter, so two
    // values are one too many. Empty text and a lone comment compile to no statement without
    // SQLite reporting an error, which is why the message reads "not an error".
    const std::vector<Case> cases = {
        {"INSERT INTO t VALUES (?1, ?2)", {"1"}, "数据库参数数量异常"},
        {"INSERT INTO t VALUES (?1, ?2)", {"1", "2", "3"}, "数据库参数数量异常"},
        {"INSERT INTO t VALUES (?1, ?1)", {"1", "2"}, "数据库参数数量异常"},
        {"INSERT INTO missing VALUES (1)", {}, "SQLite：no such table: missing"},
        {"-- only a comment", {}, "SQLite：not an error"},
        {"", {}, "SQLite：not an error"},
    };
    for (const auto& c : cases) {
        try {
            connection.sql(c.statement, c.parameters);
            ADD_FAILURE() << c.statement << " succeeded";
        } catch (const SQLiteError& error) {
            EXPECT_EQ(error.message(), c.message) << c.statement;
        }
    }
    // The connection still works after all the failures, and none of the refused inserts left a
    // row.
    EXPECT_EQ(connection.first("SELECT count(*) FROM t"), "0");
}

TEST_F(SQLiteConnectionTest, BindsTextAndNullAndReadsEveryColumnAsText) {
    SQLiteConnection connection(file);
    connection.sql("CREATE TABLE t(i INTEGER, r REAL, s TEXT)");
    // The values arrive as text and the columns' affinity converts them: "42" is stored as an
    // integer and "0.1" as a real. An empty string remains text and must not turn into NULL.
    connection.sql("INSERT INTO t VALUES (?1, ?2, ?3)", {"42", "0.1", ""});
    connection.sql("INSERT INTO t VALUES (?1, ?2, ?3)", {std::nullopt, "1700000000.5", std::nullopt});

    EXPECT_EQ(rows(connection, "SELECT typeof(i), typeof(r), typeof(s), i, r, s FROM t ORDER BY rowid"),
              (std::vector<Row>{{"integer", "real", "text", "42", "0.1", ""},
                                {"null", "real", "null", std::nullopt, "1700000000.5", std::nullopt}}));
    EXPECT_EQ(rows(connection, "SELECT 1, NULL, 'x'"), (std::vector<Row>{{"1", std::nullopt, "x"}}));
    // A numbered parameter may be used more than once.
    EXPECT_EQ(connection.first("SELECT ?1 || ?2 || ?1", {"a", "b"}), "aba");
}

TEST_F(SQLiteConnectionTest, RepairsTextThatIsNotUTF8) {
    SQLiteConnection connection(file);
    const std::string replacement = "\xEF\xBF\xBD";
    // One mark stands for the longest valid beginning of a sequence. In E28241, E2 82 could start
    // a character but 41 cannot continue it, so the pair becomes one mark and 41 is read afresh as
    // A. C0 can start nothing, ED cannot be followed by A0, nor F4 by 90, so there each byte gets
    // its own mark. In the last case seven letters put the euro sign across an eight-byte
    // boundary.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"41FF42", "A" + replacement + "B"},
        {"E282", replacement},                              // a cut-off sequence is one mark
        {"E28241", replacement + "A"},
        {"C080", replacement + replacement},                // overlong form
        {"EDA080", replacement + replacement + replacement}, // surrogate
        {"F4908080", replacement + replacement + replacement + replacement},  // above U+10FFFF
        {"E282AC F09F9880", "€😀"},
        {"4142434445464748 FF 494A4B4C4D4E4F50 51", "ABCDEFGH" + replacement + "IJKLMNOPQ"},  // past ASCII runs
        {"41424344454647 E282AC 4142434445464748", "ABCDEFG€ABCDEFGH"},
    };
    for (const auto& [hex, expected] : cases) {
        std::string compact = hex;
        // The spaces only make the cases readable; a SQLite blob literal does not allow them. The
        // CAST keeps the bytes as they are, so invalid ones do reach the column reader.
        std::erase(compact, ' ');
        EXPECT_EQ(connection.first("SELECT CAST(x'" + compact + "' AS TEXT)"), expected) << hex;
    }
}

// Text after the first statement is dropped without an error, so a caller must pass one statement
// per call.
TEST_F(SQLiteConnectionTest, RunsOnlyTheFirstStatement) {
    SQLiteConnection connection(file);
    connection.sql("CREATE TABLE t(x TEXT); CREATE TABLE u(x TEXT)");
    EXPECT_EQ(connection.first("SELECT group_concat(name) FROM sqlite_schema"), "t");
}

TEST_F(SQLiteConnectionTest, FirstGivesColumnZeroOfTheLastRow) {
    SQLiteConnection connection(file);
    connection.sql("CREATE TABLE t(x TEXT, y TEXT)");
    EXPECT_EQ(connection.first("SELECT x FROM t"), std::nullopt);
    connection.sql("INSERT INTO t VALUES ('a', 'A'), ('b', 'B'), (NULL, 'C')");
    EXPECT_EQ(connection.first("SELECT x, y FROM t WHERE y < 'C' ORDER BY x"), "b");
    // A row holding NULL gives the same nullopt as no row at all, so first cannot tell the two
    // apart.
    EXPECT_EQ(connection.first("SELECT x FROM t WHERE y = ?1", {"C"}), std::nullopt);
}

TEST_F(SQLiteConnectionTest, AThrowingRowHandlerStopsTheStatementAndFreesTheConnection) {
    SQLiteConnection connection(file);
    connection.sql("CREATE TABLE t(x TEXT)");
    connection.sql("INSERT INTO t VALUES ('a'), ('b'), ('c')");
    // One call for three rows shows that rows are delivered while the statement is stepping and
    // that the exception ends it at once.
    int calls = 0;
    EXPECT_THROW(connection.sql("SELECT x FROM t", {}, [&calls](Row&&) {
        ++calls;
        throw Marker();
    }),
                 Marker);
    EXPECT_EQ(calls, 1);
    // A statement still stepping over t would keep it locked against DROP.
    connection.sql("DROP TABLE t");
    // And the lock is free for another thread.
    EXPECT_EQ(std::async(std::launch::async, [&connection] { return connection.first("SELECT 1"); }).get(), "1");
}

TEST_F(SQLiteConnectionTest, AFailedTransactionLeavesNothingAndTheConnectionWorksAfter) {
    SQLiteConnection connection(file);
    connection.sql("CREATE TABLE t(x TEXT)");
    // sql is called inside transaction on the same thread, so any lock transaction holds must let
    // its own thread in again.
    EXPECT_THROW(connection.transaction([&connection] {
        connection.sql("INSERT INTO t VALUES ('lost')");
        throw Marker();
    }),
                 Marker);
    // A failing COMMIT rolls back too: the deferred foreign key is checked only there.
    connection.sql("CREATE TABLE parent(id TEXT PRIMARY KEY)");
    connection.sql("CREATE TABLE child(parent TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    // Both inserts succeed, and the missing parent is noticed only at COMMIT. SQLite keeps the
    // transaction open after such a failure, so without an explicit rollback the next one could
    // not begin.
    EXPECT_THROW(connection.transaction([&connection] {
        connection.sql("INSERT INTO t VALUES ('lost too')");
        connection.sql("INSERT INTO child VALUES ('nobody')");
    }),
                 SQLiteError);

    // transaction hands back the body's result. A count of 1 shows that the body sees its own
    // insert and that neither lost row survived.
    const auto kept = connection.transaction([&connection] {
        connection.sql("INSERT INTO t VALUES ('kept')");
        return connection.first("SELECT count(*) FROM t");
    });
    EXPECT_EQ(kept, "1");
    // Another process sees only committed data, so this confirms the commit while the connection
    // is still open.
    EXPECT_EQ(sqliteShell("SELECT group_concat(x) FROM t"), "kept\n");
}

}  // namespace
}  // namespace brivel
