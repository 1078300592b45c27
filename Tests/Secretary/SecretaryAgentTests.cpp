// The secretary's agent runs with a stand-in runner: what each run is given, how its reply is
// read, and that its private scratch folder is gone however the run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/SecretarySession.hpp"
#include "BrivelCore/Secretary/SecretaryAgent.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// Dates in these tests are built in this zone, and the fixture passes the same calendar to its
// override, so that expected days and prompts are worked out on one calendar.
const Calendar shanghai(*TimeZone::named("Asia/Shanghai"));

Role member(std::string id, std::string title, std::string duty) {
    Role role;
    role.rawValue = std::move(id);
    role.title = std::move(title);
    role.responsibility = std::move(duty);
    return role;
}

// A test queues replies or sets failing, calls the agent, then looks at the recorded runs. The
// record belongs to the fixture and not to an agent, so runs add up over all agents made in one
// test.
class SecretaryAgentTest : public ::testing::Test {
protected:
    // TMPDIR already names the link when this runs, but the link and its target are made only
    // here, before any test body asks for a temporary folder.
    void SetUp() override {
        Files::createFolder(real);
        fs::create_directory_symlink(real, linked);
    }

    // A runner that records each run and what its folder looked like, then answers with the
    // next reply, or throws it when it is an exception.
    SecretaryAgent agent() {
        return SecretaryAgent([this](const AgentRun& run, const Cancellation& cancellation) {
            runs.push_back(run);
            struct stat status {};
            // The mode has to be taken during the run, since the folder is expected to be gone
            // once the call returns. The mask keeps the permission bits only, and -1 records a
            // folder that could not be examined.
            folderModes.push_back(::stat(run.directory.c_str(), &status) == 0 ? int(status.st_mode & 0777) : -1);
            // This comes after the run is recorded, so a run that is cancelled here still counts
            // in runs.
            checkCancellation(cancellation);
            if (failing) throw ClientError("Codex 未登录。");
            // With no reply queued the run answers with empty text. Each reply carries the
            // fixture's thread, whatever thread the run was given.
            AgentReply reply(replies.empty() ? "" : replies.front(), thread, std::nullopt);
            reply.memoryUsage = usage;
            if (!replies.empty()) replies.erase(replies.begin());
            return reply;
        });
    }

    // Looks through the real folder, where anything created by way of the link also appears. Only
    // direct children are checked, which is where scratch folders are made.
    bool scratchLeft() const {
        for (const auto& entry : fs::directory_iterator(real)) {
            if (entry.path().filename().string().starts_with(SecretarySession::prefix)) return true;
        }
        return false;
    }

    // Codex with no model chosen, at a fixed moment, so that the prompt can be compared word for
    // word.
    SecretaryTurn turn(std::string message = "你好") const {
        return SecretaryTurn(std::move(message), ModelChoice{Engine::codex, std::nullopt}, {}, {},
                             *shanghai.date(DateComponents{2025, 3, 1, 9, 30, 0}));
    }

    // The order of these members matters: the paths are built from the root, and the environment
    // from the paths. They are destroyed in reverse, so the environment override ends before the
    // root folder goes.
    TemporaryFolder root{"brivel-secretary-agent-"};
    fs::path real = root.path() / "real-tmp";
    fs::path linked = root.path() / "tmp";
    testing::ScopedEnvironment environment{{"TMPDIR", linked.string()},
                                           {"XDG_DATA_HOME", (root.path() / "data").string()}};
    Calendar::Override calendar{shanghai};

    std::vector<AgentRun> runs;
    std::vector<int> folderModes;
    std::vector<std::string> replies;
    bool failing = false;
    // Left untouched, it adds no tool line to the activity, as the first test shows.
    MemoryUsage usage;
    // A default UUID is a fresh one, so this matches a source's thread only where a test copies it
    // there.
    UUID thread;
    const std::vector<Role> candidates = {member("A1", "财务-小周", "记账和报价"), member("B2", "销售-小王", "跟进客户"),
                                          member("C3", "研发-小林", "维护客户端")};
};

