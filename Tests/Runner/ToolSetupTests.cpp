// The memory tool's registration and permission in the tools' files, the command runner and
// sign-in, on files in a temporary home.
#include <gtest/gtest.h>

#include <thread>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"
#include "Tools/FakeKiln.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::refusal;
using testing::ScopedEnvironment;

// The mode has to include execute permission: the runner starts this file directly, and connect
// refuses a memory program without it.
void writeScript(const fs::path& file, const std::string& body) {
    Files::createFolder(file.parent_path());
    Files::writeFileAtomically(file, "#!/bin/sh\n" + body, static_cast<fs::perms>(0755));
}

// Each test gets its own temporary root, with home and bin side by side, so a test can assert that
// home is empty although the program exists. Members are built in declaration order: root must
// come before the paths taken from it, and home and program before setup. The constructor body
// runs last, so setup is handed paths to things that are not on disk yet.
class ToolSetupTest : public ::testing::Test {
protected:
    ToolSetupTest() {
        Files::createFolder(home);
        writeScript(program, "exit 0\n");
    }

    std::string read(const std::string& relative) const { return Files::readFile(home / relative); }
    // Replaces the whole file and makes missing parent folders, so a test can start from any
    // relative path without preparing it.
    void write(const std::string& relative, const std::string& text) const {
        Files::createFolder((home / relative).parent_path());
        Files::writeFileAtomically(home / relative, text);
    }
    // Parsing first lets a test compare contents without tying itself to spacing. Tests that care
    // about the exact bytes use read instead.
    Json json(const std::string& relative) const { return Json::parse(read(relative)); }

    TemporaryFolder root{"brivel-setup-test-"};
    fs::path home = root.path() / "home";
    fs::path program = root.path() / "bin/brivel-memory";
    ToolSetup setup{home, program};
    // A Codex stand-in that records its words and leaves the section `mcp add` would.
    fs::path fakeCodex = root.path() / "bin/codex";
    // Nothing of the machine's own Codex home may be read.
    ScopedEnvironment environment{{"CODEX_HOME", std::nullopt}};
};

