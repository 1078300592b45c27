#include "BrivelCore/Runner/AgentAdapter.hpp"

#include <simdjson.h>

#include <algorithm>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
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
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\n'), output.size());
        if (end > 0) lines.push_back(output.substr(0, end));
        output.remove_prefix(std::min(end + 1, output.size()));
    }
    return lines;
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
std::vector<AgentStep> AgentAdapter::steps(const JsonObject& event) const {
    return std::visit([&](const auto& a) { return a.steps(event); }, adapter_);
}
std::span<const StepEvent> AgentAdapter::stepEvents() const {
    return std::visit([](const auto& a) { return std::span<const StepEvent>(a.stepEvents); }, adapter_);
}

std::optional<JsonObject> AgentAdapter::result(std::string_view output) {
    if (auto whole = wholeObject(output)) return whole;
    const std::vector<std::string_view> lines = jsonLines(output);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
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

std::vector<AgentStep> AgentAdapter::spoken(const JsonObject& event) {
    const std::string* type = stringMember(event, "type");
    if (type == nullptr || *type != "assistant") return {};
    const JsonObject* message = objectMember(event, "message");
    if (message == nullptr) return {};
    const Json* content = message->find("content");
    if (content == nullptr || !content->isArray()) return {};
    for (const Json& item : content->arrayValue()) {
        if (!item.isObject()) return {};
    }
    std::vector<AgentStep> steps;
    for (const Json& item : content->arrayValue()) {
        const JsonObject& block = item.objectValue();
        const std::string* blockType = stringMember(block, "type");
        if (blockType == nullptr) continue;
        if (*blockType == "text") {
            if (const std::string* text = stringMember(block, "text")) steps.emplace_back(AgentStep::Kind::say, *text);
        } else if (*blockType == "tool_use") {
            if (const std::string* name = stringMember(block, "name")) {
                static const JsonObject none;
                const JsonObject* input = objectMember(block, "input");
                steps.push_back(AgentStep::tool(*name, input != nullptr ? *input : none));
            }
        }
    }
    return steps;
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

// Whether a line is one of `events`, read without building the line: most lines of a long run are
// events that carry no steps (command output, tool results) and are not worth a whole parse. A
// line found to be one is parsed whole afterwards, which also rejects it when it is not JSON. Keys
// are matched as written: the tools never write "type" or "item" with escapes.
class EventFilter {
public:
    // `readable` bytes from the line's start may be read: a line with enough of the output after
    // it is read in place, the last ones from a padded copy.
    bool admits(std::string_view line, std::size_t readable, std::span<const StepEvent> events) {
        const char* start = line.data();
        if (readable < line.size() + simdjson::SIMDJSON_PADDING) {
            buffer_.assign(line);
            buffer_.append(simdjson::SIMDJSON_PADDING, ' ');
            start = buffer_.data();
            readable = buffer_.size();
        }
        simdjson::ondemand::document document;
        simdjson::ondemand::object object;
        std::string_view type;
        if (parser_.iterate(start, line.size(), readable).get(document) != simdjson::SUCCESS ||
            document.get_object().get(object) != simdjson::SUCCESS ||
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
        simdjson::ondemand::object item;
        std::string_view itemType;
        if (object.find_field_unordered("item").get_object().get(item) != simdjson::SUCCESS ||
            item.find_field_unordered("type").get_string().get(itemType) != simdjson::SUCCESS) {
            return false;
        }
        return std::any_of(events.begin(), events.end(),
                           [&](const StepEvent& event) { return event.type == type && event.item == itemType; });
    }

private:
    simdjson::ondemand::parser parser_;
    std::string buffer_;
};

}  // namespace

std::vector<AgentStep> steps(Engine engine, std::string_view output, std::string_view directory) {
    const AgentAdapter reader = adapter(engine);
    const std::span<const StepEvent> events = reader.stepEvents();
    thread_local EventFilter filter;
    std::vector<AgentStep> shown;
    for (const std::string_view line : jsonLines(output)) {
        const auto readable = static_cast<std::size_t>(output.data() + output.size() - line.data());
        if (!filter.admits(line, readable, events)) continue;
        const auto event = wholeObject(line);
        if (!event) continue;
        for (const AgentStep& step : reader.steps(*event)) {
            if (auto visible = step.shown(directory)) shown.push_back(std::move(*visible));
        }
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