TEST_F(SecretaryAgentTest, AnswersATurnInAPrivateScratchFolder) {
    // The reply is wrapped in a code fence, which must be taken off before the JSON is read. The
    // index counts from one, so 2 means the second candidate, B2.
    replies = {"```json\n{\"reply\":\"好的\",\"delegate\":{\"index\":2,\"instruction\":\"跟进报价\"}}\n```"};
    const SecretaryTurn asked = turn("让销售跟进报价");
    const SecretaryTurn answered = agent().routeSecretary(asked, {}, candidates, Role::secretary(), {}, std::nullopt, false);
    EXPECT_EQ(answered.response.result, "好的");
    EXPECT_EQ(answered.handoff, (SecretaryTurn::Handoff{"B2", "跟进报价"}));
    EXPECT_EQ(answered.activity, std::vector<std::string>{"Codex · 默认 · 已收到回复"});

    ASSERT_EQ(runs.size(), 1u);
    const AgentRun& run = runs.front();
    const fs::path folder = run.directory;
    EXPECT_EQ(folder.parent_path(), fs::canonical(real));  // the temporary folder's links resolved
    EXPECT_TRUE(SecretarySession::isPrivate(folder.filename().string()));
    EXPECT_EQ(folderModes.front(), 0700);
    EXPECT_EQ(run.assignment.role, Role::secretary());
    // The last argument is the evidence text, empty here because no look-up was passed.
    EXPECT_EQ(run.assignment.instruction, asked.prompt({}, candidates, shanghai, ""));
    EXPECT_EQ(run.assignment.web, true);
    EXPECT_FALSE(run.assignment.attachments);
    EXPECT_FALSE(run.thread);
    EXPECT_EQ(run.access, EmployeeAccess::readOnly);
    EXPECT_EQ(run.timeout, std::chrono::seconds(180));
    EXPECT_EQ(run.silence, std::chrono::seconds(100));
    // This path follows from XDG_DATA_HOME as set by the fixture; the next test expects the
    // look-up's own database in its place.
    EXPECT_EQ(run.referenceDatabase, root.path() / "data" / "Brivel" / "team.sqlite3");
    EXPECT_FALSE(run.summaryOnly);
    EXPECT_FALSE(run.discoverConversations);
    EXPECT_FALSE(run.model);
    EXPECT_FALSE(scratchLeft());
}

TEST_F(SecretaryAgentTest, CarriesTheLookUpIntoTheRunAndTheActivity) {
    SecretaryHistory lookup;
    lookup.content = "证据文本";
    lookup.activity = {"会话 · Codex 1 · Cursor 0 · Claude Code 0", "今天 · 已读取 1/1 轮有时间的问答"};
    lookup.sessions = std::vector<std::string>{"Codex:x"};
    lookup.database = root.path() / "other.sqlite3";
    // Two searches and one page become the tool line "搜索 2 次 · 阅读 1 页 · 失败 0 次"; the failure count
    // is left at its default.
    usage.searches = 2;
    usage.pages = 1;
    replies = {"今天完成了登录页。"};
    SecretaryTurn asked = turn("今天做了什么？");
    asked.web = false;
    asked.response.model.id = "gpt-5";
    // The last argument is true here, and the instruction is expected to be the group prompt,
    // where the first test passes false and expects the ordinary one.
    const SecretaryTurn answered = agent().routeSecretary(asked, {}, {}, Role::secretary(), {}, lookup, true);
    // The order is part of the check: the look-up's lines, then the tool counts, then the model's
    // line.
    EXPECT_EQ(answered.activity, (std::vector<std::string>{lookup.activity[0], lookup.activity[1],
                                                           "会话工具 · 搜索 2 次 · 阅读 1 页 · 失败 0 次",
                                                           "Codex · gpt-5 · 已收到回复"}));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].referenceDatabase, lookup.database);
    EXPECT_EQ(runs[0].secretaryLookup, lookup.offer());
    EXPECT_EQ(runs[0].model, "gpt-5");
    EXPECT_FALSE(runs[0].assignment.web);
    EXPECT_EQ(runs[0].assignment.instruction, asked.groupPrompt("证据文本"));
}