// The file is read as TOML, as Codex reads it: the entry "brivel" of `mcp_servers` in any of the
// forms TOML writes a table, with this program as its command and not disabled.
TEST_F(ToolSetupTest, CodexCountsAnEnabledEntryWithThisProgram) {
    const std::string path = program.string();
    EXPECT_FALSE(setup.isConnected(Engine::codex));  // no config.toml
    // Each case pairs a config text with the expected answer. The false ones rule out shortcuts:
    // "-old" after the path defeats a prefix match, the path under mcp_servers.other defeats a
    // search of the whole text, and a command inside brivel.env belongs to that inner table and
    // not to the entry. A command given as an array is not a match either, even when its one
    // element is the right path.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"[mcp_servers.brivel]\ncommand = \"" + path + "\"\n", true},
        {"model = \"x\"\r\n\r\n  \t[mcp_servers.brivel]  \r\n command = \"" + path + "\"  # mine\r\n", true},
        {"[mcp_servers]\nbrivel = { command = \"" + path + "\", args = [\"--tool\", \"codex\"] }\n", true},
        {"mcp_servers.brivel.command = '" + path + "'\n", true},
        {"[mcp_servers.brivel]\ncommand = \"\"\"" + path + "\"\"\"\nenabled = true\n", true},
        {"[mcp_servers.brivel]\ncommand = \"" + path + "\"\nenabled = false\n", false},
        {"[mcp_servers]\nbrivel = { command = \"" + path + "\", enabled = false }\n", false},
        {"[mcp_servers.brivel]\ncommand = \"/elsewhere/brivel-memory\"\n", false},
        {"[mcp_servers.brivel]\ncommand = \"" + path + "-old\"\n", false},
        {"[mcp_servers.other]\ncommand = \"" + path + "\"\n[mcp_servers.brivel]\nargs = []\n", false},
        {"[mcp_servers.brivel]\n[mcp_servers.brivel.env]\ncommand = \"" + path + "\"\n", false},
        {"[mcp_servers.brivel]\ncommand = [\"" + path + "\"]\n", false},
        {"mcp_servers = \"brivel\"\n", false},
        // Files Codex refuses whole start nothing: a table given twice, a blank TOML does not allow.
        {"[mcp_servers.brivel]\ncommand = \"" + path + "\"\n[mcp_servers.brivel]\nargs = []\n", false},
        {"[mcp_servers.brivel]\n\u3000command = \"" + path + "\"\n", false},
        {"[mcp_servers.brivel]\ncommand = \"" + path + "\"\n\xff = 1\n", false},
    };
    // The same setup object answers for each text in turn, so isConnected has to read the file
    // anew on every call and may not keep an earlier answer.
    for (const auto& [text, connected] : cases) {
        write(".codex/config.toml", text);
        EXPECT_EQ(setup.isConnected(Engine::codex), connected) << text;
    }
    // The file still holds the last case, which does not even parse, and the answer is true all
    // the same: for Codex the permission does not depend on the registration.
    EXPECT_TRUE(setup.isAllowed(Engine::codex));

    // The path as `codex mcp add` escapes it is found.
    const ToolSetup odd(home, root.path() / "a\"b\\c/brivel-memory");
    // Two layers of escaping meet here. The C++ literal puts a\"b\\c into the file, and TOML's
    // basic string turns that back into a"b\c, the folder name given to odd above. Comparing the
    // raw text with the path would fail.
    write(".codex/config.toml", "[mcp_servers.brivel]\ncommand = \"" + (root.path() / "a\\\"b\\\\c/brivel-memory").string() + "\"\n");
    EXPECT_TRUE(odd.isConnected(Engine::codex));

    // With CODEX_HOME set, its file is the one Codex reads; a relative one is taken from the home
    // folder, where the tool's commands run.
    write("elsewhere/config.toml", "[mcp_servers.brivel]\ncommand = \"" + path + "\"\n");
    // The default file is emptied, so a true answer below can come only from the file CODEX_HOME
    // points to.
    write(".codex/config.toml", "");
    {
        const ScopedEnvironment codexHome{{"CODEX_HOME", (home / "elsewhere").string()}};
        EXPECT_TRUE(setup.isConnected(Engine::codex));
    }
    {
        const ScopedEnvironment codexHome{{"CODEX_HOME", "elsewhere"}};
        EXPECT_TRUE(setup.isConnected(Engine::codex));
    }
    // Both inner scopes have ended and CODEX_HOME is unset again, so the empty default file
    // decides.
    EXPECT_FALSE(setup.isConnected(Engine::codex));
}

TEST_F(ToolSetupTest, CodexConnectRunsAddOnlyWhenNeededAndChecksTheResult) {
    // In the script, $5 is the program's path: the words are mcp, add, brivel, --, path, --tool,
    // codex. It writes to .codex relative to its working folder, which lands in the right place
    // only because the runner starts commands in home.
    const fs::path log = root.path() / "codex.log";
    // Records its words; on "mcp add" writes the section as Codex does.
    writeScript(fakeCodex, "echo \"$HOME|$CODEX_NON_INTERACTIVE|$(pwd)|$*\" >> '" + log.string() +
                               "'\n"
                               "if [ \"$2\" = add ] && [ -z \"$FORGET\" ]; then mkdir -p .codex; printf '[mcp_servers.brivel]\\ncommand = \"%s\"\\n' \"$5\" > .codex/config.toml; fi\n"
                               "if [ \"$2\" = remove ]; then rm .codex/config.toml; fi\n");
    setup.connect(Engine::codex, fakeCodex);
    EXPECT_TRUE(setup.isConnected(Engine::codex));
    // The fields are HOME, CODEX_NON_INTERACTIVE, the working folder and the words, so one
    // comparison covers both the environment and the arguments.
    const std::string words = home.string() + "|1|" + home.string() + "|mcp add brivel -- " + program.string() + " --tool codex\n";
    EXPECT_EQ(Files::readFile(log), words);
    setup.connect(Engine::codex, fakeCodex);  // already there: nothing runs
    EXPECT_EQ(Files::readFile(log), words);
    setup.disconnect(Engine::codex, fakeCodex);
    EXPECT_FALSE(setup.isConnected(Engine::codex));
    EXPECT_EQ(Files::readFile(log), words + home.string() + "|1|" + home.string() + "|mcp remove brivel\n");
    setup.disconnect(Engine::codex, fakeCodex);  // nothing registered: nothing runs
    // The log only ever grows, so an equal length is enough to show that nothing was added.
    EXPECT_EQ(Files::readFile(log).size(), (words + home.string() + "|1|" + home.string() + "|mcp remove brivel\n").size());

    ScopedEnvironment forget{{"FORGET", "1"}};
    EXPECT_EQ(refusal([&] { setup.connect(Engine::codex, fakeCodex); }), "Codex 没有保存这条连接。");
}

