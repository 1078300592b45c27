// The live team rebuilt row by row from the member and record tables. Every row that does not
// parse refuses the whole load, so a damaged file never comes back with members or records lost.

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/ColumnReading.hpp"
#include "BrivelCore/Persistence/StoredTables.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Workspace/EmployeeAvatar.hpp"
#include "BrivelCore/Workspace/GroupEventReading.hpp"

namespace brivel {

using namespace ColumnReading;
using Row = SQLiteConnection::Row;

namespace {

// The name under which the memory tool's notes appear as writers of project memory.
constexpr const char* outsideWriter = "直接对话";
// Events in one piece of decoding work; a log of fewer is decoded on the caller's thread alone.
constexpr std::size_t eventsPerPart = 1024;

// Decoding the group chat's JSON is most of a load's work, and each event stands alone: a long
// log is cut into consecutive parts that decode side by side. The error reported is that of the
// first damaged event in log order, as when decoding one by one.
std::vector<GroupEvent> decodeEvents(const std::vector<Column>& bodies) {
    // Copies of one blank event: a default event each would cost a call for random bytes.
    std::vector<GroupEvent> events(bodies.size(), GroupEvent());
    const std::size_t parts = std::max<std::size_t>(1, bodies.size() / eventsPerPart);
    std::vector<std::exception_ptr> failures(parts);
    concurrentlyForEach(parts, [&](std::size_t part) {
        const std::size_t end = bodies.size() * (part + 1) / parts;
        try {
            for (std::size_t i = bodies.size() * part / parts; i < end; ++i)
                GroupEventReading::decode(bodies[i] ? std::string_view(*bodies[i]) : std::string_view(), events[i]);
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

    void readMembers() {
        connection_.sql(
            "SELECT e.id,e.name,e.job,e.keywords,COALESCE(a.avatar_id,e.avatar),e.position,e.cached,e.engine,"
            "e.directory,e.thread,e.source,e.queue,w.employee_id IS NOT NULL,u.unit FROM employees e "
            "LEFT JOIN employee_avatars a ON a.employee_id=e.id "
            "LEFT JOIN employee_units u ON u.employee_id=e.id "
            "LEFT JOIN employee_write_access w ON w.employee_id=e.id AND w.project=e.directory AND w.tool=e.engine",
            {}, [&](Row&& row) {
                Role role;
                role.rawValue = required(std::move(row[0]));
                role.title = required(std::move(row[1]));
                role.responsibility = required(std::move(row[2]));
                const auto avatar = integer(row[4]);
                if (!avatar || !EmployeeAvatar::supports(*avatar)) throw CorruptFileError();
                role.index = *avatar;
                RoleState state;
                state.position = required(integer(row[5]));
                state.engine = required(engine(row[7]));
                role.keywords = TeamDatabase::decode<std::vector<std::string>>(row[3]);
                state.cached = flag(row[6]);
                state.directory = std::move(row[8]);
                // The session setters clear the marks of an old session; the queue's marks come after.
                state.setThread(uuid(row[9]));
                state.setLinkedSource(uuid(row[10]));
                TeamDatabase::decode<TeamDatabase::Queue>(row[11]).apply(state);
                state.writeEnabled = flag(row[12]);
                role.unit = raw(departmentRawValues, row[13]);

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
        connection_.sql(
            "SELECT s.employee_id,s.tool,s.project,s.thread,s.source,s.synced_turn,s.read_memory,o.seqs "
            "FROM employee_sessions s LEFT JOIN owed_memories o "
            "ON o.employee_id=s.employee_id AND o.tool=s.tool AND o.project=s.project ORDER BY s.rowid",
            {}, [&](Row&& row) {
                RoleState& state = member(row[0])->second;
                ParkedSession session;
                session.engine = required(engine(row[1]));
                session.directory = required(std::move(row[2]));
                session.thread = uuid(row[3]);
                session.source = uuid(row[4]);
                session.syncedTurn = std::move(row[5]);
                session.readMemory = integer(row[6]);
                if (row[7]) session.owedMemory = TeamDatabase::decode<std::vector<std::int64_t>>(row[7]);
                (state.parked ? *state.parked : state.parked.emplace()).push_back(std::move(session));
            });
        connection_.sql(StoredTables::backups().select(" ORDER BY employee_id,position"), {}, [&](Row&& row) {
            StoredTables::StoredBackup backup;
            StoredTables::backups().read(row, backup);
            RoleState& state = member(backup.employeeID)->second;
            const bool write = backup.writes && backup.project && backup.project == state.directory;
            (state.backupList ? *state.backupList : state.backupList.emplace())
                .push_back(BackupEngine{backup.engine, write});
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
        connection_.sql(
            "SELECT seq,project,kind,body,tool,created,hidden,id FROM outside_memories WHERE seq IS NOT NULL", {},
            [&](Row&& row) {
                const std::int64_t seq = required(integer(row[0]));
                OutsideNote note = required(TeamDatabase::note(row));
                memories.push_back(ProjectMemory{seq,
                                                 std::move(note.project),
                                                 note.kind,
                                                 std::move(note.text),
                                                 std::string(),
                                                 outsideWriter,
                                                 note.engine,
                                                 std::nullopt,
                                                 std::nullopt,
                                                 note.created,
                                                 note.id,
                                                 flag(row[6]),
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

        connection_.sql("SELECT seq,readers,retired,outside FROM memory_marks", {}, [&](Row&& row) {
            const auto& positions = flag(row[3]) ? notePositions : projectPositions;
            const auto found = positions.find(required(integer(row[0])));
            if (found == positions.end()) throw CorruptFileError();
            ProjectMemory& memory = memories[found->second];
            memory.readers = TeamDatabase::decode<std::vector<std::string>>(row[1]);
            memory.retired = flag(row[2]);
        });
    }

    // The group-chat log and the report files.
    void readChat() {
        std::vector<Column> bodies;
        connection_.sql("SELECT body FROM group_events ORDER BY seq", {},
                        [&](Row&& row) { bodies.push_back(std::move(row[0])); });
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

std::optional<OutsideNote> TeamDatabase::note(const SQLiteConnection::Row& row) {
    if (row.size() < 8) return std::nullopt;
    const auto kind = raw(projectMemoryKindRawValues, row[2]);
    const auto tool = engine(row[4]);
    const auto created = time(row[5]);
    const auto id = integer(row[7]);
    if (!row[1] || !kind || !row[3] || !tool || !created || !id) return std::nullopt;
    return OutsideNote{*id, *row[1], *kind, *row[3], *tool, *created};
}

}  // namespace brivel
