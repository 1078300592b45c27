/*
 * Reads Codex threads and turns from the app server and converts its JSON into HistoryThread and
 * HistoryPage values. `list`, `read` and `reference` each start their own client, initialize it
 * before the first request and pass the answer to historyThread or HistoryPage::make. An answer
 * without a list of objects fails as a whole, while a single unusable record, turn or item in it
 * is left out. Names, previews and message texts are masked through TranscriptText before they are
 * kept.
 */
#include "BrivelCore/Runner/CodexHistory.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/TranscriptText.hpp"
#include "BrivelCore/Runner/HistoryRPC.hpp"

namespace brivel {

namespace {

// Null both for a missing member and for one of another type. The pointer refers into `object`, so
// it holds only while that object lives unchanged.
const std::string* string(const JsonObject& object, std::string_view key) {
    const Json* value = object.find(key);
    return value != nullptr && value->isString() ? &value->stringValue() : nullptr;
}

const Json::Array* array(const JsonObject& object, std::string_view key) {
    const Json* value = object.find(key);
    return value != nullptr && value->isArray() ? &value->arrayValue() : nullptr;
}

// True for an empty array, so a page without entries is valid.
bool allObjects(const Json::Array& values) {
    return std::all_of(values.begin(), values.end(), [](const Json& value) { return value.isObject(); });
}

// A folder path with "." and ".." resolved and no trailing separator; links stay as they are.
std::string standardized(const std::string& path) {
    // lexically_normal keeps a trailing separator: "/a/b/../c/" becomes "/a/c/", which the loop
    // below cuts to "/a/c". The root "/" stays, as the loop stops at one character.
    std::string result = std::filesystem::path(path).lexically_normal().string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

// Parts are joined by line breaks in their given order: a text "a", an image and a text "b" give
// three lines with the placeholder in the middle. A message of images alone therefore has text and
// is not dropped as empty. Parts of other types are passed over.
std::string userText(const JsonObject& item) {
    std::vector<std::string> parts;
    if (const Json::Array* content = array(item, "content")) {
        for (const Json& part : *content) {
            if (!part.isObject()) continue;
            const std::string* type = string(part.objectValue(), "type");
            if (type == nullptr) continue;
            if (*type == "text") {
                if (const std::string* text = string(part.objectValue(), "text")) parts.push_back(*text);
            } else if (*type == "image" || *type == "localImage") {
                parts.push_back("〔图片〕");
            }
        }
    }
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) text += '\n';
        text += parts[index];
    }
    return text;
}

}  // namespace

HistoryPage HistoryPage::make(const JsonObject& result, bool finalOnly) {
    const Json::Array* turns = array(result, "data");
    if (turns == nullptr || !allObjects(*turns)) throw ClientError("无法解析会话记录");
    HistoryPage page;
    // Turns come newest first; their messages are wanted oldest first.
    for (auto turn = turns->rbegin(); turn != turns->rend(); ++turn) {
        // A turn without readable items adds nothing and does not fail the page. CodexDelta::make,
        // which may not lose a turn, rejects such turns before it calls this.
        const Json::Array* items = array(turn->objectValue(), "items");
        if (items == nullptr || !allObjects(*items)) continue;
        // Only the turns are reversed; the items within a turn are taken in the order given.
        for (const Json& value : *items) {
            const JsonObject& item = value.objectValue();
            const std::string* id = string(item, "id");
            const std::string* type = string(item, "type");
            if (id == nullptr || type == nullptr) continue;
            std::string text;
            bool user = false;
            if (*type == "userMessage") {
                user = true;
                text = userText(item);
            } else if (*type == "agentMessage") {
                const std::string* phase = string(item, "phase");
                if (finalOnly && phase != nullptr && *phase != "final_answer") continue;
                const std::string* reply = string(item, "text");
                text = ToolHistory::replyText(reply != nullptr ? *reply : "");
            } else {
                continue;
            }
            // Drops, for example, a user message that holds neither text nor image parts.
            if (text.empty()) continue;
            // The user may have pasted a key into Codex: no message leaves the reading unmasked.
            TranscriptText::maskStored(text);
            page.messages.push_back({*id, user, std::move(text)});
        }
    }
    if (const std::string* next = string(result, "nextCursor")) page.next = *next;
    return page;
}

