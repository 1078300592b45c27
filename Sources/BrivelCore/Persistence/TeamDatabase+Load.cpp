// Loading the team state: the settings row and the small side tables here, the live team's
// tables in TeamDatabase+Read.cpp. A damaged value stops the load instead of being skipped.

#include <filesystem>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/StoredTables.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

constexpr const char* damagedCapability = "能力记录损坏。";

bool hasRunInFlight(const Workspace& workspace) {
    for (const auto& [role, state] : workspace.roles) {
        if (state.current) return true;
    }
    return false;
}

// Only a path where nothing is gives no legacy file; one that cannot be reached fails reading it.
bool isThere(const fs::path& path) {
    std::error_code unreachable;
    return fs::status(path, unreachable).type() != fs::file_type::not_found;
}

// Reads a row that may be passed over: false when one of its values is missing or damaged.
template <class Table, class Record>
bool readsAs(const Table& table, SQLiteConnection::Row& row, Record& record) {
    try {
        table.read(row, record);
        return true;
    } catch (const CorruptFileError&) {
        return false;
    }
}

CapabilityVersion capabilityVersion(SQLiteConnection::Row&& row) {
    try {
        CapabilityVersion version;
        StoredTables::capabilityVersions().read(row, version);
        return version;
    } catch (const CorruptFileError&) {
        throw ClientError(damagedCapability);
    }
}

// Runs `body` in one read transaction that is never committed: it only reads, also on a file
// that may not be written.
template <class Body>
std::invoke_result_t<Body&> snapshot(SQLiteConnection& connection, Body&& body) {
    return connection.locked([&] {
        connection.sql("BEGIN");
        struct End {
            SQLiteConnection& connection;
            ~End() {
                try {
                    connection.sql("ROLLBACK");
                } catch (...) {
                    // The read's own outcome is what the caller must see.
                }
            }
        } const end{connection};
        return body();
    });
}

}  // namespace

Archive TeamDatabase::load(const std::optional<fs::path>& legacy) {
    return connection_.locked([&] {
        Archive archive;
        const bool readOnly = connection_.readOnly();
        // A file that may only be read is read in one snapshot, and its message index stays as it
        // is: the index is only a projection of the stored events.
        const std::int64_t found = readOnly ? snapshot(connection_, [&] { return read(archive); })
                                            : connection_.transaction([&] { return read(archive); });
        if (found >= 0 && !readOnly) connection_.transaction([&] { index(archive.projects.events, archive.projects); });
        prior_ = Prior(archive);
        revision_ = found;

        if (found < 0) {
            // Member or event rows without a settings row are a damaged file, never a new team.
            if (!archive.projects.roles.empty() || !archive.projects.events.empty()) throw CorruptFileError();
            if (legacy && isThere(*legacy)) {
                archive = Archive::load(*legacy);
            } else {
                archive.live = true;
            }
            saveLocked(archive, {});
            return archive;
        }

        const bool inFlight = hasRunInFlight(archive.demo) || hasRunInFlight(archive.projects);
        archive.demo.recover();
        archive.projects.recover();
        // A file that may only be read shows the runs stopped; saving it is refused in words.
        if (inFlight && !readOnly) saveLocked(archive, {});
        return archive;
    });
}

std::int64_t TeamDatabase::read(Archive& archive) {
    std::int64_t revision = -1;
    connection_.sql(StoredTables::settings().select(" WHERE id=1"), {}, [&](SQLiteConnection::Row&& row) {
        StoredTables::SettingsOf<Archive> settings{-1, archive};
        StoredTables::settings().read(row, settings);
        revision = settings.revision;
    });

    connection_.sql(StoredTables::chatDraft().select(" WHERE id=1"), {}, [&](SQLiteConnection::Row&& row) {
        StoredTables::chatDraft().read(row, archive.projectAttachments);
    });
    connection_.sql(StoredTables::conversationDraft().select(" WHERE id=1"), {}, [&](SQLiteConnection::Row&& row) {
        StoredTables::conversationDraft().read(row, archive.projectReferences);
    });
    connection_.sql(StoredTables::chatRecipient().select(" WHERE id=1"), {}, [&](SQLiteConnection::Row&& row) {
        StoredTables::chatRecipient().read(row, archive.projectRecipientID);
    });

    connection_.sql(StoredTables::operatingMonths().select(), {}, [&](SQLiteConnection::Row&& row) {
        StoredTables::MonthEntry entry;
        StoredTables::operatingMonths().read(row, entry);
        auto& months = archive.operations ? *archive.operations : archive.operations.emplace();
        // A null document stands for no figures of that month.
        if (entry.second) {
            months.insert_or_assign(std::move(entry.first), std::move(*entry.second));
        } else {
            months.erase(entry.first);
        }
    });
    connection_.sql(StoredTables::customers().select(" ORDER BY position"), {}, [&](SQLiteConnection::Row&& row) {
        auto& customers = archive.customers ? *archive.customers : archive.customers.emplace();
        StoredTables::customers().read(row, customers.emplace_back());
    });
    connection_.sql(StoredTables::business().select(" WHERE id=1"), {}, [&](SQLiteConnection::Row&& row) {
        StoredTables::business().read(row, archive.business);
    });

    CapabilityShelf shelf;
    connection_.sql(StoredTables::capabilityVersions().select(" ORDER BY rowid"), {},
                    [&](SQLiteConnection::Row&& row) { shelf.versions.push_back(capabilityVersion(std::move(row))); });
    connection_.sql(StoredTables::activeCapabilities().select(), {}, [&](SQLiteConnection::Row&& row) {
        // A row the shelf cannot use names no version in force; it is passed over, not an error.
        StoredTables::NumberEntry active;
        if (readsAs(StoredTables::activeCapabilities(), row, active))
            shelf.active.insert_or_assign(std::move(active.first), active.second);
    });
    // Active entries alone make no shelf.
    if (!shelf.versions.empty()) archive.shelf = std::move(shelf);

    connection_.sql(StoredTables::briefChoices().select(), {}, [&](SQLiteConnection::Row&& row) {
        StoredTables::TextEntry entry;
        StoredTables::briefChoices().read(row, entry);
        auto& choices = archive.briefChoices ? *archive.briefChoices : archive.briefChoices.emplace();
        choices.insert_or_assign(std::move(entry.first), std::move(entry.second));
    });

    readLiveTeam(archive.projects);
    return revision;
}

std::vector<OutsideNote> TeamDatabase::inbox() {
    std::vector<OutsideNote> notes;
    connection_.sql(StoredTables::outsideNotes().select(" WHERE seq IS NULL ORDER BY id"), {},
                    [&](SQLiteConnection::Row&& row) {
                        // A note the memory tool wrote damaged waits unread rather than blocking the others.
                        StoredTables::StoredNote note;
                        if (readsAs(StoredTables::outsideNotes(), row, note)) notes.push_back(note.note());
                    });
    return notes;
}

}  // namespace brivel
