// The live team rebuilt row by row from the member and record tables. Every row that does not
// parse refuses the whole load, so a damaged file never comes back with members or records lost.

#include <algorithm>
#include <exception>
#include <map>
#include <tuple>
#include <unordered_map>

#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/ColumnReading.hpp"
#include "BrivelCore/Persistence/StoredTables.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"
#include "BrivelCore/Workspace/GroupEventReading.hpp"
#include "BrivelCore/Workspace/TimelineEntry.hpp"

namespace brivel {

using namespace ColumnReading;
using Row = SQLiteConnection::Row;

namespace {

// Events in one piece of decoding work; a log of fewer is decoded on the caller's thread alone.
constexpr std::size_t eventsPerPart = 1024;

// Decoding the group chat's JSON is most of a load's work, and each event stands alone: a long
// log is cut into consecutive parts that decode side by side. The error reported is that of the
// first damaged event in log order, as when decoding one by one. Each body is read as the table's
// description reads its `body` column.
std::vector<GroupEvent> decodeEvents(std::vector<Column>& bodies) {
    const auto read = StoredTables::groupEvents().field("body").read;
    // Copies of one blank event: a default event each would cost a call for random bytes.
    std::vector<GroupEvent> events(bodies.size(), GroupEvent());
    const std::size_t parts = std::max<std::size_t>(1, bodies.size() / eventsPerPart);
    std::vector<std::exception_ptr> failures(parts);
    concurrentlyForEach(parts, [&](std::size_t part) {
        const std::size_t end = bodies.size() * (part + 1) / parts;
        try {
            for (std::size_t i = bodies.size() * part / parts; i < end; ++i)
                read(bodies[i], events[i]);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return events;
}

class LiveTeamReader {
public:
    LiveTeamReader(SQLiteConnection& connection, Workspace& projects) : connection_(connection), projects_(projects) {}

    void read() {
        readSecretary();
        readMembers();
        readMemberRows();
        readRecords();
        readMemories();
        readChat();
    }

private:
    using Member = std::map<Role, RoleState>::iterator;

    // The member a row names; CorruptFileError for an id that is no member.
    Member member(const Column& id) const {
        if (!id) throw CorruptFileError();
        const auto found = members_.find(*id);
        if (found == members_.end()) throw CorruptFileError();
        return found->second;
    }

    void readSecretary() {
        connection_.sql(StoredTables::secretary().select(" WHERE id=1"), {}, [&](Row&& row) {
            StoredTables::StoredSecretary profile;
            StoredTables::secretary().read(row, profile);
            // A profile without a usable name or number is passed over: the default secretary stays.
            if (!profile.name || !profile.avatar) return;
            const std::int64_t picture =
                EmployeeAvatar::supports(*profile.avatar) ? *profile.avatar : Role::secretary().index;
            projects_.secretary = Role::secretary(*profile.name, picture);
        });
    }

    // The members' rows with their pictures past the robots', departments and write access.
    void readMembers() {
        std::unordered_map<std::string, std::int64_t> pictures;
        connection_.sql(StoredTables::avatars().select(), {}, [&](Row&& row) {
            StoredTables::NumberEntry picture;
            StoredTables::avatars().read(row, picture);
            pictures.insert_or_assign(std::move(picture.first), picture.second);
        });
        std::unordered_map<std::string, std::optional<Department>> units;
        connection_.sql(StoredTables::units().select(), {}, [&](Row&& row) {
            StoredTables::UnitEntry unit;
            StoredTables::units().read(row, unit);
            units.insert_or_assign(std::move(unit.first), unit.second);
        });
        std::unordered_map<std::string, StoredTables::StoredWriteAccess> access;
        connection_.sql(StoredTables::writeAccess().select(), {}, [&](Row&& row) {
            StoredTables::StoredWriteAccess granted;
            StoredTables::writeAccess().read(row, granted);
            std::string id = granted.employeeID;
            access.insert_or_assign(std::move(id), std::move(granted));
        });

        connection_.sql(StoredTables::members().select(), {}, [&](Row&& row) {
            Role role;
            RoleState state;
            StoredTables::MemberOf<Role, RoleState> stored{role, state};
            StoredTables::members().read(row, stored);
            if (const auto picture = pictures.find(role.rawValue); picture != pictures.end())
                role.index = picture->second;
            if (!EmployeeAvatar::supports(role.index)) throw CorruptFileError();
            // Write access counts only for the folder and tool it was given for.
            const auto granted = access.find(role.rawValue);
            state.writeEnabled = granted != access.end() && granted->second.project == state.directory &&
                                 granted->second.engine == state.engine;
            if (const auto unit = units.find(role.rawValue); unit != units.end()) role.unit = unit->second;

            std::string id = role.rawValue;
            members_.emplace(std::move(id), projects_.roles.emplace(std::move(role), std::move(state)).first);
        });
    }

    // Handbooks, leads, history lines, parked sessions and backup engines, after the members'
    // own rows: a backup's write flag counts only for the member's folder.
    void readMemberRows() {
        connection_.sql(StoredTables::handbooks().select(), {}, [&](Row&& row) {
            StoredTables::TextEntry handbook;
            StoredTables::handbooks().read(row, handbook);
            member(handbook.first)->second.handbook = std::move(handbook.second);
        });
        connection_.sql(StoredTables::leads().select(), {}, [&](Row&& row) {
            StoredTables::TextEntry link;
            StoredTables::leads().read(row, link);
            RoleState& state = member(link.first)->second;
            state.lead = member(link.second)->first.rawValue;
        });
        connection_.sql(StoredTables::history().select(" ORDER BY employee_id,seq"), {}, [&](Row&& row) {
            StoredTables::TextEntry line;
            StoredTables::history().read(row, line);
            member(line.first)->second.history.push_back(std::move(line.second));
        });
        readSessions();
        connection_.sql(StoredTables::backups().select(" ORDER BY employee_id,position"), {}, [&](Row&& row) {
            StoredTables::StoredBackup backup;
            StoredTables::backups().read(row, backup);
            RoleState& state = member(backup.employeeID)->second;
            const bool write = backup.writes && backup.project && backup.project == state.directory;
            (state.backupList ? *state.backupList : state.backupList.emplace())
                .push_back(BackupEngine{backup.engine, write});
        });
    }

    // Parked sessions in the order they were stored, each with the memory numbers it still owes.
    void readSessions() {
        std::map<std::tuple<std::string, Engine, std::string>, std::vector<std::int64_t>> owed;
        connection_.sql(StoredTables::owedMemories().select(), {}, [&](Row&& row) {
            StoredTables::StoredSession stored;
            StoredTables::owedMemories().read(row, stored);
            owed.insert_or_assign(std::tuple(std::move(stored.employeeID), stored.session.engine,
                                             std::move(stored.session.directory)),
                                  required(std::move(stored.session.owedMemory)));
        });
        connection_.sql(StoredTables::sessions().select(" ORDER BY rowid"), {}, [&](Row&& row) {
            StoredTables::StoredSession stored;
            StoredTables::sessions().read(row, stored);
            RoleState& state = member(stored.employeeID)->second;
            ParkedSession& session = stored.session;
            const auto owes = owed.find(std::tuple(stored.employeeID, session.engine, session.directory));
            if (owes != owed.end()) session.owedMemory = std::move(owes->second);
            (state.parked ? *state.parked : state.parked.emplace()).push_back(std::move(session));
        });
    }

    void readRecords() {
        connection_.sql(StoredTables::decisions().select(" ORDER BY seq"), {}, [&](Row&& row) {
            Decision decision;
            StoredTables::decisions().read(row, decision);
            projects_.decisions.push_back(std::move(decision));
        });
        connection_.sql(StoredTables::runs().select(" ORDER BY seq"), {}, [&](Row&& row) {
            RunRecord run;
            StoredTables::runs().read(row, run);
            projects_.runs.push_back(std::move(run));
        });
    }

    void readMemories() {
        std::vector<ProjectMemory>& memories = projects_.memories;
        connection_.sql(StoredTables::memories().select(" ORDER BY seq"), {}, [&](Row&& row) {
            ProjectMemory memory;
            StoredTables::memories().read(row, memory);
            memories.push_back(std::move(memory));
        });
        // Notes of the memory tool that a save has taken into the project memory.
        connection_.sql(StoredTables::outsideNotes().select(" WHERE seq IS NOT NULL"), {}, [&](Row&& row) {
            StoredTables::StoredNote note;
            StoredTables::outsideNotes().read(row, note);
            memories.push_back(ProjectMemory{required(note.seq),
                                             std::move(note.project),
                                             note.kind,
                                             std::move(note.text),
                                             std::string(),
                                             std::string(directTalkName),
                                             note.engine,
                                             std::nullopt,
                                             std::nullopt,
                                             note.created,
                                             note.id,
                                             note.hidden,
                                             {},
                                             false});
        });

        // Equal numbers keep their reading order, project memories first.
        std::stable_sort(memories.begin(), memories.end(),
                         [](const ProjectMemory& a, const ProjectMemory& b) { return a.seq < b.seq; });
        // A project memory and an adopted note may share a number; a mark names its kind.
        std::unordered_map<std::int64_t, std::size_t> projectPositions;
        std::unordered_map<std::int64_t, std::size_t> notePositions;
        projectPositions.reserve(memories.size());
        for (std::size_t i = 0; i < memories.size(); ++i)
            (memories[i].outside ? notePositions : projectPositions).insert_or_assign(memories[i].seq, i);

        connection_.sql(StoredTables::marks().select(), {}, [&](Row&& row) {
            StoredTables::StoredMark mark;
            StoredTables::marks().read(row, mark);
            const auto& positions = mark.outside ? notePositions : projectPositions;
            const auto found = positions.find(mark.seq);
            if (found == positions.end()) throw CorruptFileError();
            ProjectMemory& memory = memories[found->second];
            memory.readers = std::move(mark.readers);
            memory.retired = mark.retired;
        });
    }

    // The group-chat log and the report files.
    void readChat() {
        // Only the bodies are kept until they are decoded side by side, not whole rows.
        std::vector<Column> bodies;
        const std::size_t body = StoredTables::groupEvents().place("body");
        connection_.sql(StoredTables::groupEvents().select(" ORDER BY seq"), {},
                        [&](Row&& row) { bodies.push_back(std::move(row[body])); });
        projects_.events = decodeEvents(bodies);
        connection_.sql(StoredTables::artifacts().select(" ORDER BY seq"), {}, [&](Row&& row) {
            Artifact artifact;
            StoredTables::artifacts().read(row, artifact);
            artifact.role = member(artifact.role.rawValue)->first;
            projects_.artifacts.push_back(std::move(artifact));
        });
    }

    SQLiteConnection& connection_;
    Workspace& projects_;
    // Member id → its entry in the roster, for the rows that name a member. Lives for one load.
    std::unordered_map<std::string, Member> members_;
};

}  // namespace

void TeamDatabase::readLiveTeam(Workspace& projects) { LiveTeamReader(connection_, projects).read(); }

}  // namespace brivel
