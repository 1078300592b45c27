/*
 * Runs prepareTeamSchema on real SQLite files: it has to build the schema in a new file, upgrade
 * versions 0 to 3, leave a current file alone and refuse the others unchanged. Fixtures go in
 * through the sqlite3 shell, and schema texts come back the same way. The text of a new file is
 * pinned to a stored fixture and in turn serves as the target for every upgrade. A second fixture
 * class starts from a prepared file with three members and tries single statements against its
 * checks, triggers, references and views.
 */
#include "BrivelCore/Persistence/TeamSchema.hpp"

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/TeamFile.hpp"
#include "Support/Shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::runChecked;
using testing::runShell;
using testing::shellQuoted;

// Each test has a folder of its own, so tests may reuse file names. Opening does not prepare the
// schema; a test decides when that happens, and can therefore put an older or foreign file in
// place first.
class TeamSchemaTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"brivel-schema-"};

    fs::path file(const std::string& name) const { return folder.path() / name; }

    // Opens with SQLite-level failures thrown as ClientError, as the team database object does.
    static std::unique_ptr<SQLiteConnection> open(const fs::path& path) {
        // The throw inside the handler is what carries an SQLite failure out to the caller;
        // failure() and the EXPECT_THROW checks below depend on its type.
        return std::make_unique<SQLiteConnection>(path, [](const std::string& message) { throw ClientError(message); });
    }

    // Runs SQL through the real sqlite3 shell, so fixtures are written the way an earlier release left them.
    static void shell(const fs::path& path, const std::string& sqlOrFixture, bool isFixture = false) {
        // A fixture is redirected from its file, other SQL arrives as a here-document. The quoted
        // 'EOF' keeps the shell from expanding anything in the SQL, which must not itself contain
        // a line reading EOF. With -bail the first failing statement stops the script, so a
        // half-built fixture is not taken for a good one.
        const std::string input = isFixture ? shellQuoted(std::string(BRIVEL_FIXTURES) + "/TeamSchema/" + sqlOrFixture)
                                            : "/dev/stdin <<'EOF'\n" + sqlOrFixture + "\nEOF";
        runChecked("sqlite3 -bail " + shellQuoted(path.string()) + " 2>&1 < " + input);
    }

    static std::string query(const fs::path& path, const std::string& sql) {
        return runShell("sqlite3 " + shellQuoted(path.string()) + " " + shellQuoted(sql)).output;
    }

    // The shell's `.schema`, one entry per statement, sorted: a rebuilt table comes back at the end
    // of the schema table, and SQLite writes the name of a renamed table in quotes, which the
    // shell then shows as CREATE TABLE IF NOT EXISTS "name"; neither changes what the schema is.
    static std::vector<std::string> schema(const fs::path& path) {
        return statements(runShell("sqlite3 " + shellQuoted(path.string()) + " .schema").output);
    }
    // Gathers lines until one ends in ";". A trigger whose body has such lines comes out as
    // several entries, which does no harm as long as both sides of a comparison pass through here.
    static std::vector<std::string> statements(const std::string& text) {
        std::vector<std::string> statements;
        std::string statement;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            // A last line without a newline runs to the end of the text; start then lies past it
            // and the loop ends.
            if (end == std::string::npos) end = text.size();
            statement += text.substr(start, end - start) + "\n";
            // The first condition passes over empty lines, and on an empty first line it also
            // keeps the index from going below zero.
            if (end > start && text[end - 1] == ';') {
                const std::string renamed = "CREATE TABLE IF NOT EXISTS \"employees\"";
                // Only employees is put back into its plain form. An upgrade that rebuilds another
                // table by renaming needs the same treatment here, or its text will differ from a
                // new file's.
                if (statement.rfind(renamed, 0) == 0) statement.replace(0, renamed.size(), "CREATE TABLE employees");
                statements.push_back(statement);
                statement.clear();
            }
            start = end + 1;
        }
        // Sorting has to follow the replacement, since the opening words of a statement decide its
        // place.
        std::sort(statements.begin(), statements.end());
        return statements;
    }

    std::vector<std::string> newFileSchema() {
        const fs::path fresh = file("fresh.sqlite3");
        // The connection is a temporary and closes at the end of this statement, before the shell
        // reads the file.
        prepareTeamSchema(*open(fresh));
        return schema(fresh);
    }
};

