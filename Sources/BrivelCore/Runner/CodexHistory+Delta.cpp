/*
 * Compares an origin thread with its branch over the app server and reads the origin's turns back
 * as far as needed. `delta` confirms the fork, settles on a boundary turn, pages full turns down
 * to it and leaves the checks to CodexDelta::make. `origin` pages the same way but may also stop
 * early, and hands its turns to OriginHistory::make. Each uses one client for all its requests,
 * initialized before the first of them.
 */
#include <algorithm>
#include <set>

#include "BrivelCore/Runner/CodexHistory.hpp"
#include "BrivelCore/Runner/HistoryRPC.hpp"
#include "BrivelCore/Workspace/CodexDelta.hpp"
#include "BrivelCore/Workspace/OriginHistory.hpp"

namespace brivel::CodexHistory {

namespace {

// An empty `next` means that no older page exists; the walks below end on it.
struct TurnPage {
    std::vector<JsonObject> turns;
    std::optional<std::string> next;
};

// One "thread/turns/list" page, newest turn first; a page without a list of objects fails with
// ClientError `failure`.
TurnPage turnPage(HistoryRPC& client, const UUID& thread, std::string_view itemsView, int limit,
                  const std::optional<std::string>& cursor, const char* failure) {
    JsonObject params{{"threadId", appServerUUID(thread)}, {"sortDirection", "desc"}, {"itemsView", itemsView},
                      {"limit", limit},
                      {"deferImages", true}};
    if (cursor) params.set("cursor", *cursor);
    const JsonObject result = client.request("thread/turns/list", std::move(params));
    const Json* data = result.find("data");
    if (data == nullptr || !data->isArray()) throw ClientError(failure);
    TurnPage page;
    for (const Json& turn : data->arrayValue()) {
        if (!turn.isObject()) throw ClientError(failure);
        page.turns.push_back(turn.objectValue());
    }
    if (const Json* next = result.find("nextCursor"); next != nullptr && next->isString()) page.next = next->stringValue();
    return page;
}

// Keeps the order of the page, newest first, which sharedCheckpoint relies on. Turns without a
// string id are left out rather than failing the page.
std::vector<std::string> completedIds(const std::vector<JsonObject>& turns) {
    std::vector<std::string> ids;
    for (const JsonObject& turn : turns) {
        const Json* id = turn.find("id");
        const Json* status = turn.find("status");
        if (id != nullptr && id->isString() && status != nullptr && *status == Json("completed")) {
            ids.push_back(id->stringValue());
        }
    }
    return ids;
}

// Ignores the turn's status, since a hit only ends the paging; CodexDelta::make decides whether
// that turn can be the boundary.
bool lists(const std::vector<JsonObject>& turns, const std::string& id) {
    return std::any_of(turns.begin(), turns.end(), [&](const JsonObject& turn) {
        const Json* value = turn.find("id");
        return value != nullptr && value->isString() && value->stringValue() == id;
    });
}

void verifyFork(HistoryRPC& client, const UUID& source, const UUID& branch) {
    const JsonObject result =
        client.request("thread/read", JsonObject{{"threadId", appServerUUID(branch)}, {"includeTurns", false}});
    const Json* record = result.find("thread");
    const std::optional<HistoryThread> thread =
        record != nullptr && record->isObject() ? historyThread(record->objectValue()) : std::nullopt;
    const Json* forked = thread ? record->objectValue().find("forkedFromId") : nullptr;
    const std::optional<UUID> origin =
        forked != nullptr && forked->isString() ? UUID::parse(forked->stringValue()) : std::nullopt;
    // A missing or malformed "forkedFromId" leaves `origin` empty, which never equals `source`, so
    // it fails like a wrong one.
    if (!thread || thread->id != branch || origin != source) {
        throw ClientError("无法核实员工分支与原对话的关系，已停止同步。");
    }
}

// The newest completed turn that both threads list, from their turn headers read side by side.
std::string sharedCheckpoint(HistoryRPC& client, const UUID& source, const UUID& branch) {
    // At 64 headers a page, this reaches back at most 2048 turns in each thread.
    constexpr int passLimit = 32;
    std::vector<std::string> originIds;
    std::set<std::string> branchIds;
    std::optional<std::string> originCursor, branchCursor;
    for (int pass = 1;; ++pass) {
        // A thread whose cursor has run out is not asked again: a request without a cursor would
        // fetch its newest page once more.
        if (pass == 1 || originCursor) {
            TurnPage page = turnPage(client, source, "notLoaded", 64, originCursor, "无法读取同步记录。");
            for (std::string& id : completedIds(page.turns)) originIds.push_back(std::move(id));
            originCursor = page.next;
        }
        if (pass == 1 || branchCursor) {
            TurnPage page = turnPage(client, branch, "notLoaded", 64, branchCursor, "无法读取同步记录。");
            for (std::string& id : completedIds(page.turns)) branchIds.insert(std::move(id));
            branchCursor = page.next;
        }
        // All ids gathered so far are compared again on every pass, because a branch page may hold
        // an id that the origin listed several pages earlier. Going through the origin's ids
        // newest first makes the first hit the newest shared turn.
        for (const std::string& id : originIds) {
            if (branchIds.contains(id)) return id;
        }
        // Tested after the comparison, so that the last pages read still count.
        if ((!originCursor && !branchCursor) || pass == passLimit) {
            throw ClientError("未找到共同完成的轮次，请核对原对话和员工分支。");
        }
    }
}

}  // namespace

CodexDelta delta(const std::optional<std::filesystem::path>& executable, const UUID& source, const UUID& branch,
                 const std::optional<std::string>& checkpoint, const Cancellation& cancellation) {
    if (source == branch) throw ClientError(std::string(CodexDelta::selfSync));
    HistoryRPC client(executable, {}, cancellation);
    client.initialize();
    verifyFork(client, source, branch);
    const std::string boundary = checkpoint ? *checkpoint : sharedCheckpoint(client, source, branch);
    // Full turns come 5 to a page to keep every answer small; 64 pages reach 320 turns back.
    constexpr int pageLimit = 64;
    std::vector<JsonObject> turns;
    std::optional<std::string> cursor;
    for (int page = 1; page <= pageLimit; ++page) {
        TurnPage read = turnPage(client, source, "full", 5, cursor, "无法读取同步记录。");
        // Must come before the insert, which moves the turns out of `read`.
        const bool reached = lists(read.turns, boundary);
        turns.insert(turns.end(), std::make_move_iterator(read.turns.begin()), std::make_move_iterator(read.turns.end()));
        // If the pages end without the boundary, CodexDelta::make throws, so a cut-off walk never
        // passes as a whole delta.
        if (reached || !read.next) break;
        cursor = read.next;
    }
    return CodexDelta::make(source, branch, boundary, {}, turns);
}

std::optional<OriginHistory> origin(const std::optional<std::filesystem::path>& executable, const UUID& source,
                                    const std::optional<std::string>& checkpoint, const Cancellation& cancellation) {
    // With 5 turns a page, at most 120 turns are read.
    constexpr int pageLimit = 24;
    HistoryRPC client(executable, {}, cancellation);
    client.initialize();
    std::vector<JsonObject> turns;
    std::optional<std::string> cursor;
    for (int page = 1;; ++page) {
        TurnPage read = turnPage(client, source, "full", 5, cursor, "无法读取原对话。");
        const bool reached = checkpoint && lists(read.turns, *checkpoint);
        turns.insert(turns.end(), std::make_move_iterator(read.turns.begin()), std::make_move_iterator(read.turns.end()));
        // The last argument is true only where the listing has no older page; stopping at the
        // checkpoint or the page limit passes false.
        if (!read.next) return OriginHistory::make(turns, checkpoint, true);
        if (reached) return OriginHistory::make(turns, checkpoint, false);
        // Once the size budget has ended the walk, older pages cannot change the result.
        const std::optional<OriginHistory> trial = OriginHistory::make(turns, checkpoint, true);
        // The trial was made with true, so a false `complete` comes from OriginHistory::make
        // itself and not from this walk. An empty trial means no message has been found yet, and
        // the walk goes on.
        if ((trial && !trial->complete) || page == pageLimit) return OriginHistory::make(turns, checkpoint, false);
        cursor = read.next;
    }
}

}  // namespace brivel::CodexHistory
