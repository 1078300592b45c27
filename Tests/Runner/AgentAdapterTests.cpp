/*
 * Checks how agent output becomes replies, failure text and progress steps, and what the stalled
 * error and the client built on top of the adapter keep. Most tests feed literal JSON to one
 * adapter call and compare the whole result. The randomized test instead runs the current steps
 * reading beside the reference in namespace before, on the same output and directory, and demands
 * equal results. A change in which lines count as step events therefore has to be made in both
 * readings, or that comparison fails. The helpers share no changing state, so the tests can run in
 * any order.
 */
#include "BrivelCore/Runner/AgentAdapter.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <random>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/Stalled.hpp"

#include <thread>

namespace brivel {
namespace {

using Kind = AgentStep::Kind;

// Must stay a well-formed UUID: JsonReplyChecksSessionAndText dereferences its parse without a
// check.
const std::string session = "6e86418a-b086-426e-8ae0-067a95383e2a";

// Without a thread the request expects no particular session, so a reply may bring any valid one;
// with a thread the reply has to name the same.
AgentRequest request(std::optional<UUID> thread = std::nullopt) {
    AgentRequest request;
    request.directory = "/work/project";
    request.thread = thread;
    return request;
}

// Passes only if jsonReply throws a ClientError with exactly this sentence. A normal return is
// recorded as a failure with the accepted output, and an exception of another type leaves the
// helper and fails the calling test.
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
    // The last line of type result wins, so n is 2, and the text line and the array after it do
    // not disturb the search.
    const std::string lines = "{\"type\":\"result\",\"n\":1}\n\n{\"type\":\"result\",\"n\":2}\nnot json\n[1]\n";
    EXPECT_EQ(AgentAdapter::result(lines)->find("n")->numberText(), "2");
    // With two objects neither stands for the result by itself, unlike the lone object above, so
    // without a result line there is none.
    EXPECT_EQ(AgentAdapter::result("{\"type\":\"assistant\"}\n{\"type\":\"system\"}\n"), std::nullopt);
    EXPECT_EQ(AgentAdapter::result(""), std::nullopt);
}

TEST(AgentAdapterTest, SharedFailureText) {
    // The expected text is the empty result, a line feed and the error E; the number under message
    // adds nothing.
    EXPECT_EQ(AgentAdapter::sharedFailure(R"({"type":"result","is_error":true,"result":"","error":"E","message":7})"), "\nE");
    // The string "true" does not count as the boolean, so this result is no failure and its text
    // stays out.
    EXPECT_EQ(AgentAdapter::sharedFailure(R"({"type":"result","is_error":"true","result":"x"})"), "");
    EXPECT_EQ(AgentAdapter::sharedFailure("{\"type\":\"system\"}\n{\"type\":\"assistant\"}\n"), "");
    // Output that is not JSON is itself the failure text, cut here from 30000 to 20000 characters.
    const std::string plain(30000, 'x');
    EXPECT_EQ(AgentAdapter::sharedFailure(plain), plain.substr(0, 20000));
    // A byte that is not valid UTF-8 becomes the replacement character. The space after \xFF
    // matters: without it the b of "byte" would be read as another hex digit.
    EXPECT_EQ(AgentAdapter::sharedFailure("bad \xFF byte"), "bad \uFFFD byte");
}

TEST(AgentAdapterTest, SpokenSteps) {
    // Five blocks give three steps: Fetch, whose input is a string instead of an object, falls
    // back to the tool's name, while the image and the text that is a number are dropped without
    // spoiling the rest.
    const Json event = Json::parse(R"({"type":"assistant","message":{"content":[
        {"type":"text","text":"hello"},{"type":"tool_use","name":"Read","input":{"file_path":"a"}},
        {"type":"tool_use","name":"Fetch","input":"x"},{"type":"image"},{"type":"text","text":1}]}})");
    EXPECT_EQ(adapter(Engine::claude).steps(event.objectValue()),
              (std::vector<AgentStep>{{Kind::say, "hello"}, {Kind::read, "a"}, {Kind::tool, "Fetch"}}));
    // One element that is no object, the 1 in the second event, discards the whole message, even
    // the valid text before it. That is stricter than the unknown or ill-typed blocks above, which
    // are skipped singly.
    for (const std::string_view text : {R"({"type":"user","message":{"content":[{"type":"text","text":"x"}]}})",
                                        R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"},1]}})",
                                        R"({"type":"assistant","message":"x"})"}) {
        EXPECT_TRUE(adapter(Engine::claude).steps(Json::parse(text).objectValue()).empty()) << text;
    }
}

