/*
 * Turns a request into the `claude` command line and reads back what the program prints: steps,
 * the final reply, failures, retry notices and the sign-in state. Steps, replies, failures and
 * refused sign-ins go through the shared code in `AgentAdapter`; retry notices and the sign-in
 * state are judged here. These methods change nothing in the adapter, so they can be called in any
 * order.
 */
#include "BrivelCore/Runner/ClaudeAdapter.hpp"

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"

namespace brivel {

namespace {

std::string joined(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        if (!text.empty()) text += ',';
        text += entry;
    }
    return text;
}

}  // namespace

std::vector<std::string> ClaudeAdapter::arguments(const AgentRequest& request) const {
    std::vector<std::string> tools;
    // An ephemeral or chat-only request gets no file tools; if web is off as well, `--tools`
    // receives an empty list.
    if (!request.ephemeral && !request.chatOnly) {
        tools.push_back(request.access == EmployeeAccess::workspaceWrite ? "Read,Glob,Grep,Edit,Write" : "Read,Glob,Grep");
    }
    std::vector<std::string> allowed;
    if (request.web) {
        tools.insert(tools.end(), {"WebSearch", "WebFetch"});
        // The web tools go into both lists: `tools` makes them available, `allowed` lets them run
        // without a permission question, which nobody could answer in print mode.
        allowed.insert(allowed.end(), {"WebSearch", "WebFetch"});
    }
    // This tool comes from the MCP config passed below and is no built-in one, so it is listed
    // only as allowed.
    if (request.referenceConfig) allowed.push_back("mcp__brivel__brivel_conversation");

    std::vector<std::string> words = {
        "--print", "--output-format", "stream-json", "--verbose",
        "--setting-sources", "",
        "--settings", R"({"disableAllHooks":true})",
        "--strict-mcp-config", "--disable-slash-commands",
        "--permission-mode", request.access == EmployeeAccess::workspaceWrite ? "acceptEdits" : "dontAsk",
        "--tools", joined(tools),
    };
    if (!request.images.empty()) words.insert(words.end(), {"--input-format", "stream-json"});
    if (request.ephemeral) words.push_back("--no-session-persistence");
    if (request.referenceConfig) words.insert(words.end(), {"--mcp-config", request.referenceConfig->string()});
    if (!allowed.empty()) words.insert(words.end(), {"--allowedTools", joined(allowed)});
    if (request.thread) words.insert(words.end(), {"--resume", Text::lowercased(request.thread->text())});
    if (request.model && !request.model->empty()) words.insert(words.end(), {"--model", *request.model});
    return words;
}

void ClaudeAdapter::steps(const JsonObject& event, AgentStep::Sink sink) const { AgentAdapter::spoken(event, sink); }
const EventShape& ClaudeAdapter::stepShape = AgentAdapter::spokenShape;

AgentReply ClaudeAdapter::reply(std::string_view output, const AgentRequest& request) const {
    // The predicate picks the result to accept: both members must be present, so an event lacking
    // either one is turned down.
    return AgentAdapter::jsonReply(output, request, engine, [](const JsonObject& result) {
        const std::string* type = stringMember(result, "type");
        const std::string* subtype = stringMember(result, "subtype");
        return type != nullptr && *type == "result" && subtype != nullptr && *subtype == "success";
    });
}

std::string ClaudeAdapter::failure(std::string_view output) const { return AgentAdapter::sharedFailure(output); }

bool ClaudeAdapter::refusedSignIn(std::string_view output, bool retrying) {
    return AgentAdapter::jsonRefusedSignIn(output, retrying);
}

std::optional<RetryNotice> ClaudeAdapter::retryNotice(std::string_view line) {
    // A plain text search spares other lines the JSON parse. The type and subtype still decide
    // below, since the mark may also stand inside some other text.
    if (line.find(retryMark) == std::string_view::npos) return std::nullopt;
    const auto event = jsonObjectLine(line);
    if (!event) return std::nullopt;
    const std::string* type = stringMember(*event, "type");
    const std::string* subtype = stringMember(*event, "subtype");
    if (type == nullptr || *type != "system" || subtype == nullptr || *subtype != "api_retry") return std::nullopt;
    const Json* status = event->find("error_status");
    // No status: the request never got an answer.
    if (status == nullptr || status->isNull()) return RetryNotice{ServiceTrouble::unreachable};
    if (!status->isNumber()) return std::nullopt;
    const std::string_view code = status->numberText();
    if (code == "429") return RetryNotice{ServiceTrouble::limited};
    // The status is compared as text: "503" counts as failing, while "401" and "5000" give no
    // notice.
    if (code.size() == 3 && code[0] == '5') return RetryNotice{ServiceTrouble::failing};
    return std::nullopt;
}

LoginState ClaudeAdapter::login(std::string_view output, std::int32_t exitCode) const {
    try {
        const Json status = Json::parse(output);
        const Json* loggedIn = status.isObject() ? status.objectValue().find("loggedIn") : nullptr;
        if (loggedIn != nullptr && loggedIn->isBool()) {
            // A true `loggedIn` counts only with exit code 0; with another code it reads as not
            // signed in. A missing or non-boolean member falls through to the unconfirmed label.
            return LoginState{loggedIn->boolValue() && exitCode == 0 ? "已登录" : "未登录", std::nullopt};
        }
    } catch (const DecodingError&) {
        // Not the JSON status: nothing can be said.
    }
    return LoginState{"未确认", std::nullopt};
}

}  // namespace brivel
