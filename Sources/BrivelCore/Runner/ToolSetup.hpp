#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Runner/Engine.hpp"

namespace brivel {

// The memory tool's place in the user's own configuration of the agent tools, for one home folder
// and one memory-tool program: registration and permission, checked and changed, and putting a
// tool in working order (installation, sign-in). Holds nothing else; every answer is read afresh
// from the tools' files under `home`.
//
// Codex keeps its registration in "config.toml" of its home ($CODEX_HOME, else ".codex"), read
// here as TOML, and is changed only through its own `mcp add` / `mcp remove`; the Cursor agent's
// ".cursor/mcp.json" and ".cursor/cli-config.json" are read as the tool reads them and edited
// here, keeping every other key of the user's files and refusing a file with a key written twice.
// Claude Code runs inside the Kiln app, which is set up elsewhere.
struct ToolSetup {
    ToolSetup(std::filesystem::path home, std::filesystem::path program)
        : home(std::move(home)), program(std::move(program)) {}

    std::filesystem::path home;     // whose files are read and written; also HOME of the commands
    std::filesystem::path program;  // the memory tool the tools are told to start

    // The memory tool's name in every tool, and the Cursor permission that lets it be called.
    static constexpr std::string_view name = "brivel";
    static constexpr std::string_view permission = "Mcp(brivel:*)";

    // The memory tool's program, and where the workbench keeps its copy: "bin/brivel-memory" under
    // the team's folder.
    static constexpr std::string_view memoryProgram = "brivel-memory";
    static std::filesystem::path installedMemoryTool();

    // Whether the tool's configuration starts `program` under the name "brivel". Never fails.
    bool isConnected(Engine engine) const;
    // Whether the tool may call the registered server without asking. Never fails.
    bool isAllowed(Engine engine) const;

    // Registers the memory tool unless it is already there, then grants the permission. `tool`
    // is the engine's own program (used for Codex).
    void connect(Engine engine, const std::filesystem::path& tool, const Cancellation& cancellation = {}) const;
    // Withdraws the permission, then removes the registration if there is one.
    void disconnect(Engine engine, const std::filesystem::path& tool, const Cancellation& cancellation = {}) const;

    // Runs the tool's own "login" under a 300 s deadline.
    void signIn(Engine engine, const std::filesystem::path& tool, const Cancellation& cancellation = {}) const;
    // Downloads the vendor's installer script over HTTPS from the allowed hosts only, then runs it.
    void install(Engine engine, const Cancellation& cancellation = {}) const;
    // Checks the script's first bytes, then runs it with /bin/bash in a private "brivel-install-"
    // folder under a 900 s deadline; the folder goes whatever the outcome.
    void install(Engine engine, std::string_view script, const Cancellation& cancellation = {}) const;

    // Where an engine's installer comes from, and the hosts its download may end on.
    struct Installer {
        std::string address;
        std::set<std::string> hosts;

        bool operator==(const Installer&) const = default;
    };
    // The configured installer of each engine.
    static Installer installer(Engine engine);
    // The host of the engine's installer address; empty when it has none.
    static std::string source(Engine engine);

    // Tests point the installers elsewhere while one lives (on every thread: the table is the
    // process's configuration). Engines not given keep theirs.
    class Installers {
    public:
        explicit Installers(std::map<Engine, Installer> installers);
        ~Installers();
        Installers(const Installers&) = delete;
        Installers& operator=(const Installers&) = delete;

    private:
        std::map<Engine, Installer> previous_;
    };

    // Runs one tool command to its end in `home`: standard input an open pipe that gets nothing,
    // output to the null device, this process's environment with HOME = `home`, the usual tool
    // places added to PATH and CODEX_NON_INTERACTIVE=1. Past `timeout` the command's tree is
    // stopped and "等待超时。" thrown; a non-zero exit throws "<program name> 没有完成。"; on
    // cancellation the tree is stopped and CancellationError thrown.
    void run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
             std::chrono::milliseconds timeout, const Cancellation& cancellation = {}) const;

    bool operator==(const ToolSetup&) const = default;

private:
    using Change = std::function<bool(JsonObject&)>;

    std::filesystem::path codexConfig() const;
    std::filesystem::path cursorServers() const { return home / ".cursor/mcp.json"; }
    std::filesystem::path cursorPermissions() const { return home / ".cursor/cli-config.json"; }

    bool listed(const std::filesystem::path& file) const;
    void add(Engine engine, const std::filesystem::path& tool, const Cancellation& cancellation) const;
    void allow(Engine engine, bool grant) const;
    void edit(const std::filesystem::path& file, Engine engine, const Change& change) const;
    void editCursor(const std::function<void(JsonObject&)>& change) const;
};

}  // namespace brivel