TEST(AgentAdapterTest, JsonReplyChecksSessionAndText) {
    const UUID thread = *UUID::parse(session);
    const std::string good = R"({"type":"result","result":"好","session_id":")" + session +
                             R"(","usage":{"input_tokens":3,"output_tokens":1}})";
    const AgentReply reply = AgentAdapter::jsonReply(good, request(), Engine::cursor);
    // The usage names no cached tokens, and that count stays empty instead of becoming 0.
    EXPECT_EQ(reply, AgentReply("好", thread, TokenUsage{3, std::nullopt, 1}));
    EXPECT_EQ(AgentAdapter::jsonReply(good, request(thread), Engine::cursor).thread, thread);

    // Refused in turn: a session other than the one asked for, an empty text, a session id that is
    // no UUID, a result marked as an error, and an object with neither text nor session.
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
    // The directory /p and the bold marks go from the message, and the bash -lc wrapper goes from
    // the command. The message of blanks gives no step, and the garbage, empty and array lines are
    // passed over.
    EXPECT_EQ(steps(Engine::codex, output, "/p"), (std::vector<AgentStep>{{Kind::say, "看 a.txt"}, {Kind::run, "cat b"}}));
    EXPECT_TRUE(steps(Engine::claude, output, "/p").empty());
    // A type name written with an escape is still read.
    EXPECT_EQ(steps(Engine::codex, R"({"type":"item\u002ecompleted","item":{"type":"web_search","query":"q"}})", "/p"),
              (std::vector<AgentStep>{{Kind::search, "q"}}));
    // The start of a line alone can refuse it; an escape before the item's type leaves it to the full reading.
    EXPECT_TRUE(steps(Engine::codex, R"({"type":"item.completed","item":{"id":"1","type":"reasoning","text":"x"} junk)", "/p").empty());
    EXPECT_EQ(steps(Engine::codex, R"({"type":"item.started","item":{"id":"a\"b","type":"command_execution","command":"ls"}})", "/p"),
              (std::vector<AgentStep>{{Kind::run, "ls"}}));
    EXPECT_EQ(steps(Engine::codex, R"({"type":"item.started","item":{"id":1,"type":"command_execution","command":"ls"}})", "/p"),
              (std::vector<AgentStep>{{Kind::run, "ls"}}));
    // Here the start of the line fits a step event, so only the full reading can find that the
    // outer object is never closed.
    EXPECT_TRUE(steps(Engine::codex, R"({"type":"item.started","item":{"id":"1","type":"command_execution","command":"ls"} junk)", "/p").empty());
    EXPECT_EQ(steps(Engine::cursor, R"({"type":"tool_call","subtype":"started","tool_call":{"grepToolCall":{"args":{"pattern":"x"}}}})", "/p"),
              (std::vector<AgentStep>{{Kind::search, "x"}}));
}

