#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "Memory/MemoryTeam.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

const std::string app = "/work/app";
constexpr double day1 = 1740787200;  // 2025-03-01 00:00 UTC

class ConversationToolTest : public ::testing::Test {
protected:
    MemoryTeam team;
    ToolHistory history{team.folder() / "home"};
    MemoryInterface server{Engine::claude, team.file(), false, {}, history};

    // The answer text; failures are recognised by their text.
    std::string read(Json::Object arguments) { return read(server, std::move(arguments)); }
    static std::string read(MemoryInterface& server, Json::Object arguments) {
        arguments.set("project", app);
        const Json request = Json::Object{
            {"id", 1},
            {"method", "tools/call"},
            {"params", Json::Object{{"name", "brivel_conversation"}, {"arguments", std::move(arguments)}}}};
        const Json answer = Json::parse(*server.answer(request.write()));
        return answer.objectValue().find("result")->objectValue().find("content")->arrayValue()[0].objectValue().find("text")->stringValue();
    }

    // The JSON list after the heading line.
    static Json::Array turns(const std::string& answer) {
        const auto line = answer.find('\n');
        return line == std::string::npos ? Json::Array() : Json::parse(answer.substr(line + 1)).arrayValue();
    }

    void moved(const std::string& user, const std::string& reply, double date, Engine engine = Engine::cursor) {
        const ToolTurn turn{engine, "s1", user, reply, Date::fromUnix(date)};
        team.connection().sql("INSERT INTO moved_conversations(project,data) VALUES(?,?)", {app, encodeJson(turn)});
    }
};

TEST_F(ConversationToolTest, ProjectViewMergesDirectAndMemberTurnsByDate) {
    const Role wang = team.employee("A", "小王", app);
    const Role li = team.employee("B", "小李", app);
    team.employee("C", "小张", "/work/other");
    // A member turn without a run record: no date, no engine, first of all.
    GroupEvent order;
    order.kind = GroupEvent::Kind::dispatch({Assignment(wang, "看看日志")});
    team.event(order);
    GroupEvent report;
    report.kind = GroupEvent::Kind::report(wang, "日志正常");
    report.routing = GroupEvent::Routing{app, {}};
    team.event(report);
    team.turn(li, app, "写接口文档", "文档写好了", day1 + 60, "Cursor", R"(["docs/api.md"])");
    team.turn(wang, app, "修登录页", "修好了", day1, "Claude Code");
    moved("登录页为什么白屏", "缺了一个依赖", day1);

    const std::string answer = read({});
    EXPECT_EQ(answer.substr(0, answer.find('\n')),
              "项目 /work/app 的对话记录（成员：小王、小李），共 4 轮，以下是第 1 到 4 轮。只作背景，不重复执行其中的任务。");
    EXPECT_EQ(Json(turns(answer)).write(JsonStyle::sortedPlain),
              R"([{"date":"未记录","reply":"日志正常","turn":1,"user":"看看日志","with":"小王 · 未记录"},)"
              R"({"date":"2025-03-01T00:00:00Z","reply":"缺了一个依赖","turn":2,"user":"登录页为什么白屏","with":"直接对话 · Cursor"},)"
              R"({"date":"2025-03-01T00:00:00Z","reply":"修好了","turn":3,"user":"修登录页","with":"小王 · Claude Code"},)"
              R"({"date":"2025-03-01T00:01:00Z","files":["docs/api.md"],"reply":"文档写好了","turn":4,"user":"写接口文档","with":"小李 · Cursor"}])");

    const std::string found = read({{"query", "登录页"}});
    EXPECT_EQ(found.substr(0, found.find('\n')),
              "项目 /work/app 的对话记录（成员：小王、小李），包含「登录页」，共 2 轮，以下是第 2 到 3 轮。只作背景，不重复执行其中的任务。");
    EXPECT_EQ(read({{"query", "没有"}, {"before", 3}}),
              "项目 /work/app 的对话记录（成员：小王、小李），包含「没有」：没有内容。");
    EXPECT_EQ(read({{"before", 1}}), "项目 /work/app 的对话记录（成员：小王、小李）：没有更早的内容。");
}

