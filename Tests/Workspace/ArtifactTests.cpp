#include "BrivelCore/Workspace/Artifact.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

Artifact report(std::string id, std::string filename, std::string title, std::string body) {
    return Artifact{std::move(id), Role::probe(), std::move(filename), std::move(title), std::move(body)};
}

std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(ArtifactTest, LegacyRunReportNeedsAllFourMarks) {
    const std::string id = "0A1B2C3D-1111-4222-8333-444455556666";
    const std::string body = "Probe · /p\n\n任务：检查\n\n完成";
    EXPECT_TRUE(report(id, "run-0a1b2c.md", "Probe · 任务回报", body).isLegacyRunReport());
    EXPECT_TRUE(report("0a1b2c3d-1111-4222-8333-444455556666", "run-0a1b2c.md", "Probe · 任务回报", body).isLegacyRunReport());
    EXPECT_FALSE(report(id, "run-0A1B2C.md", "Probe · 任务回报", body).isLegacyRunReport());
    EXPECT_FALSE(report("regression", "run-regres.md", "Probe · 任务回报", body).isLegacyRunReport());
    EXPECT_FALSE(report(id, "run-0a1b2c.md", "Probe · 报告", body).isLegacyRunReport());
    EXPECT_FALSE(report(id, "run-0a1b2c.md", "Probe · 任务回报", "Probe · /p\n任务：检查").isLegacyRunReport());
}

TEST(ArtifactTest, ExchangeCutsTaskAndReply) {
    struct Case {
        std::string body;
        std::string folder;
        std::string reply;
        std::optional<Artifact::Exchange> expected;
    };
    const std::vector<Case> cases = {
        {"回报 · /tmp/shop\n\n任务：写周报\n\n已完成周报", "/tmp/shop", "已完成周报", Artifact::Exchange{"写周报", "已完成周报"}},
        // The task ends before the last occurrence of the reply.
        {"回报 · /p\n\n任务：A\n\nR\n\nB\n\nR", "/p", "R", Artifact::Exchange{"A\n\nR\n\nB", "R"}},
        // Without the reply it ends at the first blank line, else at the end.
        {"回报 · /p\n\n任务：A\n\nB", "/p", "Z", Artifact::Exchange{"A", "Z"}},
        {"回报 · /p\n\n任务：ABC", "/p", "Z", Artifact::Exchange{"ABC", "Z"}},
        {"回报 · /p\n\n任务：A", "/q", "Z", std::nullopt},
        {"回报 · /p\n任务：A", "/p", "Z", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(report("x", "x.md", "t", testCase.body).exchange(testCase.folder, testCase.reply), testCase.expected)
            << testCase.body;
    }
}

TEST(ArtifactTest, FullReplyFindsTheParagraphBehindASummary) {
    const std::string head = repeated("字", 160);
    const std::string summary = head + "…";
    const std::string paragraph = head + "后文";

    EXPECT_EQ(report("x", "x.md", "t", "开头\n\n" + paragraph + "\n\n结尾").fullReply(summary), paragraph + "\n\n结尾");
    // The later of two occurrences wins.
    EXPECT_EQ(report("x", "x.md", "t", "\n\n" + head + "甲\n\n" + head + "乙").fullReply(summary), head + "乙");
    // A tail of only 160 characters gives the summary back.
    EXPECT_EQ(report("x", "x.md", "t", "开头\n\n" + head).fullReply(summary), summary);
    // Not a 161-character summary ending in "…": unchanged.
    const std::string shortSummary = repeated("字", 99) + "…";
    EXPECT_EQ(report("x", "x.md", "t", "开头\n\n" + paragraph).fullReply(shortSummary), shortSummary);
    EXPECT_EQ(report("x", "x.md", "t", "开头\n\n" + paragraph).fullReply(head + "字"), head + "字");
    EXPECT_EQ(report("x", "x.md", "t", "开头\n\n" + paragraph).fullReply(""), "");
}

TEST(ArtifactTest, ExamplesAreTheFourSampleFiles) {
    const auto& examples = Artifact::examples();
    ASSERT_EQ(examples.size(), 4u);
    EXPECT_EQ(examples[0].id, "regression");
    EXPECT_EQ(examples[0].body,
              "本地演示 · 样例数据\n\n已通过 24 项 · 剩余 3 项\n\n✓  数据加载与预处理\n✓  模型前向推理\n✓  评估指标计算\n○  多卡一致性校验待测");
    EXPECT_EQ(examples[1].filename, "results.json");
    EXPECT_EQ(examples[1].body, "{\n  \"demo\": true,\n  \"passed\": 24,\n  \"pending\": 3\n}");
    EXPECT_EQ(examples[2].body, "Probe 负责感知与回归验证。\n\n这里的文件和任务均为内置示例。");
    EXPECT_EQ(examples[3].id, "train");
    EXPECT_EQ(examples[3].role, Role::tutor());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(examples[i].role, Role::probe());
}

TEST(ArtifactTest, JsonFormAndRefusals) {
    const Artifact artifact = report("readme", "README.md", "说明", "a/b");
    const std::string text = encodeJson(artifact);
    EXPECT_EQ(text, R"({"id":"readme","role":{"rawValue":"probe","title":"Probe","responsibility":"回归测试","keywords":["回归","识别","感知","probe"],"index":0},"filename":"README.md","title":"说明","body":"a\/b"})");
    EXPECT_EQ(decodeJson<Artifact>(text), artifact);
    // A sample role may stand as its bare identifier.
    EXPECT_EQ(decodeJson<Artifact>(R"({"id":"r","role":"probe","filename":"f","title":"t","body":"b"})").role.title, "Probe");
    try {
        decodeJson<Artifact>(R"({"id":"r","role":"probe","filename":"f","body":"b"})");
        ADD_FAILURE() << "accepted";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.subject(), "title");
    }
}

TEST(ArtifactTest, EqualityComparesRolesByIdentifier) {
    Artifact a = report("r", "f", "t", "b");
    Artifact b = a;
    b.role.title = "改名";
    EXPECT_EQ(a, b);
    b.body = "c";
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace brivel
