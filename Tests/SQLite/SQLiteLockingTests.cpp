/*
 * Checks how SQLiteConnection shares one database file between two connections, and one connection
 * between two threads. The first test parks a writer inside its transaction with two promises,
 * watches a second connection fail, then lets both finish. The second test nests locked and
 * transaction on one thread while another thread tries to insert. Row order by rowid shows who got
 * in first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelSQLite/SQLiteConnection.hpp"

namespace brivel {
namespace {

class SQLiteLockingTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"brivel-test-"};
    std::filesystem::path file = folder.path() / "team.sqlite3";
};

TEST_F(SQLiteLockingTest, ASecondWriterWaitsForTheFirstAndFailsBusyWhileItHoldsTheTransaction) {
    SQLiteConnection first(file);
    first.sql("CREATE TABLE t(x TEXT)");
    SQLiteConnection second(file);

    // begun is set after the insert, so the write lock is already held when the main thread goes
    // on.
    std::promise<void> begun, release;
    auto holder = std::async(std::launch::async, [&] {
        first.transaction([&] {
            first.sql("INSERT INTO t VALUES ('first')");
            begun.set_value();
            release.get_future().wait();
        });
    });
    begun.get_future().wait();

    try {
        second.transaction([&] { second.sql("INSERT INTO t VALUES ('second')"); });
        ADD_FAILURE() << "the second writer got in while the first held its transaction";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.message(), "SQLite：database is locked");
    }

    // Released after the failed attempt; get() then waits for the commit and rethrows what the
    // holder threw.
    release.set_value();
    holder.get();
    second.transaction([&] { second.sql("INSERT INTO t VALUES ('second')"); });
    EXPECT_EQ(second.first("SELECT group_concat(x) FROM (SELECT x FROM t ORDER BY rowid)"), "first,second");
}

TEST_F(SQLiteLockingTest, OneThreadNestsLockedAndTransactionWhileOthersWait) {
    SQLiteConnection connection(file);
    connection.sql("CREATE TABLE t(x TEXT)");

    // Declared outside the locked block: a future from std::async waits in its destructor, and
    // waiting there with the lock held would never end.
    std::future<void> other;
    connection.locked([&] {
        connection.transaction([&] {
            connection.sql("INSERT INTO t VALUES ('a')");
            // Started while the lock is held, so its statement must come after this block.
            other = std::async(std::launch::async, [&] { connection.sql("INSERT INTO t VALUES ('other')"); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            connection.locked([&] { connection.sql("INSERT INTO t VALUES ('b')"); });
        });
        // The transaction has ended but the lock has not, so the other thread's row is still
        // missing.
        EXPECT_EQ(connection.first("SELECT count(*) FROM t"), "2");
    });
    other.get();
    EXPECT_EQ(connection.first("SELECT group_concat(x) FROM (SELECT x FROM t ORDER BY rowid)"), "a,b,other");
}

}  // namespace
}  // namespace brivel
