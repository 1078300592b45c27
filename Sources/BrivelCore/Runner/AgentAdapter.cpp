#include "BrivelCore/Runner/AgentAdapter.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/PaddedJson.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Runner/Stalled.hpp"

namespace brivel {

const std::string* stringMember(const JsonObject& object, std::string_view key) {
    const Json* value = object.find(key);
    return value != nullptr && value->isString() ? &value->stringValue() : nullptr;
}

const JsonObject* objectMember(const JsonObject& object, std::string_view key) {
    const Json* value = object.find(key);
    return value != nullptr && value->isObject() ? &value->objectValue() : nullptr;
}

namespace {

std::optional<JsonObject> wholeObject(std::string_view text) {
    // Only an object can be the answer; anything else is not worth a parse.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
    try {
        Json json = Json::parse(text);
        if (json.isObject()) return std::move(json.objectValue());
    } catch (const DecodingError&) {
        // Not JSON: the line carries no event.
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string_view> jsonLines(std::string_view output) {
    std::vector<std::string_view> lines;
    while (const auto line = takeFirstLine(output)) lines.push_back(*line);
    return lines;
}

std::optional<std::string_view> takeFirstLine(std::string_view& output) {
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\n'), output.size());
        const std::string_view line = output.substr(0, end);
        output.remove_prefix(std::min(end + 1, output.size()));
        if (!line.empty()) return line;
    }
    return std::nullopt;
}

std::optional<std::string_view> takeLastLine(std::string_view& output) {
    while (!output.empty()) {
        const std::size_t end = output.rfind('\n');
        const std::string_view line = end == std::string_view::npos ? output : output.substr(end + 1);
        output = output.substr(0, end == std::string_view::npos ? 0 : end);
        if (!line.empty()) return line;
    }
    return std::nullopt;
}

std::optional<JsonObject> jsonObjectLine(std::string_view line) { return wholeObject(line); }

Engine AgentAdapter::engine() const {
    return std::visit([](const auto& a) { return a.engine; }, adapter_);
}
std::vector<std::string> AgentAdapter::locations() const {
    return std::visit([](const auto& a) { return a.locations; }, adapter_);
}
bool AgentAdapter::supportsImages() const {
    return std::visit([](const auto& a) { return a.supportsImages; }, adapter_);
}
bool AgentAdapter::supportsLinkedHistory() const {
    return std::visit([](const auto& a) { return a.supportsLinkedHistory; }, adapter_);
}
bool AgentAdapter::runsCommands() const {
    return std::visit([](const auto& a) { return a.runsCommands; }, adapter_);
}
std::vector<std::string> AgentAdapter::loginArguments() const {
    return std::visit([](const auto& a) { return a.loginArguments; }, adapter_);
}
bool AgentAdapter::loginUsesStderr() const {
    return std::visit([](const auto& a) { return a.loginUsesStderr; }, adapter_);
}
LoginState AgentAdapter::login(std::string_view output, std::int32_t exitCode) const {
    return std::visit([&](const auto& a) { return a.login(output, exitCode); }, adapter_);
}
bool AgentAdapter::streams() const {
    return std::visit([](const auto& a) { return a.streams; }, adapter_);
}
std::vector<std::string> AgentAdapter::arguments(const AgentRequest& request) const {
    return std::visit([&](const auto& a) { return a.arguments(request); }, adapter_);
}
AgentReply AgentAdapter::reply(std::string_view output, const AgentRequest& request) const {
    return std::visit([&](const auto& a) { return a.reply(output, request); }, adapter_);
}
std::string AgentAdapter::failure(std::string_view output) const {
    return std::visit([&](const auto& a) { return a.failure(output); }, adapter_);
}
bool AgentAdapter::refusedSignIn(std::string_view output, bool retrying) const {
    return std::visit(
        [&](const auto& a) {
            if constexpr (requires { a.refusedSignIn(output, retrying); }) {
                return a.refusedSignIn(output, retrying);
            } else {
                return false;
            }
        },
        adapter_);
}
std::optional<RetryNotice> AgentAdapter::retryNotice(std::string_view line) const {
    return std::visit(
        [&](const auto& a) -> std::optional<RetryNotice> {
            if constexpr (requires { a.retryNotice(line); }) {
                return a.retryNotice(line);
            } else {
                return std::nullopt;
            }
        },
        adapter_);
}
bool AgentAdapter::mayHoldRetryNotice(std::string_view lines) const {
    return std::visit(
        [&](const auto& a) {
            if constexpr (requires { a.retryMark; }) {
                // Not memmem, which looks at every byte of a long run's events at its slow pace.
                return Text::contains(lines, a.retryMark);
            } else {
                return false;
            }
        },
        adapter_);
}
void AgentAdapter::steps(const JsonObject& event, AgentStep::Sink sink) const {
    std::visit([&](const auto& a) { a.steps(event, sink); }, adapter_);
}
std::vector<AgentStep> AgentAdapter::steps(const JsonObject& event) const {
    std::vector<AgentStep> steps;
    this->steps(event, [&steps](AgentStep::Kind kind, std::string_view text) { steps.emplace_back(kind, std::string(text)); });
    return steps;
}
std::span<const StepEvent> AgentAdapter::stepEvents() const {
    return std::visit([](const auto& a) { return std::span<const StepEvent>(a.stepEvents); }, adapter_);
}
const EventShape* AgentAdapter::stepShape() const {
    return std::visit(
        [](const auto& a) -> const EventShape* {
            if constexpr (requires { a.stepShape; }) {
                return &a.stepShape;
            } else {
                return nullptr;
            }
        },
        adapter_);
}

std::optional<JsonObject> AgentAdapter::result(std::string_view output) {
    if (auto whole = wholeObject(output)) return whole;
    for (std::string_view rest = output; const auto line = takeLastLine(rest);) {
        auto object = wholeObject(*line);
        if (!object) continue;
        const std::string* type = stringMember(*object, "type");
        if (type != nullptr && *type == "result") return object;
    }
    return std::nullopt;
}

std::string AgentAdapter::sharedFailure(std::string_view output) {
    if (const auto found = result(output)) {
        const Json* isError = found->find("is_error");
        if (isError == nullptr || !isError->isBool() || !isError->boolValue()) return "";
        std::string text;
        bool first = true;
        for (const std::string_view key : {"result", "error", "message"}) {
            const std::string* value = stringMember(*found, key);
            if (value == nullptr) continue;
            if (!first) text += '\n';
            text += *value;
            first = false;
        }
        return text;
    }
    const std::vector<std::string_view> lines = jsonLines(output);
    if (!lines.empty() && wholeObject(lines.front())) return "";  // it spoke its protocol but left no result
    return Text::repairedUTF8(output.substr(0, std::min<std::size_t>(output.size(), 20000)));
}

bool AgentAdapter::jsonRefusedSignIn(std::string_view output, bool retrying) {
    for (const std::string_view line : jsonLines(output)) {
        // Most lines are the run's own events: only those that can carry the marks are parsed.
        if (line.find("authentication_failed") == std::string_view::npos && line.find("40") == std::string_view::npos &&
            line.find("is_error") == std::string_view::npos)
            continue;
        const auto event = jsonObjectLine(line);
        if (!event) continue;
        const std::string* type = stringMember(*event, "type");
        if (retrying) {
            const std::string* subtype = stringMember(*event, "subtype");
            if (type == nullptr || *type != "system" || subtype == nullptr || *subtype != "api_retry") continue;
        }
        if (const std::string* error = stringMember(*event, "error"); error != nullptr && *error == "authentication_failed")
            return true;
        for (const std::string_view key : {"error_status", "api_error_status"}) {
            const Json* status = event->find(key);
            if (status != nullptr && status->isNumber() && (status->numberText() == "401" || status->numberText() == "403"))
                return true;
        }
        if (type != nullptr && *type == "result" && RunEnding::refusedSignInMessage(sharedFailure(line))) return true;
    }
    return false;
}

namespace {

// What `spoken` reads of an "assistant" event.
constexpr auto detailMembers = [] {
    std::array<EventShape::Member, AgentStep::detailKeys.size()> members{};
    for (std::size_t i = 0; i < members.size(); ++i) members[i] = {AgentStep::detailKeys[i]};
    return members;
}();
constexpr EventShape input{detailMembers};
constexpr EventShape::Member blockMembers[] = {{"type"}, {"text"}, {"name"}, {"input", &input}};
constexpr EventShape block{blockMembers};
constexpr EventShape::Member messageMembers[] = {{"content", &block}, {"model"}};
constexpr EventShape message{messageMembers};
constexpr EventShape::Member spokenMembers[] = {{"type"}, {"message", &message}, {"error"}};

}  // namespace

const EventShape AgentAdapter::spokenShape{spokenMembers};

void AgentAdapter::spoken(const JsonObject& event, AgentStep::Sink sink) {
    const std::string* type = stringMember(event, "type");
    if (type == nullptr || *type != "assistant") return;
    const JsonObject* message = objectMember(event, "message");
    if (message == nullptr) return;
    const Json* content = message->find("content");
    if (content == nullptr || !content->isArray()) return;
    for (const Json& item : content->arrayValue()) {
        if (!item.isObject()) return;
    }
    // The tool's own messages (its failures: "API Error: 500 …") stand in the model's place: they
    // show as the tool's status, not as the member speaking.
    const std::string* model = stringMember(*message, "model");
    const bool tools = stringMember(event, "error") != nullptr || (model != nullptr && *model == "<synthetic>");
    for (const Json& item : content->arrayValue()) {
        const JsonObject& block = item.objectValue();
        const std::string* blockType = stringMember(block, "type");
        if (blockType == nullptr) continue;
        if (*blockType == "text") {
            if (const std::string* text = stringMember(block, "text")) sink(tools ? AgentStep::Kind::tool : AgentStep::Kind::say, *text);
        } else if (*blockType == "tool_use") {
            if (const std::string* name = stringMember(block, "name")) {
                static const JsonObject none;
                const JsonObject* input = objectMember(block, "input");
                const AgentStep step = AgentStep::tool(*name, input != nullptr ? *input : none);
                sink(step.kind, step.text);
            }
        }
    }
}

AgentReply AgentAdapter::jsonReply(std::string_view output, const AgentRequest& request, Engine engine,
                                   const std::function<bool(const JsonObject&)>& accept) {
    const ClientError refusal("未能核对 " + std::string(rawValue(engine)) + " 返回结果与会话。");
    const auto found = result(output);
    if (!found) throw refusal;
    if (accept && !accept(*found)) throw refusal;
    const Json* isError = found->find("is_error");
    if (isError != nullptr && isError->isBool() && isError->boolValue()) throw refusal;
    const std::string* session = stringMember(*found, "session_id");
    const auto thread = session ? UUID::parse(*session) : std::nullopt;
    if (!thread) throw refusal;
    if (request.thread && *request.thread != *thread) throw refusal;
    const std::string* text = stringMember(*found, "result");
    if (text == nullptr || text->empty()) throw refusal;
    return AgentReply(*text, *thread, TokenUsage::read(objectMember(*found, "usage"), engine));
}

AgentAdapter adapter(Engine engine) {
    switch (engine) {
        case Engine::codex: return AgentAdapter(CodexAdapter{});
        case Engine::cursor: return AgentAdapter(CursorAdapter{});
        case Engine::claude: return AgentAdapter(ClaudeAdapter{});
    }
    throw std::logic_error("unknown engine");
}

namespace {

namespace ondemand = simdjson::ondemand;

// Reads the lines of the events that can carry steps, and of those no more than the steps read.
// Most lines of a long run are events that carry none (command output, tool results): of those
// only the "type" (and the "type" of the "item") is read. Keys are matched as written: the tools
// never write "type" or "item" with escapes. A line found to be one of the events is then parsed
// by simdjson's DOM parser, both of whose passes run on the kernel chosen for the processor (an
// on-demand walk checking every value took more than twice as long as its second pass), keeping
// only the members of the adapter's shape. The few lines it refuses that Json::parse may still
// take, and those of an adapter without a shape, are read whole by Json::parse.
class EventReader {
public:
    // The event of the line, or null; it stays valid until the next call. `readable` bytes from
    // the line's start may be read: a line with enough of the output after it is read in place,
    // the last ones from a padded copy.
    const JsonObject* event(std::string_view line, std::size_t readable, std::span<const StepEvent> events,
                            const EventShape* shape) {
        const Start start = startOf(line, events);
        if (start == Start::refused) return nullptr;
        const PaddedJson padded(line, readable, buffer_);
        const char* bytes = padded.bytes;
        readable = padded.capacity;
        if (start == Start::open) {
            if (parser_.iterate(bytes, line.size(), readable).get(document_) != simdjson::SUCCESS) return nullptr;
            if (!admits(events)) return nullptr;
        }
        // What a huge line left is let go.
        if (held_ > largeLine) event_ = JsonObject();
        held_ = line.size();
        if (shape != nullptr) {
            // As Json::parse reads it: an object alone, nothing after it.
            const std::size_t first = line.find_first_not_of(" \t\r\n");
            if (first == std::string_view::npos || line[first] != '{') return nullptr;
            // A huge line gets a parser of its own, so that the thread keeps no buffers for it.
            simdjson::dom::parser own;
            simdjson::dom::parser& parser = line.size() > largeLine ? own : tree_;
            if (parser.capacity() < line.size() || parser.max_depth() != treeDepth) {
                if (parser.allocate(std::max(line.size(), std::size_t(1) << 16), treeDepth) != simdjson::SUCCESS) throw std::bad_alloc();
            }
            simdjson::dom::element root;
            simdjson::dom::object object;
            if (parser.parse(bytes, line.size(), false).get(root) == simdjson::SUCCESS &&
                root.get_object().get(object) == simdjson::SUCCESS) {
                keepObject(event_, object, *shape);
                return &event_;
            }
        }
        // Without a shape, and where the DOM parser refuses what Json::parse takes (a number out
        // of a double's range, deeper nesting), the line is read whole: the adapter reads no more
        // of it than of the kept part.
        auto whole = jsonObjectLine(line);
        if (!whole) return nullptr;
        event_ = std::move(*whole);
        return &event_;
    }

private:
    // Below the nesting limit of Json::parse, so that whatever the DOM parser takes, it takes.
    static constexpr std::size_t treeDepth = 256;
    static constexpr std::size_t largeLine = 1 << 20;

    // Sets `target` to a kept member's value, or to an element of a kept array: a string, or with
    // a shape an object or an array read by it (see EventShape); anything else stands as null.
    // What `target` held for the line before is refilled in place, so that lines of the same
    // shape need no new memory.
    static void keep(Json& target, simdjson::dom::element value, const EventShape* shape) {
        std::string_view string;
        if (value.get_string().get(string) == simdjson::SUCCESS) {
            if (target.isString()) {
                target.stringValue().assign(string);
            } else {
                target = Json(string);
            }
            return;
        }
        simdjson::dom::array array;
        simdjson::dom::object object;
        if (shape != nullptr && value.get_array().get(array) == simdjson::SUCCESS) {
            if (!target.isArray()) target = Json(Json::Array());
            Json::Array& elements = target.arrayValue();
            std::size_t count = 0;
            for (const simdjson::dom::element element : array) {
                if (count == elements.size()) elements.emplace_back();
                keep(elements[count++], element, shape);
            }
            elements.resize(count);
        } else if (shape != nullptr && value.get_object().get(object) == simdjson::SUCCESS) {
            if (!target.isObject()) target = Json(JsonObject());
            keepObject(target.objectValue(), object, *shape);
        } else {
            target = Json();
        }
    }

    // The first value of each of the shape's members, in their order in the text.
    static void keepObject(JsonObject& target, simdjson::dom::object object, const EventShape& shape) {
        std::size_t count = 0;
        for (const simdjson::dom::key_value_pair field : object) {
            const EventShape::Member* kept = shape.find(field.key);
            if (kept == nullptr) continue;
            bool repeated = false;
            for (std::size_t index = 0; index < count && !repeated; ++index) repeated = target[index].key == field.key;
            if (repeated) continue;
            if (count == target.size()) target.append(std::string(field.key), Json());
            JsonMember& member = target[count++];
            if (member.key != field.key) member.key.assign(field.key);
            keep(member.value, field.value, kept->shape);
        }
        target.truncate(count);
    }

    // Whether the document is one of the events, by its first "type" (and its item's).
    bool admits(std::span<const StepEvent> events) {
        ondemand::object object;
        std::string_view type;
        if (document_.get_object().get(object) != simdjson::SUCCESS ||
            object.find_field_unordered("type").get_string().get(type) != simdjson::SUCCESS) {
            return false;
        }
        bool nested = false;
        for (const StepEvent& event : events) {
            if (event.type != type) continue;
            if (event.item.empty()) return true;
            nested = true;
        }
        if (!nested) return false;
        ondemand::object item;
        std::string_view itemType;
        if (object.find_field_unordered("item").get_object().get(item) != simdjson::SUCCESS ||
            item.find_field_unordered("type").get_string().get(itemType) != simdjson::SUCCESS) {
            return false;
        }
        return std::any_of(events.begin(), events.end(),
                           [&](const StepEvent& event) { return event.type == type && event.item == itemType; });
    }

    // The text of the plain JSON string at `at` (no escape in it), moving past its closing quote;
    // none when the bytes there are not such a string.
    static std::optional<std::string_view> plainString(std::string_view line, std::size_t& at) {
        if (at >= line.size() || line[at] != '"') return std::nullopt;
        const std::size_t end = line.find('"', at + 1);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view text = line.substr(at + 1, end - at - 1);
        if (text.find('\\') != std::string_view::npos) return std::nullopt;
        at = end + 1;
        return text;
    }

    static bool skip(std::string_view line, std::size_t& at, std::string_view bytes) {
        if (line.size() - at < bytes.size() || std::memcmp(line.data() + at, bytes.data(), bytes.size()) != 0) return false;
        at += bytes.size();
        return true;
    }

    // What the start of the line, as the tools write it ({"type":"…","item":{"id":"…","type":"…"),
    // already shows: an event that no step comes from, or one of the events. The members read are
    // the first "type" of the object and the first "type" of its "item", which are what `admits`
    // reads; so for a line that is JSON at all the verdict is its verdict, whatever follows, and
    // most lines of a long run (command output, reasoning, tool results) are never parsed. Any
    // other form is left open, to `admits`.
    enum class Start { refused, admitted, open };

    static Start startOf(std::string_view line, std::span<const StepEvent> events) {
        std::size_t at = 0;
        if (!skip(line, at, "{\"type\":")) return Start::open;
        const std::optional<std::string_view> type = plainString(line, at);
        if (!type) return Start::open;
        bool nested = false;
        for (const StepEvent& event : events) {
            if (event.type != *type) continue;
            if (event.item.empty()) return Start::admitted;
            nested = true;
        }
        if (!nested) return Start::refused;
        if (!skip(line, at, ",\"item\":{")) return Start::open;
        for (;;) {
            const std::optional<std::string_view> key = plainString(line, at);
            if (!key || !skip(line, at, ":")) return Start::open;
            const std::optional<std::string_view> value = plainString(line, at);
            if (!value) return Start::open;
            if (*key == "type") {
                const bool known = std::any_of(events.begin(), events.end(), [&](const StepEvent& event) {
                    return event.type == *type && event.item == *value;
                });
                return known ? Start::admitted : Start::refused;
            }
            if (!skip(line, at, ",")) return Start::open;
        }
    }

    simdjson::dom::parser tree_;
    JsonObject event_;
    std::size_t held_ = 0;  // the size of the line that `event_` was read from
    ondemand::parser parser_;
    ondemand::document document_;
    std::string buffer_;
};

}  // namespace

std::vector<AgentStep> steps(Engine engine, std::string_view output, std::string_view directory) {
    const AgentAdapter reader = adapter(engine);
    const std::span<const StepEvent> events = reader.stepEvents();
    const EventShape* shape = reader.stepShape();
    thread_local EventReader lines;
    std::vector<AgentStep> shown;
    for (std::string_view rest = output; const auto line = takeFirstLine(rest);) {
        const auto readable = static_cast<std::size_t>(output.data() + output.size() - line->data());
        const JsonObject* event = lines.event(*line, readable, events, shape);
        if (event == nullptr) continue;
        reader.steps(*event, [&](AgentStep::Kind kind, std::string_view text) {
            if (auto visible = AgentStep::shown(kind, text, directory)) shown.push_back(std::move(*visible));
        });
    }
    return shown;
}

Stalled Stalled::composed(const AgentAdapter& adapter, std::string_view message, std::string_view events) {
    std::string text(message);
    if (adapter.streams()) {
        const std::string failure = adapter.failure(events);
        std::string_view last;
        for (const std::string_view piece : jsonLines(failure)) last = piece;
        if (!last.empty()) {
            // Masked before the cut, so that a cut cannot split a secret out of the mask's reach.
            text += "（" + std::string(rawValue(adapter.engine())) + "：" +
                    Text::characterPrefix(SessionCatalog::clean(last), 160) + "）";
        }
    }
    return Stalled(adapter.engine(), text);
}

}  // namespace brivel