TEST_F(TeamSchemaTest, NewFileGetsEveryObjectAndVersionFour) {
    const fs::path path = file("team.sqlite3");
    auto connection = open(path);
    prepareTeamSchema(*connection);

    EXPECT_EQ(connection->first("PRAGMA user_version"), "4");
    EXPECT_EQ(connection->first("SELECT count(*) FROM secretary_profile"), "0");
    std::vector<std::string> objects;
    // ORDER BY rowid lists the objects in the order they were created, so the expected list fixes
    // that order as well as the names. The filter drops the indexes SQLite makes by itself.
    connection->sql("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid", {},
                    [&](SQLiteConnection::Row&& row) { objects.push_back(*row[0]); });
    const std::vector<std::string> expected = {
        "table settings", "table employees", "table employee_history", "table group_events", "table artifacts",
        "index artifacts_by_employee", "table secretary_profile", "table employee_avatars",
        "table employee_write_access", "table chat_files", "table chat_draft", "table conversation_draft",
        "table chat_recipient", "table employee_units", "table employee_handbooks", "table employee_leads",
        "index leads_by_lead", "trigger one_level_insert", "trigger one_level_update", "table messages",
        "table message_tasks", "index messages_by_sender", "index messages_by_reply", "index messages_by_task",
        "index tasks_by_employee", "index tasks_by_parent", "view team_overview", "view task_overview",
        "table operating_months", "table employee_sessions", "table agent_runs", "table project_memories",
        "table employee_backups", "table member_decisions", "table outside_memories", "table owed_memories",
        "table memory_marks", "table moved_conversations", "table customers", "table business_records",
        "table capability_versions", "table active_capabilities", "table tool_sessions", "table tool_turns",
        "table vault_items", "table vault_meta", "table brief_choices", "index memories_by_project"};
    EXPECT_EQ(objects, expected);
}

// The text of every table, index, trigger and view of a new file, as the shell shows it: the
// upgrades of earlier versions end at the same text (below).
TEST_F(TeamSchemaTest, NewFileGetsTheSchemaTextOfVersionFour) {
    const fs::path fixture = fs::path(BRIVEL_FIXTURES) / "TeamSchema" / "team-v4.schema";
    // Both sides are split and sorted alike, so the order of statements in the fixture does not
    // matter.
    EXPECT_EQ(newFileSchema(), statements(Files::readFile(fixture)));
}

TEST_F(TeamSchemaTest, SecondOpeningWritesNothing) {
    const fs::path path = file("team.sqlite3");
    prepareTeamSchema(*open(path));
    const auto before = schema(path);

    // Another connection's data_version moves whenever a different connection commits a change.
    auto watcher = open(path);
    // The number means something only within one connection, so the watcher stays open across the
    // second preparation and is asked both times.
    const auto version = watcher->first("PRAGMA data_version");
    prepareTeamSchema(*open(path));
    EXPECT_EQ(watcher->first("PRAGMA data_version"), version);
    EXPECT_EQ(schema(path), before);
}

