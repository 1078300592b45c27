/*
 * Flattens one answer listing a thread's turns into messages in reading order. The constructor
 * walks the turns backwards, because they arrive newest first, but the items inside a turn
 * forwards. The helpers hand out pointers into the JSON, null when a key is absent or has the
 * wrong type, so a malformed turn or item is skipped while a malformed turn list throws.
 */
#include "BrivelCore/Tools/HistoryPage.hpp"

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Memory/MemoryNotes.hpp"

namespace brivel {

namespace {

const Json* member(const Json& object, std::string_view key) {
    return object.isObject() ? object.objectValue().find(key) : nullptr;
}

const std::string* string(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->isString() ? &value->stringValue() : nullptr;
}

// A list whose every element is an object, else nothing.
const Json::Array* objects(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->isArray()) return nullptr;
    // One element that is no object voids the whole list: for "data" the page throws, for "items"
    // that turn is dropped.
    for (const Json& element : value->arrayValue()) {
        if (!element.isObject()) return nullptr;
    }
    return &value->arrayValue();
}

std::string userText(const Json& item) {
    const Json* content = member(item, "content");
    if (content == nullptr || !content->isArray()) return {};
    std::string text;
    // A flag rather than text.empty(), so that an empty first piece still gets its line: the parts
    // "" and "a" give "\na".
    bool first = true;
    for (const Json& part : content->arrayValue()) {
        const std::string* type = string(part, "type");
        std::optional<std::string> piece;
        if (type && *type == "text") {
            const std::string* value = string(part, "text");
            piece = value ? *value : std::string();
        } else if (type && (*type == "image" || *type == "localImage")) {
            piece = "〔图片〕";
        }
        // Parts of other types leave no trace, not even an empty line; a text part without its
        // text counts as an empty piece.
        if (!piece) continue;
        if (!first) text += '\n';
        text += *piece;
        first = false;
    }
    return text;
}

}  // namespace

Json toJson(const HistoryMessage& message) {
    return JsonObjectEncoder().field("id", message.id).field("user", message.user).field("text", message.text).take();
}

HistoryPage::HistoryPage(const Json& result, bool finalOnly) {
    const Json::Array* turns = objects(result, "data");
    if (turns == nullptr) throw ClientError("无法解析会话记录");
    for (auto turn = turns->rbegin(); turn != turns->rend(); ++turn) {
        const Json::Array* items = objects(*turn, "items");
        if (items == nullptr) continue;
        for (const Json& item : *items) {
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
                // A reply without a phase is kept even with `finalOnly`; only a phase that is
                // present and different drops it.
                if (finalOnly && phase && *phase != "final_answer") continue;
                const std::string* reply = string(item, "text");
                text = MemoryNotes::split(reply ? *reply : std::string()).text;
            } else {
                continue;
            }
            // Keeps the rule that a message has text, for instance when a user message held only
            // parts of unknown types.
            if (text.empty()) continue;
            messages.push_back(HistoryMessage{*id, user, std::move(text)});
        }
    }
    // Without a cursor string `next` stays empty, which tells the caller there is no older page to
    // ask for.
    if (const std::string* cursor = string(result, "nextCursor")) next = *cursor;
}

}  // namespace brivel