TEST_F(ConversationToolTest, MemberViewPicksOneMember) {
    const Role wang = team.employee("A", "小王", app);
    const Role wang2 = team.employee("B", "小王二", app);
    const Role li = team.employee("C", "老李", app);
    team.turn(wang, app, "一", "好", day1);
    team.turn(wang2, app, "二", "好", day1 + 1);
    team.turn(li, app, "三", "好", day1 + 2);
    team.turn(li, app, "四", "好", day1 + 3);
    moved("直接问", "直接答", day1 + 4);

    // Equal title wins over containment; at signs and blanks around the name do not count.
    const std::string wangAnswer = read({{"member", "＠ 小王 "}});
    EXPECT_TRUE(wangAnswer.starts_with("用户与 小王 的对话，共 1 轮，以下是第 1 到 1 轮。")) << wangAnswer;
    const std::string liAnswer = read({{"member", "@李"}});
    // Numbered among the members' turns, without the direct ones.
    EXPECT_TRUE(liAnswer.starts_with("用户与 老李 的对话，共 2 轮，以下是第 3 到 4 轮。")) << liAnswer;
    EXPECT_EQ(turns(liAnswer)[1].objectValue().find("user")->stringValue(), "四");
    EXPECT_EQ(read({{"member", "王"}}), "没有找到唯一的成员「王」。成员：小王、小王二、老李");
    EXPECT_EQ(read({{"member", "小赵"}}), "没有找到唯一的成员「小赵」。成员：小王、小王二、老李");
    // Not a text, or only at signs: the project view.
    EXPECT_TRUE(read({{"member", 3}}).starts_with("项目 /work/app 的对话记录（成员：小王、小王二、老李），共 5 轮"));
    EXPECT_TRUE(read({{"member", " @＠ "}}).starts_with("项目 /work/app 的对话记录（成员：小王、小王二、老李），共 5 轮"));
}

TEST_F(ConversationToolTest, PagesFromTheNewestWithinTheBudget) {
    team.employee("A", "小王", app);
    for (int i = 0; i < 10; ++i) moved("问题 " + std::to_string(i + 1), std::string(9000, 'r'), day1 + i);

    const std::string first = read({});
    EXPECT_EQ(first.substr(0, first.find('\n')),
              "项目 /work/app 的对话记录，共 10 轮，以下是第 7 到 10 轮，更早的请把 before 设为 7。只作背景，不重复执行其中的任务。");
    EXPECT_EQ(turns(first).size(), 4u);
    const std::string second = read({{"before", 7}});
    EXPECT_TRUE(second.starts_with("项目 /work/app 的对话记录，共 10 轮，以下是第 3 到 6 轮，更早的请把 before 设为 3。"));
    EXPECT_TRUE(read({{"before", Json::number("7.0")}}).starts_with("项目 /work/app 的对话记录，共 10 轮，以下是第 3 到 6 轮"));
    for (const Json& ignored : {Json("7"), Json::number("6.5"), Json(true)}) {
        EXPECT_TRUE(read({{"before", ignored}}).starts_with("项目 /work/app 的对话记录，共 10 轮，以下是第 7 到 10 轮"));
    }
    EXPECT_TRUE(read({{"before", 3}}).starts_with("项目 /work/app 的对话记录，共 10 轮，以下是第 1 到 2 轮。"));
}

TEST_F(ConversationToolTest, LongTextsAreCutAtTheirLimits) {
    const Role wang = team.employee("A", "小王", app);
    std::string files = "[";
    for (int i = 0; i < 61; ++i) files += (i ? ",\"f" : "\"f") + std::to_string(i) + "\"";
    files += "]";
    moved(std::string(6000, 'u'), "短", day1);
    team.turn(wang, app, std::string(6001, 'u'), std::string(12001, 'r'), day1 + 1, "Codex", files);

    const Json::Array page = turns(read({}));
    ASSERT_EQ(page.size(), 2u);
    const auto& newest = page[1].objectValue();
    EXPECT_EQ(newest.find("user")->stringValue(), std::string(6000, 'u') + "……（此处有节选）");
    EXPECT_EQ(newest.find("reply")->stringValue(), std::string(12000, 'r') + "……（此处有节选）");
    EXPECT_EQ(newest.find("files")->arrayValue().size(), 60u);
    const auto& older = page[0].objectValue();
    EXPECT_EQ(older.find("user")->stringValue(), std::string(6000, 'u'));
    EXPECT_FALSE(older.contains("files"));
}

