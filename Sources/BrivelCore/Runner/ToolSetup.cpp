#include "BrivelCore/Runner/ToolSetup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <toml++/toml.h>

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

// The settings as the tools read them: a key written twice counts with its last copy.
std::optional<JsonObject> readObject(const fs::path& file) {
    try {
        JsonBounds asTheToolsRead;
        asTheToolsRead.repeatedKeys = JsonBounds::RepeatedKeys::keepLast;
        Json json = Json::parse(Files::readFile(file, largestSettings), asTheToolsRead);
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

// The file `file` names once its links are followed, a last link to a file not made yet included,
// so that an edit writes through the link and keeps it.
fs::path linkTarget(fs::path file) {
    constexpr int mostLinks = 40;  // as the system's own limit on links followed
    for (int followed = 0; followed < mostLinks; ++followed) {
        std::error_code missing;
        if (!fs::is_symlink(fs::symlink_status(file, missing))) return file;
        const fs::path next = fs::read_symlink(file);
        file = next.is_absolute() ? next : file.parent_path() / next;
    }
    throw fs::filesystem_error("read_symlink", file, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

}  // namespace

fs::path ToolSetup::installedMemoryTool() { return Paths::teamFolder() / "bin" / std::string(memoryProgram); }

fs::path ToolSetup::codexConfig() const {
    // Where Codex looks: CODEX_HOME of the environment its commands get (a relative one from the
    // home folder they run in), else ".codex" in the home folder.
    const Process::Environment environment = Process::currentEnvironment();
    const auto place = environment.find("CODEX_HOME");
    if (place == environment.end() || place->second.empty()) return home / ".codex/config.toml";
    return home / place->second / "config.toml";  // an absolute CODEX_HOME replaces `home`
}

bool ToolSetup::isConnected(Engine engine) const {
    switch (engine) {
    case Engine::claude: return false;
    case Engine::cursor: return listed(cursorServers());
    case Engine::codex: break;
    }
    // Read as Codex reads it: a registration is a table wherever the file writes it (a section, an
    // inline table, dotted keys), and one marked `enabled = false` starts nothing.
    const fs::path file = codexConfig();
    toml::table config;
    try {
        config = toml::parse(Files::readFile(file, largestSettings), file.string());
    } catch (const fs::filesystem_error&) {
        return false;  // no configuration: nothing is registered
    } catch (const toml::parse_error&) {
        return false;  // Codex refuses the whole file, so it starts nothing of it
    }
    const toml::node_view<toml::node> entry = config["mcp_servers"][name];
    if (!entry.is_table()) return false;
    if (const toml::node_view<toml::node> enabled = entry["enabled"]; enabled && enabled.value<bool>() != true) return false;
    const std::optional<std::string> command = entry["command"].value<std::string>();
    return command && samePath(*command, program.string());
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
    const fs::path target = linkTarget(file);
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
            // A key written twice is one the tools read as its last copy, which a rewrite would
            // settle for them: such a file is left to its owner.
            JsonBounds strict;
            strict.repeatedKeys = JsonBounds::RepeatedKeys::refuse;
            Json json = Json::parse(bytes, strict);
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
