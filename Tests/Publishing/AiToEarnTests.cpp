// The AiToEarn connector against a Codex stand-in: the login is a small script, the reads go to
// the fake app server that speaks the app server's line protocol.
#include "BrivelCore/Publishing/AiToEarn.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "Publishing/ConnectorSupport.hpp"
#include "Support/Environment.hpp"
#include "Support/Failure.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::failure;

// Folder of the helper programs, set by the build through a macro.
const fs::path peers = BRIVEL_PEERS;

// The options are pairs of "-c" and a setting, so four settings make eight words and the values
// sit at the odd positions. The global list is pinned word for word; for the China site the
// positions 3, 5 and 7 show that the server name changes in each key.
TEST(AiToEarnValues, SitesQueriesAndOptions) {
    EXPECT_EQ(AiToEarn::Site(AiToEarn::Site::global).options(),
              (std::vector<std::string>{
                  "-c", R"(mcp_oauth_credentials_store="keyring")",
                  "-c", R"(mcp_servers.aitoearn.url="https://aitoearn.ai/api/ai/agent/mcp")",
                  "-c", "mcp_servers.aitoearn.enabled=true",
                  "-c", R"(mcp_servers.aitoearn.enabled_tools=["list_channel_platforms","list_channel_accounts","list_channel_publish_records"])"}));
    const std::vector<std::string> china = AiToEarn::Site(AiToEarn::Site::china).options();
    ASSERT_EQ(china.size(), 8u);
    EXPECT_TRUE(china[3].starts_with("mcp_servers.aitoearn-cn.url=\"")) << china[3];
    EXPECT_EQ(china[5], "mcp_servers.aitoearn-cn.enabled=true");
    EXPECT_TRUE(china[7].starts_with("mcp_servers.aitoearn-cn.enabled_tools=[")) << china[7];

    // A site is stored under its Chinese label and its server name is not accepted. A query works
    // the other way round: it is stored under the tool name, and its Chinese label is only a
    // title.
    EXPECT_EQ(AiToEarn::Site::fromRawValue("中国站"), AiToEarn::Site(AiToEarn::Site::china));
    EXPECT_EQ(AiToEarn::Site::fromRawValue("国际站"), AiToEarn::Site(AiToEarn::Site::global));
    EXPECT_FALSE(AiToEarn::Site::fromRawValue("aitoearn"));
    EXPECT_EQ(AiToEarn::Query::fromRawValue("list_channel_accounts"), AiToEarn::Query(AiToEarn::Query::accounts));
    EXPECT_FALSE(AiToEarn::Query::fromRawValue("绑定账号"));
    EXPECT_EQ(AiToEarn::Query(AiToEarn::Query::records).title(), "发布记录");
}

// Gives each test a home folder of its own with a scripted codex inside, and points HOME there.
// The order of the members matters: home is built from root and the environment from both, and
// destruction runs in reverse. So noProcessLeft goes first, then the old environment returns, and
// the folder is removed last.
class AiToEarnTest : public ::testing::Test {
protected:
    void SetUp() override {
        Files::createFolder(home / ".local/bin");
        // The script records its arguments one per line, replacing those of the previous run.
        // Called with app-server as first word, it turns into the fake server through exec, so no
        // shell stays in between; only the first three words are passed on, followed by the
        // answers file. Any other call ends with the exit code stored in login-status. Mode 0755
        // makes the file executable.
        Files::writeFileAtomically(
            home / ".local/bin/codex",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > \"$HOME/codex-args\"\n"
            "if [ \"$1\" = app-server ]; then exec \"" + (peers / "fake-app-server").string() +
                "\" \"$1\" \"$2\" \"$3\" answers \"$HOME/answers.json\"; fi\n"
                "exit \"$(cat \"$HOME/login-status\")\"\n",
            static_cast<fs::perms>(0755));
        // Logins succeed unless a test overwrites this file.
        Files::writeFileAtomically(home / "login-status", "0");
    }

