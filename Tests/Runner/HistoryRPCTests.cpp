// The app-server client against a stand-in that misbehaves in the ways the real Codex app server
// cannot be made to: noise around answers, error answers, silence, foreign ids, oversized lines.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <thread>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/CodexHistory.hpp"
#include "BrivelCore/Runner/HistoryRPC.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path peers = BRIVEL_PEERS;

// Whether no process of the group led by `pid` is left.
bool gone(pid_t pid) { return ::kill(-pid, 0) != 0 && errno == ESRCH && ::kill(pid, 0) != 0 && errno == ESRCH; }

class AppServerClient : public ::testing::Test {
protected:
    void answers(const std::string& json) { Files::writeFileAtomically(root.path() / "answers.json", json); }
    std::vector<std::string> fake(const std::string& mode) {
        return {mode, (root.path() / "answers.json").string()};
    }
    std::vector<Json> logged() {
        std::vector<Json> lines;
        const std::string text = Files::readFile(root.path() / "log");
        for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) {
            lines.push_back(Json::parse(line));
        }
        return lines;
    }
    // The client's error when `mode` meets a "thread/list" request, with the child gone after it.
    std::string failure(const std::string& mode) {
        pid_t pid = -1;
        std::string message;
        try {
            HistoryRPC client(executable, fake(mode));
            pid = client.pid();
            client.initialize();
            client.request("thread/list", {});
        } catch (const ClientError& error) {
            message = error.message();
        }
        EXPECT_TRUE(pid > 0 && gone(pid)) << mode;
        return message;
    }

    TemporaryFolder root{"brivel-app-server-test-"};
    testing::ScopedEnvironment environment{{"HOME", root.path().string()},
                                           {"FAKE_APP_SERVER_LOG", (root.path() / "log").string()}};
    fs::path executable = peers / "fake-app-server";
};

TEST_F(AppServerClient, MatchesAnswersByIdThroughNoise) {
    answers(R"({"thread/list": [{"data": [1]}, {"data": [2]}], "thread/read": [{"error": {"code": -32600, "message": "no"}}],
                "model/list": [[1, 2]]})");
    auto client = std::make_unique<HistoryRPC>(executable, std::vector<std::string>{"answers", (root.path() / "answers.json").string(), "--extra"});
    client->initialize();
    EXPECT_EQ(client->request("thread/list", JsonObject{{"limit", 100}}), (JsonObject{{"data", Json::Array{1}}}));
    // The notification left half-written after the first answer is dropped on the way.
    EXPECT_EQ(client->request("thread/list", {}), (JsonObject{{"data", Json::Array{2}}}));
    try {
        client->request("thread/read", {});
        ADD_FAILURE() << "an error answer was taken";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "Codex 暂时无法读取这批记录（thread/read）");
    }
    try {
        client->request("model/list", {});
        ADD_FAILURE() << "an array result was taken";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "Codex 暂时无法读取这批记录（model/list）");
    }
    EXPECT_EQ(client->serial(), 5);
    const pid_t pid = client->pid();
    client->close();
    client->close();
    client.reset();
    EXPECT_TRUE(gone(pid));

    const std::vector<Json> lines = logged();
    ASSERT_EQ(lines.size(), 7u);
    // The options come after the three fixed words.
    EXPECT_EQ(lines[0], (Json::Array{"app-server", "--listen", "stdio://", "answers",
                                     (root.path() / "answers.json").string(), "--extra"}));
    EXPECT_EQ(lines[1], (JsonObject{{"id", 1}, {"method", "initialize"},
                                    {"params", JsonObject{{"clientInfo", JsonObject{{"name", "brivel"}, {"version", "0.3.0"}}},
                                                          {"capabilities", JsonObject{{"experimentalApi", true}}}}}}));
    EXPECT_EQ(lines[2], (JsonObject{{"method", "initialized"}}));
    EXPECT_EQ(lines[3], (JsonObject{{"id", 2}, {"method", "thread/list"}, {"params", JsonObject{{"limit", 100}}}}));
    EXPECT_EQ(lines[4], (JsonObject{{"id", 3}, {"method", "thread/list"}, {"params", JsonObject{}}}));
    EXPECT_EQ(lines[6].objectValue().find("id")->numberText(), "5");
}

TEST_F(AppServerClient, FailuresEndWithTheChildGone) {
    {
        const HistoryRPC::ShortDeadline shortly(1s);
        EXPECT_EQ(failure("stall"), "读取 Codex 历史超时，请重试");
        // A late answer to another request and the right id written as a string never match.
        EXPECT_EQ(failure("mismatched"), "读取 Codex 历史超时，请重试");
    }
    // 64 MiB must pass the pipe before the deadline, also on a busy machine: the usual one.
    EXPECT_EQ(failure("oversized"), "单页会话过大，暂时无法预览");
    EXPECT_EQ(failure("exit"), "Codex 历史服务已断开");
    try {
        HistoryRPC client(std::nullopt, {});
        ADD_FAILURE() << "a client started without a program";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "未找到本机 Codex CLI");
    }
}

TEST_F(AppServerClient, CancellationEndsTheWait) {
    std::stop_source stop;
    pid_t pid = -1;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    EXPECT_THROW(
        {
            HistoryRPC client(executable, fake("stall"), stop.get_token());
            pid = client.pid();
            client.initialize();
            client.request("thread/list", {});
        },
        CancellationError);
    EXPECT_TRUE(gone(pid));
}

// A thread list that would never end stops after 100 pages.
TEST_F(AppServerClient, EndlessCursorsEndTheListings) {
    Files::writeFileAtomically(root.path() / "endless", "#!/bin/sh\nexec \"" + executable.string() + "\" \"$@\" endless\n");
    fs::permissions(root.path() / "endless", fs::perms::owner_all);
    EXPECT_TRUE(CodexHistory::list(root.path() / "endless").empty());
    std::size_t pages = 0;
    for (const Json& line : logged()) {
        if (line.isObject() && line.objectValue().find("method") != nullptr &&
            *line.objectValue().find("method") == Json("thread/list")) {
            ++pages;
        }
    }
    EXPECT_EQ(pages, 100u);
}

}  // namespace
}  // namespace brivel