TEST_F(TeamSchemaTest, EarlierVersionsUpgradeToTheNewSchemaKeepingTheirRows) {
    const auto expected = newFileSchema();
    struct Case {
        std::string fixture;
        std::vector<std::pair<std::string, std::string>> rows;  // query and its shell output afterwards
    };
    // Upgraded files of versions 1 and 2 must hold this secretary row, whereas the version 0 file
    // ends with an empty profile table, as a new file does.
    const std::string secretary = "1|" + Role::firstSecretary().title + "|13\n";
    // The outputs are the shell's exact text: "|" between columns and a newline after each row.
    // Amy's row ends in "|" because her directory prints as nothing.
    const std::vector<Case> cases = {
        {"team-v0.sql", {{"SELECT count(*) FROM secretary_profile", "0\n"}, {"SELECT count(*) FROM settings", "0\n"}}},
        {"team-v1.sql",
         {{"SELECT * FROM secretary_profile", secretary},
          {"SELECT id, name, avatar, position, cached, engine, directory FROM employees ORDER BY position",
           "A1|销售-小王|3|0|0|Codex|/tmp/shop\nB2|Amy|11|1|1|Cursor|\n"},
          {"SELECT revision, draft FROM settings", "7|草稿\n"},
          {"SELECT * FROM employee_history", "A1|0|绑定项目：/tmp/shop\n"},
          {"SELECT id, employee_id, title FROM artifacts", "R0|A1|周报\n"},
          {"SELECT * FROM team_overview", "|销售-小王|负责客户开发|A1|\n销售-小王|Amy|招聘|B2|A1\n"}}},
        {"team-v2.sql",
         {{"SELECT * FROM secretary_profile", secretary},
          {"SELECT id, engine FROM employees", "C3|Claude Code\n"},
          {"SELECT * FROM employee_avatars", "C3|14\n"},
          {"SELECT seq, message FROM employee_history ORDER BY seq", "0|Claude Code · 下次将新建会话\n1|已解绑项目\n"},
          {"SELECT * FROM chat_files", "F1|aGk=|1\n"},
          {"SELECT selected_history, demo_draft FROM settings", "H1|演示草稿\n"}}},
        // Marks keyed by number alone: the mark of a number that a note shares is the note's.
        {"team-v3.sql",
         {{"SELECT seq, outside, readers, retired FROM memory_marks ORDER BY seq, outside",
           "1|1|[\"市场\"]|0\n2|0|[\"研发\"]|1\n"},
          {"SELECT count(*) FROM project_memories", "2\n"}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.fixture);
        // All cases share one folder, so each fixture gets its own database file.
        const fs::path path = file(testCase.fixture + ".sqlite3");
        shell(path, testCase.fixture, true);
        auto connection = open(path);
        prepareTeamSchema(*connection);
        EXPECT_EQ(connection->first("PRAGMA user_version"), "4");
        // SQLite keeps this setting per connection, so it must be asked on the connection that ran
        // the upgrade, not through the shell.
        EXPECT_EQ(connection->first("PRAGMA foreign_keys"), "1");
        // Closes the file before the shell looks at it.
        connection.reset();

        EXPECT_EQ(schema(path), expected);
        for (const auto& [sql, output] : testCase.rows) EXPECT_EQ(query(path, sql), output) << sql;
    }
}

TEST_F(TeamSchemaTest, VersionOneRebuildEnforcesTheCurrentChecks) {
    const fs::path path = file("team.sqlite3");
    shell(path, "team-v1.sql", true);
    auto connection = open(path);
    prepareTeamSchema(*connection);
    EXPECT_THROW(connection->sql("UPDATE employees SET avatar=12 WHERE id='A1'"), ClientError);
    // The fixture already has a member Amy, so her key in lower case is taken and A1 may not have
    // it.
    EXPECT_THROW(connection->sql("UPDATE employees SET name_key='amy' WHERE id='A1'"), ClientError);
}

TEST_F(TeamSchemaTest, VersionOneRebuildWithABrokenReferenceIsRefusedUnchanged) {
    const fs::path path = file("team.sqlite3");
    shell(path, "team-v1.sql", true);
    // The shell does not enforce foreign keys unless told to, so it accepts a history row for an
    // employee who does not exist.
    shell(path, "INSERT INTO employee_history VALUES('GONE', 0, '离职');");
    const auto before = schema(path);

    auto connection = open(path);
    EXPECT_THROW(prepareTeamSchema(*connection), CorruptFileError);
    // The failed upgrade must still hand the connection back with enforcement on. Version 1 and
    // the unchanged schema text then show that no step of the rebuild stayed behind.
    EXPECT_EQ(connection->first("PRAGMA foreign_keys"), "1");
    EXPECT_EQ(connection->first("PRAGMA user_version"), "1");
    connection.reset();
    EXPECT_EQ(schema(path), before);
}

TEST_F(TeamSchemaTest, UnknownVersionsAreRefusedUntouched) {
    // One version above the current 4 and one below zero: both get the same sentence.
    for (const std::string version : {"5", "-1"}) {
        SCOPED_TRACE(version);
        const fs::path path = file("team-" + version + ".sqlite3");
        // The table gives the file some content, so that "untouched" can be checked afterwards.
        shell(path, "CREATE TABLE vault_meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
                    "PRAGMA user_version=" + version + ";");
        try {
            prepareTeamSchema(*open(path));
            ADD_FAILURE() << "accepted";
        } catch (const ClientError& error) {
            EXPECT_EQ(error.message(), "数据库版本不兼容，请使用更新的 Brivel。");
        }
        EXPECT_EQ(query(path, "PRAGMA user_version"), version + "\n");
        // The second name is the index SQLite adds for the TEXT primary key. Any team table
        // created before the refusal would lengthen this list.
        EXPECT_EQ(query(path, "SELECT group_concat(name) FROM sqlite_master"), "vault_meta,sqlite_autoindex_vault_meta_1\n");
    }
}

TEST_F(TeamSchemaTest, VersionZeroFileThatAlreadyHoldsTablesIsNoTeam) {
    const fs::path path = file("team.sqlite3");
    // A file whose user_version was never set reads as 0, just like an empty one, so here the
    // table makes the difference. That a team file also has a table named settings does not help
    // it.
    shell(path, "CREATE TABLE settings(id INTEGER);");
    try {
        prepareTeamSchema(*open(path));
        ADD_FAILURE() << "accepted";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), TeamFile::sentence(TeamFile::Fault::notTeam, path));
    }
    // Still the one table from above: the refusal came before anything was created.
    EXPECT_EQ(query(path, "SELECT count(*) FROM sqlite_master"), "1\n");
}

