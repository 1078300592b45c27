// The catalogue of the user's outside-tool sessions and the turns read from them (`tool_sessions`,
// `tool_turns`), and the conversations a migration package carried over (`moved_conversations`).

#include <algorithm>
#include <set>

#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Persistence/ColumnReading.hpp"
#include "BrivelCore/Persistence/ColumnText.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"

namespace brivel {

namespace {

using Row = SQLiteConnection::Row;

// A known key takes the new texts by these rules; ?7 is the rewrite flag, ?8 the answer kind and
// ?9 the stored latest-answer key. Lengths are SQLite's, in characters.
constexpr const char* keepTurn =
    "INSERT INTO tool_turns(session,seq,key,user,reply,date) VALUES(?1,?2,?3,?4,?5,?6) "
    "ON CONFLICT(session,key) DO UPDATE SET "
    "user=CASE WHEN ?7='1' OR length(excluded.user)>=length(user) THEN excluded.user ELSE user END,"
    "reply=CASE"
    " WHEN excluded.reply='' THEN reply"
    // A progress reply only grows by its own continuation, and never over the latest answer.
    " WHEN ?8='progress' AND reply<>'' THEN"
    "  CASE WHEN substr(excluded.reply,1,length(reply)+2)=reply||char(10,10) AND excluded.key<>?9"
    "  THEN excluded.reply ELSE reply END"
    " WHEN ?8='final' OR ?7='1' OR length(excluded.reply)>=length(reply) THEN excluded.reply"
    " ELSE reply END";

std::string answerKind(const SavedTurn& turn) {
    if (turn.finalAnswer) return "final";
    return turn.interimOnly ? "progress" : "normal";
}

// (key, user, reply, date) as a stored turn; a date that is not a number reads as none.
SavedTurn savedTurn(Row&& row) {
    SavedTurn turn;
    turn.key = std::move(row.at(0)).value_or("");
    turn.user = std::move(row.at(1)).value_or("");
    turn.reply = std::move(row.at(2)).value_or("");
    turn.date = ColumnReading::time(row.at(3));
    return turn;
}

}  // namespace

std::vector<CatalogEntry> TeamDatabase::catalog() {
    std::map<std::string, std::int64_t> kept;
    connection_.sql("SELECT session,count(*) FROM tool_turns GROUP BY session", {}, [&](Row&& row) {
        if (const auto count = ColumnReading::integer(row.at(1)); count && row.at(0))
            kept.emplace(std::move(*row[0]), *count);
    });

    std::vector<CatalogEntry> entries;
    connection_.sql("SELECT data,chosen,owner,project,guess FROM tool_sessions", {}, [&](Row&& row) {
        CatalogEntry entry{decode<ToolSession>(row.at(0)), ColumnReading::flag(row.at(1)), std::move(row.at(2)),
                           std::move(row.at(3)), std::move(row.at(4))};
        if (const auto found = kept.find(entry.session.id()); found != kept.end()) entry.kept = found->second;
        entries.push_back(std::move(entry));
    });
    std::stable_sort(entries.begin(), entries.end(), [](const CatalogEntry& a, const CatalogEntry& b) {
        return a.session.changed > b.session.changed;
    });
    return entries;
}

void TeamDatabase::keep(const ToolSession& session, const std::vector<SavedTurn>& turns) {
    const std::string id = session.id();
    connection_.transaction([&] {
        std::optional<ToolSession> stored;
        if (const auto data = connection_.first("SELECT data FROM tool_sessions WHERE id=?", {id}))
            stored = decode<ToolSession>(data);
        const std::string rewrite = ColumnText::flag(stored && !stored->upToDate());
        const std::string latestAnswer = stored ? stored->latestAnswerKey.value_or("") : "";

        connection_.sql(
            "INSERT INTO tool_sessions(id,data) VALUES(?,?) ON CONFLICT(id) DO UPDATE SET data=excluded.data",
            {id, json(session)});
        const std::int64_t next =
            ColumnReading::integer(
                connection_.first("SELECT COALESCE(MAX(seq),-1)+1 FROM tool_turns WHERE session=?", {id}))
                .value_or(0);
        for (std::size_t k = 0; k < turns.size(); ++k) {
            const SavedTurn& turn = turns[k];
            connection_.sql(keepTurn,
                            {id, ColumnText::integer(next + static_cast<std::int64_t>(k)), turn.key, turn.user,
                             turn.reply, ColumnText::date(turn.date), rewrite, answerKind(turn), latestAnswer});
        }
    });
}

void TeamDatabase::tidy(const std::string& session) {
    std::vector<SavedTurn> changed;
    for (SavedTurn& turn : savedTurns(session)) {
        std::string user = SessionCatalog::clean(turn.user);
        std::string reply = SessionCatalog::clean(turn.reply);
        if (user == turn.user && reply == turn.reply) continue;
        turn.user = std::move(user);
        turn.reply = std::move(reply);
        changed.push_back(std::move(turn));
    }
    if (changed.empty()) return;
    connection_.transaction([&] {
        for (const SavedTurn& turn : changed)
            connection_.sql("UPDATE tool_turns SET user=?,reply=? WHERE session=? AND key=?",
                            {turn.user, turn.reply, session, turn.key});
    });
}

std::vector<SavedTurn> TeamDatabase::savedTurns(const std::string& session) {
    std::vector<SavedTurn> turns;
    connection_.sql("SELECT key,user,reply,date FROM tool_turns WHERE session=? ORDER BY date IS NULL,date,seq",
                    {session}, [&](Row&& row) { turns.push_back(savedTurn(std::move(row))); });
    return turns;
}

std::vector<SavedTurn> TeamDatabase::projectQuestions(const std::string& session, bool hints) {
    // The database cuts the texts, so long turns are never read whole.
    const std::string reply = hints ? "substr(reply,1,240)" : "''";
    std::vector<SavedTurn> turns;
    connection_.sql("SELECT key,substr(user,1,600)," + reply + ",date FROM tool_turns WHERE session=? ORDER BY seq",
                    {session}, [&](Row&& row) { turns.push_back(savedTurn(std::move(row))); });
    return turns;
}

int TeamDatabase::unite(const std::map<std::string, std::string>& pairs) {
    std::set<std::string> stored;
    connection_.sql("SELECT id FROM tool_sessions", {}, [&](Row&& row) {
        if (row.at(0)) stored.insert(std::move(*row[0]));
    });
    std::vector<std::pair<std::string, std::string>> merging;  // in ascending order of the old identifier
    for (const auto& [from, to] : pairs) {
        if (from != to && stored.contains(from) && stored.contains(to)) merging.emplace_back(from, to);
    }
    if (merging.empty()) return 0;

    connection_.transaction([&] {
        for (const auto& [from, to] : merging) {
            connection_.sql(
                "INSERT INTO tool_turns(session,seq,key,user,reply,date) "
                "SELECT ?2,(SELECT COALESCE(MAX(seq),-1) FROM tool_turns WHERE session=?2)+row_number() OVER (ORDER BY "
                "seq),"
                "key,user,reply,date FROM tool_turns "
                "WHERE session=?1 AND key NOT IN (SELECT key FROM tool_turns WHERE session=?2) ORDER BY seq",
                {from, to});
            connection_.sql(
                "UPDATE tool_sessions SET "
                "chosen=max(chosen,(SELECT chosen FROM tool_sessions WHERE id=?1)),"
                "owner=COALESCE(owner,(SELECT owner FROM tool_sessions WHERE id=?1)),"
                "project=COALESCE(project,(SELECT project FROM tool_sessions WHERE id=?1)) WHERE id=?2",
                {from, to});
            // Credentials found in the old session name it as a JSON string inside their record.
            connection_.sql("UPDATE vault_items SET data=replace(data,?1,?2) WHERE instr(data,?1)>0",
                            {json(from), json(to)});
            connection_.sql("DELETE FROM tool_turns WHERE session=?", {from});
            connection_.sql("DELETE FROM tool_sessions WHERE id=?", {from});
        }
    });
    return static_cast<int>(merging.size());
}

void TeamDatabase::guess(const std::map<std::string, std::string>& guesses) {
    connection_.transaction([&] {
        for (const auto& [session, project] : guesses)
            connection_.sql("UPDATE tool_sessions SET guess=?1 WHERE id=?2 AND guess IS NOT ?1", {project, session});
    });
}

void TeamDatabase::choose(const std::vector<std::string>& sessions, bool chosen) {
    connection_.transaction([&] {
        for (const std::string& session : sessions)
            connection_.sql("UPDATE tool_sessions SET chosen=? WHERE id=?", {ColumnText::flag(chosen), session});
    });
}

void TeamDatabase::assignOwner(const std::string& session, const std::optional<std::string>& owner) {
    connection_.transaction([&] { connection_.sql("UPDATE tool_sessions SET owner=? WHERE id=?", {owner, session}); });
}

void TeamDatabase::assignProject(const std::string& session, const std::optional<std::string>& project) {
    connection_.transaction([&] {
        connection_.sql("UPDATE tool_sessions SET project=? WHERE id=?", {project, session});
    });
}

std::vector<ToolTurn> TeamDatabase::movedTurns(const std::string& project) {
    std::vector<ToolTurn> turns;
    connection_.sql("SELECT data FROM moved_conversations WHERE project=? ORDER BY seq", {project},
                    [&](Row&& row) { turns.push_back(decode<ToolTurn>(row.at(0))); });
    return turns;
}

void TeamDatabase::adopt(const std::vector<MovedTurn>& turns) {
    connection_.transaction([&] {
        connection_.sql("DELETE FROM moved_conversations");
        for (const MovedTurn& moved : turns)
            connection_.sql("INSERT INTO moved_conversations(project,data) VALUES(?,?)",
                            {moved.project, json(moved.turn)});
    });
}

}  // namespace brivel