// The reading of steps as it was first written: a line admitted by its "type" (and its item's)
// is parsed whole again with Json::parse and given to the adapter. Kept to check the reading of
// only what the steps need, from the same parse, against.
namespace before {

// Decides from the type fields alone whether a line is worth a full parse. The parser and the
// buffer are reused from line to line, so one filter serves one thread at a time.
class EventFilter {
public:
    // Here readable counts the bytes that may be read from the start of the line, including those
    // of the lines after it. simdjson reads past the end of its input, so it must be at least the
    // line's length plus the padding.
    bool admits(std::string_view line, std::size_t readable, std::span<const StepEvent> events) {
        const char* start = line.data();
        // A line near the end of the output lacks that room, and reading it in place could run
        // past the memory of the output; it is copied and followed by spaces instead.
        if (readable < line.size() + simdjson::SIMDJSON_PADDING) {
            buffer_.assign(line);
            buffer_.append(simdjson::SIMDJSON_PADDING, ' ');
            start = buffer_.data();
            readable = buffer_.size();
        }
        simdjson::ondemand::document document;
        simdjson::ondemand::object object;
        std::string_view type;
        // On-demand parsing checks values only as they are reached, so a line with a broken value
        // further on can still be admitted. The caller's full parse has the last word.
        if (parser_.iterate(start, line.size(), readable).get(document) != simdjson::SUCCESS ||
            document.get_object().get(object) != simdjson::SUCCESS ||
            object.find_field_unordered("type").get_string().get(type) != simdjson::SUCCESS) {
            return false;
        }
        bool nested = false;
        // An event without an item type admits the line by the outer type alone; otherwise a match
        // only means that the item has to be looked at.
        for (const StepEvent& event : events) {
            if (event.type != type) continue;
            if (event.item.empty()) return true;
            nested = true;
        }
        if (!nested) return false;
        simdjson::ondemand::object item;
        std::string_view itemType;
        // The unordered search also finds an item written before the type. The text in type stays
        // valid meanwhile, since the parser's strings last until its next iterate.
        if (object.find_field_unordered("item").get_object().get(item) != simdjson::SUCCESS ||
            item.find_field_unordered("type").get_string().get(itemType) != simdjson::SUCCESS) {
            return false;
        }
        // Both types must match the same event: the outer type of one with the item type of
        // another is not enough.
        return std::any_of(events.begin(), events.end(),
                           [&](const StepEvent& event) { return event.type == type && event.item == itemType; });
    }

private:
    simdjson::ondemand::parser parser_;
    std::string buffer_;
};

std::vector<AgentStep> steps(Engine engine, std::string_view output, std::string_view directory) {
    const AgentAdapter reader = adapter(engine);
    EventFilter filter;
    std::vector<AgentStep> shown;
    for (const std::string_view line : jsonLines(output)) {
        // Bytes from the start of this line to the end of the whole output: a line starting at
        // byte 80 of 100 has 20.
        const auto readable = static_cast<std::size_t>(output.data() + output.size() - line.data());
        if (!filter.admits(line, readable, reader.stepEvents())) continue;
        const auto event = jsonObjectLine(line);
        if (!event) continue;
        for (const AgentStep& step : reader.steps(*event)) {
            // A step may have nothing to show, and is then left out; otherwise its shown form for
            // this directory is kept.
            if (auto visible = step.shown(directory)) shown.push_back(std::move(*visible));
        }
    }
    return shown;
}

}  // namespace before

