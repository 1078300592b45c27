/*
 * Builds the `codex exec` command line and reads the run's JSON lines back as steps, a reply,
 * failures, retry notices and a sign-in label. The reply comes from two places: the log proves
 * which session ran and gives the token usage, while the text comes from the file named in
 * `arguments`, so both calls need the same request. Lines that are no JSON object are skipped
 * throughout. Sign-in refusals and retry notices share one reading of error messages, so that a
 * refused sign-in is not also reported as service trouble.
 */
#include "BrivelCore/Runner/CodexAdapter.hpp"

#include <filesystem>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"

namespace brivel {

namespace {

// The texts that are present, joined; an empty text still takes its place.
std::string joined(const std::vector<const std::string*>& parts, char separator) {
    std::string text;
    // A flag is needed because `text` may still be empty after the first part: an empty text and
    // "b" joined by '.' give ".b".
    bool first = true;
    for (const std::string* part : parts) {
        if (part == nullptr) continue;
        if (!first) text += separator;
        text += *part;
        first = false;
    }
    return text;
}

std::string lowerUUID(const UUID& uuid) { return Text::lowercased(uuid.text()); }

// The script inside a shell wrapper such as /bin/zsh -lc 'ls -la'; other commands as they are.
// The whole command must read \S*sh -l?c (['"])(.*)\1: a first word ending in "sh", a space, "-c"
// or "-lc", a space, and a script quoted up to the command's last character.
std::string_view unwrappedByPattern(std::string_view command) {
    // (['"])(.*)\1 as one alternative for each quote.
    static const Regex wrapper(R"x((?s)\S*sh -l?c (?:'(.*)'|"(.*)"))x");
    // The pattern is searched for, not anchored, so a match inside a longer command is turned down
    // by its start and end.
    if (const auto match = wrapper.firstMatch(command); match && match->start() == 0 && match->end() == command.size()) {
        // Only the group of the quote that matched has a range, which tells the two alternatives
        // apart.
        return match->text(match->range(1) ? 1 : 2);
    }
    return command;
}

// A view of the command, or of the script inside it.
std::string_view unwrapped(std::string_view command) {
    // Every wrapper holds "sh -", its first word's ending and the start of the option, so a
    // command without it needs no further look.
    if (command.find("sh -") == std::string_view::npos) return command;
    // The pattern is cheap to follow by hand: its first word is the run before the first white
    // space, and the greedy script reaches the last quote. Ill-formed text is left to the pattern.
    if (!Text::isValidUTF8(command)) return unwrappedByPattern(command);
    std::size_t wordEnd = 0;
    while (wordEnd < command.size()) {
        const auto lead = static_cast<unsigned char>(command[wordEnd]);
        // The lead byte alone gives the length, which holds only because the text was found to be
        // valid UTF-8 above.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const char32_t c = lead < 0x80 ? lead : Text::codePoints(command.substr(wordEnd, length)).front();
        if (Text::isWhitespaceOrLineBreak(c)) break;
        wordEnd += length;
    }
    std::string_view rest = command.substr(wordEnd);
    // For /bin/zsh -lc 'ls -la' the first word ends at 8, right after "sh", and `rest` starts with
    // the space that follows.
    if (wordEnd < 2 || command.compare(wordEnd - 2, 2, "sh") != 0) return command;
    if (rest.starts_with(" -lc ")) {
        // Both spaces go along with the option, so `rest` now starts at the opening quote.
        rest.remove_prefix(5);
    } else if (rest.starts_with(" -c ")) {
        rest.remove_prefix(4);
    } else {
        return command;
    }
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (rest.size() < 2 || (rest.front() != '\'' && rest.front() != '"') || rest.back() != rest.front()) return command;
    // Quotes further inside stay, as with the greedy pattern: sh -c 'a' 'b' gives a' 'b.
    return rest.substr(1, rest.size() - 2);
}

// What `steps` reads of an item event.
constexpr EventShape::Member changeMembers[] = {{"path"}};
constexpr EventShape change{changeMembers};
// A member that `steps` starts to read from an item needs its entry here as well.
constexpr EventShape::Member itemMembers[] = {{"type"},   {"command"}, {"changes", &change}, {"query"},
                                              {"server"}, {"tool"},    {"text"},             {"phase"}};
constexpr EventShape item{itemMembers};
constexpr EventShape::Member eventMembers[] = {{"type"}, {"item", &item}};

}  // namespace

const EventShape CodexAdapter::stepShape{eventMembers};

// The order matters: the options of `exec` come first, then `resume` or `fork` with its session,
// then the remaining options, and the prompt's place last.
std::vector<std::string> CodexAdapter::arguments(const AgentRequest& request) const {
    std::vector<std::string> words = {
        "exec", "--cd", request.directory,
        "--sandbox", request.access == EmployeeAccess::workspaceWrite ? "workspace-write" : "read-only",
        "--ignore-user-config", "--skip-git-repo-check", "--json", "--output-last-message", request.replyFile.string(),
    };
    if (request.ephemeral) words.push_back("--ephemeral");
    if (request.referenceCommand) {
        // The command and its arguments are written as JSON, so a path with spaces or quotes stays
        // one quoted value inside the `-c` setting.
        Json::Array arguments(request.referenceArguments.begin(), request.referenceArguments.end());
        words.insert(words.end(), {
            "-c", "mcp_servers.brivel.command=" + Json(request.referenceCommand->string()).write(JsonStyle::serializer),
            "-c", "mcp_servers.brivel.args=" + Json(std::move(arguments)).write(JsonStyle::serializer),
        });
    }
    if (request.thread) words.insert(words.end(), {"resume", lowerUUID(*request.thread)});
    if (request.forkFrom) words.insert(words.end(), {"fork", lowerUUID(*request.forkFrom)});
    if (request.model && !request.model->empty()) words.insert(words.end(), {"--model", *request.model});
    // Live search is set when the request asks for web. Otherwise an ephemeral request has search,
    // shell and apps turned off, and another request passes no setting here.
    if (request.web) {
        words.insert(words.end(), {"-c", R"(web_search="live")"});
    } else if (request.ephemeral) {
        words.insert(words.end(), {"-c", R"(web_search="disabled")", "--disable", "shell_tool", "--disable",
                                   "unified_exec", "--disable", "apps"});
    }
    for (const std::string& image : request.images) words.insert(words.end(), {"--image", image});
    // The "-" stands in the prompt's place and makes Codex read the prompt from standard input.
    words.push_back("-");
    return words;
}

// Each handled item type is reported at one of its two events, so no item shows up twice: commands
// and tool calls when they start, edits, searches and messages when they are completed.
void CodexAdapter::steps(const JsonObject& event, AgentStep::Sink sink) const {
    const JsonObject* item = objectMember(event, "item");
    if (item == nullptr) return;
    const std::string* itemType = stringMember(*item, "type");
    const std::string* eventType = stringMember(event, "type");
    if (itemType == nullptr || eventType == nullptr) return;
    const bool started = *eventType == "item.started";
    const bool completed = *eventType == "item.completed";

    if (*itemType == "command_execution" && started) {
        // The unwrapped text is a view into the event's own string and is valid only as long as
        // the event is.
        if (const std::string* command = stringMember(*item, "command")) sink(AgentStep::Kind::run, unwrapped(*command));
    } else if (*itemType == "file_change" && completed) {
        const Json* changes = item->find("changes");
        if (changes == nullptr || !changes->isArray()) return;
        // One event may change several files, and each path becomes a step of its own; entries
        // without a path are passed over.
        for (const Json& change : changes->arrayValue()) {
            if (!change.isObject()) continue;
            if (const std::string* path = stringMember(change.objectValue(), "path")) sink(AgentStep::Kind::edit, *path);
        }
    } else if (*itemType == "web_search" && completed) {
        if (const std::string* query = stringMember(*item, "query")) sink(AgentStep::Kind::search, *query);
    } else if (*itemType == "mcp_tool_call" && started) {
        std::vector<const std::string*> parts = {stringMember(*item, "server"), stringMember(*item, "tool")};
        // With server "docs" and tool "find" the step reads "docs.find"; if one is missing, the
        // other stands alone without a dot.
        sink(AgentStep::Kind::tool, joined(parts, '.'));
    } else if (*itemType == "agent_message" && completed) {
        const std::string* text = stringMember(*item, "text");
        const std::string* phase = stringMember(*item, "phase");
        // The final answer is left out of the steps; a message without a phase still counts as
        // one.
        if (text != nullptr && (phase == nullptr || *phase != "final_answer")) sink(AgentStep::Kind::say, *text);
    }
}

AgentReply CodexAdapter::reply(std::string_view output, const AgentRequest& request) const {
    // A long run's log holds its first and last events at its ends: only those are read.
    std::optional<UUID> started;
    // The first "thread.started" event with a thread id settles the session, and later ones are
    // not looked at.
    for (std::string_view rest = output; const auto line = takeFirstLine(rest);) {
        const auto event = jsonObjectLine(*line);
        if (!event) continue;
        const std::string* type = stringMember(*event, "type");
        const std::string* thread = stringMember(*event, "thread_id");
        if (type == nullptr || *type != "thread.started" || thread == nullptr) continue;
        started = UUID::parse(*thread);
        break;
    }
    // A fork must have received a new id, a resumed thread must have kept its own, and a fresh run
    // needs just some id. Checking this before the reply file is read keeps an answer from being
    // credited to the wrong session.
    if (!started || (request.forkFrom && *request.forkFrom == *started) ||
        (request.thread && *request.thread != *started)) {
        throw ClientError("未能核对 Codex 会话，已停止后续任务。");
    }

    std::string text;
    try {
        text = Files::readFile(request.replyFile);
    } catch (const std::filesystem::filesystem_error&) {
        throw ClientError("Codex 没有返回正文。");
    }
    // Validity is tested before trimming, and the trimmed text is what gets returned. A reply of
    // nothing but white space therefore counts as no reply.
    if (!Text::isValidUTF8(text) || (text = Text::trimmed(text)).empty()) throw ClientError("Codex 没有返回正文。");

    std::optional<TokenUsage> usage;
    // Reading from the end finds the last "turn.completed" without going through the whole log. If
    // there is none, the reply is still returned, without usage.
    for (std::string_view rest = output; const auto line = takeLastLine(rest);) {
        const auto event = jsonObjectLine(*line);
        if (!event) continue;
        const std::string* type = stringMember(*event, "type");
        if (type == nullptr || *type != "turn.completed") continue;
        usage = TokenUsage::read(objectMember(*event, "usage"), engine);
        break;
    }
    return AgentReply(std::move(text), *started, usage);
}

std::string CodexAdapter::failure(std::string_view output) const {
    std::string text;
    bool any = false;
    for (const std::string_view line : jsonLines(output)) {
        const auto event = jsonObjectLine(line);
        if (!event) continue;
        const std::string* type = stringMember(*event, "type");
        if (type == nullptr || (*type != "error" && *type != "turn.failed")) continue;
        // The "error" member may be a text or an object: a text is taken here, an object gives its
        // message and code below. An object with message "limit" and code "x" adds "limit x".
        std::vector<const std::string*> parts = {stringMember(*event, "message"), stringMember(*event, "error")};
        if (const JsonObject* error = objectMember(*event, "error")) {
            parts.push_back(stringMember(*error, "message"));
            parts.push_back(stringMember(*error, "code"));
        }
        // The flag counts events, not text, so a failure event without any message still takes up
        // a line.
        if (any) text += '\n';
        text += joined(parts, ' ');
        any = true;
    }
    return text;
}

namespace {

constexpr std::string_view reconnecting = CodexAdapter::retryMark;

// The message of an "error" or "turn.failed" event.
std::optional<std::string> failureMessage(std::string_view line) {
    const auto event = jsonObjectLine(line);
    if (!event) return std::nullopt;
    const std::string* type = stringMember(*event, "type");
    if (type == nullptr || (*type != "error" && *type != "turn.failed")) return std::nullopt;
    // Unlike `failure`, this leaves out the error code and an "error" that is plain text. A
    // failure event without a message gives an empty text, not nullopt.
    std::vector<const std::string*> parts = {stringMember(*event, "message")};
    if (const JsonObject* error = objectMember(*event, "error")) parts.push_back(stringMember(*error, "message"));
    return joined(parts, ' ');
}

}  // namespace

bool CodexAdapter::refusedSignIn(std::string_view output, bool retrying) {
    for (std::string_view rest = output; const auto line = takeFirstLine(rest);) {
        // Parsing is saved for lines that could be failures; the quote before "error" passes over
        // lines that merely use the word in running text.
        if (line->find("\"error") == std::string_view::npos && line->find("turn.failed") == std::string_view::npos) continue;
        const auto message = failureMessage(*line);
        // While the run is still retrying, only messages that begin with the reconnecting mark
        // count; afterwards any failure message does.
        if (!message || (retrying && !message->starts_with(reconnecting))) continue;
        if (RunEnding::refusedSignInMessage(*message)) return true;
    }
    return false;
}

std::optional<RetryNotice> CodexAdapter::retryNotice(std::string_view line) {
    if (line.find(reconnecting) == std::string_view::npos) return std::nullopt;
    const auto message = failureMessage(line);
    // The mark has to open the message, as it could also be quoted further in. A refused sign-in
    // is no trouble of the service and is left to `refusedSignIn`.
    if (!message || !message->starts_with(reconnecting) || RunEnding::refusedSignInMessage(*message)) return std::nullopt;
    static const Regex unreachable(
        R"((?i)waiting for network|connection failed|error sending request|connection refused|dns error|timed out)");
    static const Regex limited(R"(\b429\b|(?i)too many requests|rate limit)");
    // The order decides when both patterns match: a message with "timed out" and "429" is reported
    // as unreachable. A retry that matches neither counts as a failing service.
    if (unreachable.firstMatch(*message)) return RetryNotice{ServiceTrouble::unreachable};
    if (limited.firstMatch(*message)) return RetryNotice{ServiceTrouble::limited};
    return RetryNotice{ServiceTrouble::failing};
}

std::string CodexAdapter::loginLabel(std::string_view output, std::int32_t exitCode) {
    const std::string text = Text::lowercased(Text::repairedUTF8(output));
    // This test comes first because "not logged in" also contains "logged in", and it holds
    // whatever the exit code is. "Logged in" with a code other than 0 stays unconfirmed.
    if (text.find("not logged in") != std::string::npos) return "未登录";
    if (exitCode == 0 && text.find("logged in") != std::string::npos) return "已登录";
    return "未确认";
}

LoginState CodexAdapter::login(std::string_view output, std::int32_t exitCode) const {
    return LoginState{loginLabel(output, exitCode), std::nullopt};
}

}  // namespace brivel
