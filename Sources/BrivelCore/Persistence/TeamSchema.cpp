#include "BrivelCore/Persistence/TeamSchema.hpp"

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/StoredTables.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/TeamFile.hpp"

#include <charconv>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace brivel {

namespace {

// The tables of a new file, created together with its first version.
std::vector<std::string> firstTables() {
    return {
        "CREATE TABLE " + StoredTables::settings().definition(),
        "CREATE TABLE " + StoredTables::members().definition(),
        "CREATE TABLE " + StoredTables::history().definition(),
        "CREATE TABLE " + StoredTables::groupEvents().definition(),
        "CREATE TABLE " + StoredTables::artifacts().definition(),
        "CREATE INDEX artifacts_by_employee ON artifacts(employee_id,seq)",
    };
}

// One level of departments: nobody leads themselves, a lead has no lead, and a member who leads
// somebody gets no lead.
std::string oneLevelTrigger(const std::string& suffix, const std::string& event) {
    return "CREATE TRIGGER IF NOT EXISTS one_level_" + suffix + " BEFORE " + event +
           " ON employee_leads WHEN NEW.lead_id = NEW.employee_id"
           " OR EXISTS(SELECT 1 FROM employee_leads WHERE employee_id = NEW.lead_id)"
           " OR EXISTS(SELECT 1 FROM employee_leads WHERE lead_id = NEW.employee_id)"
           " BEGIN SELECT RAISE(ABORT, '部门只有一层'); END";
}

template <class Table>
std::string table(const Table& stored) {
    return "CREATE TABLE IF NOT EXISTS " + stored.definition();
}

std::string index(const std::string& name, const std::string& tableAndColumns) {
    return "CREATE INDEX IF NOT EXISTS " + name + " ON " + tableAndColumns;
}

// Everything created on every opening when missing, in creation order.
std::vector<std::string> laterObjects() {
    return {
        table(StoredTables::avatars()),
        table(StoredTables::writeAccess()),
        "CREATE TABLE IF NOT EXISTS chat_files(id TEXT PRIMARY KEY NOT NULL, payload TEXT NOT NULL, "
        "sent INTEGER NOT NULL)",
        table(StoredTables::chatDraft()),
        table(StoredTables::conversationDraft()),
        table(StoredTables::chatRecipient()),
        table(StoredTables::units()),
        table(StoredTables::handbooks()),
        table(StoredTables::leads()),
        index("leads_by_lead", "employee_leads(lead_id)"),
        oneLevelTrigger("insert", "INSERT"),
        oneLevelTrigger("update", "UPDATE"),
        "CREATE TABLE IF NOT EXISTS messages(id TEXT PRIMARY KEY NOT NULL REFERENCES group_events(id), "
        "seq INTEGER NOT NULL UNIQUE REFERENCES group_events(seq), "
        "kind TEXT NOT NULL CHECK(kind IN ('request','assignment','question','reply')), "
        "sender TEXT NOT NULL CHECK(sender IN ('user','secretary','member')), "
        "sender_id TEXT REFERENCES employees(id), reply_to TEXT REFERENCES messages(id), "
        "task_id TEXT REFERENCES message_tasks(id), body TEXT NOT NULL, "
        "CHECK((sender = 'member') = (sender_id IS NOT NULL)))",
        "CREATE TABLE IF NOT EXISTS message_tasks(id TEXT PRIMARY KEY NOT NULL, "
        "message_id TEXT NOT NULL REFERENCES messages(id), position INTEGER NOT NULL, "
        "employee_id TEXT NOT NULL REFERENCES employees(id), "
        "parent_id TEXT REFERENCES message_tasks(id) CHECK(parent_id <> id), instruction TEXT NOT NULL, "
        "UNIQUE(message_id,position))",
        index("messages_by_sender", "messages(sender_id,seq)"),
        index("messages_by_reply", "messages(reply_to)"),
        index("messages_by_task", "messages(task_id)"),
        index("tasks_by_employee", "message_tasks(employee_id)"),
        index("tasks_by_parent", "message_tasks(parent_id)"),
        "CREATE VIEW IF NOT EXISTS team_overview AS SELECT lead.name AS lead, member.name AS member, "
        "member.job AS job, member.id AS member_id, lead.id AS lead_id FROM employees AS member "
        "LEFT JOIN employee_leads AS link ON link.employee_id = member.id "
        "LEFT JOIN employees AS lead ON lead.id = link.lead_id ORDER BY member.position",
        "CREATE VIEW IF NOT EXISTS task_overview AS SELECT message.seq AS seq, task.id AS task_id, "
        "assignee.name AS member, giver.name AS given_by, task.parent_id AS parent_id, "
        "task.instruction AS instruction, run.outcome AS outcome, run.tool AS tool FROM message_tasks AS task "
        "JOIN messages AS message ON message.id = task.message_id "
        "JOIN employees AS assignee ON assignee.id = task.employee_id "
        "LEFT JOIN employees AS giver ON giver.id = message.sender_id "
        "LEFT JOIN agent_runs AS run ON run.id = task.id ORDER BY message.seq, task.position",
        table(StoredTables::operatingMonths()),
        table(StoredTables::sessions()),
        table(StoredTables::runs()),
        table(StoredTables::memories()),
        table(StoredTables::backups()),
        table(StoredTables::decisions()),
        table(StoredTables::outsideNotes()),
        table(StoredTables::owedMemories()),
        table(StoredTables::marks()),
        "CREATE TABLE IF NOT EXISTS moved_conversations(seq INTEGER PRIMARY KEY, project TEXT NOT NULL, "
        "data TEXT NOT NULL)",
        table(StoredTables::customers()),
        table(StoredTables::business()),
        table(StoredTables::capabilityVersions()),
        table(StoredTables::activeCapabilities()),
        "CREATE TABLE IF NOT EXISTS tool_sessions(id TEXT PRIMARY KEY NOT NULL, data TEXT NOT NULL, "
        "chosen INTEGER NOT NULL DEFAULT 0 CHECK(chosen IN (0,1)), owner TEXT REFERENCES employees(id), "
        "project TEXT, guess TEXT)",
        "CREATE TABLE IF NOT EXISTS tool_turns(session TEXT NOT NULL REFERENCES tool_sessions(id), "
        "seq INTEGER NOT NULL, key TEXT NOT NULL, user TEXT NOT NULL, reply TEXT NOT NULL, date REAL, "
        "PRIMARY KEY(session,key), UNIQUE(session,seq))",
        "CREATE TABLE IF NOT EXISTS vault_items(id TEXT PRIMARY KEY NOT NULL, data TEXT NOT NULL, sealed TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS vault_meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
        table(StoredTables::briefChoices()),
        index("memories_by_project", "project_memories(project,seq)"),
    };
}

// Rebuilds the member table of a version-1 file with the current constraints. Renaming the new
// table checks every view of the file, and a view naming `employees` fails while that name is
// dropped; so the views are set aside around the swap and put back with their own text.
void rebuildVersionOneMembers(SQLiteConnection& connection) {
    std::vector<std::pair<std::string, std::string>> views;  // name and text, in schema order
    connection.sql("SELECT name, sql FROM sqlite_master WHERE type='view' ORDER BY rowid", {},
                   [&](SQLiteConnection::Row&& row) {
                       if (row.at(0) && row.at(1)) views.emplace_back(std::move(*row[0]), std::move(*row[1]));
                   });
    // The new table has the text of a new file's, under another name until the swap.
    connection.sql("CREATE TABLE employees_v2" + StoredTables::members().columns());
    connection.sql("INSERT INTO employees_v2 SELECT id,name,name_key,job,keywords,avatar,position,cached,engine,"
                   "directory,thread,source,queue FROM employees");
    for (const auto& view : views) connection.sql("DROP VIEW " + quotedIdentifier(view.first));
    connection.sql("DROP TABLE employees");
    connection.sql("ALTER TABLE employees_v2 RENAME TO employees");
    for (const auto& view : views) connection.sql(view.second);
    if (connection.first("PRAGMA foreign_key_check")) throw CorruptFileError();
    connection.sql("PRAGMA user_version=2");
}

// Marks of a version-3 file were keyed by number alone, and a mark whose number an adopted note
// holds was read as the note's: each keeps that reading, now written in its key. Done once, while
// the table still has its old shape; the old table is renamed away first, so the new one is
// created with the text a new file gets.
void keyMarksByKind(SQLiteConnection& connection) {
    bool keyed = false;
    connection.sql("SELECT name FROM pragma_table_info('memory_marks')", {},
                   [&](SQLiteConnection::Row&& row) { keyed = keyed || row.at(0) == "outside"; });
    if (keyed) return;
    connection.transaction([&] {
        connection.sql("ALTER TABLE memory_marks RENAME TO memory_marks_v3");
        connection.sql("CREATE TABLE " + StoredTables::marks().definition());
        connection.sql("INSERT INTO memory_marks(seq,readers,retired,outside) SELECT seq,readers,retired,"
                       "EXISTS(SELECT 1 FROM outside_memories AS note WHERE note.seq = mark.seq) "
                       "FROM memory_marks_v3 AS mark");
        connection.sql("DROP TABLE memory_marks_v3");
    });
}

void checkIntegrity(SQLiteConnection& connection) {
    const bool intact = TeamFile::intact([&](const std::string& statement) { return connection.first(statement); });
    if (!intact) TeamFile::refuse(TeamFile::Fault::damaged, connection.file());
}

}  // namespace