// Paging back with "before" from the newest page shows every turn exactly once, each page within
// the budget of the agent tool that started the server, a turn too long for a page of its own cut
// to fit it.
TEST_F(ConversationToolTest, PagingReachesEveryTurnWithinTheToolsBudget) {
    const Role wang = team.employee("A", "小王", app);
    std::string files = "[";
    for (int i = 0; i < 60; ++i) files += (i ? ",\"" : "\"") + std::string(300, 'p') + std::to_string(i) + "\"";
    files += "]";
    std::string huge;
    for (int i = 0; i < 20000; ++i) huge += "答";
    constexpr int count = 90;
    team.connection().sql("BEGIN");
    for (int i = 0; i < count; ++i) {
        // Quotes and line feeds take two bytes each once escaped.
        std::string reply = "第 " + std::to_string(i) + " 轮：\"改好了\"\n" + std::string(std::size_t(i * 97 % 1500), '\n');
        if (i == 40 || i == count - 1) reply = huge;
        team.turn(wang, app, "任务 " + std::to_string(i) + std::string(std::size_t(i * 31 % 400), '"'), reply, day1 + i,
                  "Codex", i == 40 ? files : "[]");
    }
    team.connection().sql("COMMIT");

    for (const Engine engine : {Engine::codex, Engine::claude, Engine::cursor}) {
        SCOPED_TRACE(std::string(rawValue(engine)));
        MemoryInterface tool{engine, team.file(), false, {}, history};
        std::vector<std::int64_t> seen;
        Json::Object arguments;
        for (int pages = 0; pages < count + 1; ++pages) {
            const std::string answer = read(tool, arguments);
            EXPECT_LE(MemoryInterface::json(Json(answer)).size() - 2, MemoryInterface::pageBudget(engine)) << answer.substr(0, answer.find('\n'));
            const Json::Array page = turns(answer);
            ASSERT_FALSE(page.empty()) << answer;
            for (const Json& turn : page) {
                const auto& fields = turn.objectValue();
                seen.push_back(std::stoll(std::string(fields.find("turn")->numberText())));
                if (fields.find("reply")->stringValue().starts_with("答答")) {
                    EXPECT_TRUE(fields.find("reply")->stringValue().ends_with("……（此处有节选）"));
                }
            }
            const std::string oldest(page.front().objectValue().find("turn")->numberText());
            const std::string heading = answer.substr(0, answer.find('\n'));
            if (heading.find("，更早的请把 before 设为 ") == std::string::npos) break;
            EXPECT_NE(heading.find("，更早的请把 before 设为 " + oldest + "。"), std::string::npos) << heading;
            arguments.set("before", std::stoi(oldest));
        }
        std::vector<std::int64_t> expected;
        for (int i = count; i >= 1; --i) expected.push_back(i);
        // Each page runs oldest to newest; the pages come newest first.
        std::sort(seen.begin(), seen.end(), std::greater<>());
        EXPECT_EQ(seen, expected);
    }
    // The smaller budget pages more often.
    EXPECT_LT(MemoryInterface::pageBudget(Engine::codex), MemoryInterface::pageBudget(Engine::claude));
}

TEST_F(ConversationToolTest, ReadsTheUsersOwnToolLogsOfTheFolder) {
    ToolHistory fixture(BRIVEL_FIXTURES "/History/home");
    MemoryInterface withLogs{Engine::claude, team.file(), false, {}, fixture};
    team.employee("A", "小王", "/work/ann/app");
    const Json request = Json::Object{
        {"id", 1},
        {"method", "tools/call"},
        {"params", Json::Object{{"name", "brivel_conversation"}, {"arguments", Json::Object{{"project", "/work/ann/app"}}}}}};
    const Json answer = Json::parse(*withLogs.answer(request.write()));
    const std::string text =
        answer.objectValue().find("result")->objectValue().find("content")->arrayValue()[0].objectValue().find("text")->stringValue();
    EXPECT_TRUE(text.starts_with("项目 /work/ann/app 的对话记录，共 ")) << text.substr(0, 200);
    EXPECT_NE(text.find("直接对话 · Claude Code"), std::string::npos);
    EXPECT_NE(text.find("直接对话 · Codex"), std::string::npos);
    EXPECT_EQ(text.find("BEGIN OPENSSH PRIVATE KEY"), std::string::npos);
}

