/*
 * Pins how the Codex, Cursor and Claude adapters turn an AgentRequest into command line words, and
 * how they read what the tools print: steps during a run, then the reply with its thread and token
 * usage, or else the failure text, and the login state. Tool output is passed in as strings.
 * Requests start from base() and are changed case by case, and thrown() turns a refusal into its
 * sentence. The last test feeds retry notices to ServiceWatch, which tells when a run should be
 * given up.
 */
#include <gtest/gtest.h>

#include <random>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"

namespace brivel {
namespace {

using Kind = AgentStep::Kind;
using Words = std::vector<std::string>;

// Written in capitals on purpose: the argument lists below expect the same ids in lower case, so
// the adapters must not pass on the spelling they were given.
const UUID thread = *UUID::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const UUID source = *UUID::parse("11111111-2222-4333-8444-555555555555");

// Everything else keeps its default, which the tables below show to be read-only access with no
// thread, model, web or images. The space in the directory shows that it stays one word and needs
// no quoting.
AgentRequest base() {
    AgentRequest request;
    request.directory = "/work/my project";
    request.replyFile = "/tmp/brivel-run/reply.txt";
    return request;
}

// The adapter's words for the base request changed by `change`, and the expected words: `head`
// followed by a tail.
template <class Adapter>
struct ArgumentTable {
    // The words that come first whatever the request, so each case spells out just what its change
    // adds.
    Words head;
    Words with(const Words& tail) const {
        Words words = head;
        words.insert(words.end(), tail.begin(), tail.end());
        return words;
    }
    // Applies the change to a new base request and asks a new adapter, so cases cannot influence
    // one another.
    Words made(const std::function<void(AgentRequest&)>& change) const {
        AgentRequest request = base();
        change(request);
        return Adapter().arguments(request);
    }
};

JsonObject event(std::string_view text) { return Json::parse(text).objectValue(); }

// Returns the sentence of a ClientError, or an empty string if nothing was thrown. Other
// exceptions pass through and fail the test.
std::string thrown(const std::function<void()>& run) {
    try {
        run();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "";
}

TEST(CodexAdapterTest, ArgumentLists) {
    // The lone dash that closes each list makes codex exec read the prompt from standard input, so
    // it must stay behind all options.
    const ArgumentTable<CodexAdapter> table{{"exec", "--cd", "/work/my project", "--sandbox", "read-only", "--ignore-user-config",
                        "--skip-git-repo-check", "--json", "--output-last-message", "/tmp/brivel-run/reply.txt"}};
    EXPECT_EQ(table.made([](AgentRequest&) {}), table.with({"-"}));
    EXPECT_EQ(table.made([](AgentRequest& r) { r.thread = thread; r.model = "gpt-5"; }),
              table.with({"resume", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "--model", "gpt-5", "-"}));
    // An empty model adds no flag, just like an unset one. With both a thread and a fork source,
    // the resume words come first.
    EXPECT_EQ(table.made([](AgentRequest& r) { r.model = ""; r.forkFrom = source; r.thread = thread; }),
              table.with({"resume", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "fork", "11111111-2222-4333-8444-555555555555", "-"}));
    // An ephemeral run without web loses search, both shell tools and apps. Each image gets its
    // own flag. The next case shows that asking for web replaces the whole group of switches with
    // live search.
    EXPECT_EQ(table.made([](AgentRequest& r) { r.ephemeral = true; r.images = {"/i/a.png", "/i/b.jpg"}; }),
              table.with({"--ephemeral", "-c", R"(web_search="disabled")", "--disable", "shell_tool", "--disable",
                    "unified_exec", "--disable", "apps", "--image", "/i/a.png", "--image", "/i/b.jpg", "-"}));
    EXPECT_EQ(table.made([](AgentRequest& r) { r.ephemeral = true; r.web = true; }), table.with({"--ephemeral", "-c", R"(web_search="live")", "-"}));
    EXPECT_EQ(table.made([](AgentRequest& r) { r.web = true; }), table.with({"-c", R"(web_search="live")", "-"}));
    // The values after -c are TOML, so the command is quoted and the arguments become an array.
    // Quotes inside an argument are escaped: ["a"] is passed as "[\"a\"]".
    EXPECT_EQ(table.made([](AgentRequest& r) {
                  r.referenceCommand = "/home/u/.local/share/Brivel/bin/brivel-memory";
                  r.referenceArguments = {"--tool", "codex", "--references", R"(["a"])"};
              }),
              table.with({"-c", R"(mcp_servers.brivel.command="/home/u/.local/share/Brivel/bin/brivel-memory")", "-c",
                    R"(mcp_servers.brivel.args=["--tool","codex","--references","[\"a\"]"])", "-"}));
    // The head fills places 0 to 9, then come -c, the command and -c again, which puts the
    // arguments at 13. Without any they are an empty array and not left out.
    EXPECT_EQ(table.made([](AgentRequest& r) { r.referenceCommand = "/m"; })[13], "mcp_servers.brivel.args=[]");
    // Ignored inputs change nothing.
    EXPECT_EQ(table.made([](AgentRequest& r) { r.trusted = true; r.chatOnly = true; r.referenceConfig = "/c.json"; }), table.with({"-"}));
    // Place 4 is the value after --sandbox, the one word of the head that follows the access.
    EXPECT_EQ(table.made([](AgentRequest& r) { r.access = EmployeeAccess::workspaceWrite; })[4], "workspace-write");
}

TEST(CodexAdapterTest, StepsOfItems) {
    const AgentAdapter codex(CodexAdapter{});
    struct Case {
        std::string line;
        std::vector<AgentStep> steps;
    };
    // Commands and tool calls show when they start; file changes, searches and messages when they
    // complete, so no item shows twice. A shell wrapper is removed only if it spans the whole
    // command: bash -lc 'a' x stays as it is. Changes without a path are skipped. A message marked
    // final_answer gives no step, while one without a phase does. Items of the wrong shape give no
    // steps and no error.
    const std::vector<Case> cases = {
        {R"({"type":"item.started","item":{"type":"command_execution","command":"/bin/zsh -lc 'ls -la'"}})", {{Kind::run, "ls -la"}}},
        {R"({"type":"item.started","item":{"type":"command_execution","command":"bash -c \"make test\""}})", {{Kind::run, "make test"}}},
        {R"({"type":"item.started","item":{"type":"command_execution","command":"bash -lc 'a\nb'"}})", {{Kind::run, "a\nb"}}},
        {R"({"type":"item.started","item":{"type":"command_execution","command":"git status"}})", {{Kind::run, "git status"}}},
        {R"({"type":"item.started","item":{"type":"command_execution","command":"bash -lc 'a' x"}})", {{Kind::run, "bash -lc 'a' x"}}},
        {R"({"type":"item.completed","item":{"type":"command_execution","command":"git status"}})", {}},
        {R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a"},{"kind":"x"},{"path":"b"}]}})",
         {{Kind::edit, "a"}, {Kind::edit, "b"}}},
        {R"({"type":"item.completed","item":{"type":"file_change","changes":"a"}})", {}},
        {R"({"type":"item.completed","item":{"type":"web_search","query":"天气"}})", {{Kind::search, "天气"}}},
        {R"({"type":"item.started","item":{"type":"mcp_tool_call","server":"brivel","tool":"brivel_conversation"}})",
         {{Kind::tool, "brivel.brivel_conversation"}}},
        {R"({"type":"item.started","item":{"type":"mcp_tool_call"}})", {{Kind::tool, ""}}},
        {R"({"type":"item.completed","item":{"type":"agent_message","text":"看看","phase":"commentary"}})", {{Kind::say, "看看"}}},
        {R"({"type":"item.completed","item":{"type":"agent_message","text":"看看"}})", {{Kind::say, "看看"}}},
        {R"({"type":"item.completed","item":{"type":"agent_message","text":"答","phase":"final_answer"}})", {}},
        {R"({"type":"item.completed","item":{"type":"agent_message"}})", {}},
        {R"({"type":"item.completed","item":"x"})", {}},
        {R"({"type":"turn.completed"})", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(codex.steps(event(c.line)), c.steps) << c.line;
}

// The shell wrapper as the pattern first read it, kept to check the reading by hand against.
std::string unwrappedByPattern(const std::string& command) {
    // The back reference \1 asks for the same quote at both ends and needs the backtracking
    // engine. (?s) lets the command span lines. Being static, the pattern is compiled once for all
    // 20000 rounds.
    static const Regex wrapper(R"((?s)\S*sh -l?c (['"])(.*)\1)", {.backtracking = true});
    // The pattern cannot match without these four characters, so other commands skip the search.
    if (command.find("sh -") == std::string::npos) return command;
    // firstMatch() may find the form anywhere, so both ends are checked. For bash -lc 'a' x the
    // match starts at 0 but stops before the x, and the command is returned unchanged.
    if (const auto match = wrapper.firstMatch(command); match && match->start() == 0 && match->end() == command.size()) {
        return std::string(match->text(2));
    }
    return command;
}

// Commands near the wrapper's form: white space of every kind where the pattern wants a space or
// none, quotes that close early, late or not at all, and ill-formed bytes.
TEST(CodexAdapterTest, UnwrapsCommandsAsThePatternDid) {
    // The order matters to the code below: places 0 to 3 are the shells and 11 and 12 the two
    // quotes. fish belongs there because the pattern accepts any word ending in sh.
    const std::vector<std::string> pieces = {
        "bash", "/bin/zsh", "sh", "fish", "-c", "-lc", "-l", "-cl", "-", "c", "l", "'", "\"", "a b", "x", "中", "é",
        " ", " ", "  ", "\t", "\v", "\n", "\u0085", "\u00A0", "\u1680", "\u3000", "\u2028", "\u200B", "\u180E",
        "sh -c ", "sh -lc ", "'ls -la'", "\"make\"", "\xFF", "\xC0\xA0"};
    // The fixed seed makes a failing command come up again on the next run with the same standard
    // library.
    std::mt19937 random(107);
    // Gives a number from 0 to n - 1. n must be at least 1, since n - 1 would wrap around at zero.
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const AgentAdapter codex(CodexAdapter{});
    for (int round = 0; round < 20000; ++round) {
        // Half of the commands begin with a proper wrapper and half end in a quote. Purely random
        // pieces would seldom come close to the form, and nearly all rounds would test the
        // unchanged path.
        std::string command = below(2) == 0 ? pieces[below(4)] + " -" + (below(2) == 0 ? "l" : "") + "c " : "";
        for (std::size_t count = below(6); count > 0; --count) command += pieces[below(pieces.size())];
        if (below(2) == 0) command += pieces[11 + below(2)];  // a closing quote
        // The event is built directly and not parsed from text, so the ill-formed bytes reach the
        // adapter as they are, without JSON escaping or a parser in between.
        JsonObject item{{"type", "command_execution"}, {"command", command}};
        const JsonObject started{{"type", "item.started"}, {"item", std::move(item)}};
        // ASSERT stops at the first difference, which keeps one mistake from printing thousands of
        // failures.
        ASSERT_EQ(codex.steps(started), (std::vector<AgentStep>{{Kind::run, unwrappedByPattern(command)}})) << command;
    }
}

TEST(CodexAdapterTest, ReplyChecksTheThreadAndReadsTheFile) {
    const TemporaryFolder folder("brivel-codex-test-");
    AgentRequest request = base();
    request.replyFile = folder.path() / "reply.txt";
    const CodexAdapter codex;
    const std::string started = R"({"type":"thread.started","thread_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})";
    // The first start event has no id and is passed over, the second names the thread, and the
    // third, with another id, must not replace it. Of the two usage events the later one counts:
    // 1200 input tokens, 200 of them cached, and 34 output tokens.
    const std::string output = "{\"type\":\"thread.started\"}\n" + started +
                               "\n{\"type\":\"thread.started\",\"thread_id\":\"11111111-2222-4333-8444-555555555555\"}\n"
                               "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":9,\"output_tokens\":1}}\n"
                               "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":1200,\"cached_input_tokens\":200,\"output_tokens\":34}}\n";
    const std::string session = "未能核对 Codex 会话，已停止后续任务。";
    const std::string empty = "Codex 没有返回正文。";

