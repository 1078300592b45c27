#pragma once

// A small team database for the memory tool's tests: the real schema, filled row by row with
// exactly what a test needs.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ToolSession.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/TeamSchema.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"
#include "BrivelSQLite/SQLiteConnection.hpp"

namespace brivel::testing {

class MemoryTeam {
public:
    MemoryTeam() : folder_("brivel-memory-test-"), file_(folder_.path() / "team.sqlite3"), connection_(file_) {
        prepareTeamSchema(connection_);
    }

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    SQLiteConnection& connection() { return connection_; }

    // A member bound to `directory`; returns its role as the events name it.
    Role employee(const std::string& id, const std::string& name, const std::optional<std::string>& directory,
                  const std::optional<std::string>& queue = std::nullopt) {
        const std::string position = std::to_string(employees_++);
        connection_.sql("INSERT INTO employees VALUES(?,?,?,?,'[]',0,?,0,'Codex',?,NULL,NULL,?)",
                        {id, name, name + "#" + position, "负责研发", position, directory, queue.value_or("{}")});
        return Role{id, name, "负责研发", {}, 0, std::nullopt};
    }

    // A finished run of the member in the project, with its dispatch and report events; returns
    // the run's identifier.
    std::string turn(const Role& member, const std::string& project, const std::string& instruction,
                     const std::string& reply, double finished, const std::string& tool = "Codex",
                     const std::optional<std::string>& files = std::nullopt) {
        const UUID run;
        connection_.sql("INSERT INTO agent_runs(id,employee_id,employee,tool,project,finished,outcome,instruction,files) "
                        "VALUES(?,?,?,?,?,?,'completed',?,?)",
                        {run.text(), member.rawValue, member.title, tool, project, Date::decimalText(finished),
                         instruction, files});
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch({Assignment(member, instruction)});
        event(dispatch);
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(member, reply);
        report.run = run;
        event(report);
        return run.text();
    }

    void event(const GroupEvent& event) {
        connection_.sql("INSERT INTO group_events(id,body) VALUES(?,?)", {event.id.text(), encodeJson(event)});
    }

    // A note of the team's memory, written by the first run stored.
    void memory(std::int64_t seq, const std::string& project, const std::string& kind, const std::string& body,
                double created, bool hidden = false) {
        connection_.sql("INSERT INTO project_memories SELECT ?,?,?,?,employee_id,employee,tool,NULL,id,?,? FROM agent_runs "
                        "ORDER BY seq LIMIT 1",
                        {std::to_string(seq), project, kind, body, Date::decimalText(created), hidden ? "1" : "0"});
    }

    void outside(const std::string& project, const std::string& kind, const std::string& body, double created,
                 const std::optional<std::int64_t>& seq = std::nullopt) {
        connection_.sql("INSERT INTO outside_memories(project,kind,body,tool,created,seq) VALUES(?,?,?,'Cursor',?,?)",
                        {project, kind, body, Date::decimalText(created),
                         seq ? std::optional(std::to_string(*seq)) : std::nullopt});
    }

    // Retires the project memory with that number, or the adopted note with it.
    void retire(std::int64_t seq, bool outside = false) {
        connection_.sql("INSERT OR REPLACE INTO memory_marks(seq,readers,retired,outside) VALUES(?,'[]',1,?)",
                        {std::to_string(seq), outside ? "1" : "0"});
    }

    void business(const Business& business) {
        connection_.sql("INSERT OR REPLACE INTO business_records VALUES(1,?)", {encodeJson(business)});
    }

    // A catalogued session with one latest answer turn.
    void session(const ToolSession& session, const std::optional<std::string>& owner, const std::string& user,
                 const std::string& reply, const std::optional<double>& date, std::int64_t seq = 0) {
        connection_.sql("INSERT INTO tool_sessions(id,data,owner) VALUES(?,?,?)", {session.id(), encodeJson(session), owner});
        connection_.sql("INSERT INTO tool_turns VALUES(?,?,?,?,?,?)",
                        {session.id(), std::to_string(seq), session.latestAnswerKey.value_or("k"), user, reply,
                         date ? std::optional(Date::decimalText(*date)) : std::nullopt});
    }

private:
    TemporaryFolder folder_;
    std::filesystem::path file_;
    SQLiteConnection connection_;
    int employees_ = 0;
};

}  // namespace brivel::testing
