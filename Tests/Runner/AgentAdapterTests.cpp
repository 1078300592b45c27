#include "BrivelCore/Runner/AgentAdapter.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/Stalled.hpp"

#include <thread>

namespace brivel {
namespace {

using Kind = AgentStep::Kind;

const std::string session = "6e86418a-b086-426e-8ae0-067a95383e2a";

AgentRequest request(std::optional<UUID> thread = std::nullopt) {
    AgentRequest request;
    request.directory = "/work/project";
    request.thread = thread;
    return request;
}

void expectRefused(const std::string& output, const AgentRequest& request, Engine engine) {
    try {
        AgentAdapter::jsonReply(output, request, engine);
        ADD_FAILURE() << "accepted: " << output;
    } catch (const ClientError& error) {
        EXPECT_EQ(error.message(), "未能核对 " + std::string(rawValue(engine)) + " 返回结果与会话。") << output;
    }
}

TEST(AgentAdapterTest, ConstantsOfEachEngine) {
    EXPECT_EQ(adapter(Engine::codex).loginArguments(), (std::vector<std::string>{"login", "status"}));
    EXPECT_EQ(adapter(Engine::cursor).loginArguments(), (std::vector<std::string>{"status", "--format", "json"}));
    EXPECT_EQ(adapter(Engine::claude).loginArguments(), (std::vector<std::string>{"auth", "status"}));
    EXPECT_EQ(adapter(Engine::codex).locations().size(), 5u);
    EXPECT_EQ(adapter(Engine::codex).locations().back(), "/usr/local/bin/codex");
    EXPECT_EQ(adapter(Engine::cursor).locations().front(), ".local/bin/cursor-agent");
    EXPECT_TRUE(adapter(Engine::claude).locations().empty());
    for (const Engine engine : allEngines) {
        const AgentAdapter a = adapter(engine);
        EXPECT_EQ(a.engine(), engine);
        EXPECT_EQ(a.supportsImages(), supportsImages(engine));
        EXPECT_EQ(a.supportsLinkedHistory(), supportsLinkedHistory(engine));
        EXPECT_EQ(a.runsCommands(), runsCommands(engine));
        EXPECT_EQ(a.streams(), engine == Engine::codex);
        EXPECT_EQ(a.loginUsesStderr(), engine == Engine::codex);
    }
}

TEST(AgentAdapterTest, FindsTheResultObject) {
    // One object is its own result, whatever its type.
    EXPECT_EQ(AgentAdapter::result(R"({"type":"x","a":1})")->find("a")->numberText(), "1");
    const std::string lines = "{\"type\":\"result\",\"n\":1}\n\n{\"type\":\"result\",\"n\":2}\nnot json\n[1]\n";
    EXPECT_EQ(AgentAdapter::result(lines)->find("n")->numberText(), "2");
    EXPECT_EQ(AgentAdapter::result("{\"type\":\"assistant\"}\n{\"type\":\"system\"}\n"), std::nullopt);
    EXPECT_EQ(AgentAdapter::result(""), std::nullopt);
}

TEST(AgentAdapterTest, SharedFailureText) {
    EXPECT_EQ(AgentAdapter::sharedFailure(R"({"type":"result","is_error":true,"result":"","error":"E","message":7})"), "\nE");
    EXPECT_EQ(AgentAdapter::sharedFailure(R"({"type":"result","is_error":"true","result":"x"})"), "");
    EXPECT_EQ(AgentAdapter::sharedFailure("{\"type\":\"system\"}\n{\"type\":\"assistant\"}\n"), "");
    const std::string plain(30000, 'x');
    EXPECT_EQ(AgentAdapter::sharedFailure(plain), plain.substr(0, 20000));
    EXPECT_EQ(AgentAdapter::sharedFailure("bad \xFF byte"), "bad \uFFFD byte");
}

TEST(AgentAdapterTest, SpokenSteps) {
    const Json event = Json::parse(R"({"type":"assistant","message":{"content":[
        {"type":"text","text":"hello"},{"type":"tool_use","name":"Read","input":{"file_path":"a"}},
        {"type":"tool_use","name":"Fetch","input":"x"},{"type":"image"},{"type":"text","text":1}]}})");
    EXPECT_EQ(AgentAdapter::spoken(event.objectValue()),
              (std::vector<AgentStep>{{Kind::say, "hello"}, {Kind::read, "a"}, {Kind::tool, "Fetch"}}));
    for (const std::string_view text : {R"({"type":"user","message":{"content":[{"type":"text","text":"x"}]}})",
                                        R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"},1]}})",
                                        R"({"type":"assistant","message":"x"})"}) {
        EXPECT_TRUE(AgentAdapter::spoken(Json::parse(text).objectValue()).empty()) << text;
    }
}

