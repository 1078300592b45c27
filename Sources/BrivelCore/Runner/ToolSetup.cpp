#include "BrivelCore/Runner/ToolSetup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Far more than any tool's settings take; a larger file at the name is not one to read or rewrite.
constexpr std::size_t largestSettings = 16 << 20;

// Paths are equal when their texts are canonically equivalent.
bool samePath(std::string_view a, std::string_view b) { return a == b || Text::nfc(a) == Text::nfc(b); }

std::optional<JsonObject> readObject(const fs::path& file) {
    try {
        Json json = Json::parse(Files::readFile(file, largestSettings));
        if (json.isObject()) return std::move(json.objectValue());
    } catch (const fs::filesystem_error&) {
        // Missing or unreadable: nothing is in place.
    } catch (const DecodingError&) {
        // Not JSON: nothing readable is in place.
    }
    return std::nullopt;
}

bool isStringList(const Json& value) {
    if (!value.isArray()) return false;
    for (const Json& entry : value.arrayValue()) {
        if (!entry.isString()) return false;
    }
    return true;
}

void skipBlanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

bool hexDigits(std::string_view text, std::size_t count, char32_t& value) {
    if (text.size() < count) return false;
    value = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const char c = text[index];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return true;
}

// A basic string "…" (or """…""" closed on the same line, for `triple`) with its escapes
// resolved; `text` starts after the opening quotes and is left after the closing ones.
std::optional<std::string> basicString(std::string_view& text, bool triple) {
    std::string value;
    while (!text.empty()) {
        const char c = text.front();
        text.remove_prefix(1);
        if (c == '"' && !triple) return value;
        if (c == '"') {
            // Up to two quotes right before the closing three belong to the value.
            std::size_t run = 1;
            while (!text.empty() && text.front() == '"') {
                ++run;
                text.remove_prefix(1);
            }
            if (run > 5) return std::nullopt;
            value.append(run >= 3 ? run - 3 : run, '"');
            if (run >= 3) return value;
            continue;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        if (text.empty()) return std::nullopt;
        const char escape = text.front();
        text.remove_prefix(1);
        switch (escape) {
        case 'b': value += '\b'; break;
        case 't': value += '\t'; break;
        case 'n': value += '\n'; break;
        case 'f': value += '\f'; break;
        case 'r': value += '\r'; break;
        case 'e': value += '\x1b'; break;
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case 'x':
        case 'u':
        case 'U': {
            const std::size_t count = escape == 'x' ? 2 : escape == 'u' ? 4 : 8;
            char32_t point;
            if (!hexDigits(text, count, point) || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
                return std::nullopt;
            }
            value += Text::utf8(point);
            text.remove_prefix(count);
            break;
        }
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// A literal string '…' or '''…''' closed on the same line; `text` starts at the first quote.
std::optional<std::string> literalString(std::string_view& text) {
    const std::string_view close = text.starts_with("'''") ? "'''" : "'";
    text.remove_prefix(close.size());
    std::size_t end = text.find(close);
    if (end == std::string_view::npos) return std::nullopt;
    // Up to two quotes right before the closing three belong to the value: '''a'b'''''.
    for (std::size_t extra = 0; close.size() == 3 && extra < 2 && end + 3 < text.size() && text[end + 3] == '\'';
         ++extra) {
        ++end;
    }
    std::string value(text.substr(0, end));
    text.remove_prefix(end + close.size());
    return value;
}

}  // namespace

fs::path ToolSetup::installedMemoryTool() { return Paths::teamFolder() / "bin" / std::string(memoryProgram); }

std::optional<std::string> ToolSetup::tomlCommand(std::string_view line) {
    if (!line.starts_with("command")) return std::nullopt;
    line.remove_prefix(7);
    skipBlanks(line);
    if (!line.starts_with('=')) return std::nullopt;
    line.remove_prefix(1);
    skipBlanks(line);
    std::optional<std::string> value;
    // Codex writes a path on one line in whichever of the four string forms needs no escapes, so
    // each is read; a string that goes on past its line is not.
    if (line.starts_with('"')) {
        const bool triple = line.starts_with("\"\"\"");
        line.remove_prefix(triple ? 3 : 1);
        value = basicString(line, triple);
    } else if (line.starts_with('\'')) {
        value = literalString(line);
    }
    if (!value) return std::nullopt;
    skipBlanks(line);
    if (!line.empty() && line.front() != '#') return std::nullopt;
    return value;
}

bool ToolSetup::isConnected(Engine engine) const {
    switch (engine) {
    case Engine::claude: return false;
    case Engine::cursor: return listed(cursorServers());
    case Engine::codex: break;
    }
    std::string text;
    try {
        text = Files::readFile(codexConfig(), largestSettings);
    } catch (const fs::filesystem_error&) {
        return false;  // no configuration: nothing is registered
    }
    if (!Text::isValidUTF8(text)) return false;
    const std::string path = program.string();
    bool inside = false;
    for (const std::string_view raw : Text::lines(text, Text::EmptyLines::omit)) {
        const std::string line = Text::trimmedOfWhitespace(raw);
        if (line.starts_with('[')) {
            // Any other header, a sub-table of the same server too, ends the section.
            inside = line == "[mcp_servers.brivel]";
            continue;
        }
        if (!inside) continue;
        // `codex mcp add` writes the path as TOML writes a string (escaped, or as a literal
        // string when it holds a backslash), so it is compared as TOML reads it.
        if (const auto command = tomlCommand(line); command && samePath(*command, path)) return true;
    }
    return false;
}

bool ToolSetup::listed(const fs::path& file) const {
    const auto root = readObject(file);
    if (!root) return false;
    const Json* servers = root->find("mcpServers");
    if (servers == nullptr || !servers->isObject()) return false;
    const Json* entry = servers->objectValue().find(name);
    if (entry == nullptr || !entry->isObject()) return false;
    const Json* command = entry->objectValue().find("command");
    return command != nullptr && command->isString() && samePath(command->stringValue(), program.string());
}

bool ToolSetup::isAllowed(Engine engine) const {
    switch (engine) {
    case Engine::codex: return true;
    case Engine::claude: return false;
    case Engine::cursor: break;
    }
    const auto root = readObject(cursorPermissions());
    if (!root) return false;
    const Json* permissions = root->find("permissions");
    if (permissions == nullptr || !permissions->isObject()) return false;
    const Json* allowed = permissions->objectValue().find("allow");
    if (allowed == nullptr || !isStringList(*allowed)) return false;
    for (const Json& entry : allowed->arrayValue()) {
        if (entry.stringValue() == permission) return true;
    }
    return false;
}

void ToolSetup::connect(Engine engine, const fs::path& tool, const Cancellation& cancellation) const {
    if (!isConnected(engine)) add(engine, tool, cancellation);
    allow(engine, true);
}

void ToolSetup::add(Engine engine, const fs::path& tool, const Cancellation& cancellation) const {
    if (!Files::isExecutableFile(program)) throw ClientError("记忆接口没有装好，请重新打开 Brivel。");
    switch (engine) {
    case Engine::codex:
        run(tool, {"mcp", "add", std::string(name), "--", program.string(), "--tool", "codex"}, 60s, cancellation);
        break;
    case Engine::cursor:
        editCursor([&](JsonObject& servers) {
            servers.set(std::string(name), JsonObject{{"command", program.string()}, {"args", Json::Array{"--tool", "cursor"}}});
        });
        break;
    case Engine::claude: throw ClientError("请在电脑页配置 Kiln。");
    }
    if (!isConnected(engine)) throw ClientError(std::string(rawValue(engine)) + " 没有保存这条连接。");
}

void ToolSetup::allow(Engine engine, bool grant) const {
    if (engine != Engine::cursor) return;
    const fs::path file = cursorPermissions();
    if (grant && isAllowed(Engine::cursor)) return;
    std::error_code unreadable;
    if (!grant && !fs::exists(file, unreadable) && !unreadable) return;
    edit(file, Engine::cursor, [&](JsonObject& root) {
        const Json* existing = root.find("permissions");
        if (existing != nullptr && !existing->isObject()) return false;
        JsonObject permissions = existing != nullptr ? existing->objectValue() : JsonObject();
        const Json* allowed = permissions.find("allow");
        if (allowed != nullptr && !isStringList(*allowed)) return false;
        Json::Array list;
        if (allowed != nullptr) {
            for (const Json& entry : allowed->arrayValue()) {
                if (entry.stringValue() != permission) list.push_back(entry);
            }
        }
        if (grant) list.emplace_back(permission);
        permissions.set("allow", std::move(list));
        if (!permissions.contains("deny")) permissions.set("deny", Json::Array{});
        root.set("permissions", std::move(permissions));
        return true;
    });
}

void ToolSetup::disconnect(Engine engine, const fs::path& tool, const Cancellation& cancellation) const {
    allow(engine, false);
    if (!isConnected(engine)) return;
    switch (engine) {
    case Engine::codex: run(tool, {"mcp", "remove", std::string(name)}, 60s, cancellation); break;
    case Engine::cursor: editCursor([](JsonObject& servers) { servers.remove(name); }); break;
    case Engine::claude: break;  // never registered
    }
}

void ToolSetup::edit(const fs::path& file, Engine engine, const Change& change) const {
    // A linked configuration file keeps its link: the target is what is rewritten.
    const fs::path target = fs::weakly_canonical(file);
    const ClientError refusal(std::string(rawValue(engine)) + " 的设置格式无法识别，没有改动它。");
    JsonObject root;
    std::optional<fs::perms> mode;
    if (fs::exists(target)) {
        std::string bytes;
        try {
            bytes = Files::readFile(target, largestSettings);
        } catch (const fs::filesystem_error&) {
            throw refusal;
        }
        try {
            Json json = Json::parse(bytes);
            if (!json.isObject()) throw refusal;
            root = std::move(json.objectValue());
        } catch (const DecodingError&) {
            throw refusal;
        }
        mode = Files::mode(target);
    }
    if (!change(root)) throw refusal;
    Files::createFolder(target.parent_path());
    const std::string bytes = Json(std::move(root)).writePretty(JsonStyle::sortedPlain);
    // A file made here is private to the user, as the other files of the team's own are.
    Files::writeFileAtomically(target, bytes, mode.value_or(Files::privateFileMode));
    if (mode) Files::setMode(target, *mode);
}

void ToolSetup::editCursor(const std::function<void(JsonObject&)>& change) const {
    edit(cursorServers(), Engine::cursor, [&](JsonObject& root) {
        const Json* existing = root.find("mcpServers");
        if (existing != nullptr && !existing->isObject()) return false;
        JsonObject servers = existing != nullptr ? existing->objectValue() : JsonObject();
        change(servers);
        root.set("mcpServers", std::move(servers));
        return true;
    });
}

void ToolSetup::run(const fs::path& executable, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeout, const Cancellation& cancellation) const {
    Process::Environment environment = Process::currentEnvironment();
    const auto path = environment.find("PATH");
    const std::string search = path != environment.end() ? path->second : "/usr/bin:/bin:/usr/sbin:/sbin";
    environment["PATH"] = search + ":/opt/homebrew/bin:/usr/local/bin";
    environment["HOME"] = home.string();
    environment["CODEX_NON_INTERACTIVE"] = "1";

    // Standard input is a pipe that stays open and gets nothing: a command that waits for an
    // answer waits until its deadline instead of reading the end of its input.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    FileDescriptor reading(ends[0]);
    const FileDescriptor writing(ends[1]);

    Process::Launch launch(executable, arguments);
    launch.environment = std::move(environment);
    launch.folder = home;
    launch.input = Process::Input::descriptor(reading.get());
    Process process(std::move(launch));
    reading.reset();

    const Process::Result result = process.wait(Process::Clock::now() + timeout, 150ms, cancellation);
    if (result.timedOut) throw ClientError("等待超时。");
    if (!result.succeeded()) throw ClientError(executable.filename().string() + " 没有完成。");
}

void ToolSetup::signIn(Engine engine, const fs::path& tool, const Cancellation& cancellation) const {
    if (engine == Engine::claude) throw ClientError("请在电脑页登录 Kiln。");
    try {
        run(tool, {"login"}, 300s, cancellation);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // The runner's own words (time-out, exit, launch) mean nothing to the user here.
        throw ClientError(std::string(rawValue(engine)) + " 登录没有完成，请再点一次「登录」。");
    }
}

}  // namespace brivel