// With a project inside another, each of the user's sessions is shown by the deepest project
// whose folder holds it, as a folder is sent to its deepest project: the outer project does not
// list the inner one's Codex and Claude Code sessions as its own.
TEST_F(ConversationToolTest, NestedProjectsShowOnlyTheirOwnDirectSessions) {
    const fs::path home = team.folder() / "nested-home";
    fs::copy(BRIVEL_FIXTURES "/History/home", home, fs::copy_options::recursive);
    fs::create_directories(home / ".claude/projects/-work-ann-app-web");
    std::ofstream(home / ".claude/projects/-work-ann-app-web/7a1b2c3d-0000-4000-8000-000000000001.jsonl")
        << R"({"cwd":"/work/ann/app/web","sessionId":"7a1b2c3d-0000-4000-8000-000000000001","type":"user","message":{"role":"user","content":"网页的按钮改成蓝色"},"uuid":"w1","timestamp":"2025-06-02T09:00:00.000Z"})"
        << "\n"
        << R"({"cwd":"/work/ann/app/web","sessionId":"7a1b2c3d-0000-4000-8000-000000000001","type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"按钮已改成蓝色。"}]},"uuid":"w2","timestamp":"2025-06-02T09:00:05.000Z"})"
        << "\n";
    ToolHistory logs(home);
    MemoryInterface tool{Engine::claude, team.file(), false, {}, logs};
    team.employee("A", "小王", "/work/ann/app");
    const auto view = [&](const std::string& project) {
        const Json request = Json::Object{
            {"id", 1},
            {"method", "tools/call"},
            {"params", Json::Object{{"name", "brivel_conversation"}, {"arguments", Json::Object{{"project", project}}}}}};
        const Json answer = Json::parse(*tool.answer(request.write()));
        return answer.objectValue().find("result")->objectValue().find("content")->arrayValue()[0].objectValue().find("text")->stringValue();
    };
    const std::string alone = view("/work/ann/app");  // web is no project yet: its sessions are app's
    EXPECT_NE(alone.find("换成 webp"), std::string::npos);
    EXPECT_NE(alone.find("改成蓝色"), std::string::npos);

    team.employee("B", "小李", "/work/ann/app/web");
    const std::string outer = view("/work/ann/app"), inner = view("/work/ann/app/web");
    EXPECT_EQ(outer.find("换成 webp"), std::string::npos) << outer;
    EXPECT_EQ(outer.find("改成蓝色"), std::string::npos) << outer;
    EXPECT_NE(outer.find("直接对话 · Claude Code"), std::string::npos);
    EXPECT_NE(outer.find("直接对话 · Codex"), std::string::npos);
    EXPECT_NE(inner.find("换成 webp"), std::string::npos) << inner;
    EXPECT_NE(inner.find("改成蓝色"), std::string::npos) << inner;
    EXPECT_EQ(turns(inner).size(), 2u) << inner;
    // A folder inside web is sent to web, and sees the same.
    EXPECT_EQ(view("/work/ann/app/web/src"), inner);
}

// A log far longer than what is read ahead of the walk: instructions still pair with their replies
// in log order, whatever numbers the events carry, and a stored body that is not well-formed
// UTF-8 is read repaired.
TEST_F(ConversationToolTest, ALongLogKeepsItsOrderAndReadsIllFormedTextRepaired) {
    const Role wang = team.employee("A", "小王", app);
    constexpr int pairs = 700;
    team.connection().sql("BEGIN");
    for (int i = 0; i < pairs; ++i) {
        GroupEvent order;
        order.kind = GroupEvent::Kind::dispatch({Assignment(wang, "任务 " + std::to_string(i))});
        team.event(order);
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(wang, i == 400 ? "坏字" : "回复 " + std::to_string(i));
        report.routing = GroupEvent::Routing{app, {}};
        std::string body = encodeJson(report);
        if (i == 400) body.replace(body.find("坏字"), std::string("坏字").size(), "坏\xFF字");
        team.connection().sql("INSERT INTO group_events(id,body) VALUES(?,?)", {report.id.text(), body});
        for (int chat = 0; chat < 12; ++chat) {
            GroupEvent user;
            user.kind = GroupEvent::Kind::user("看看进度");
            team.event(user);
        }
    }
    team.connection().sql("COMMIT");
    // The pages from the newest back, put together oldest first.
    Json::Array shown;
    for (Json::Object arguments; shown.size() < std::size_t(pairs);) {
        Json::Array page = turns(read(arguments));
        if (page.empty()) break;
        arguments.set("before", Json::number(std::string(page.front().objectValue().find("turn")->numberText())));
        shown.insert(shown.begin(), page.begin(), page.end());
    }
    ASSERT_EQ(shown.size(), std::size_t(pairs));
    for (int i = 0; i < pairs; ++i) {
        const Json::Object& turn = shown[std::size_t(i)].objectValue();
        EXPECT_EQ(turn.find("user")->stringValue(), "任务 " + std::to_string(i));
        EXPECT_EQ(turn.find("reply")->stringValue(), i == 400 ? "坏\uFFFD字" : "回复 " + std::to_string(i));
    }
    // Numbered far apart, negative and at both ends of the range, the log reads the same: an event
    // missed or read out of order would pair every later report with another instruction.
    const std::string newest = read({}), middle = read({{"before", 300}});
    team.connection().sql("UPDATE group_events SET seq = seq * 1000 - 5000000000000");
    team.connection().sql("UPDATE group_events SET seq = seq + 9000000000000000 WHERE seq > -4999995000000");
    team.connection().sql("UPDATE group_events SET seq = -9223372036854775808 WHERE seq = -5000000000000");
    team.connection().sql("UPDATE group_events SET seq = 9223372036854775807 WHERE seq = "
                          "(SELECT max(seq) FROM group_events)");
    EXPECT_EQ(read({}), newest);
    EXPECT_EQ(read({{"before", 300}}), middle);
}