    // A reply file that is absent, blank or not valid UTF-8 leads to the same sentence, so the
    // caller sees one kind of failure for all three.
    EXPECT_EQ(thrown([&] { codex.reply(output, request); }), empty);  // no reply file yet
    Files::writeFileAtomically(request.replyFile, "\n  \n");
    EXPECT_EQ(thrown([&] { codex.reply(output, request); }), empty);
    Files::writeFileAtomically(request.replyFile, "bad \xFF");
    EXPECT_EQ(thrown([&] { codex.reply(output, request); }), empty);
    Files::writeFileAtomically(request.replyFile, "\n\n  完成  \n\n");
    EXPECT_EQ(codex.reply(output, request), AgentReply("完成", thread, TokenUsage{1200, 200, 34}));
    // This output has no turn.completed event, and the missing usage is reported as absent and not
    // as zeros.
    EXPECT_EQ(codex.reply(started, request).usage, std::nullopt);

    request.thread = thread;
    EXPECT_EQ(codex.reply(output, request).thread, thread);
    // From here on the file holds a good reply, so each refusal comes from the thread alone: a
    // thread other than the one to resume, a fork that reports its source as its own id, an id
    // that is no UUID, and no start event at all.
    request.thread = source;
    EXPECT_EQ(thrown([&] { codex.reply(output, request); }), session);
    request.thread.reset();
    request.forkFrom = thread;  // the fork reported its own source
    EXPECT_EQ(thrown([&] { codex.reply(output, request); }), session);
    request.forkFrom.reset();
    EXPECT_EQ(thrown([&] { codex.reply(R"({"type":"thread.started","thread_id":"nope"})", request); }), session);
    EXPECT_EQ(thrown([&] { codex.reply("", request); }), session);
}

TEST(CodexAdapterTest, FailureTextAndLogin) {
    const CodexAdapter codex;
    // Message and code are joined by a space, and an empty message still leaves that space, hence
    // the line " x". Other events and lines that are not JSON are left out.
    EXPECT_EQ(codex.failure("{\"type\":\"turn.failed\",\"error\":{\"message\":\"boom\",\"code\":\"E1\"}}\n"
                            "{\"type\":\"item.completed\"}\nplain\n"
                            "{\"type\":\"error\",\"message\":\"only\"}\n"
                            "{\"type\":\"error\",\"message\":\"\",\"error\":\"x\"}\n"
                            "{\"type\":\"error\"}\n"),
              "boom E1\nonly\n x\n");
    EXPECT_EQ(codex.failure("{\"type\":\"turn.completed\"}\n"), "");

    // This text also contains "logged in" once case is ignored, so the negative form has to win,
    // even with exit status 0. A positive text counts only together with status 0; otherwise the
    // state is unconfirmed, not signed out.
    EXPECT_EQ(codex.login("NOT LOGGED IN", 0).label, "未登录");
    EXPECT_EQ(codex.login("Logged in using ChatGPT", 0), (LoginState{"已登录", std::nullopt}));
    EXPECT_EQ(codex.login("Logged in using ChatGPT", 1).label, "未确认");
    EXPECT_EQ(codex.login("", 0).label, "未确认");
}

TEST(CursorAdapterTest, ArgumentLists) {
    const ArgumentTable<CursorAdapter> table{{"--print", "--output-format", "stream-json", "--workspace", "/work/my project"}};
    // Read-only access is expressed as ask mode, which the case with write access does not have.
    EXPECT_EQ(table.made([](AgentRequest&) {}), table.with({"--mode", "ask"}));
    EXPECT_EQ(table.made([](AgentRequest& r) { r.ephemeral = true; }), table.with({"--mode", "ask", "--sandbox", "enabled"}));
    // Write access turns the sandbox off and adds --force, and it outweighs ephemeral, which by
    // itself would have enabled the sandbox. --trust is there because the request is trusted.
    EXPECT_EQ(table.made([](AgentRequest& r) {
                  r.access = EmployeeAccess::workspaceWrite;
                  r.ephemeral = true;
                  r.trusted = true;
                  r.thread = thread;
                  r.model = "gpt-5";
              }),
              table.with({"--sandbox", "disabled", "--force", "--trust", "--resume", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "--model", "gpt-5"}));
    // Cursor has no words for forks, images, web or references, so these inputs leave the list
    // unchanged instead of raising an error.
    EXPECT_EQ(table.made([](AgentRequest& r) {
                  r.model = "";
                  r.forkFrom = source;
                  r.images = {"/a.png"};
                  r.web = true;
                  r.referenceCommand = "/m";
              }),
              table.with({"--mode", "ask"}));
}

TEST(CursorAdapterTest, StepsOfToolCalls) {
    const AgentAdapter cursor(CursorAdapter{});
    struct Case {
        std::string line;
        std::vector<AgentStep> steps;
    };
    // The key before ToolCall names the tool and picks the kind, so readToolCall gives a read
    // step. A bare ToolCall has an empty name, which leaves " q" after joining name and argument.
    // The function form takes its name from inside, and grep_repo becomes a search. Keys without
    // the ending are skipped, and a call whose value is no object gives nothing. Calls show on
    // started, not on completed, and text needs the assistant type.
    const std::vector<Case> cases = {
        {R"({"type":"tool_call","subtype":"started","tool_call":{"readToolCall":{"args":{"path":"/p/a.txt"}}}})", {{Kind::read, "/p/a.txt"}}},
        {R"({"type":"tool_call","subtype":"started","tool_call":{"shellToolCall":{"args":{"command":"ls"}}}})", {{Kind::run, "ls"}}},
        {R"({"type":"tool_call","subtype":"completed","tool_call":{"readToolCall":{"args":{"path":"a"}}}})", {}},
        {R"({"type":"tool_call","subtype":"started","tool_call":{"function":{"arguments":"{}"}}})", {{Kind::tool, "function"}}},
        {R"({"type":"tool_call","subtype":"started","tool_call":{"function":{"name":"grep_repo"}}})", {{Kind::search, "grep_repo"}}},
        {R"({"type":"tool_call","subtype":"started","tool_call":{"ToolCall":{"args":{"query":"q"}}}})", {{Kind::tool, " q"}}},
        {R"({"type":"tool_call","subtype":"started","tool_call":{"other":{},"mcpToolCall":{"args":"x"}}})", {{Kind::tool, "mcp"}}},
        {R"({"type":"tool_call","subtype":"started","tool_call":{"readToolCall":"x"}})", {}},
        {R"({"type":"tool_call","subtype":"started","tool_call":{"other":{}}})", {}},
        {R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})", {{Kind::say, "hi"}}},
        {R"({"message":{"content":[{"type":"text","text":"hi"}]}})", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(cursor.steps(event(c.line)), c.steps) << c.line;
}

TEST(CursorAdapterTest, LoginStatusAndNoteKey) {
    const CursorAdapter cursor;
    const LoginState signedIn = cursor.login(R"({"isAuthenticated":true,"userInfo":{"userId":"user-1","email":"a@b.c"}})", 0);
    EXPECT_EQ(signedIn.label, "已登录");
    ASSERT_TRUE(signedIn.noteKey);
    // Base64 of the SHA-256 of "user-1", as openssl dgst -sha256 -binary | base64 gives it.
    EXPECT_EQ(*signedIn.noteKey, "cursor.remaining.xsKJ5J6cBbIUWGA4e3O8sY30P7CaHkpKlxPHbIi7VBs=");
    // SHA-256 gives 32 bytes, which Base64 writes as 44 characters including the padding.
    EXPECT_EQ(signedIn.noteKey->size(), std::string("cursor.remaining.").size() + 44);
    // The email stands in when there is no user id. It goes through the same hash, so an id with
    // the same text yields the same key.
    const LoginState byEmail = cursor.login(R"({"isAuthenticated":true,"userInfo":{"email":"a@b.c"}})", 0);
    EXPECT_NE(byEmail.noteKey, signedIn.noteKey);
    EXPECT_EQ(byEmail.noteKey, cursor.login(R"({"isAuthenticated":true,"userInfo":{"userId":"a@b.c"}})", 0).noteKey);
    // An empty id counts as none: the user is signed in but has no note key, so accounts without
    // an id do not end up sharing the hash of an empty string.
    EXPECT_EQ(cursor.login(R"({"isAuthenticated":true,"userInfo":{"userId":""}})", 0), (LoginState{"已登录", std::nullopt}));
    // A non-zero exit status outweighs what the JSON claims.
    EXPECT_EQ(cursor.login(R"({"isAuthenticated":true,"userInfo":{"userId":"u"}})", 1), (LoginState{"未登录", std::nullopt}));
    EXPECT_EQ(cursor.login(R"({"isAuthenticated":false})", 0).label, "未登录");
    // The flag must be a real boolean. A string leaves the state unconfirmed and is not read as
    // signed out.
    EXPECT_EQ(cursor.login(R"({"isAuthenticated":"yes"})", 0).label, "未确认");
    // Text that is not JSON is still understood, but it yields no note key even though it shows an
    // address.
    EXPECT_EQ(cursor.login("Logged in as a@b.c", 0), (LoginState{"已登录", std::nullopt}));
    EXPECT_EQ(cursor.login("Not logged in", 0).label, "未登录");
}

TEST(ClaudeAdapterTest, ArgumentLists) {
    // The head ends with --permission-mode, so each tail has to begin with its value. Left out of
    // a tail, that value would let the next flag take its place.
    const ArgumentTable<ClaudeAdapter> table{{"--print", "--output-format", "stream-json", "--verbose", "--setting-sources", "",
                        "--settings", R"({"disableAllHooks":true})", "--strict-mcp-config", "--disable-slash-commands",
                        "--permission-mode"}};
    EXPECT_EQ(table.made([](AgentRequest&) {}), table.with({"dontAsk", "--tools", "Read,Glob,Grep"}));
    // Write access changes the mode and adds Edit and Write. The web tools appear in both lists,
    // whereas the file tools are not repeated in the allowed one.
    EXPECT_EQ(table.made([](AgentRequest& r) { r.access = EmployeeAccess::workspaceWrite; r.web = true; }),
              table.with({"acceptEdits", "--tools", "Read,Glob,Grep,Edit,Write,WebSearch,WebFetch", "--allowedTools", "WebSearch,WebFetch"}));
    // A chat without tools passes an empty list and does not drop the flag; the empty word must
    // survive as an argument of its own.
    EXPECT_EQ(table.made([](AgentRequest& r) { r.chatOnly = true; r.thread = thread; }),
              table.with({"dontAsk", "--tools", "", "--resume", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}));
    // An ephemeral run loses the file tools as well. Images add no path here but switch the input
    // to stream-json. The reference tool comes from the MCP configuration, so it is named among
    // the allowed tools and not under --tools.
    EXPECT_EQ(table.made([](AgentRequest& r) {
                  r.ephemeral = true;
                  r.images = {"/a.png"};
                  r.referenceConfig = "/run/mcp.json";
                  r.model = "opus";
              }),
              table.with({"dontAsk", "--tools", "", "--input-format", "stream-json", "--no-session-persistence", "--mcp-config",
                    "/run/mcp.json", "--allowedTools", "mcp__brivel__brivel_conversation", "--model", "opus"}));
    // Web and reference tools share one --allowedTools list, joined by a comma, with the web tools
    // first.
    EXPECT_EQ(table.made([](AgentRequest& r) { r.ephemeral = true; r.web = true; r.referenceConfig = "/c"; }),
              table.with({"dontAsk", "--tools", "WebSearch,WebFetch", "--no-session-persistence", "--mcp-config", "/c",
                    "--allowedTools", "WebSearch,WebFetch,mcp__brivel__brivel_conversation"}));
    // Claude takes its references from referenceConfig, so a reference command by itself adds
    // nothing, and neither do a fork source, trust or an empty model.
    EXPECT_EQ(table.made([](AgentRequest& r) { r.forkFrom = source; r.trusted = true; r.referenceCommand = "/m"; r.model = ""; }),
              table.with({"dontAsk", "--tools", "Read,Glob,Grep"}));
}

TEST(ClaudeAdapterTest, AcceptsOnlyASuccessResult) {
    const ClaudeAdapter claude;
    const std::string success = R"({"type":"result","subtype":"success","is_error":false,"result":"好","session_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee",)"
                                R"("usage":{"input_tokens":10,"cache_creation_input_tokens":100,"cache_read_input_tokens":1000,"output_tokens":5}})";
    // Here the input count leaves out the cache, so it is added up: 10 + 100 + 1000 = 1110, with
    // 1000 reported as cached. Codex's figure is used as it stands, without adding its cached
    // part.
    EXPECT_EQ(claude.reply(success, base()), AgentReply("好", thread, TokenUsage{1110, 1000, 5}));
    const std::string refusal = "未能核对 Claude Code 返回结果与会话。";
    // Both outputs carry a usable text and a valid session, so the refusal comes from the subtype
    // in the first and the type in the second.
    for (const std::string& output :
         {std::string(R"({"type":"result","subtype":"error_max_turns","is_error":false,"result":"好","session_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})"),
          std::string(R"({"type":"x","subtype":"success","result":"好","session_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})")}) {
        EXPECT_EQ(thrown([&] { claude.reply(output, base()); }), refusal) << output;
    }
    // The failure text is the result field of the error result, without the subtype.
    EXPECT_EQ(claude.failure(R"({"type":"result","subtype":"error_during_execution","is_error":true,"result":"API Error: 401"})"),
              "API Error: 401");
    EXPECT_EQ(claude.login(R"({"loggedIn":true})", 0).label, "已登录");
    // As with Cursor, a non-zero status outweighs the JSON. Unlike Cursor, plain text is not read
    // for a sign-in and stays unconfirmed.
    EXPECT_EQ(claude.login(R"({"loggedIn":true})", 1).label, "未登录");
    EXPECT_EQ(claude.login(R"({"loggedIn":false})", 0).label, "未登录");
    EXPECT_EQ(claude.login("Logged in", 0).label, "未确认");
}

// The lines Claude Code prints when the model service refuses its key: a retry notice for 401,
// an assistant error and a result for 403. Other retries and text that merely mentions a
// status are no refusal.
TEST(ClaudeAdapterTest, RecognisesARefusedSignIn) {
    // The status must be the number 401 or 403 in a field of an event: the string "401", plain
    // text and a status quoted in a message do not count. The third case shows that subtype
    // success does not hide a refusal. The checks after the loop address these cases by place.
    const std::pair<std::string, bool> cases[] = {
        {R"({"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"error_status":401,"error":"authentication_failed"})", true},
        {R"({"type":"assistant","message":{"content":[]},"error":"authentication_failed","api_error_status":403})", true},
        {R"({"type":"result","subtype":"success","is_error":true,"api_error_status":403,"result":"Failed to authenticate."})", true},
        {R"({"type":"system","subtype":"api_retry","attempt":1,"error_status":529,"error":"overloaded"})", false},
        {R"({"type":"assistant","message":{"content":[{"type":"text","text":"error_status 401"}]}})", false},
        {R"({"type":"system","subtype":"api_retry","error_status":"401"})", false},
        {"HTTP 401 authentication_failed", false},
    };
    for (const auto& [line, refused] : cases) {
        // The harmless first line shows that the whole output is searched line by line and not
        // just its beginning.
        EXPECT_EQ(ClaudeAdapter::refusedSignIn("{\"type\":\"system\",\"subtype\":\"init\"}\n" + line + "\n"), refused) << line;
    }
    // Only the retry notice says that the tool will keep trying.
    EXPECT_TRUE(ClaudeAdapter::refusedSignIn(cases[0].first, true));
    EXPECT_FALSE(ClaudeAdapter::refusedSignIn(cases[1].first, true));
    // The general adapter passes the question on, flag included. For Codex the answer is no even
    // to a line that Claude's adapter recognises.
    EXPECT_FALSE(adapter(Engine::codex).refusedSignIn(cases[0].first));
    EXPECT_TRUE(adapter(Engine::claude).refusedSignIn(cases[0].first, true));
}


