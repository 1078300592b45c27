/*
 * Asks an agent tool for its models and reduces the different answers to one list. load() chooses
 * the route: a paged exchange through HistoryRPC for Codex, or a single command run by output(),
 * whose text is then parsed by cursorModels() or claudeModels(). The parsers pass their entries
 * through keep(), which drops unusable identifiers, and merged() then removes repeats and turns an
 * empty list into an error. Failures leave as exceptions, and child processes are owned by local
 * objects, so they end with the call.
 */
#include "BrivelCore/Runner/ModelCatalog.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <thread>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/HistoryRPC.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"

namespace brivel::ModelCatalog {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t outputCap = 4'194'304;
// Covers reading the output and waiting for the exit together: output that ends after 17 s leaves
// 1 s for the tool to finish.
constexpr auto commandDeadline = 18s;

// A missing key and a value of the wrong type both give null, so callers treat them alike. The
// pointer leads into `object`, which must outlive it.
const Json* member(const JsonObject& object, std::string_view key, JsonType type) {
    const Json* value = object.find(key);
    return value != nullptr && value->type() == type ? value : nullptr;
}

// Returns a copy. An empty optional differs from every string, so a test such as text(...) !=
// "models" also rejects a missing key.
std::optional<std::string> text(const JsonObject& object, std::string_view key) {
    const Json* value = member(object, key, JsonType::string);
    return value != nullptr ? std::optional(value->stringValue()) : std::nullopt;
}

// An entry whose identifier passes, with the identifier standing in for a missing name.
void keep(std::vector<AgentModel>& models, AgentModel model) {
    if (!isModelIdentifier(model.id)) return;
    if (model.name.empty()) model.name = model.id;
    models.push_back(std::move(model));
}

std::vector<AgentModel> codexModels(const std::filesystem::path& executable,
                                    const Cancellation& cancellation) {
    // Bounds the paging: the first request carries no cursor and up to 100 distinct cursors may
    // follow, so 101 pages are the most that can be read.
    constexpr std::size_t cursorLimit = 100;
    HistoryRPC client(executable, {}, cancellation);
    client.initialize();
    const JsonObject params{{"limit", 100}, {"includeHidden", false}};
    std::set<std::string> cursors;
    std::optional<std::string> cursor;
    std::vector<AgentModel> models;
    while (true) {
        // Copied afresh for each page, so the first one is sent without a cursor and later ones
        // carry just the newest.
        JsonObject page = params;
        if (cursor) page.set("cursor", *cursor);
        const JsonObject result = client.request("model/list", std::move(page));
        if (const Json* data = member(result, "data", JsonType::array)) {
            for (const Json& value : data->arrayValue()) {
                if (!value.isObject()) continue;
                const JsonObject& entry = value.objectValue();
                // Hidden entries are dropped here too, although the request asks for none. Only a
                // literal true counts; other values leave the entry in.
                if (entry.find("hidden") != nullptr && *entry.find("hidden") == Json(true)) continue;
                std::optional<std::string> id = text(entry, "model");
                if (!id) id = text(entry, "id");
                if (!id) continue;
                AgentModel model{Engine::codex, *id, text(entry, "displayName").value_or(""), false, false, std::nullopt};
                if (const Json* isDefault = member(entry, "isDefault", JsonType::boolean)) model.isDefault = isDefault->boolValue();
                // The field stays absent unless the list is made up of strings alone:
                // ["text","image"] gives true, [] gives false, and a list holding a number says
                // nothing.
                if (const Json* modalities = member(entry, "inputModalities", JsonType::array)) {
                    const Json::Array& list = modalities->arrayValue();
                    if (std::all_of(list.begin(), list.end(), [](const Json& item) { return item.isString(); })) {
                        model.acceptsImages = std::find(list.begin(), list.end(), Json("image")) != list.end();
                    }
                }
                keep(models, std::move(model));
            }
        }
        const std::optional<std::string> next = text(result, "nextCursor");
        if (!next || next->empty()) return models;
        // A cursor seen before would fetch the same pages endlessly, so a repeat ends the load
        // with an error, as does passing the limit.
        if (!cursors.insert(*next).second || cursors.size() > cursorLimit) throw ClientError("模型列表分页异常");
        cursor = next;
    }
}

// Runs one tool command and answers its standard output. A Kiln folder runs Claude Code through
// the Kiln program in that folder with Kiln's environment only.
std::string output(const std::filesystem::path& executable, std::vector<std::string> arguments,
                   const std::optional<std::filesystem::path>& kilnFolder, const std::optional<std::string>& input,
                   const Cancellation& cancellation) {
    // Goes in front of the other arguments, so the Kiln program receives "claude", "--print" and
    // so on.
    if (kilnFolder) arguments.insert(arguments.begin(), "claude");
    Process::Launch launch(executable, std::move(arguments));
    launch.folder = kilnFolder ? *kilnFolder : Paths::temporaryFolder();
    if (kilnFolder) {
        launch.environment = KilnRuntime::environment();
    } else {
        Process::Environment environment = Process::currentEnvironment();
        environment["NO_COLOR"] = "1";
        const auto path = environment.find("PATH");
        // The extra folders go last, so programs found through the existing PATH keep precedence:
        // "/usr/bin" becomes "/usr/bin:/opt/homebrew/bin:/usr/local/bin".
        environment["PATH"] = (path != environment.end() ? path->second : std::string("/usr/bin:/bin")) +
                              ":/opt/homebrew/bin:/usr/local/bin";
        // Keeps a thread identifier this process may have inherited from reaching the tool.
        environment.erase("CODEX_THREAD_ID");
        launch.environment = std::move(environment);
    }
    // Written through a pipe and then closed; SIGPIPE is ignored, so a tool that stops reading
    // only ends the feeding.
    launch.input = Process::Input::bytes(input ? *input + "\n" : std::string());
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    // Both ends have owners before the launch, so they are closed if starting the process throws.
    FileDescriptor reader(ends[0]);
    FileDescriptor writer(ends[1]);
    launch.output = Process::Output::descriptor(writer.get());
    launch.error = Process::Output::null();
    // A tool still running when this returns or throws is stopped with its whole tree.
    Process process(std::move(launch));
    // This side's copy of the write end must go once the child has its own. While it stayed open,
    // read() could never report the end of the output.
    writer.reset();

    const Process::Clock::time_point deadline = Process::Clock::now() + commandDeadline;
    std::string bytes;
    while (true) {
        checkCancellation(cancellation);
        if (Process::Clock::now() >= deadline) throw ClientError("读取模型超时，请重试");
        process.running();  // moves the input along
        pollfd watched{reader.get(), POLLIN, 0};
        // The 150 ms limit is what brings the loop back to the cancellation and deadline checks
        // when the tool is silent.
        const int ready = ::poll(&watched, 1, 150);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw ClientError("读取模型超时，请重试");
        }
        if (ready == 0) continue;
        char chunk[65'536];
        const ssize_t count = ::read(reader.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw ClientError("读取模型超时，请重试");
        }
        // Zero means that no process holds the write end any more; the tool itself may still be
        // running.
        if (count == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(count));
        // Too much output fails the call instead of being cut short, so a truncated list is never
        // parsed.
        if (bytes.size() > outputCap) throw ClientError("模型目录过大");
    }
    // Output can end shortly before the process does, so the exit is awaited in 20 ms steps within
    // the same deadline.
    while (process.running() && Process::Clock::now() < deadline) {
        checkCancellation(cancellation);
        std::this_thread::sleep_for(20ms);
    }
    if (process.running()) throw ClientError("读取失败，请检查登录或网络");
    // A failing exit status discards the output even if it looks complete.
    if (!process.wait().succeeded()) throw ClientError("读取失败，请检查登录或网络");
    return bytes;
}

std::vector<AgentModel> claudeCatalog(const std::filesystem::path& executable,
                                      const std::optional<std::filesystem::path>& kilnFolder,
                                      const Cancellation& cancellation) {
    // The request_id "models" in the input is what claudeModels() looks for in the answer; the two
    // have to change together.
    const std::string answer = output(executable,
                                      {"--print", "--input-format", "stream-json", "--output-format", "stream-json",
                                       "--verbose", "--no-session-persistence", "--strict-mcp-config", "--tools", "",
                                       "--setting-sources", "", "--settings", R"({"disableAllHooks":true})"},
                                      kilnFolder,
                                      R"({"type":"control_request","request_id":"models","request":{"subtype":"initialize"}})",
                                      cancellation);
    return claudeModels(answer);
}

std::vector<AgentModel> merged(std::vector<AgentModel> models) {
    if (models.empty()) throw ClientError("未返回模型，请检查登录或更新工具");
    std::set<std::string> seen;
    std::vector<AgentModel> result;
    for (AgentModel& model : models) {
        // The first entry with an identifier wins, together with its name and flags: a, b, a
        // becomes a, b.
        if (seen.insert(model.id).second) result.push_back(std::move(model));
    }
    return result;
}

}  // namespace