// Every check that fails gives none instead of an error, so `list` can skip the record, while
// `reference` and the fork check turn none into their own ClientError.
std::optional<HistoryThread> historyThread(const JsonObject& record) {
    const std::string* idText = string(record, "id");
    const std::optional<UUID> id = idText != nullptr ? UUID::parse(*idText) : std::nullopt;
    const std::string* cwd = string(record, "cwd");
    const std::string* source = string(record, "source");
    if (!id || cwd == nullptr || !cwd->starts_with("/") || source == nullptr) return std::nullopt;
    if (*source != "cli" && *source != "vscode" && *source != "exec") return std::nullopt;
    // Only a literal true excludes the record; a missing or null member lets it pass.
    if (const Json* ephemeral = record.find("ephemeral"); ephemeral != nullptr && *ephemeral == Json(true)) {
        return std::nullopt;
    }
    // Any string here excludes the record, even an empty one; null counts as not attached.
    if (string(record, "attachedToThreadId") != nullptr) return std::nullopt;

    HistoryThread thread;
    thread.id = *id;
    thread.directory = standardized(*cwd);
    const std::string* rawName = string(record, "name");
    // A name of blanks alone is empty after trimming, so the preview supplies the title instead.
    const std::string name = rawName != nullptr ? Text::trimmed(*rawName) : "";
    if (!name.empty()) {
        std::string oneLine;
        for (const std::string& character : Text::characters(Text::characterPrefix(name, 100))) {
            // Keeps the name on one line: "Fix\nlogin" becomes "Fix login".
            oneLine += Text::isLineBreak(Text::codePoints(character).front()) ? std::string(" ") : character;
        }
        thread.name = TranscriptText::stored(oneLine);
        thread.title = Text::characterPrefix(TranscriptText::stored(name), 100);
    } else if (const std::string* preview = string(record, "preview");
               preview != nullptr && preview->find_first_not_of('\n') != std::string::npos) {
        std::string_view rest = *preview;
        std::string_view line;
        // Finds the first line that is not empty: "\n\nFix login\nmore" gives "Fix login". The
        // search ends because the condition above has made sure that some character other than a
        // line feed exists; without that check, a preview of line feeds alone would loop forever.
        while (line.empty()) {
            const std::size_t feed = rest.find('\n');
            line = rest.substr(0, feed);
            rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
        }
        // Masked before the cut, so that a cut cannot split a secret out of the mask's reach.
        thread.title = Text::characterPrefix(TranscriptText::stored(line), 100);
    } else {
        thread.title = "未命名会话";
    }
    const Json* updated = record.find("updatedAt");
    double seconds = 0;
    // Copied into a std::string because strtod needs terminated text. A missing or non-numeric
    // time stays 0, the Unix epoch, which puts the thread behind the dated ones in `list`.
    if (updated != nullptr && updated->isNumber()) seconds = std::strtod(std::string(updated->numberText()).c_str(), nullptr);
    thread.updated = Date::fromUnix(seconds);
    return thread;
}

namespace CodexHistory {

std::vector<HistoryThread> list(const std::optional<std::filesystem::path>& executable, const Cancellation& cancellation) {
    // An app server that keeps handing out new cursors must not keep the listing going forever.
    constexpr int pageLimit = 100;
    HistoryRPC client(executable, {}, cancellation);
    client.initialize();
    JsonObject params{{"archived", false}, {"sourceKinds", Json::Array{"vscode", "cli", "exec"}}, {"limit", 100}};
    // A thread that appears on two pages is kept once, as its first record.
    std::set<UUID> taken;
    std::set<std::string> cursors;
    std::vector<HistoryThread> threads;
    checkCancellation(cancellation);
    for (int page = 1;; ++page) {
        const JsonObject result = client.request("thread/list", params);
        const Json::Array* records = array(result, "data");
        if (records == nullptr || !allObjects(*records)) throw ClientError("无法读取 Codex 工作区");
        for (const Json& record : *records) {
            std::optional<HistoryThread> thread = historyThread(record.objectValue());
            if (thread && taken.insert(thread->id).second) threads.push_back(std::move(*thread));
        }
        const std::string* next = string(result, "nextCursor");
        // Inserting the cursor also detects a cycle: after A, B, A the second A ends the loop. The
        // page limit ends it even if each cursor is new, after at most 100 pages of 100 records.
        if (next == nullptr || !cursors.insert(*next).second || page == pageLimit) break;
        params.set("cursor", *next);
        checkCancellation(cancellation);
    }
    // Sorted only after all pages are in; threads with equal times keep the order in which the app
    // server listed them.
    std::stable_sort(threads.begin(), threads.end(),
                     [](const HistoryThread& a, const HistoryThread& b) { return a.updated > b.updated; });
    return threads;
}

HistoryPage read(const std::optional<std::filesystem::path>& executable, const UUID& thread,
                 const std::optional<std::string>& cursor, const Cancellation& cancellation) {
    HistoryRPC client(executable, {}, cancellation);
    client.initialize();
    JsonObject params{{"threadId", appServerUUID(thread)}, {"limit", 10}, {"sortDirection", "desc"}, {"itemsView", "full"}};
    if (cursor) params.set("cursor", *cursor);
    // Passing the returned `next` as the cursor of another call continues with the older turns.
    return HistoryPage::make(client.request("thread/turns/list", std::move(params)), false);
}

HistoryThread reference(const std::optional<std::filesystem::path>& executable, const UUID& thread,
                        const Cancellation& cancellation) {
    const ClientError gone("未找到绑定的原对话，未派单。请检查 Codex 会话。");
    HistoryRPC client(executable, {}, cancellation);
    client.initialize();
    JsonObject result;
    try {
        result = client.request("thread/read", JsonObject{{"threadId", appServerUUID(thread)}, {"includeTurns", false}});
    } catch (const AppServerError& error) {
        // What the app server answers for a thread it has no record of.
        if (error.code == -32600 && error.detail.starts_with("thread not loaded")) throw gone;
        // Other failures pass on unchanged, so that a server error is not reported as a missing
        // conversation.
        throw;
    }
    const Json* record = result.find("thread");
    std::optional<HistoryThread> found =
        record != nullptr && record->isObject() ? historyThread(record->objectValue()) : std::nullopt;
    // An answer that carries another thread's id is refused too.
    if (!found || found->id != thread) throw gone;
    // The app server still lists a thread whose rollout file is gone, but no turn of it can be
    // read any more.
    const std::string* rollout = string(record->objectValue(), "path");
    std::error_code unknown;
    // `exists` is also false when the check itself fails, for example for lack of permission.
    // `unknown` is then set, and the thread is kept, because only a file known to be absent proves
    // it gone. A missing or relative path is not tested at all.
    if (rollout != nullptr && std::filesystem::path(*rollout).is_absolute() &&
        !std::filesystem::exists(*rollout, unknown) && !unknown) {
        throw gone;
    }
    return *found;
}

}  // namespace CodexHistory

}  // namespace brivel