// The retry notices of both tools as they print them (Codex 0.169, Claude Code 2.1), and lines
// that are none.
TEST(AdapterTest, ReadsRetryNotices) {
    using namespace std::chrono_literals;
    using Trouble = ServiceTrouble;
    struct Case {
        Engine engine;
        std::string line;
        std::optional<RetryNotice> expected;
    };
    // Two notices count as equal when both are absent or both name the same trouble; other details
    // of a notice are not compared.
    const auto is = [](const std::optional<RetryNotice>& notice, const std::optional<RetryNotice>& expected) {
        return notice.has_value() == expected.has_value() && (!notice || notice->trouble == expected->trouble);
    };
    // Waiting for network and a null status both mean that the service was not reached. High
    // demand and status 500 count as failing, and 429 as limited. A 401 is no retry notice, since
    // it is a refused sign-in that waiting does not cure. The same words inside a message do not
    // count, and Cursor has no such notices. The watch below uses places 0, 6 and 7, so new cases
    // belong at the end.
    const std::vector<Case> cases = {
        {Engine::codex, R"j({"type":"error","message":"Reconnecting... waiting for network (Connection failed: error sending request)"})j",
         RetryNotice{Trouble::unreachable}},
        {Engine::codex, R"j({"type":"error","message":"Reconnecting... 2/5 (We’re currently experiencing high demand, which may cause temporary errors.)"})j",
         RetryNotice{Trouble::failing}},
        {Engine::codex, R"j({"type":"error","message":"Reconnecting... 1/5 (exceeded retry limit, last status: 429 Too Many Requests)"})j",
         RetryNotice{Trouble::limited}},
        {Engine::codex, R"j({"type":"error","message":"Reconnecting... 1/5 (unexpected status 401 Unauthorized: no, url: http://127.0.0.1:9/v1/responses)"})j",
         std::nullopt},
        {Engine::codex, R"j({"type":"item.completed","item":{"type":"agent_message","text":"Reconnecting... 1/5"}})j", std::nullopt},
        {Engine::claude, R"j({"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"error_status":null,"error":"unknown"})j",
         RetryNotice{Trouble::unreachable}},
        {Engine::claude, R"j({"type":"system","subtype":"api_retry","attempt":1,"error_status":500,"error":"server_error"})j",
         RetryNotice{Trouble::failing}},
        {Engine::claude, R"j({"type":"system","subtype":"api_retry","attempt":1,"error_status":429,"error":"rate_limit"})j",
         RetryNotice{Trouble::limited}},
        {Engine::claude, R"j({"type":"system","subtype":"api_retry","attempt":1,"error_status":401,"error":"authentication_failed"})j",
         std::nullopt},
        {Engine::claude, R"j({"type":"assistant","message":{"content":[{"type":"text","text":"api_retry"}]}})j", std::nullopt},
        {Engine::cursor, R"j({"type":"system","subtype":"api_retry","error_status":500})j", std::nullopt},
    };
    for (const Case& item : cases) EXPECT_TRUE(is(adapter(item.engine).retryNotice(item.line), item.expected)) << item.line;

    // Nothing but retries for the span gives the run up, naming the trouble reported last; the
    // tool's own error events keep the row, any other event ends it.
    using Clock = ServiceWatch::Clock;
    // Times are handed to the watch as arguments, so a minute passes without any waiting.
    const Clock::time_point start{};
    const std::string failing = cases[6].line + "\n";
    const std::string limited = cases[7].line + "\n";
    const std::string progress = "{\"type\":\"assistant\",\"message\":{\"content\":[]}}\n";
    const std::string finalError = R"({"type":"result","subtype":"success","is_error":true,"result":"API Error: 500"})" "\n";
    ServiceWatch watch(60s);
    watch.read(adapter(Engine::claude), failing, start);
    // One chunk may hold several lines. The last one sets the trouble, but the row still counts
    // from its first notice at 0 s, not from this one at 30 s.
    watch.read(adapter(Engine::claude), failing + limited, start + 30s);
    EXPECT_EQ(watch.givenUp(start + 59s), std::nullopt);
    // The span is reached at exactly 60 s and need not be exceeded.
    EXPECT_EQ(watch.givenUp(start + 60s), Trouble::limited);
    // This line is an error result and no retry notice. If it ended the row, the reason would be
    // lost just as the tool stops because of it.
    watch.read(adapter(Engine::claude), finalError, start + 61s);
    EXPECT_EQ(watch.last(), Trouble::limited);
    // Any sign of real progress clears both the trouble and the count, so even at 200 s the run is
    // not given up.
    watch.read(adapter(Engine::claude), progress, start + 62s);
    EXPECT_EQ(watch.last(), std::nullopt);
    EXPECT_EQ(watch.givenUp(start + 200s), std::nullopt);
    // A new row counts from its own first notice; Codex waiting for network is a retry like any other.
    watch.read(adapter(Engine::claude), failing, start + 100s);
    // The new row began at 100 s, so 159 s is 59 s into it. Counted from the first row, the run
    // would have been given up long before.
    EXPECT_EQ(watch.givenUp(start + 159s), std::nullopt);
    ServiceWatch network(60s);
    network.read(adapter(Engine::codex), cases[0].line + "\n", start);
    EXPECT_EQ(network.givenUp(start + 59s), std::nullopt);
    EXPECT_EQ(network.givenUp(start + 60s), Trouble::unreachable);
}

}  // namespace
}  // namespace brivel