// Shares the identifier "default" with the entry that claudeModels() marks as default. Whether it
// takes images is left unsaid.
AgentModel kilnDefault() { return {Engine::claude, "default", "Kiln 虚拟机默认模型", false, true, std::nullopt}; }

bool isModelIdentifier(std::string_view identifier) {
    // The limit counts bytes, not characters: 85 characters of three bytes fit (255), 86 do not. A
    // leading '-' could be read as an option if the identifier were used as a command argument.
    if (identifier.empty() || identifier.size() > 256 || identifier.front() == '-') return false;
    for (const char32_t c : Text::codePoints(identifier)) {
        if (Text::isWhitespaceOrLineBreak(c) || Text::isControl(c)) return false;
    }
    return true;
}

// Reads one model per line. "m1 - Model One (current, default)" gives the identifier "m1", the
// name "Model One" and both flags set.
std::vector<AgentModel> cursorModels(std::string_view output) {
    static const Regex colour("\x1B\\[[0-9;]*m");
    // Anchored at the end of the line, so "(default)" in the middle of a name remains part of it.
    // Colours have to be removed first, since a trailing escape sequence would prevent the match.
    static const Regex marks(R"( \((current|default)(, (current|default))?\)$)");
    const std::string plain = colour.replacingAll(Text::repairedUTF8(output), "");
    std::vector<AgentModel> models;
    for (const std::string_view piece : Text::lines(plain, Text::EmptyLines::omit)) {
        const std::string line = Text::trimmedOfWhitespace(piece);
        // The first separator splits the line, so "a - B - C" gives "a" and "B - C". Lines without
        // one, such as headings, are skipped.
        const std::size_t separator = line.find(" - ");
        if (separator == std::string::npos) continue;
        AgentModel model;
        model.engine = Engine::cursor;
        model.id = line.substr(0, separator);
        std::string after = line.substr(separator + 3);
        if (const std::optional<RegexMatch> match = marks.firstMatch(after)) {
            const std::string_view matched = match->text();
            model.isCurrent = matched.find("current") != std::string_view::npos;
            model.isDefault = matched.find("default") != std::string_view::npos;
            // The match begins at the space before the parenthesis: for "Model One (default)" it
            // starts at 9, which leaves "Model One".
            after.erase(match->start());
        }
        model.name = std::move(after);
        keep(models, std::move(model));
    }
    return models;
}