    // Reads back the words of the latest codex run. An empty argument would be lost and one with a
    // line break would be split, which is fine for the options used here.
    std::vector<std::string> arguments() const {
        std::vector<std::string> words;
        const std::string text = Files::readFile(home / "codex-args");
        for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) {
            words.emplace_back(line);
        }
        return words;
    }
    // The status list of the server, with its entry changed by `entry`.
    static Json status(const AiToEarn::Site& site, JsonObject entry = {}) {
        // This entry passes every check that read makes, so a test needs to name only the member
        // it wants to spoil.
        JsonObject base{{"name", std::string(site.server())}, {"httpUrl", site.endpoint()}, {"authStatus", "oAuth"},
                        {"tools", JsonObject{{"list_channel_accounts", JsonObject{}}}}};
        for (const auto& member : entry) base.set(member.key, member.value);
        // The unrelated entry comes first, so taking the first element instead of searching by
        // server name would fail.
        return JsonObject{{"data", Json::Array{JsonObject{{"name", "other"}}, base}}};
    }
    // Prepares one reply for each of the three requests that a read makes, listed in the order
    // they are sent. The file is replaced as a whole, so this has to run before the read it is
    // meant for.
    void answers(const Json& started, const Json& listed, const Json& called) {
        Files::writeFileAtomically(home / "answers.json",
                                   Json(JsonObject{{"thread/start", Json::Array{started}},
                                                   {"mcpServerStatus/list", Json::Array{listed}},
                                                   {"mcpServer/tool/call", Json::Array{called}}})
                                       .write(JsonStyle::serializer));
    }
    // Builds the result of a tool call: a list of typed elements and the flag that marks the text
    // as an error.
    static Json textContent(std::vector<Json> elements, bool isError = false) {
        return JsonObject{{"content", Json::Array(std::move(elements))}, {"isError", isError}};
    }
    static Json text(const std::string& value) { return JsonObject{{"type", "text"}, {"text", value}}; }
    // The id given here must come back in the later requests, which is how a test sees that they
    // belong to this thread.
    static inline const Json thread = JsonObject{{"thread", JsonObject{{"id", "thread-1"}}}};

    TemporaryFolder root{"brivel-aitoearn-test-"};
    fs::path home = root.path() / "home";
    testing::ScopedEnvironment environment{{"HOME", home.string()},
                                           {"TMPDIR", root.path().string()},
                                           {"FAKE_APP_SERVER_LOG", (root.path() / "log").string()}};
    testing::NoProcessLeft noProcessLeft;
};

// The exit code of the login command decides the outcome.
TEST_F(AiToEarnTest, AuthorizeRunsTheCodexLogin) {
    const AiToEarn::Site china = AiToEarn::Site::china;
    AiToEarn::authorize(china);
    // For a login the options come before the subcommand, so the script sees "-c" as its first
    // word and takes the exit code branch.
    std::vector<std::string> expected = china.options();
    expected.insert(expected.end(), {"mcp", "login", "aitoearn-cn"});
    EXPECT_EQ(arguments(), expected);

    Files::writeFileAtomically(home / "login-status", "1");
    EXPECT_EQ(failure([&] { AiToEarn::authorize(china); }), "授权未完成。请检查 Codex 版本、Mac 钥匙串和浏览器授权。");
    // This step comes last because the checks above need the script. Login and read word a missing
    // CLI differently, so both are tried.
    fs::remove(home / ".local/bin/codex");
    EXPECT_EQ(failure([&] { AiToEarn::authorize(china); }), "未找到 Codex CLI。");
    EXPECT_EQ(failure([&] { AiToEarn::read(china, AiToEarn::Query::accounts); }), "未找到本机 Codex CLI");
}

TEST_F(AiToEarnTest, ReadCallsTheToolInAnEphemeralReadOnlyThread) {
    const AiToEarn::Site global = AiToEarn::Site::global;
    // Only elements of type text that really carry a text are kept, joined by a line feed. The
    // image and the text element without a value leave no empty line behind, hence "a\nb".
    answers(thread, status(global),
            textContent({text("a"), JsonObject{{"type", "image"}, {"data", "x"}}, JsonObject{{"type", "text"}},
                         text("b")}));
    EXPECT_EQ(AiToEarn::read(global, AiToEarn::Query::accounts), "a\nb");

    // Here app-server comes first and the options follow its own arguments, the reverse of the
    // login.
    std::vector<std::string> expected{"app-server", "--listen", "stdio://"};
    const std::vector<std::string> options = global.options();
    expected.insert(expected.end(), options.begin(), options.end());
    EXPECT_EQ(arguments(), expected);

    // Collects the parameters by method name from the log of the fake server, one JSON message per
    // line. If a method was sent twice, the later parameters win.
    std::map<std::string, Json> params;
    const std::string log = Files::readFile(root.path() / "log");
    for (const std::string_view line : Text::lines(log, Text::EmptyLines::omit)) {
        const Json message = Json::parse(line);
        // Replies carry no method and are skipped, which also makes the lookup of "method" below
        // safe to dereference.
        if (!message.isObject() || !message.objectValue().contains("method")) continue;
        const JsonObject& object = message.objectValue();
        if (const Json* given = object.find("params")) params[object.find("method")->stringValue()] = *given;
    }
    // The thread is not to be kept, may not write and never asks for approval. If a request was
    // not sent, the index operator yields a default Json and the comparison fails.
    EXPECT_EQ(params["thread/start"],
              Json(JsonObject{{"ephemeral", true}, {"sandbox", "read-only"}, {"approvalPolicy", "never"}}));
    EXPECT_EQ(params["mcpServerStatus/list"], Json(JsonObject{{"threadId", "thread-1"}, {"serverName", "aitoearn"}}));
    // A query without parameters still sends an empty arguments object.
    EXPECT_EQ(params["mcpServer/tool/call"], Json(JsonObject{{"threadId", "thread-1"},
                                                             {"server", "aitoearn"},
                                                             {"tool", "list_channel_accounts"},
                                                             {"arguments", JsonObject{}}}));
}