// nested(2) is "[[]]". The depths 510 to 512 used below add to the depth of the place they land
// in: 511 makes 512 levels in the outer object and 513 inside its item.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Lines of every engine's step events with members put in at random: keys the steps read given
// twice, written with escapes or holding other types; values that Json::parse refuses (bad
// numbers, escapes, atoms, raw controls, nesting past its limit); garbage around the object.
// Each output is read in place and, for its last line, from a padded copy.
TEST(AgentAdapterTest, StepsAsBeforeOnMangledLines) {
    const std::vector<std::string> lines = {
        R"({"type":"item.started","item":{"id":"item_1","type":"command_execution","command":"bash -lc 'ls /p/a'","exit_code":null}})",
        R"({"type":"item.completed","item":{"type":"agent_message","text":"看 **/p/a.txt**\n好","phase":"commentary"}})",
        R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"/p/a","kind":"update"},{"kind":"x"},"s",{"path":"b"}]}})",
        R"({"type":"item.completed","item":{"type":"web_search","query":"q"}})",
        R"({"type":"item.started","item":{"type":"mcp_tool_call","server":"s","tool":"t"}})",
        R"({"type":"item.completed","item":{"type":"agent_message","text":"答","phase":"final_answer"}})",
        R"({"type":"assistant","message":{"id":"m","content":[{"type":"text","text":"hi"},{"type":"tool_use","id":"t","name":"Grep","input":{"pattern":"TODO","path":"/p/src"}}],"usage":{"input_tokens":10}},"session_id":"s"})",
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Fetch","input":{"url":"u","name":"n"}},{"type":"text","text":"x"}]}})",
        R"({"type":"tool_call","subtype":"started","tool_call":{"readToolCall":{"args":{"path":"/p/a.txt"}}}})",
        R"({"type":"tool_call","subtype":"started","tool_call":{"function":{"name":"grep_repo"}}})",
    };
    // The last two keys hold a literal backslash, so JSON reads them as type and text while a
    // plain byte search would miss them.
    const std::vector<std::string> keys = {"type", "item", "text", "command", "changes", "path", "message", "content", "name",
                                           "input", "query", "phase", "tool_call", "subtype", "x", "typ\\u0065", "te\\u0078t"};
    const std::vector<std::string> values = {
        R"("str")", R"("\u4e2d\n\"")", "1", "-0.5e+3", "1e400", "true", "false", "null", "[]", "{}", R"([1,{"a":[null]}])",
        R"({"type":"text","text":"dup"})", R"("item.completed")", R"("assistant")", R"({"type":"agent_message","text":"other"})",
        R"([{"type":"text","text":"more"}])", R"({"path":"c"})", nested(510), nested(511), nested(512),
        "01", "1.", "tru", "nul", R"("\x")", R"("\ud800")", "\"a\tb\"", "[1,]", R"({"a"})", "-", "+1", "0x1"};
    // The fixed seed makes a failure repeat on the next run with the same standard library;
    // another library may draw other numbers from the distribution.
    std::mt19937 random(3);
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap to the largest size.
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto mangled = [&] {
        std::string line = lines[below(lines.size())];
        // Puts in 0 to 3 members. The places are searched anew each time, because an insertion
        // shifts the text and may bring braces and commas of its own.
        for (std::size_t count = below(4); count > 0; --count) {
            std::vector<std::size_t> places;
            bool quoted = false;
            for (std::size_t i = 0; i < line.size(); ++i) {
                // An unescaped quote opens or closes a string, so braces and commas inside strings
                // are no places. Each line begins with a brace, hence there is always at least one
                // place.
                if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
                if (!quoted && (line[i] == '{' || line[i] == ',')) places.push_back(i + 1);
            }
            // The trailing comma joins the member to what follows. In an empty object it leaves
            // {"x":1,}, and after a comma of an array it puts a key where none may stand: both are
            // wanted as broken input.
            const std::string member = "\"" + keys[below(keys.size())] + "\":" + values[below(values.size())] + ",";
            line.insert(places[below(places.size())], member);
        }
        // Five of the twelve draws damage the line as a whole; the other seven leave it as it is,
        // so that enough lines still give steps.
        switch (below(12)) {
            case 0: line += " x"; break;
            case 1: line = " " + line + " \r"; break;
            case 2: line = "\xEF\xBB\xBF" + line; break;
            case 3: line = "[" + line + "]"; break;
            case 4: line.pop_back(); break;
            default: break;
        }
        return line;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string output;
        for (std::size_t count = 1 + below(3); count > 0; --count) output += mangled() + "\n";
        // In about half of the rounds the last line ends exactly where the output does, without a
        // line feed.
        if (below(2) == 0) output.pop_back();
        // All engines read the same output, so each also meets the events of the others.
        for (const Engine engine : allEngines) {
            ASSERT_EQ(steps(engine, output, "/p"), before::steps(engine, output, "/p")) << rawValue(engine) << "\n" << output;
        }
    }
}

TEST(AgentAdapterTest, StalledDetailIsMaskedAndCut) {
    const std::string secret = "sk-abcdefghijklmnopqrstuvwxyz123456";
    // Two failures, of which the later one is to be shown. Its 300 z's make the message longer
    // than the detail may be, so the cut falls among them and the closing bracket follows a z.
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
    // Declared outside the block so that the client outlives the fixture it is made under.
    std::optional<AgentClient> bound;
    {
        const AgentClient::OfflineFixture fixture;
        // The client notes the fixture when it is made: once the block has ended the thread has no
        // binding any more, yet this client still reports it.
        bound.emplace(Engine::claude, "/usr/bin/claude", true, "/m", "/h");
        // Another thread does not inherit the binding by itself.
        std::thread([] { EXPECT_FALSE(AgentClient::offlineFixture()); }).join();
    }
    EXPECT_FALSE(AgentClient::offlineFixture());
    EXPECT_TRUE(bound->fixture());
}

}  // namespace
}  // namespace brivel
