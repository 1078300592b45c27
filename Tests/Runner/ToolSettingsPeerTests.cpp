// Connect and disconnect on settings files that users write, checked against how the tools read
// them: the real `codex mcp list`, and JavaScript's JSON.parse (what the Cursor agent reads its
// settings with). After every step what the tool lists is what the library says, and nothing of
// the user's is lost.
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"
#include "Runner/PeerProcess.hpp"
#include "Support/Environment.hpp"
#include "Support/Peers.hpp"
#include "Tools/FakeKiln.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

const fs::path codexProgram = fs::path(BRIVEL_NODE_MODULES) / ".bin/codex";
const std::string refused = "Cursor 的设置格式无法识别，没有改动它。";

// Gives each test its own home folder and a stub for the memory tool. The library runs inside this
// process and the peers run as child processes, so both must be led to the same settings files
// through HOME and CODEX_HOME.
class ToolSettings : public ::testing::Test {
protected:
    void SetUp() override {
        Files::createFolder(home);
        Files::createFolder(program.parent_path());
        // The memory tool only has to exist and be executable; these tests compare the command
        // that is listed and expect no answer from it.
        Files::writeFileAtomically(program, "#!/bin/sh\nexit 0\n", static_cast<fs::perms>(0755));
    }

    Process::Environment base() const {
        Process::Environment current = Process::currentEnvironment();
        Process::Environment environment{{"PATH", current["PATH"]}, {"HOME", home.string()}, {"LANG", "C.UTF-8"},
                                         {"TZ", "UTC"}, {"TMPDIR", root.path().string()}};
        // The library sees CODEX_HOME in this process, so a peer must get the same value or the
        // two would look at different files.
        if (const auto place = current.find("CODEX_HOME"); place != current.end()) environment["CODEX_HOME"] = place->second;
        return environment;
    }

    // The servers `codex mcp list --json` lists, each with its command, "(disabled)" after a
    // disabled one's.
    std::map<std::string, std::string> codexServers() const {
        const Process::Result list = testing::runPeer(codexProgram, {"mcp", "list", "--json"}, base(), home, "");
        // EXPECT is used because ASSERT works only in functions that return void.
        EXPECT_TRUE(list.succeeded()) << list.error;
        std::map<std::string, std::string> servers;
        const Json listed = Json::parse(list.output);
        for (const Json& server : listed.arrayValue()) {
            const JsonObject& entry = server.objectValue();
            // The lookups are not checked, so every server in a test's settings needs a command.
            const std::string command = entry.find("transport")->objectValue().find("command")->stringValue();
            servers[entry.find("name")->stringValue()] = command + (entry.find("enabled")->boolValue() ? "" : " (disabled)");
        }
        return servers;
    }

    // The servers of `.cursor/mcp.json` as JSON.parse reads it, each with its command.
    std::map<std::string, std::string> cursorServers() const {
        // A missing file, or a link that leads nowhere, reads as no servers. Broken JSON still
        // fails the run, because JSON.parse stands outside the try. When a key occurs twice,
        // JSON.parse keeps the last one, which is the reading the library has to match.
        const std::string script =
            "const fs = require('fs'); let text; try { text = fs.readFileSync(process.argv[1], 'utf8'); }"
            "catch (error) { text = '{}'; } const servers = JSON.parse(text).mcpServers || {}; const shown = {};"
            "for (const name of Object.keys(servers)) shown[name] = servers[name].command;"
            "console.log(JSON.stringify(shown));";
        const Process::Result read = testing::runPeer("/usr/bin/env", {"node", "-e", script, (home / ".cursor/mcp.json").string()},
                                                      base(), home, "");
        EXPECT_TRUE(read.succeeded()) << read.error;
        std::map<std::string, std::string> servers;
        const Json shown = Json::parse(read.output);
        for (const JsonMember& member : shown.objectValue()) servers[member.key] = member.value.stringValue();
        return servers;
    }

    // The tool's servers but the memory tool's, which must stay through every step, and whether
    // the tool starts this program as "brivel", which the library must say too.
    void expectAgreement(const std::map<std::string, std::string>& listed, const std::map<std::string, std::string>& others,
                         Engine engine, const std::string& step) const {
        std::map<std::string, std::string> rest = listed;
        const auto memory = rest.find("brivel");
        // The name alone is not enough: an entry "brivel" that starts /old is not connected, and
        // neither is a disabled one, whose command ends in " (disabled)" and so differs from the
        // path.
        const bool connected = memory != rest.end() && memory->second == program.string();
        if (memory != rest.end()) rest.erase(memory);
        EXPECT_EQ(setup.isConnected(engine), connected) << step;
        EXPECT_EQ(rest, others) << step;
    }

    // Members are built in this order, and home, program and setup each use the ones above them.
    TemporaryFolder root{"brivel-tool-settings-"};
    fs::path home = root.path() / "home";
    fs::path program = root.path() / "bin/brivel-memory";
    ToolSetup setup{home, program};
    // Clears any CODEX_HOME of the machine, so its real settings are neither read nor changed.
    testing::ScopedEnvironment environment{{"CODEX_HOME", std::nullopt}, {"TMPDIR", root.path().string()}};
};

