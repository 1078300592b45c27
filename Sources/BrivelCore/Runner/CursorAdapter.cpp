/*
 * Translates between a general agent request and the command line and output of `cursor-agent`.
 * `arguments` builds the words of a run, `steps` reads one event of its stream at a time, and
 * `login` judges the output of the separate status command. Spoken text, the reply, failures and
 * refused sign-ins go to AgentAdapter, so changes there affect this adapter too. The methods keep
 * no state between calls.
 */
#include "BrivelCore/Runner/CursorAdapter.hpp"

#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"

namespace brivel {

std::vector<std::string> CursorAdapter::arguments(const AgentRequest& request) const {
    std::vector<std::string> words = {"--print", "--output-format", "stream-json", "--workspace", request.directory};
    // Write access turns the sandbox off and adds `--force`. Any other access runs in ask mode,
    // where only an ephemeral request names a sandbox setting; the rest leave it to the tool.
    if (request.access == EmployeeAccess::workspaceWrite) {
        words.insert(words.end(), {"--sandbox", "disabled", "--force"});
    } else {
        words.insert(words.end(), {"--mode", "ask"});
        if (request.ephemeral) words.insert(words.end(), {"--sandbox", "enabled"});
    }
    if (request.trusted) words.push_back("--trust");
    if (request.thread) words.insert(words.end(), {"--resume", Text::lowercased(request.thread->text())});
    // An empty model name is treated like none, so the flag is never followed by an empty word.
    if (request.model && !request.model->empty()) words.insert(words.end(), {"--model", *request.model});
    return words;
}

void CursorAdapter::steps(const JsonObject& event, AgentStep::Sink sink) const {
    const std::string* type = stringMember(event, "type");
    if (type == nullptr || *type != "tool_call") return AgentAdapter::spoken(event, sink);
    const std::string* subtype = stringMember(event, "subtype");
    const JsonObject* call = objectMember(event, "tool_call");
    // Only the start of a call gives a step; an event with another subtype for the same call adds
    // no second one.
    if (subtype == nullptr || *subtype != "started" || call == nullptr) return;
    static constexpr std::string_view suffix = "ToolCall";
    // The tool's name is in the key, not in a value: "readToolCall" gives "read". Keys of other
    // forms are skipped, and the first match ends the search, so one event yields one step at
    // most.
    for (const JsonMember& entry : *call) {
        const bool function = entry.key == "function";
        if (!function && !entry.key.ends_with(suffix)) continue;
        if (!entry.value.isObject()) return;
        const JsonObject& value = entry.value.objectValue();
        // Stands in for missing arguments, so that the call below can bind a reference in either
        // case. Static, hence built once.
        static const JsonObject none;
        const JsonObject* args = function ? nullptr : objectMember(value, "args");
        // A "function" entry holds its name in a member instead; without that, the word "function"
        // itself is used. Its arguments are not passed on.
        const std::string* name = function ? stringMember(value, "name") : nullptr;
        const AgentStep step = AgentStep::tool(function ? std::string_view(name != nullptr ? *name : "function")
                                                        : std::string_view(entry.key).substr(0, entry.key.size() - suffix.size()),
                                               args != nullptr ? *args : none);
        sink(step.kind, step.text);
        return;
    }
}

AgentReply CursorAdapter::reply(std::string_view output, const AgentRequest& request) const {
    return AgentAdapter::jsonReply(output, request, engine);
}

std::string CursorAdapter::failure(std::string_view output) const { return AgentAdapter::sharedFailure(output); }

bool CursorAdapter::refusedSignIn(std::string_view output, bool retrying) {
    return AgentAdapter::jsonRefusedSignIn(output, retrying);
}

LoginState CursorAdapter::login(std::string_view output, std::int32_t exitCode) const {
    std::optional<Json> status;
    try {
        status = Json::parse(output);
    } catch (const DecodingError&) {
        // Not the JSON status: judged by its words below.
    }
    const Json* authenticated = status && status->isObject() ? status->objectValue().find("isAuthenticated") : nullptr;
    // Covers output that is not JSON, JSON that is no object, and a flag that is missing or not a
    // boolean. All of them are judged by the wording and the exit code.
    if (authenticated == nullptr || !authenticated->isBool()) {
        return LoginState{CodexAdapter::loginLabel(output, exitCode), std::nullopt};
    }
    // Both signs have to agree: a flag of true with a failing exit code still counts as signed
    // out.
    if (!authenticated->boolValue() || exitCode != 0) return LoginState{"未登录", std::nullopt};

    std::optional<std::string> noteKey;
    if (const Json* user = status->objectValue().find("userInfo"); user != nullptr && user->isObject()) {
        const Json* id = user->objectValue().find("userId");
        // The e-mail is tried only when the user id is absent or not text. Without a usable value
        // the state is still signed in, just without a note key.
        if (id == nullptr || !id->isString()) id = user->objectValue().find("email");
        if (id != nullptr && id->isString() && !id->stringValue().empty()) {
            noteKey = "cursor.remaining." + base64Encoded(Crypto::sha256(id->stringValue()));
        }
    }
    return LoginState{"已登录", noteKey};
}

}  // namespace brivel