TEST_F(ToolSetupTest, ConnectNeedsAnExecutableProgramAndNeverServesClaude) {
    const ToolSetup missing(home, root.path() / "nothing");
    EXPECT_EQ(refusal([&] { missing.connect(Engine::cursor, "/bin/true"); }), "记忆接口没有装好，请重新打开 Brivel。");
    // The program is checked before the engine: a missing program gives the same message for
    // claude, while the Kiln message further down appears only once the program is in place and
    // executable.
    EXPECT_EQ(refusal([&] { missing.connect(Engine::claude, "/bin/true"); }), "记忆接口没有装好，请重新打开 Brivel。");
    // The file still exists but has lost its execute permission, which counts as not installed.
    // /bin/true would succeed, so the refusal does not come from the command.
    Files::setMode(program, static_cast<fs::perms>(0644));
    EXPECT_EQ(refusal([&] { setup.connect(Engine::codex, "/bin/true"); }), "记忆接口没有装好，请重新打开 Brivel。");
    Files::setMode(program, static_cast<fs::perms>(0755));
    EXPECT_EQ(refusal([&] { setup.connect(Engine::claude, "/bin/true"); }), "请在电脑页配置 Kiln。");
    EXPECT_FALSE(setup.isConnected(Engine::claude));
    EXPECT_FALSE(setup.isAllowed(Engine::claude));
    // Disconnecting claude returns quietly even with a command that always fails. The checks after
    // it show that neither this call nor the refused connects left anything in home.
    setup.disconnect(Engine::claude, "/bin/false");
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_FALSE(fs::exists(home / ".cursor"));
}

// The command path does not exist, yet connect succeeds: for Cursor the setup edits the two JSON
// files itself and needs no command. The Cursor tests below rely on the same thing.
TEST_F(ToolSetupTest, CursorConnectCreatesBothFiles) {
    setup.connect(Engine::cursor, "/nonexistent/cursor-agent");
    // This compares the exact text, so it fixes the written layout as well: two-space indentation,
    // a space on both sides of the colon, and args before command.
    EXPECT_EQ(read(".cursor/mcp.json"), "{\n  \"mcpServers\" : {\n    \"brivel\" : {\n      \"args\" : [\n        \"--tool\",\n"
                                        "        \"cursor\"\n      ],\n      \"command\" : \"" + program.string() + "\"\n    }\n  }\n}");
    // A new permission file gets an empty deny list beside allow, not just the one rule.
    EXPECT_EQ(json(".cursor/cli-config.json"),
              Json(JsonObject{{"permissions", JsonObject{{"allow", Json::Array{"Mcp(brivel:*)"}}, {"deny", Json::Array{}}}}}));
    EXPECT_TRUE(setup.isConnected(Engine::cursor));
    EXPECT_TRUE(setup.isAllowed(Engine::cursor));
}