TEST_F(ToolSettings, CodexListsWhatTheLibrarySays) {
    BRIVEL_REQUIRE_PEERS(codexProgram);
    const std::string path = program.string();
    // The starting states differ: the inline table is already connected, the disabled entry has to
    // be enabled again, and the last has no entry for the memory tool.
    const struct {
        std::string name;
        std::string text;
        bool inCodexHome;  // the file is in $CODEX_HOME, and ~/.codex has none
    } cases[] = {
        {"an inline table",
         "# mine\nmodel = \"gpt-5\" # keep\n\n[mcp_servers]\nbrivel = { command = \"" + path +
             "\", args = [\"--tool\", \"codex\"] }\nother = { command = \"/usr/bin/other\" }\n",
         false},
        {"a disabled entry",
         "# mine\nmodel = \"gpt-5\" # keep\n\n[mcp_servers.brivel]\ncommand = \"" + path +
             "\"\nargs = [\"--tool\", \"codex\"]\nenabled = false\n\n[mcp_servers.other]\ncommand = \"/usr/bin/other\"\n",
         false},
        {"CODEX_HOME set",
         "# mine\nmodel = \"gpt-5\" # keep\n\n[mcp_servers.other]\ncommand = \"/usr/bin/other\"\n", true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Removes what the case before left, so the check at the end of the loop can tell whether
        // this case made the file.
        fs::remove_all(home / ".codex");
        const fs::path folder = entry.inCodexHome ? root.path() / "codex-home" : home / ".codex";
        Files::createFolder(folder);
        Files::writeFileAtomically(folder / "config.toml", entry.text);
        // Being optional, the change is made only for the case that needs it and is held for the
        // length of that case.
        std::optional<testing::ScopedEnvironment> codexHome;
        if (entry.inCodexHome) codexHome.emplace(std::initializer_list<testing::ScopedEnvironment::Change>{{"CODEX_HOME", folder.string()}});
        const std::map<std::string, std::string> others{{"other", "/usr/bin/other"}};

        expectAgreement(codexServers(), others, Engine::codex, "before");
        // The second connect starts from a file the library has already edited twice, not from the
        // user's text.
        for (const char* step : {"connect", "disconnect", "connect"}) {
            if (std::string_view(step) == "connect") {
                setup.connect(Engine::codex, codexProgram);
            } else {
                setup.disconnect(Engine::codex, codexProgram);
            }
            expectAgreement(codexServers(), others, Engine::codex, step);
            // Agreement alone would also hold if a step did nothing, so the result of the step is
            // checked as well.
            EXPECT_EQ(setup.isConnected(Engine::codex), std::string_view(step) == "connect") << step;
            const std::string text = Files::readFile(folder / "config.toml");
            // The user's comments, spacing and model line must survive byte for byte, not just
            // their values.
            EXPECT_NE(text.find("# mine\nmodel = \"gpt-5\" # keep\n"), std::string::npos) << text;
        }
        // With CODEX_HOME set, the default place must stay empty.
        EXPECT_EQ(fs::exists(home / ".codex/config.toml"), !entry.inCodexHome);
    }
}

TEST_F(ToolSettings, CursorReadsWhatTheLibrarySays) {
    const std::string path = program.string();
    // The first three files repeat a key, and `others` holds what is left after the last copy
    // wins: "a" is gone from the first, and /a-old from the second. In the third the last copy
    // already names this program, so it counts as connected from the start.
    const struct {
        std::string name;
        std::string text;  // empty: a link to a file not made yet
        std::map<std::string, std::string> others;
        bool editable;
    } cases[] = {
        {"mcpServers twice",
         R"({"mcpServers": {"a": {"command": "/a"}}, "mcpServers": {"b": {"command": "/b"}}})", {{"b", "/b"}}, false},
        {"a server twice",
         R"({"mcpServers": {"a": {"command": "/a-old"}, "a": {"command": "/a-new"}}})", {{"a", "/a-new"}}, false},
        {"the memory tool in the last copy",
         R"({"mcpServers": {"brivel": {"command": "/old"}}, "mcpServers": {"brivel": {"command": ")" + path +
             R"("}, "b": {"command": "/b"}}})",
         {{"b", "/b"}}, false},
        {"a link to a file not made yet", "", {}, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        fs::remove_all(home / ".cursor");
        fs::remove_all(home / "dotfiles");
        Files::createFolder(home / ".cursor");
        if (entry.text.empty()) {
            // The target is relative to .cursor, so it means dotfiles/cursor/mcp.json in the home
            // folder. Its folders do not exist either, so connecting has to make them.
            fs::create_symlink("../dotfiles/cursor/mcp.json", home / ".cursor/mcp.json");
        } else {
            Files::writeFileAtomically(home / ".cursor/mcp.json", entry.text);
        }

        expectAgreement(cursorServers(), entry.others, Engine::cursor, "before");
        for (const char* step : {"connect", "disconnect", "connect"}) {
            const std::string message = testing::refusal([&] {
                if (std::string_view(step) == "connect") {
                    // No program exists at this path, so the Cursor steps must work by editing the
                    // settings file alone.
                    setup.connect(Engine::cursor, "/nonexistent/cursor-agent");
                } else {
                    setup.disconnect(Engine::cursor, "/nonexistent/cursor-agent");
                }
            });
            // A file the tool reads otherwise than a rewrite would write it is left as it is:
            // the step fails exactly when it had something to change.
            const bool unmet = setup.isConnected(Engine::cursor) != (std::string_view(step) == "connect");
            expectAgreement(cursorServers(), entry.others, Engine::cursor, step);
            if (!entry.editable) {
                EXPECT_EQ(Files::readFile(home / ".cursor/mcp.json"), entry.text) << step;
                EXPECT_EQ(message, unmet ? refused : "(no refusal)") << step;
            } else {
                EXPECT_EQ(message, "(no refusal)") << step;
                EXPECT_FALSE(unmet) << step;
                // The write must go through the link; replacing the link with a plain file would
                // cut the user's settings off from their dotfiles.
                EXPECT_TRUE(fs::is_symlink(home / ".cursor/mcp.json")) << step;
            }
        }
    }
}

}  // namespace
}  // namespace brivel