TEST_F(TeamSchemaTest, BrokenForeignKeysFailTheIntegrityTest) {
    const fs::path path = file("team.sqlite3");
    prepareTeamSchema(*open(path));
    // The file is already at version 4 and needs no upgrade, yet opening it must find the row that
    // points to no employee.
    shell(path, "INSERT INTO employee_history VALUES('GONE', 0, '离职');");
    try {
        prepareTeamSchema(*open(path));
        ADD_FAILURE() << "accepted";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), TeamFile::sentence(TeamFile::Fault::damaged, path));
    }
}

// Starts every test from a version 4 file holding members A, B and C without leads, and keeps one
// connection open for the test's statements.
class PreparedSchemaTest : public TeamSchemaTest {
protected:
    void SetUp() override {
        connection = open(file("team.sqlite3"));
        prepareTeamSchema(*connection);
        for (const char* id : {"A", "B", "C"}) addMember(id);
    }

    void addMember(const std::string& id) {
        // Static, so it goes on counting from test to test within one run: after A, B, C and an
        // added D, the next test's A gets 4. Positions stay distinct, but no test may count on
        // their values.
        static int position = 0;
        // The first parameter fills three columns: "A" gives the id A, the name A and the key a.
        connection->sql("INSERT INTO employees VALUES(?1,?1,lower(?1),'职责','[]',0,?2,0,'Codex',NULL,NULL,NULL,'{}')",
                        {id, std::to_string(position++)});
    }

    // Turns both outcomes into text, so one EXPECT_EQ covers refusal and success alike. An
    // accepted statement stays in effect, and later ones in the same test build on it.
    std::string failure(const std::string& sql) {
        try {
            connection->sql(sql);
        } catch (const ClientError& error) {
            return error.message();
        }
        return "accepted";
    }

    // Declared in the derived class, so it closes before the base class removes the folder with
    // the file.
    std::unique_ptr<SQLiteConnection> connection;
};

TEST_F(PreparedSchemaTest, LeadsAreOneLevelDeep) {
    // With B under A, each statement below breaks the rule in its own way: C under itself, C under
    // B who has a lead, A under C although A leads B, and B moved under itself.
    connection->sql("INSERT INTO employee_leads VALUES('B','A')");
    for (const std::string sql : {"INSERT INTO employee_leads VALUES('C','C')",  // leads itself
                                  "INSERT INTO employee_leads VALUES('C','B')",  // the lead has a lead
                                  "INSERT INTO employee_leads VALUES('A','C')",  // already leads somebody
                                  "UPDATE employee_leads SET lead_id='B' WHERE employee_id='B'"}) {
        EXPECT_EQ(failure(sql), "SQLite：部门只有一层") << sql;
    }
    // C has neither a lead nor members, so B may move there from A, and the view then shows the
    // single pair C>B.
    EXPECT_EQ(failure("UPDATE employee_leads SET lead_id='C' WHERE employee_id='B'"), "accepted");
    EXPECT_EQ(connection->first("SELECT lead || '>' || member FROM team_overview WHERE lead_id IS NOT NULL"), "C>B");
}