TEST_F(ToolSetupTest, CursorEditsChangeOnlyTheMemoryToolsEntries) {
    const std::string servers = R"J({"mcpServers": {"github": {"command": "gh-mcp", "args": ["--x"], "env": {"T": "1"}},
        "brivel": {"command": "/old/brivel-memory", "args": []}}, "theme": {"size": 1.50, "big": 12345678901234567890}})J";
    // The memory tool's rule appears twice on purpose: connect must leave both copies alone, and
    // disconnect must remove both.
    const std::string permissions = R"J({"version": 1, "permissions": {"allow": ["Shell(ls)", "Mcp(brivel:*)", "Read(**)",
        "Mcp(brivel:*)"], "deny": ["Shell(rm)"], "ask": []}, "editor": {"vimMode": true}})J";
    write(".cursor/mcp.json", servers);
    write(".cursor/cli-config.json", permissions);
    EXPECT_FALSE(setup.isConnected(Engine::cursor));  // another path
    EXPECT_TRUE(setup.isAllowed(Engine::cursor));

    setup.connect(Engine::cursor, "/nonexistent/cursor-agent");
    Json expected = Json::parse(servers);
    // The old entry is replaced whole, so its former command and empty args are gone while github
    // and theme stay. Key order does not matter to the comparison: command comes first here, args
    // first in the written file.
    expected.objectValue().find("mcpServers")->objectValue().set(
        "brivel", JsonObject{{"command", program.string()}, {"args", Json::Array{"--tool", "cursor"}}});
    EXPECT_EQ(json(".cursor/mcp.json"), expected);
    EXPECT_EQ(read(".cursor/cli-config.json"), permissions);  // already allowed: untouched

    setup.disconnect(Engine::cursor, "/nonexistent/cursor-agent");
    expected.objectValue().find("mcpServers")->objectValue().remove("brivel");
    EXPECT_EQ(json(".cursor/mcp.json"), expected);
    // Checked in the text because a comparison of parsed values could hide a loss that happens on
    // both sides. 12345678901234567890 is above the signed 64-bit maximum of 9223372036854775807,
    // and a double cannot hold it exactly.
    EXPECT_NE(read(".cursor/mcp.json").find("12345678901234567890"), std::string::npos);
    // Four allow entries become two, with the others in their old order. deny, ask, version and
    // editor are carried over.
    EXPECT_EQ(json(".cursor/cli-config.json"), Json::parse(R"J({"version": 1, "permissions": {"allow": ["Shell(ls)", "Read(**)"],
        "deny": ["Shell(rm)"], "ask": []}, "editor": {"vimMode": true}})J"));

    setup.connect(Engine::cursor, "/nonexistent/cursor-agent");
    // The rule granted again goes to the end of the list, not back to its former second place.
    EXPECT_EQ(json(".cursor/cli-config.json").objectValue().find("permissions")->objectValue().find("allow")->arrayValue(),
              (Json::Array{"Shell(ls)", "Read(**)", "Mcp(brivel:*)"}));
}

TEST_F(ToolSetupTest, CursorRefusesFilesItCannotReadAndWritesNothing) {
    const std::string message = "Cursor 的设置格式无法识别，没有改动它。";
    // A file that is present but empty is refused, although a missing one is simply created. An
    // allow list is refused for a single element that is not a string, since the edit would have
    // to rewrite a list it does not understand.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".cursor/mcp.json", ""},
        {".cursor/mcp.json", "{\"mcpServers\": {"},
        {".cursor/mcp.json", "[1, 2]"},
        {".cursor/mcp.json", "{\"mcpServers\": [\"brivel\"]}"},
        // A key written twice, at the top or inside: the tool reads the last copy, which a
        // rewrite would settle for the user.
        {".cursor/mcp.json", "{\"mcpServers\": {\"a\": {\"command\": \"/a\"}}, \"mcpServers\": {\"b\": {\"command\": \"/b\"}}}"},
        {".cursor/mcp.json", "{\"mcpServers\": {\"a\": {\"command\": \"/a-old\"}, \"a\": {\"command\": \"/a-new\"}}}"},
        {".cursor/mcp.json", "{\"mcpServers\": {\"a\": {\"command\": \"/a\", \"command\": \"/b\"}}}"},
        {".cursor/cli-config.json", "{\"permissions\": {\"allow\": []}, \"permissions\": {\"allow\": [\"Read(**)\"]}}"},
        {".cursor/cli-config.json", "{\"permissions\": []}"},
        {".cursor/cli-config.json", "{\"permissions\": {\"allow\": [\"Shell(ls)\", 3]}}"},
        {".cursor/cli-config.json", "{\"permissions\": {\"allow\": \"Mcp(brivel:*)\"}}"},
    };
    for (const auto& [file, text] : cases) {
        // Clearing the folder leaves just the file of the current case, so the other one is
        // missing when connect starts.
        fs::remove_all(home / ".cursor");
        write(file, text);
        EXPECT_EQ(refusal([&] { setup.connect(Engine::cursor, "/nonexistent/cursor-agent"); }), message) << text;
        EXPECT_EQ(read(file), text);
        // Connect handles the registration first. If mcp.json is refused, the permission file must
        // not appear; if cli-config.json is refused, mcp.json has already been written.
        if (file == ".cursor/mcp.json") {
            EXPECT_FALSE(fs::exists(home / ".cursor/cli-config.json"));
        } else {
            // Disconnect refuses the same text, and the check after it shows the registration
            // still in place, so the refusal has to come before the entry is removed from
            // mcp.json.
            EXPECT_EQ(refusal([&] { setup.disconnect(Engine::cursor, "/nonexistent/cursor-agent"); }), message) << text;
            EXPECT_TRUE(setup.isConnected(Engine::cursor));  // a failed grant leaves the registration
        }
    }
}