TEST_F(SecretaryAgentTest, RemovesTheScratchFolderHoweverTheRunEnds) {
    // An employee role is refused before any folder or run.
    EXPECT_THROW(
        {
            try {
                agent().routeSecretary(turn(), {}, {}, candidates[0], {}, std::nullopt, false);
            } catch (const ClientError& error) {
                EXPECT_EQ(error.message(), "请选择秘书。");
                // Thrown again so that EXPECT_THROW sees the type, after the text has been checked
                // here.
                throw;
            }
        },
        ClientError);
    EXPECT_TRUE(runs.empty());

    // Turns the outcome of a call into text: "cancelled", the error's message, or an empty string
    // when nothing was thrown.
    const auto message = [&](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const CancellationError&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    };
    const auto route = [&] { agent().routeSecretary(turn(), {}, {}, Role::secretary(), {}, std::nullopt, false); };
    // An empty reply and one cut off in the middle of its JSON must give different messages, and
    // neither may leave the folder behind.
    for (const std::string& reply : {std::string(""), std::string("{\"reply\":")}) {
        replies = {reply};
        EXPECT_EQ(message(route), reply.empty() ? "秘书没有返回内容，请重试。" : "秘书回复不完整，未修改日程。请重试。");
        EXPECT_FALSE(scratchLeft());
    }
    failing = true;
    EXPECT_EQ(message(route), "Codex 未登录。");
    EXPECT_FALSE(scratchLeft());
    failing = false;

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(message([&] {
                  agent().routeSecretary(turn(), {}, {}, Role::secretary(), {}, std::nullopt, false, {}, stop.get_token());
              }),
              "cancelled");
    EXPECT_FALSE(scratchLeft());
    // Two replies, one failure and one cancellation make four; the refused employee role adds
    // none.
    EXPECT_EQ(runs.size(), 4u);
}

TEST_F(SecretaryAgentTest, PreparesAnAgendaItem) {
    Todo trip("去上海出差", Date{});
    trip.due = shanghai.date(DateComponents{2025, 3, 1, 0, 0, 0});
    // Minute 540 is 09:00 and the item lasts 90 minutes, so it ends at 10:30. The expected text
    // takes the label from the item itself, so its format is not pinned here.
    trip.minute = 540;
    trip.durationMinutes = 90;
    trip.personalKind = Todo::PersonalKind::trip;
    const Assignment order = briefing(trip, Role::secretary());
    EXPECT_EQ(order.instruction,
              "你是 Brivel 的 私人秘书。以下仅有一条已登记的本机日程。只根据这些信息写一页可执行的中文准备清单。\n"
              "列出出发前的时间安排、证件和随身物品、行程衔接风险和备选方案。不要编造班次、交通时长或订单。"
              " 优先满足用户具体的准备要求。先给出现在最值得做的一步，区分确定信息、建议和仍需确认的细节。\n"
              "不调用工具，不读取文件或查历史，不联系他人，不代发邀请，不声称已完成预订或外部操作。只返回 Markdown 正文。\n"
              "本机时间 2025-03-01 · " + trip.timeLabel() + " · 行程\n"
              "事项 去上海出差\n"
              "准备要求 按这项安排准备");
    // One check for three fields: if any of them is set, it fails.
    EXPECT_FALSE(order.web || order.attachments || order.modelChoice);

    // An empty string means the item was accepted. Errors other than ClientError are not caught
    // and fail the test.
    const auto refusal = [&](const Todo& todo, const Role& role) -> std::string {
        try {
            agent().prepare(todo, role, std::nullopt);
        } catch (const ClientError& error) {
            return error.message();
        }
        return "";
    };
    // A copy, because the complete item is needed again below.
    Todo undated = trip;
    undated.due.reset();
    EXPECT_EQ(refusal(undated, Role::secretary()), "日程信息不完整。");
    EXPECT_EQ(refusal(trip, candidates[0]), "日程信息不完整。");
    EXPECT_TRUE(runs.empty());
    // Blank text counts as no material. The reply after it shows that a trailing newline is
    // trimmed from what is returned.
    replies = {" \n"};
    EXPECT_EQ(refusal(trip, Role::secretary()), "没有收到准备材料。");
    replies = {"## 准备\n- 身份证\n"};
    EXPECT_EQ(agent().prepare(trip, Role::secretary(), "gpt-5"), "## 准备\n- 身份证");
    EXPECT_EQ(runs.back().model, "gpt-5");
    EXPECT_FALSE(scratchLeft());
}