// Scans the stream line by line and takes the first answer to the "models" request that has a
// well-formed list; an empty result means that none was usable.
std::vector<AgentModel> claudeModels(std::string_view output) {
    std::vector<AgentModel> models;
    std::string_view rest = output;
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        // Without a further line feed this takes everything left, so a last line that is not
        // terminated is still parsed.
        const std::string_view piece = rest.substr(0, feed);
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
        if (piece.empty()) continue;
        Json line;
        try {
            line = Json::parse(piece);
        } catch (const DecodingError&) {
            continue;  // other stream output
        }
        if (!line.isObject() || text(line.objectValue(), "type") != "control_response") continue;
        const Json* response = member(line.objectValue(), "response", JsonType::object);
        if (response == nullptr || text(response->objectValue(), "request_id") != "models") continue;
        // The answer is nested twice: the outer "response" carries the request_id, the inner one
        // the payload with the models.
        const Json* inner = member(response->objectValue(), "response", JsonType::object);
        const Json* list = inner != nullptr ? member(inner->objectValue(), "models", JsonType::array) : nullptr;
        // One entry that is not an object disqualifies the whole list, and the search goes on with
        // the next line.
        if (list == nullptr || !std::all_of(list->arrayValue().begin(), list->arrayValue().end(),
                                            [](const Json& entry) { return entry.isObject(); })) {
            continue;
        }
        for (const Json& value : list->arrayValue()) {
            const JsonObject& entry = value.objectValue();
            const std::optional<std::string> id = text(entry, "value");
            if (!id) continue;
            // The resolved name is preferred to the display name; with neither, keep() falls back
            // to the identifier.
            std::optional<std::string> name = text(entry, "resolvedModel");
            if (!name) name = text(entry, "displayName");
            keep(models, {Engine::claude, *id, name.value_or(""), false, *id == "default", std::nullopt});
        }
        break;
    }
    return models;
}

std::vector<AgentModel> load(Engine engine, const std::filesystem::path& executable, bool refreshKiln,
                             const Cancellation& cancellation) {
    std::optional<std::filesystem::path> kilnFolder;
    // With the offline fixture bound, `kilnFolder` stays empty and output() runs `executable`
    // directly, in the temporary folder.
    if (engine == Engine::claude && !AgentClient::offlineFixture()) {
        const std::optional<KilnRuntime> kiln = KilnRuntime::locate();
        // The program must be the located Kiln's own, because output() will give it Kiln's
        // environment and a leading "claude" argument.
        if (!kiln || executable != kiln->cli()) throw ClientError("请在「电脑」中配置 Kiln。");
        if (!refreshKiln) return {kilnDefault()};
        kilnFolder = kiln->catalogDirectory(cancellation);
        // Having no catalogue folder is not an error: the caller gets the default entry alone and
        // no tool is started.
        if (!kilnFolder) return {kilnDefault()};
    }
    checkCancellation(cancellation);
    switch (engine) {
    case Engine::codex:
        return merged(codexModels(executable, cancellation));
    case Engine::cursor:
    case Engine::claude:
        return merged(engine == Engine::cursor ? cursorModels(output(executable, {"--list-models"}, std::nullopt,
                                                                      std::nullopt, cancellation))
                                               : claudeCatalog(executable, kilnFolder, cancellation));
    }
    // Reached only when `engine` holds a value outside the cases above, since each of them returns
    // or throws.
    throw std::logic_error("ModelCatalog::load: unknown engine");
}

}  // namespace brivel::ModelCatalog