// Renaming a new file onto a link's path would replace the link itself, so the edit has to land on
// the target. The two files have different modes, 0640 and 0600, so writing with one fixed mode
// could not pass.
TEST_F(ToolSetupTest, CursorEditKeepsModeAndLinks) {
    write("real/mcp.json", "{}");
    Files::setMode(home / "real/mcp.json", static_cast<fs::perms>(0640));
    Files::createFolder(home / ".cursor");
    fs::create_symlink(home / "real/mcp.json", home / ".cursor/mcp.json");
    write(".cursor/cli-config.json", "{\"other\": true}");
    Files::setMode(home / ".cursor/cli-config.json", static_cast<fs::perms>(0600));

    setup.connect(Engine::cursor, "/nonexistent/cursor-agent");
    EXPECT_TRUE(fs::is_symlink(home / ".cursor/mcp.json"));
    EXPECT_TRUE(setup.isConnected(Engine::cursor));
    EXPECT_EQ(Files::mode(home / "real/mcp.json"), static_cast<fs::perms>(0640));
    EXPECT_EQ(Files::mode(home / ".cursor/cli-config.json"), static_cast<fs::perms>(0600));
    EXPECT_EQ(json(".cursor/cli-config.json"),
              Json::parse(R"J({"other": true, "permissions": {"allow": ["Mcp(brivel:*)"], "deny": []}})J"));
}