void prepareTeamSchema(SQLiteConnection& connection) {
    const std::string versionText = connection.first("PRAGMA user_version").value_or("0");
    long long version = -1;
    const char* const end = versionText.data() + versionText.size();
    const auto parsed = std::from_chars(versionText.data(), end, version);
    if (parsed.ec != std::errc() || parsed.ptr != end || version < 0 || version > teamSchemaVersion) {
        throw ClientError("数据库版本不兼容，请使用更新的 Brivel。");
    }

    // An SQLite file that already holds what another program made is no team to add to.
    if (versionText == "0" && connection.first("SELECT count(*) FROM sqlite_master") != std::optional<std::string>("0"))
        TeamFile::refuse(TeamFile::Fault::notTeam, connection.file());

    // A file that may only be read is checked as it is: it cannot be upgraded, nor get what an
    // earlier release did not make.
    if (connection.readOnly()) {
        if (version != teamSchemaVersion) TeamFile::refuse(TeamFile::Fault::readOnly, connection.file());
        checkIntegrity(connection);
        return;
    }

    if (versionText == "0") {
        connection.transaction([&] {
            for (const auto& statement : firstTables()) connection.sql(statement);
            connection.sql("PRAGMA user_version=2");
        });
    }

    if (versionText == "1") {
        // Foreign keys are off while the member table is swapped, as SQLite asks for a table rebuild.
        connection.sql("PRAGMA foreign_keys=OFF");
        std::exception_ptr failure;
        try {
            connection.transaction([&] { rebuildVersionOneMembers(connection); });
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            connection.sql("PRAGMA foreign_keys=ON");
        } catch (...) {
            // Switching back cannot fail on an open connection; the rebuild's own error, if any,
            // is the one the caller must see.
        }
        if (failure) std::rethrow_exception(failure);
    }

    if (!connection.first("SELECT name FROM sqlite_master WHERE type='table' AND name='secretary_profile'")) {
        connection.transaction([&] {
            connection.sql("CREATE TABLE " + StoredTables::secretary().definition());
            // A team of an earlier release had the built-in secretary; a new file has no row yet.
            if (versionText != "0") {
                const Role& first = Role::firstSecretary();
                connection.sql(StoredTables::secretary().insert(),
                               StoredTables::secretary().values({first.title, first.index}));
            }
        });
    }

    for (const auto& statement : laterObjects()) connection.sql(statement);
    if (version < 4) keyMarksByKind(connection);

    checkIntegrity(connection);

    if (version != teamSchemaVersion) connection.sql("PRAGMA user_version=" + std::to_string(teamSchemaVersion));
}

std::string quotedIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (const char character : name) {
        quoted += character;
        if (character == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace brivel
