/*
 * Reads one page of a stored conversation from the SQLite session database, either as a list of
 * turns filtered by a query or as a single long turn read slice by slice. Both kinds of session
 * run through the same SELECT: an ordinary one reads the table `tool_turns`, while a branch puts a
 * common table expression of that name in front, fed with the JSON archive held in a dispatch
 * event. The arguments are checked before any query runs, then the session is resolved, then rows
 * are stepped until the row limit or the size budget ends the page.
 */
#include "BrivelCore/Memory/ReferencedConversationPage.hpp"

#include <sqlite3.h>

#include <limits>
#include <memory>

#include "BrivelCore/Foundation/Held.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"

namespace brivel {

namespace {

// Also the upper bound for `seq` when the caller gives no `before`.
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
constexpr std::string_view branchPrefix = "branch:";
constexpr std::string_view queryFailed = "会话库查询失败。";

using Statement = Held<sqlite3_stmt, sqlite3_finalize>;

Statement prepare(sqlite3* connection, const std::string& text) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection, text.data(), int(text.size()), &prepared, nullptr) != SQLITE_OK) {
        // Finalizing null does nothing, so this holds whether or not a statement came back.
        sqlite3_finalize(prepared);
        throw ClientError(std::string(queryFailed));
    }
    return Statement(prepared);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the value may be a temporary,
// as `id->text()` is in branchArchive.
void bindText(sqlite3_stmt* statement, int index, const std::string& value) {
    sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The text is fetched before its byte count, because fetching may convert the value and the count
// must belong to the converted form. SQL NULL becomes an empty string. The bytes belong to SQLite
// and last only until the next step, hence the copy.
std::string column(sqlite3_stmt* statement, int index) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    if (bytes == nullptr) return {};
    const std::string_view text(bytes, std::size_t(sqlite3_column_bytes(statement, index)));
    return Text::isValidUTF8(text) ? std::string(text) : Text::repairedUTF8(text);
}

// The archive of the branch whose dispatch event has this UUID, as the JSON that stands in for
// `tool_turns`.
std::string branchArchive(sqlite3* connection, const std::string& session) {
    const auto id = UUID::parse(std::string_view(session).substr(branchPrefix.size()));
    if (!id) throw ClientError("分支标识无效。");
    const Statement statement = prepare(connection, "SELECT body FROM group_events WHERE id=?1");
    bindText(statement.get(), 1, id->text());
    // One error covers each way the snapshot can be missing or fail to match, from an absent row
    // to an event that is not a dispatch.
    const ClientError unavailable("分支历史快照不可用。");
    if (sqlite3_step(statement.get()) != SQLITE_ROW || sqlite3_column_type(statement.get(), 0) == SQLITE_NULL)
        throw unavailable;
    GroupEvent event;
    try {
        event = decodeJson<GroupEvent>(column(statement.get(), 0));
    } catch (const std::exception&) {
        throw unavailable;
    }
    const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value);
    if (event.id != *id || dispatch == nullptr || dispatch->orders.empty()) throw unavailable;
    const Assignment& first = dispatch->orders.front();
    // Only the first order is consulted, and its branch must be the one the event itself names.
    // Each optional is tested before it is dereferenced, so the order of these conditions matters.
    if (!first.branch || !event.branchID || *event.branchID != first.branch->id || !first.branchHistory ||
        !first.branchHistory->archive)
        throw unavailable;
    return encodeJson(*first.branchHistory->archive, JsonStyle::encoder);
}

}  // namespace