// A link to a file not made yet is written through: the target is made and the link stays.
TEST_F(ToolSetupTest, CursorEditMakesTheTargetOfADanglingLink) {
    Files::createFolder(home / ".cursor");
    // A relative link counts from the folder that holds it, so this one leads to
    // dotfiles/cursor/mcp.json under home. The folders on that path do not exist either and must
    // be made.
    fs::create_symlink("../dotfiles/cursor/mcp.json", home / ".cursor/mcp.json");
    setup.connect(Engine::cursor, "/nonexistent/cursor-agent");
    EXPECT_TRUE(fs::is_symlink(home / ".cursor/mcp.json"));
    EXPECT_TRUE(setup.isConnected(Engine::cursor));
    EXPECT_EQ(json("dotfiles/cursor/mcp.json").objectValue().find("mcpServers")->objectValue().size(), 1u);
    setup.disconnect(Engine::cursor, "/nonexistent/cursor-agent");
    EXPECT_TRUE(fs::is_symlink(home / ".cursor/mcp.json"));
    // Disconnect removes only the entry: the file stays, with an empty mcpServers object.
    EXPECT_EQ(json("dotfiles/cursor/mcp.json"), Json(JsonObject{{"mcpServers", JsonObject{}}}));

    // A loop of links is no file to edit.
    fs::create_symlink("loop-b", home / ".cursor/loop-a");
    fs::create_symlink("loop-a", home / ".cursor/loop-b");
    // fs::remove acts on the link and not on its target, which frees the name for a link into the
    // loop.
    fs::remove(home / ".cursor/mcp.json");
    fs::create_symlink("loop-a", home / ".cursor/mcp.json");
    // A loop surfaces as a filesystem error and not as the message about an unreadable format,
    // because no content was ever reached.
    EXPECT_THROW(setup.connect(Engine::cursor, "/nonexistent/cursor-agent"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_symlink(home / ".cursor/loop-a"));
}

TEST_F(ToolSetupTest, CursorDisconnectWithNothingInPlace) {
    // With neither file present, disconnect must not create them or their folder.
    setup.disconnect(Engine::cursor, "/nonexistent/cursor-agent");
    EXPECT_FALSE(fs::exists(home / ".cursor"));

    // An existing permission file is rewritten even without the memory tool's entry.
    write(".cursor/cli-config.json", "{\"permissions\": {\"allow\": [\"Read(**)\"]}, \"b\": 1, \"a\": 2}");
    setup.disconnect(Engine::cursor, "/nonexistent/cursor-agent");
    // The rewrite sorts the keys, so a, b, permissions replaces the input order, and it adds the
    // missing deny list. An empty list is written with a blank line between its brackets.
    EXPECT_EQ(read(".cursor/cli-config.json"),
              "{\n  \"a\" : 2,\n  \"b\" : 1,\n  \"permissions\" : {\n    \"allow\" : [\n      \"Read(**)\"\n    ],\n    \"deny\" : [\n\n    ]\n  }\n}");
    EXPECT_FALSE(fs::exists(home / ".cursor/mcp.json"));

    // Registered but not allowed, or allowed without a registration: each fact is its own.
    write(".cursor/mcp.json", "{\"mcpServers\": {\"brivel\": {\"command\": \"" + program.string() + "\"}}}");
    // The entry has no args and still counts, so the command decides. The permission file left
    // from above lacks the rule, hence the opposite answer on the next line.
    EXPECT_TRUE(setup.isConnected(Engine::cursor));
    EXPECT_FALSE(setup.isAllowed(Engine::cursor));
}

TEST_F(ToolSetupTest, RunnerGivesItsEnvironmentAndReportsFailures) {
    const fs::path seen = root.path() / "seen";
    // Both variables are removed from the test's own environment, so the values the script records
    // must come from the runner.
    ScopedEnvironment path{{"PATH", std::nullopt}, {"CODEX_NON_INTERACTIVE", std::nullopt}};
    writeScript(fakeCodex, "echo \"$HOME|$PATH|$CODEX_NON_INTERACTIVE|$(pwd)|$1 $2\" > '" + seen.string() + "'\n"
                           "exit ${EXIT:-0}\n");
    // The space inside the first argument shows that words are passed on unsplit: the script
    // prints $1 and $2, giving "a b c". Split at the space, they would be a and b, and the c would
    // be lost.
    setup.run(fakeCodex, {"a b", "c"}, 10s);
    EXPECT_EQ(Files::readFile(seen), home.string() + "|/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin|1|" +
                                         home.string() + "|a b c\n");
    {
        ScopedEnvironment failing{{"EXIT", "3"}};
        EXPECT_EQ(refusal([&] { setup.run(fakeCodex, {}, 10s); }), "codex 没有完成。");
    }
    // A command that cannot be started is a system error here, unlike one that runs and exits with
    // a failure.
    EXPECT_THROW(setup.run(root.path() / "missing", {}, 10s), std::system_error);
}

TEST_F(ToolSetupTest, RunnerStopsACommandAtItsDeadlineOrOnCancellation) {
    // `read` would end at once on a closed input: it waits, so the input stays open and empty.
    const fs::path seen = root.path() / "seen";
    writeScript(fakeCodex, "read line; echo \"read $?\" > '" + seen.string() + "'\n");
    EXPECT_EQ(refusal([&] { setup.run(fakeCodex, {}, 300ms); }), "等待超时。");
    // Had the input been closed, read would have failed at once and the script would have written
    // this file. Its absence shows that the script was stopped while still waiting.
    EXPECT_FALSE(fs::exists(seen));
    std::stop_source stop;
    // signIn blocks this thread, so the stop request has to come from another. The jthread is
    // declared after stop and joins when destroyed, so stop outlives the lambda that refers to it.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    // Cancellation passes through signIn as its own error type and is not turned into the message
    // about an unfinished sign-in.
    EXPECT_THROW(setup.signIn(Engine::codex, fakeCodex, stop.get_token()), CancellationError);
}

TEST_F(ToolSetupTest, SignInRunsLogin) {
    const fs::path seen = root.path() / "seen";
    // The script's status is that of its last test, so it succeeds only when the first word is
    // login.
    writeScript(fakeCodex, "echo \"$*\" > '" + seen.string() + "'\n[ \"$1\" = login ]\n");
    setup.signIn(Engine::codex, fakeCodex);
    EXPECT_EQ(Files::readFile(seen), "login\n");
    EXPECT_EQ(refusal([&] { setup.signIn(Engine::claude, fakeCodex); }), "请在电脑页登录 Kiln。");
    EXPECT_EQ(refusal([&] { setup.signIn(Engine::codex, "/bin/false"); }), "Codex 登录没有完成，请再点一次「登录」。");
    // A command that cannot start gives the same message as one that exits with a failure: signIn
    // replaces the system error that run would let through.
    EXPECT_EQ(refusal([&] { setup.signIn(Engine::codex, root.path() / "missing"); }), "Codex 登录没有完成，请再点一次「登录」。");
}

}  // namespace
}  // namespace brivel
