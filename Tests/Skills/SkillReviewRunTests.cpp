// One skill review through the runner: every prompt an isolated run of the real Codex, offline
// against the fake model server, which answers each prompt by a marker it holds.
#include <gtest/gtest.h>


#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Skills/SkillReview.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "Support/Environment.hpp"
#include "Support/ModelServer.hpp"
#include "Support/Peers.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path peers = BRIVEL_PEERS;
const fs::path codexProgram = fs::path(BRIVEL_NODE_MODULES) / ".bin/codex";

// The review needs four model runs: HR's proposal, an answer by the current method, an answer by
// the proposed one, and a blind judgement. Everything they read or write lies under root, so the
// user's own home and settings play no part.
TEST(SkillReviewRun, ThroughTheRealCodex) {
    BRIVEL_REQUIRE_PEERS(codexProgram);
    const TemporaryFolder root("brivel-review-run-");
    const fs::path home = root.path() / "home";
    const fs::path temporary = root.path() / "tmp";
    Files::createFolder(home / ".codex");
    Files::createFolder(temporary);

    // Both questions contain 失败用例, which is also the trigger the proposal declares. case1 is kept
    // in a variable because the finished report must quote it as the sample task.
    const std::string case1 = "为登录接口写失败用例：密码错误三次返回 423，第四次如何处理？";
    const std::string case2 = "失败用例：订单余额字段缺失且金额为负时怎么写？";
    // In these raw strings \n stays a backslash and an n, a JSON escape. Decoding turns it into
    // the real line break that the expected end of the report contains.
    const std::string proposal = R"({"name":"用例优先","purpose":"先写失败用例再改代码","triggers":["失败用例"],)"
                                 R"("guide":"1. 列出失败用例\n2. 逐条核对","cases":[")" +
                                 case1 + R"(",")" + case2 + R"("]})";
    // One row per question, four marks in a row. full adds up to 8; six is 3 + 3 = 6, which gives
    // the 6/8 → 8/8 in the heading.
    const std::string full = "[[1,1,1,1],[1,1,1,1]]";
    const std::string six = "[[1,1,0,1],[1,1,1,0]]";
    // The first two entries cover both ways of showing the answers to the judge: whichever one is
    // labelled A, the proposed method gets full marks. The expected result therefore does not
    // depend on the order chosen.
    const Json replies = Json::Array{
        Json::Array{"答卷 A\n候选答卷", R"({"a":)" + full + R"(,"b":)" + six + R"(,"reason":"候选更完整"})"},
        Json::Array{"答卷 A\n现行答卷", R"({"a":)" + six + R"(,"b":)" + full + R"(,"reason":"候选更完整"})"},
        Json::Array{"1. 列出失败用例", "候选答卷"},
        Json::Array{"独立回答两题", "现行答卷"},
        Json::Array{"你是 HR。", proposal},
    };
    // Declared after root, so it is destroyed before the folder that holds its request log.
    std::optional<Process> server;
    const std::string port = testing::startModelServer(server, root.path(),
                                                       {{"FAKE_MODEL_LOG", (root.path() / "requests").string()},
                                                        {"FAKE_MODEL_REPLIES", replies.write(JsonStyle::serializer)}});

    // Set once the server has started, since FAKE_MODEL_URL needs its port. TMPDIR gets a folder
    // of its own so that leftovers can be looked for at the end.
    const testing::ScopedEnvironment variables{{"HOME", home.string()},
                                               {"CODEX_HOME", (home / ".codex").string()},
                                               {"TMPDIR", temporary.string()},
                                               {"XDG_DATA_HOME", (root.path() / "data").string()},
                                               {"LANG", "C.UTF-8"},
                                               {"FAKE_MODEL_KEY", "test-key"},
                                               {"FAKE_MODEL_URL", "http://127.0.0.1:" + port + "/v1"},
                                               {"BRIVEL_CODEX", codexProgram.string()}};

    Workspace workspace{true};
    const Role hr{"H1", "HR-阿青", "招聘", {}, 1, Department::hr};
    const Role dev{"D1", "研发-小林", "客户端", {}, 2, Department::engineering};
    workspace.roles[hr] = RoleState();
    workspace.roles[dev] = RoleState();
    Capability review;
    review.id = "skill-review";
    review.name = "技能周评";
    review.duty = "HR";
    review.purpose = "跟踪公开技能";
    review.stage = Capability::Stage::ready;
    review.effects = {Capability::Effect::analyse};
    review.triggers = {"技能周评"};
    // Four fields split by bars: duty, topic, summary and path. The duty 研发 is also how dev's
    // title begins, and it heads the result.
    review.guide = "研发|测试策略|先写失败用例|o/r/main/skills/testing-strategy/SKILL.md";
    workspace.capabilities = {review};

    const AgentClient client(Engine::codex, peers / "codex-offline", false, "/bin/true", home);
    Assignment order(hr, "技能周评");
    // A model name found nowhere else in the setup, so finding it in the request log shows that
    // the order's choice reached Codex.
    order.modelChoice = ModelChoice{Engine::codex, "gpt-review"};
    const SkillReview::Result result = client.reviewSkills(order, workspace, {}, {});

    // Just the duration and the text after the verdict may vary. (?s:.*) lets the dot cross line
    // breaks, and \x{3000} is the ideographic space.
    static const Regex heading(R"(HR 技能评测 · \d+\.\d 秒\n\n研发 · 用例优先\x{3000}现行 6/8 → 候选 8/8。质量改善且单位产出未降，建议审核。\n\n(?s:.*))");
    EXPECT_TRUE(heading.matchesEntirely(result.text)) << result.text;
    EXPECT_TRUE(result.text.ends_with("\n示例任务：" + case1 + "\n工作方法：\n1. 列出失败用例\n2. 逐条核对\n```")) << result.text;
    ASSERT_TRUE(result.comparison);
    // Every Codex run here makes one model request of 1200 in (200 cached) and 34 out.
    const TokenUsage one{1200, 200, 34};
    // Equality with the counts of a single request also shows that no stage asked twice: two
    // requests would give 2400 in and 68 out.
    EXPECT_EQ(result.comparison->draft, one);
    EXPECT_EQ(result.comparison->original, one);
    EXPECT_EQ(result.comparison->candidate, one);
    EXPECT_EQ(result.comparison->judge, one);
    // The four runs use the order's model.
    const std::string requests = Files::readFile(root.path() / "requests");
    std::size_t models = 0;
    for (std::size_t at = requests.find(R"("model":"gpt-review")"); at != std::string::npos;
         at = requests.find(R"("model":"gpt-review")", at + 1)) {
        ++models;
    }
    EXPECT_EQ(models, 4u);
    // Other programs may leave files here; a name starting with brivel- means that a run did not
    // remove its own work folder.
    for (const auto& entry : fs::directory_iterator(temporary)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("brivel-")) << entry.path();
    }
}

}  // namespace
}  // namespace brivel