TEST_F(PreparedSchemaTest, ChecksRefuseWrongValues) {
    // Two events, because the accepted messages at the end belong to E0 and E1.
    connection->sql("INSERT INTO group_events VALUES(0,'E0','{}')");
    connection->sql("INSERT INTO group_events VALUES(1,'E1','{}')");
    // Refused in turn: a member's message without the member, a user's message with one, an
    // unknown kind, an avatar too high for employees, an engine in the wrong case, and an avatar
    // too low for employee_avatars. The two avatar limits meet: 11 fits only the first table, 12
    // only the second.
    for (const std::string sql : {"INSERT INTO messages VALUES('E0',0,'request','member',NULL,NULL,NULL,'x')",
                                  "INSERT INTO messages VALUES('E0',0,'request','user','A',NULL,NULL,'x')",
                                  "INSERT INTO messages VALUES('E0',0,'chat','user',NULL,NULL,NULL,'x')",
                                  "UPDATE employees SET avatar=12 WHERE id='A'",
                                  "UPDATE employees SET engine='codex' WHERE id='A'",
                                  "INSERT INTO employee_avatars VALUES('A',11)"}) {
        // Only the prefix is compared, since the rest of the message depends on which constraint
        // was broken.
        EXPECT_EQ(failure(sql).rfind("SQLite：", 0), 0u) << sql;
    }
    EXPECT_EQ(failure("INSERT INTO messages VALUES('E0',0,'request','user',NULL,NULL,NULL,'x')"), "accepted");
    // The reply names E0, so it has to come after the request that creates that message.
    EXPECT_EQ(failure("INSERT INTO messages VALUES('E1',1,'reply','member','A','E0',NULL,'y')"), "accepted");
    EXPECT_EQ(failure("INSERT INTO employee_avatars VALUES('A',12)"), "accepted");
}

TEST_F(PreparedSchemaTest, ReferencesNeverCascade) {
    connection->sql("INSERT INTO employee_history VALUES('A',0,'行')");
    // The history row keeps A from being deleted; a cascade would have removed the row silently.
    EXPECT_EQ(failure("DELETE FROM employees WHERE id='A'"), "SQLite：FOREIGN KEY constraint failed");

    // A lead reference is checked at commit, so a transaction may write it before the lead's row.
    connection->transaction([&] {
        connection->sql("INSERT INTO employee_leads VALUES('B','D')");
        addMember("D");
    });
    // The lead reference to D is checked only at commit, so the DELETE itself goes through and the
    // commit fails. The count that follows shows the transaction was rolled back, not left half
    // done.
    EXPECT_THROW(connection->transaction([&] { connection->sql("DELETE FROM employees WHERE id='D'"); }), ClientError);
    EXPECT_EQ(connection->first("SELECT count(*) FROM employees WHERE id='D'"), "1");
}

TEST_F(PreparedSchemaTest, TaskOverviewJoinsMessagesTasksAndRuns) {
    connection->sql("INSERT INTO group_events VALUES(4,'E4','{}')");
    connection->sql("INSERT INTO messages VALUES('E4',4,'assignment','member','A',NULL,NULL,'分派')");
    connection->sql("INSERT INTO message_tasks VALUES('T1','E4',0,'B',NULL,'写周报')");
    connection->sql("INSERT INTO message_tasks VALUES('T2','E4',1,'C','T1','查数据')");
    // Only T1 gets a run. T2 must still appear in the view, with no outcome and no tool.
    connection->sql("INSERT INTO agent_runs VALUES(0,'T1','B','B','Cursor','/p',NULL,NULL,1.5,'completed','写周报',NULL)");
    std::vector<std::string> rows;
    connection->sql("SELECT seq, task_id, member, given_by, parent_id, instruction, outcome, tool FROM task_overview", {},
                    [&](SQLiteConnection::Row&& row) {
                        std::string line;
                        // NULL becomes a visible sign, so a missing value cannot pass for empty
                        // text.
                        for (const auto& column : row) line += column.value_or("∅") + "|";
                        rows.push_back(line);
                    });
    // given_by is A, the sender of message E4, and 4 is that message's number; T2 also shows T1 as
    // its parent.
    EXPECT_EQ(rows, (std::vector<std::string>{"4|T1|B|A|∅|写周报|completed|Cursor|", "4|T2|C|A|T1|查数据|∅|∅|"}));
}

}  // namespace
}  // namespace brivel
