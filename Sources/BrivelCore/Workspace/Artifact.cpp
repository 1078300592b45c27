/*
 * Recognises old-style run reports, cuts them back into task and reply by searching the body for
 * fixed text, and holds the built-in sample files. The exchange step first restores a shortened
 * reply from the body, then uses the restored text to find where the task ends.
 */
#include "BrivelCore/Workspace/Artifact.hpp"

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

constexpr std::string_view ellipsis = "…";
constexpr std::size_t summaryHead = 160;

}  // namespace

bool Artifact::isLegacyRunReport() const {
    if (!UUID::parse(id)) return false;
    // A UUID text is ASCII, so its first six characters are its first six bytes.
    if (filename != "run-" + Text::lowercased(std::string_view(id).substr(0, 6)) + ".md") return false;
    if (!title.ends_with(" · 任务回报")) return false;
    return body.find(legacyTaskMarker) != std::string::npos;
}

std::string Artifact::fullReply(std::string_view summary) const {
    // The length is 160 characters plus the one for "…", so 161; a text of any other length that
    // happens to end in "…" was not cut here.
    if (!summary.ends_with(ellipsis) || Text::characterCount(summary) != summaryHead + 1) return std::string(summary);
    const std::string needle = "\n\n" + std::string(summary.substr(0, summary.size() - ellipsis.size()));
    // The last match wins, since the task earlier in the body may open with the same words.
    const std::size_t found = body.rfind(needle);
    if (found == std::string::npos) return std::string(summary);
    std::string tail = body.substr(found + 2);
    // A tail of 160 characters or fewer holds nothing beyond the summary's own head.
    if (Text::characterCount(tail) > summaryHead) return tail;
    return std::string(summary);
}

std::optional<Artifact::Exchange> Artifact::exchange(std::string_view folder, std::string_view reply) const {
    // The first marker splits the body, so a task that quotes the marker itself stays whole.
    const std::size_t marker = body.find(legacyTaskMarker);
    if (marker == std::string::npos) return std::nullopt;
    const std::string_view before = std::string_view(body).substr(0, marker);
    const std::string expectedEnd = " · " + std::string(folder);
    if (!before.ends_with(expectedEnd)) return std::nullopt;

    std::string full = fullReply(reply);
    const std::string_view tail = std::string_view(body).substr(marker + legacyTaskMarker.size());
    // With folder "app" and reply "done", the body "X · app\n\n任务：fix\n\ndone" gives the task
    // "fix". If the reply is not found, the task ends at the first blank line, or at the end of
    // the body.
    std::size_t end = tail.rfind("\n\n" + full);
    if (end == std::string_view::npos) end = tail.find("\n\n");
    if (end == std::string_view::npos) end = tail.size();
    return Exchange{std::string(tail.substr(0, end)), std::move(full)};
}

const std::vector<Artifact>& Artifact::examples() {
    static const std::vector<Artifact> artifacts = [] {
        const Role& probe = Role::probe();
        const Role& tutor = Role::tutor();
        return std::vector<Artifact>{
            {"regression", probe, "test-report.md", "回归测试报告",
             "本地演示 · 样例数据\n\n已通过 24 项 · 剩余 3 项\n\n✓  数据加载与预处理\n✓  模型前向推理\n✓  评估指标计算\n○  "
             "多卡一致性校验待测"},
            {"results", probe, "results.json", "测试结果",
             "{\n  \"demo\": true,\n  \"passed\": 24,\n  \"pending\": 3\n}"},
            {"readme", probe, "README.md", "项目说明",
             probe.title + " 负责感知与回归验证。\n\n这里的文件和任务均为内置示例。"},
            {"train", tutor, "train-summary.md", "训练摘要", "本地演示 · 样例数据\n\n示例训练指标未发现异常波动。"},
        };
    }();
    return artifacts;
}

}  // namespace brivel