// Each row spoils one answer and leaves the others valid, so the message shows which check stopped
// the read.
TEST_F(AiToEarnTest, ReadRefusals) {
    const AiToEarn::Site global = AiToEarn::Site::global;
    const Json fine = textContent({text("ok")});
    const std::string unchecked = "无法核对 AiToEarn 站点，请检查 Codex 版本和连接。";
    const std::string unauthorised = "请先授权 AiToEarn 国际站。";
    const std::string empty = "本次查询没有有效结果，请检查账号权限。";
    struct Case {
        const char* what;
        Json started, listed, called;
        std::string message;
    };
    // The endpoint is compared exactly, so one extra slash is enough to doubt the site. A null
    // authStatus reads as not authorised, not as a damaged reply. The text of an answer marked as
    // an error, "denied", is never shown; it gets the same message as an answer without any text.
    // A request that fails is reported with its method name.
    const std::vector<Case> cases{
        {"no thread", JsonObject{{"thread", JsonObject{{"id", 7}}}}, status(global), fine,
         "无法启动临时连接，请更新 Codex。"},
        {"no entry", thread, JsonObject{{"data", Json::Array{JsonObject{{"name", "other"}}}}}, fine, unchecked},
        {"trailing slash", thread, status(global, {{"httpUrl", global.endpoint() + "/"}}), fine, unchecked},
        {"other auth", thread, status(global, {{"authStatus", "bearerToken"}}), fine, unauthorised},
        {"auth not text", thread, status(global, {{"authStatus", nullptr}}), fine, unauthorised},
        {"no tool", thread, status(global, {{"tools", JsonObject{{"list_channel_platforms", JsonObject{}}}}}), fine,
         "本站未提供该查询，或连接尚未就绪。"},
        {"error answer", thread, status(global), textContent({text("denied")}, true), empty},
        {"only images", thread, status(global), textContent({JsonObject{{"type", "image"}}}), empty},
        {"no content", thread, status(global), JsonObject{{"content", "text"}}, empty},
        {"request failed", thread, JsonObject{{"error", JsonObject{{"message", "no"}}}}, fine,
         "Codex 暂时无法读取这批记录（mcpServerStatus/list）"},
    };
    // Several rows share a message, so the label is needed to tell which one failed.
    for (const Case& item : cases) {
        answers(item.started, item.listed, item.called);
        EXPECT_EQ(failure([&] { AiToEarn::read(global, AiToEarn::Query::accounts); }), item.message) << item.what;
    }
}

// The limit counts characters, not bytes.
TEST_F(AiToEarnTest, LongAnswersAreCutAtTwentyFourThousandCharacters) {
    const AiToEarn::Site global = AiToEarn::Site::global;
    std::string exact;
    // Each of these takes three bytes in UTF-8, so the text is 72,000 bytes long and still within
    // the limit.
    for (int i = 0; i < 24'000; ++i) exact += "字";
    answers(thread, status(global), textContent({text(exact)}));
    // Exactly 24,000 characters come back whole and without the notice.
    EXPECT_EQ(AiToEarn::read(global, AiToEarn::Query::accounts), exact);
    // The letter and its combining accent form one visible character, number 24,001. Both code
    // points must go; neither may be left in front of the notice.
    answers(thread, status(global), textContent({text(exact + "e\u0301")}));
    EXPECT_EQ(AiToEarn::read(global, AiToEarn::Query::accounts), exact + "\n…内容较长，请到站点查看完整结果。");
}

}  // namespace
}  // namespace brivel