ReferencedConversationPage ReferencedConversationPage::read(MemoryInterface::Store& store, const std::string& session,
                                                            const std::string& query, std::optional<std::int64_t> before,
                                                            std::optional<std::int64_t> turn, std::int64_t offset,
                                                            std::int64_t limit) {
    // A single turn excludes `before` and a query, and only a single turn may start past offset 0:
    // turn 7 at offset 4000 passes, a list at offset 4000 is refused. The upper bound on the
    // offset keeps `offset + 1` and `offset + slice` below from overflowing.
    const bool valid = !session.empty() && session.find('\0') == std::string::npos && query.size() <= 1024 &&
                       limit >= 1 && limit <= 10 && offset >= 0 && offset <= largest - 4001 &&
                       (turn ? !before && query.empty() && *turn >= 0 : offset == 0 && (!before || *before >= 0));
    if (!valid) throw ClientError("无效的参考会话分页参数。");

    sqlite3* connection = store.connection();
    std::string prefix;
    std::optional<std::string> archive;
    if (session.starts_with(branchPrefix)) {
        archive = branchArchive(connection, session);
        // The archive's JSON is unfolded into rows with the columns of the real table, `key`
        // serving as `seq`. The date is NULL, so branch turns come out without one.
        prefix =
            "WITH tool_turns AS (\n    SELECT ?1 AS session, key AS seq, json_extract(value,'$.user') AS user,\n"
            "           json_extract(value,'$.reply') AS reply, NULL AS date\n    FROM json_each(?7)\n)";
    } else {
        // Without this check an unknown session would look like a conversation with no turns.
        const Statement known = prepare(connection, "SELECT 1 FROM tool_sessions WHERE id=?1");
        bindText(known.get(), 1, session);
        if (sqlite3_step(known.get()) != SQLITE_ROW) throw ClientError("这个原始会话已不存在，请重新选择。");
    }

    // `instr` looks for the query literally, so % and _ are no wildcards. SQLite's built-in
    // `lower` folds ASCII letters only, so other scripts must match in case.
    const std::string condition =
        turn ? " AND seq=?5"
             : " AND seq < ?5 AND (?6='' OR instr(lower(user),lower(?6))>0 OR instr(lower(reply),lower(?6))>0)";
    const Statement statement =
        prepare(connection, prefix +
                                " SELECT seq,substr(user,?2,?3),substr(reply,?2,?3),length(user),length(reply),date "
                                "FROM tool_turns WHERE session=?1" +
                                condition + " ORDER BY seq DESC LIMIT ?4");
    sqlite3_stmt* page = statement.get();
    bindText(page, 1, session);
    // `substr` counts from 1: offset 0 binds 1, and offset 4000 binds 4001, the first character
    // after the previous slice.
    sqlite3_bind_int64(page, 2, offset + 1);
    sqlite3_bind_int64(page, 3, slice);
    // One row more than asked for reveals whether older turns remain; a limit of 10 fetches up to
    // 11.
    sqlite3_bind_int64(page, 4, turn ? 1 : limit + 1);
    sqlite3_bind_int64(page, 5, turn ? *turn : before ? *before : largest);
    // Parameter 6 occurs only in the list condition and parameter 7 only in the branch prefix, so
    // each is bound only with its part.
    if (!turn) bindText(page, 6, query);
    if (archive) bindText(page, 7, *archive);

    ReferencedConversationPage result{session, {}, std::nullopt};
    std::int64_t total = 0;
    bool more = false;
    for (;;) {
        const int step = sqlite3_step(page);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) throw ClientError("会话库读取失败，请稍后重试。");
        if (std::int64_t(result.turns.size()) == limit) {
            more = true;
            break;
        }
        Turn entry;
        entry.turn = sqlite3_column_int64(page, 0);
        entry.user = column(page, 1);
        entry.reply = column(page, 2);
        entry.userLength = sqlite3_column_int64(page, 3);
        entry.replyLength = sqlite3_column_int64(page, 4);
        if (sqlite3_column_type(page, 5) != SQLITE_NULL) entry.date = Date::fromUnix(sqlite3_column_double(page, 5));
        // The cost is in bytes although slices are cut in characters. Two full slices of
        // three-byte characters cost 24000 + 256, so a second such turn would reach 48512 and end
        // the page. The first turn is taken whatever it costs, so each page that has a matching
        // row makes progress.
        const std::int64_t cost = std::int64_t(entry.user.size() + entry.reply.size()) + 256;
        if (!result.turns.empty() && total + cost > budget) {
            more = true;
            break;
        }
        total += cost;
        entry.offset = offset;
        // The longer text decides. With lengths 9000 and 100, offsets 0 and 4000 lead on to 4000
        // and 8000, and at 8000 the value stays absent; the shorter text just yields empty slices
        // meanwhile.
        if (offset + slice < std::max(entry.userLength, entry.replyLength)) entry.nextOffset = offset + slice;
        result.turns.push_back(std::move(entry));
    }
    // `more` is set only after a turn was kept, since the limit is at least 1, so `back()` is
    // valid. The next page asks for `seq` strictly below this turn and so begins with the row left
    // out here.
    if (more) result.nextBefore = result.turns.back().turn;
    return result;
}

ReferencedConversationPage ReferencedConversationPage::read(const std::filesystem::path& database,
                                                            const std::string& session, const std::string& query,
                                                            std::optional<std::int64_t> before,
                                                            std::optional<std::int64_t> turn, std::int64_t offset,
                                                            std::int64_t limit) {
    MemoryInterface::Store store(database, true);
    return read(store, session, query, before, turn, offset, limit);
}

}  // namespace brivel
