// Installation from the vendors' addresses, routed to a loopback HTTPS server whose test
// certificate names them; certificate checks stay on.
#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"
#include "Support/HttpsServer.hpp"
#include "Tools/FakeKiln.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::HttpsServer;
using testing::refusal;
using testing::ScopedEnvironment;

class ToolInstall : public ::testing::Test {
protected:
    ToolInstall() { Files::createFolder(home); }

    // A script that leaves its folder's mode and its own name in the home folder.
    std::string script(const std::string& tail = "") const {
        return "#!/bin/bash\nstat -c '%a' \"$(dirname \"$0\")\" > \"$HOME/installed\"\nbasename \"$0\" >> \"$HOME/installed\"\n" + tail;
    }

    std::vector<std::string> requested() const {
        std::vector<std::string> urls;
        for (const auto& request : server.requests()) urls.push_back(request.url);
        return urls;
    }

    bool leftFolders() const {
        for (const auto& entry : fs::directory_iterator(temporary)) {
            if (entry.path().filename().string().starts_with("brivel-install-")) return true;
        }
        return false;
    }

    TemporaryFolder root{"brivel-install-test-"};
    fs::path home = root.path() / "home";
    HttpsServer server{{"chatgpt.com", "releases.openai.com", "cursor.com", "downloads.example.com"}};
    Http::ScopedTransport routing{server.transport()};
    // The installers' folders go here; the server's own stays in the machine's.
    TemporaryFolder temporaryFolder{"tmp-", root.path()};
    fs::path temporary = temporaryFolder.path();
    ScopedEnvironment environment{{"TMPDIR", temporary.string()}};
    ToolSetup setup{home, root.path() / "brivel-memory"};
};

TEST_F(ToolInstall, RunsAnAllowedHostsScriptInAPrivateFolder) {
    // Codex's download may end on the vendor's release host.
    server.route("/codex/install.sh", HttpsServer::Reply(302).with("Location", "https://releases.openai.com/codex/latest.sh"));
    server.route("/codex/latest.sh", script());
    setup.install(Engine::codex);
    EXPECT_EQ(Files::readFile(home / "installed"), "700\ninstall.sh\n");
    EXPECT_EQ(requested(), (std::vector<std::string>{"/codex/install.sh", "/codex/latest.sh"}));
    EXPECT_FALSE(leftFolders());

    fs::remove(home / "installed");
    server.route("/install", script());
    setup.install(Engine::cursor);
    EXPECT_EQ(Files::readFile(home / "installed"), "700\ninstall.sh\n");
    EXPECT_FALSE(leftFolders());
}

TEST_F(ToolInstall, RefusesOtherHostsPlainHttpAndBadAnswersAndRunsNothing) {
    const std::string codex = "没能从 chatgpt.com 下载 Codex，请检查网络后再试。";
    const std::string cursor = "没能从 cursor.com 下载 Cursor，请检查网络后再试。";
    server.route("/elsewhere.sh", script());

    // A redirect off the list, or to plain HTTP, is refused before it is followed.
    server.route("/codex/install.sh", HttpsServer::Reply(302).with("Location", "https://downloads.example.com/elsewhere.sh"));
    EXPECT_EQ(refusal([&] { setup.install(Engine::codex); }), codex);
    server.route("/codex/install.sh", HttpsServer::Reply(302).with("Location", "http://releases.openai.com/elsewhere.sh"));
    EXPECT_EQ(refusal([&] { setup.install(Engine::codex); }), codex);
    // The Cursor download may not leave its own host, not even for Codex's release host.
    server.route("/install", HttpsServer::Reply(301).with("Location", "https://releases.openai.com/elsewhere.sh"));
    EXPECT_EQ(refusal([&] { setup.install(Engine::cursor); }), cursor);
    EXPECT_EQ(requested(), (std::vector<std::string>{"/codex/install.sh", "/codex/install.sh", "/install"}));

    // An answer other than 200 or far too large, whatever its body.
    server.route("/install", HttpsServer::Reply(404, script()));
    EXPECT_EQ(refusal([&] { setup.install(Engine::cursor); }), cursor);
    server.route("/install", HttpsServer::Reply(500, script()));
    EXPECT_EQ(refusal([&] { setup.install(Engine::cursor); }), cursor);
    server.route("/install", script() + std::string(4'000'000, '#'));
    EXPECT_EQ(refusal([&] { setup.install(Engine::cursor); }), cursor);

    // An address that is not HTTPS is never asked; one on another host is asked but not run.
    {
        ToolSetup::Installers plain({{Engine::cursor, {"http://cursor.com/install", {"cursor.com"}}}});
        const std::size_t before = server.requests().size();
        EXPECT_EQ(refusal([&] { setup.install(Engine::cursor); }), cursor);
        EXPECT_EQ(server.requests().size(), before);
    }
    {
        ToolSetup::Installers other({{Engine::cursor, {"https://downloads.example.com/elsewhere.sh", {"cursor.com"}}}});
        EXPECT_EQ(refusal([&] { setup.install(Engine::cursor); }), "没能从 downloads.example.com 下载 Cursor，请检查网络后再试。");
    }
    EXPECT_FALSE(fs::exists(home / "installed"));
    EXPECT_TRUE(fs::is_empty(temporary));

    // A page that is not a script.
    server.route("/install", "<!doctype html><p>Install Cursor</p>");
    EXPECT_EQ(refusal([&] { setup.install(Engine::cursor); }), "下载到的不是 Cursor 的安装程序，已停止。");
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_EQ(refusal([&] { setup.install(Engine::claude); }), "请在电脑页安装 Kiln。");
}

TEST_F(ToolInstall, AFailingScriptLeavesNoFolder) {
    EXPECT_EQ(refusal([&] { setup.install(Engine::codex, script("exit 4\n")); }), "Codex 没有装好，请检查网络后再试。");
    EXPECT_TRUE(fs::exists(home / "installed"));
    EXPECT_FALSE(leftFolders());
    EXPECT_EQ(refusal([&] { setup.install(Engine::claude, "#!/bin/sh\nexit 1\n"); }), "Claude Code 没有装好，请检查网络后再试。");
}

TEST_F(ToolInstall, SourceIsTheInstallersHost) {
    EXPECT_EQ(ToolSetup::source(Engine::codex), "chatgpt.com");
    EXPECT_EQ(ToolSetup::source(Engine::cursor), "cursor.com");
    ToolSetup::Installers hostless({{Engine::cursor, {"not an address", {}}}});
    EXPECT_EQ(ToolSetup::source(Engine::cursor), "");
}

}  // namespace
}  // namespace brivel