TEST_F(SecretaryAgentTest, SplitsAGoalAcrossEmployees) {
    // One candidate is too few to split a goal, and an employee cannot do the splitting. Both give
    // an empty plan without a run, where routeSecretary throws for an employee.
    EXPECT_TRUE(agent().suggestTeam("上线新版本", {candidates[0]}, Role::secretary(), std::nullopt).empty());
    EXPECT_TRUE(agent().suggestTeam("上线新版本", candidates, candidates[0], std::nullopt).empty());
    EXPECT_TRUE(runs.empty());

    // A plan keeps the order of the reply and trims its tasks. One bad entry drops the whole plan:
    // a repeated index, an index of 4 with three candidates, a blank task or one with an "@"
    // mention. A plan with a single entry is dropped as well.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases = {
        {R"([{"index":3,"task":" 打包客户端 "},{"index":1,"task":"核算成本"}])", {{"C3", "打包客户端"}, {"A1", "核算成本"}}},
        {"```json\n[{\"index\":1,\"task\":\"核算成本\"},{\"index\":2,\"task\":\"通知客户\"}]\n```", {{"A1", "核算成本"}, {"B2", "通知客户"}}},
        {R"([{"index":1,"task":"核算成本"}])", {}},
        {R"([{"index":1,"task":"核算成本"},{"index":1,"task":"再核算"}])", {}},
        {R"([{"index":1,"task":"核算成本"},{"index":4,"task":"x"}])", {}},
        {R"([{"index":1,"task":"@销售-小王 通知客户"},{"index":2,"task":"通知客户"}])", {}},
        {R"([{"index":1,"task":"  "},{"index":2,"task":"通知客户"}])", {}},
        {"[]", {}},
    };
    for (const auto& [reply, expected] : cases) {
        replies = {reply};
        std::vector<std::pair<std::string, std::string>> found;
        for (const Assignment& order : agent().suggestTeam("上线新版本", candidates, Role::secretary(), std::nullopt))
            found.emplace_back(order.role.rawValue, order.instruction);
        EXPECT_EQ(found, expected) << reply;
    }
    replies = {"我觉得应该这样分工"};
    // A reply that is not JSON throws, unlike the well-formed but unusable plans above, which come
    // back empty.
    EXPECT_ANY_THROW(agent().suggestTeam("上线新版本", candidates, Role::secretary(), std::nullopt));
    // The roster is numbered from one in the order of the candidates, and the indexes in a reply
    // refer to these numbers.
    EXPECT_NE(runs.back().assignment.instruction.find("名册\n1. 财务-小周 · 记账和报价\n2. 销售-小王 · 跟进客户\n3. 研发-小林 · 维护客户端\n用户目标\n上线新版本"),
              std::string::npos);
    EXPECT_FALSE(scratchLeft());
}

TEST_F(SecretaryAgentTest, PicksOneOwner) {
    // With nobody to choose from there is no owner, and no run is spent on it.
    EXPECT_FALSE(agent().suggestOwner("报价", {}, Role::secretary(), std::nullopt));
    EXPECT_TRUE(runs.empty());
    // The reply has to be a bare number from 1 to the number of candidates. A plus sign is
    // accepted, but "2." and "第2位" are not, even though they contain a valid number.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"2", "B2"}, {"+2", "B2"}, {"0", std::nullopt}, {"4", std::nullopt}, {"2.", std::nullopt},
        {"-1", std::nullopt}, {"第2位", std::nullopt},
    };
    for (const auto& [reply, expected] : cases) {
        replies = {reply};
        const std::optional<Role> owner = agent().suggestOwner("报价", candidates, Role::secretary(), std::nullopt);
        EXPECT_EQ(owner ? std::optional(owner->rawValue) : std::nullopt, expected) << reply;
    }
    EXPECT_TRUE(runs.back().assignment.instruction.ends_with("3. 研发-小林 · 维护客户端\n需求：报价"));
}