// Events of another project still count: a report there takes the member's oldest instruction,
// so the project's own report pairs with the next one. A folder that starts with the project's
// folder is another project; so is the run of another project. A second call answers the same.
TEST_F(ConversationToolTest, OtherProjectsEventsKeepTheInstructionsInOrder) {
    const Role wang = team.employee("A", "小王", app);
    const std::string older = app + "-old";
    for (const auto& [folder, instruction, reply] :
         {std::tuple{older, "旧任务", "旧回复"}, std::tuple{app, "新任务", "新回复"}}) {
        GroupEvent order;
        order.kind = GroupEvent::Kind::dispatch({Assignment(wang, instruction)});
        team.event(order);
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(wang, reply);
        report.routing = GroupEvent::Routing{folder, {}};
        team.event(report);
    }
    team.turn(wang, older, "旧项目的运行", "旧项目的回复", day1);
    team.turn(wang, app, "本项目的运行", "本项目的回复", day1 + 60);

    const std::string answer = read({});
    EXPECT_EQ(Json(turns(answer)).write(JsonStyle::sortedPlain),
              R"([{"date":"未记录","reply":"新回复","turn":1,"user":"新任务","with":"小王 · 未记录"},)"
              R"({"date":"2025-03-01T00:01:00Z","reply":"本项目的回复","turn":2,"user":"本项目的运行","with":"小王 · Codex"}])");
    EXPECT_EQ(read({}), answer);
}

TEST_F(ConversationToolTest, TheFirstBrokenEventInLogOrderFailsTheCall) {
    const Role wang = team.employee("A", "小王", app);
    const std::string first = R"({"kind":{"user":{"_0":"没有 id"}}})", later = "{";
    team.connection().sql("BEGIN");
    // Far longer than what is read ahead of the walk, so the reading is still waiting when it stops.
    for (int i = 0; i < 20000; ++i) {
        const std::string body = i == 600 ? first : i == 900 ? later : R"({"id":")" + UUID().text() + R"(","kind":{"user":{"_0":"x"}}})";
        team.connection().sql("INSERT INTO group_events(id,body) VALUES(?,?)", {std::to_string(i), body});
    }
    team.connection().sql("COMMIT");
    std::string expected;
    try {
        decodeJson<GroupEvent>(first);
    } catch (const DecodingError& error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(read({}), expected);
    // A folder that is refused ends the reading unfinished too.
    const Json request = Json::Object{
        {"id", 1},
        {"method", "tools/call"},
        {"params", Json::Object{{"name", "brivel_conversation"}, {"arguments", Json::Object{{"project", "/elsewhere"}}}}}};
    EXPECT_NE(server.answer(request.write())->find("这个文件夹还没有绑定到 Brivel 的成员"), std::string::npos);
}

TEST_F(ConversationToolTest, ABrokenEventFailsTheCall) {
    team.employee("A", "小王", app);
    team.connection().sql("INSERT INTO group_events(id,body) VALUES('X','{\"kind\":1}')");
    const std::string answer = read({});
    EXPECT_FALSE(answer.starts_with("项目")) << answer;
}

}  // namespace
}  // namespace brivel::testing