TEST(AgentAdapterTest, JsonReplyChecksSessionAndText) {
    const UUID thread = *UUID::parse(session);
    const std::string good = R"({"type":"result","result":"好","session_id":")" + session +
                             R"(","usage":{"input_tokens":3,"output_tokens":1}})";
    const AgentReply reply = AgentAdapter::jsonReply(good, request(), Engine::cursor);
    EXPECT_EQ(reply, AgentReply("好", thread, TokenUsage{3, std::nullopt, 1}));
    EXPECT_EQ(AgentAdapter::jsonReply(good, request(thread), Engine::cursor).thread, thread);

    expectRefused(good, request(UUID()), Engine::cursor);
    expectRefused(R"({"type":"result","result":"","session_id":")" + session + "\"}", request(), Engine::claude);
    expectRefused(R"({"type":"result","result":"x","session_id":"abc"})", request(), Engine::codex);
    expectRefused(R"({"type":"result","is_error":true,"result":"x","session_id":")" + session + "\"}", request(), Engine::cursor);
    expectRefused("{\"type\":\"assistant\"}\n", request(), Engine::cursor);
}

TEST(AgentAdapterTest, StepsOfJsonLines) {
    const std::string output =
        "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"看 **/p/a.txt**\"}}\n"
        "garbage\n\n[]\n"
        "{\"type\":\"item.started\",\"item\":{\"type\":\"command_execution\",\"command\":\"bash -lc 'cat /p/b'\"}}\n"
        "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"   \"}}\n";
    EXPECT_EQ(steps(Engine::codex, output, "/p"), (std::vector<AgentStep>{{Kind::say, "看 a.txt"}, {Kind::run, "cat b"}}));
    EXPECT_TRUE(steps(Engine::claude, output, "/p").empty());
    // A type name written with an escape is still read.
    EXPECT_EQ(steps(Engine::codex, R"({"type":"item\u002ecompleted","item":{"type":"web_search","query":"q"}})", "/p"),
              (std::vector<AgentStep>{{Kind::search, "q"}}));
    EXPECT_EQ(steps(Engine::cursor, R"({"type":"tool_call","subtype":"started","tool_call":{"grepToolCall":{"args":{"pattern":"x"}}}})", "/p"),
              (std::vector<AgentStep>{{Kind::search, "x"}}));
}

TEST(AgentAdapterTest, StalledDetailIsMaskedAndCut) {
    const std::string secret = "sk-abcdefghijklmnopqrstuvwxyz123456";
    const std::string events = "{\"type\":\"error\",\"message\":\"first\"}\n"
                               "{\"type\":\"turn.failed\",\"error\":{\"message\":\"bad key " + secret + " " +
                               std::string(300, 'z') + "\",\"code\":\"E1\"}}\n";
    const Stalled stalled = Stalled::composed(adapter(Engine::codex), "等待 Codex 超时。", events);
    EXPECT_EQ(stalled.engine, Engine::codex);
    const std::string text = *stalled.errorDescription;
    EXPECT_TRUE(text.starts_with("等待 Codex 超时。（Codex：bad key ")) << text;
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("z）")) << text;
    EXPECT_EQ(text, stalled.what());

    // Tools that do not stream get no detail; neither does a stream without failure.
    EXPECT_EQ(*Stalled::composed(adapter(Engine::cursor), "超时。", R"({"type":"result","is_error":true,"result":"x"})").errorDescription, "超时。");
    EXPECT_EQ(*Stalled::composed(adapter(Engine::codex), "超时。", "{\"type\":\"turn.started\"}\n").errorDescription, "超时。");
}

TEST(AgentClientTest, KeepsTheFixtureOfItsMaking) {
    const AgentClient plain(Engine::claude, "/k", false, "/m", "/h");
    EXPECT_FALSE(plain.fixture());
    std::optional<AgentClient> bound;
    {
        const AgentClient::OfflineFixture fixture;
        bound.emplace(Engine::claude, "/usr/bin/claude", true, "/m", "/h");
        // Another thread does not inherit the binding by itself.
        std::thread([] { EXPECT_FALSE(AgentClient::offlineFixture()); }).join();
    }
    EXPECT_FALSE(AgentClient::offlineFixture());
    EXPECT_TRUE(bound->fixture());
}

}  // namespace
}  // namespace brivel