TEST_F(SecretaryAgentTest, WritesTheDailyReportInTheSourceSession) {
    DailyAgentSource source;
    source.label = "研发-小林";
    source.role = candidates[2];
    source.directory = (root.path() / "project").string();
    source.thread = thread;
    const Date now = Date::now();
    // The memory block at the end must not show up in the report.
    replies = {"今日完成：登录页\n\n```brivel-memory\n- 进度：登录页完成\n```"};
    EXPECT_EQ(agent().dailyReport(source, now, std::nullopt), "今日完成：登录页");
    // This reference points into runs and is good only until another run is added, so it is read
    // before the refusal calls below.
    const AgentRun& run = runs.back();
    EXPECT_EQ(run.directory, source.directory);
    EXPECT_EQ(run.thread, thread);
    EXPECT_TRUE(run.summaryOnly);
    EXPECT_EQ(run.assignment.role, candidates[2]);
    EXPECT_NE(run.assignment.instruction.find("分为「今日完成」「进行中或待核实」「待办」三节。"), std::string::npos);

    const auto refusal = [&](Date day) -> std::string {
        try {
            agent().dailyReport(source, day, std::nullopt);
        } catch (const ClientError& error) {
            return error.message();
        }
        return "";
    };
    // A reply of blocks alone is no report, though the splitter shows a placeholder for it.
    replies = {"```brivel-memory\n- 进度：登录页完成\n```"};
    EXPECT_EQ(refusal(now), "Agent 没有返回日报。");
    replies = {"  "};
    EXPECT_EQ(refusal(now), "Agent 没有返回日报。");

    replies = {"报告"};
    // The heading depends on how far the day lies from the present: "今日" for today, "昨日" for one
    // day back and "当日" for two days back.
    EXPECT_EQ(refusal(shanghai.addingDays(now, -2)), "");
    EXPECT_NE(runs.back().assignment.instruction.find("「当日完成」"), std::string::npos);
    replies = {"报告"};
    EXPECT_EQ(refusal(shanghai.addingDays(now, -1)), "");
    EXPECT_NE(runs.back().assignment.instruction.find("「昨日完成」"), std::string::npos);

    source.thread = UUID();
    replies = {"报告"};
    EXPECT_EQ(refusal(now), "Agent 未续接原会话，日报已丢弃。");
}

// The real agent runner with the Cursor stand-in: it accepts the secretary's scratch folder as
// the run's folder, and the folder is gone afterwards.
TEST_F(SecretaryAgentTest, RunsThroughTheAgentRunner) {
    const fs::path arguments = root.path() / "arguments.json";
    const fs::path memory = root.path() / "bin" / "brivel-memory";
    Files::createFolder(memory.parent_path());
    Files::writeFileAtomically(memory, "#!/bin/sh\nexit 0\n");
    // The script needs its execute bits to be run as a program.
    Files::setMode(memory, static_cast<fs::perms>(0755));
    testing::ScopedEnvironment fake{{"FAKE_MODEL_REPLY", R"({"reply":"明天下午有空。","showDay":"2025-03-02"})"},
                                    {"FAKE_CURSOR_ARGUMENTS", arguments.string()},
                                    {"HOME", (root.path() / "home").string()}};
    const SecretaryAgent runner(AgentClient(Engine::cursor, fs::path(BRIVEL_PEERS) / "cursor-agent", false, memory,
                                          root.path() / "home"));
    SecretaryTurn asked = SecretaryTurn("明天下午有空吗", ModelChoice{Engine::cursor, std::nullopt}, {}, {},
                                        *shanghai.date(DateComponents{2025, 3, 1, 9, 30, 0}));
    const SecretaryTurn answered = runner.routeSecretary(asked, {}, {}, Role::secretary(), {}, std::nullopt, false);
    EXPECT_EQ(answered.response.result, "明天下午有空。");
    // The day in "showDay" becomes the start of that day in the test's zone.
    EXPECT_EQ(answered.agendaDay, shanghai.date(DateComponents{2025, 3, 2, 0, 0, 0}));
    EXPECT_EQ(answered.activity, std::vector<std::string>{"Cursor · 默认 · 已收到回复"});
    const Json words = Json::parse(Files::readFile(arguments));
    // The workspace is expected as the fifth argument, so a change in the order of the command
    // line breaks this line first.
    const fs::path workspace = words.arrayValue().at(4).stringValue();
    EXPECT_EQ(workspace.parent_path(), fs::canonical(real));
    // The whole path is passed here, where the first test passes only the folder's name; both have
    // to be recognised.
    EXPECT_TRUE(SecretarySession::isPrivate(workspace.string()));
    EXPECT_FALSE(fs::exists(workspace));
    EXPECT_FALSE(scratchLeft());
}

}  // namespace
}  // namespace brivel
