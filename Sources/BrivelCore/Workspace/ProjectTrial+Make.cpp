/*
 * Builds the record of a trial round, checks its folders and decides what each run may write. The
 * same folder check runs when a trial is made and again at each access request, so a grant rests
 * on the folders as they are then. Refusals are thrown as ClientError, while a run that merely
 * lacks the right gets read-only access.
 */
#include "BrivelCore/Workspace/ProjectTrial.hpp"

#include <filesystem>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/EmployeeForm.hpp"
#include "BrivelCore/Workspace/MarkerCells.hpp"

namespace brivel {

const std::string ProjectTrial::resolve =
    "先核对上面的本轮授权、目录和已有决策，不执行新增操作，不代用户同意。仅在原范围内完成可做的事。"
    "资料不足写待验证，超范围的联网、扩权、支出和外联不要执行。例行交付和已明确事项直接回报。"
    "若确有无法绕开的新决定，保留 brivel-ask 让用户处理。";

const std::string ProjectTrial::verdict =
    "按本轮证据核对实际文件、运行输出、异常及未验证项。若核心功能或交付物有可修复的明确缺陷，"
    "在最后一行单独给出「【返工】工作编号 具体缺陷和验收条件」，一次只退一岗。"
    "编号仅限 build、content、leads、operations、purchaseCheck、actualCost。"
    "否则在最后一行单独写「【验收】通过」或「【验收】待核验」。"
    "真实客户、付费和生产验证在本轮范围外，不作为离线验收阻塞项。不要追加其他代码块。";

namespace {

constexpr std::size_t objectiveLimit = 2000;

// Works on the text alone and does not look at the disk: "/a/b/../c/" becomes "/a/c". The size
// test keeps the root "/" from becoming empty.
std::string standardised(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
    return normal;
}

}  // namespace

ProjectTrial ProjectTrial::make(std::string directory, std::string workspace, std::string lead,
                                std::set<std::string> writers, std::string_view objective) {
    ProjectTrial trial{std::move(directory), std::move(workspace), std::move(lead), std::move(writers), Date::now(),
                       Text::trimmed(objective)};
    // Counted after trimming, so blanks around the text do not use up the limit.
    if (Text::characterCount(trial.objective) > objectiveLimit) throw ClientError("本轮要求请控制在 2000 字以内。");
    trial.validate();
    return trial;
}

void ProjectTrial::validate() const {
    const auto refuse = [] {
        throw ClientError("请选择研发工作区内独立的项目子目录，不能使用隐藏目录或符号链接。");
    };
    if (!canGrant(workspace) || !canGrant(directory)) refuse();
    // The added slash keeps "/w/app2" from passing as a subfolder of "/w/app", and also refuses
    // the workspace itself.
    if (!directory.starts_with(workspace + "/")) refuse();
    // Without this, "/w/../x" would pass the prefix test although it means "/x".
    if (standardised(directory) != directory) refuse();
    // Only the part below the workspace is searched for hidden names.
    for (const std::string& piece : splitAt(std::string_view(directory).substr(workspace.size()), '/'))
        if (piece.starts_with('.')) refuse();
}

std::string ProjectTrial::instructions() const {
    return "本轮仅开展内部离线试点。唯一交付目录为 " + directory +
           "，以本轮目录为准。只使用合成数据，保留已有文件、既有批次和他人改动。"
           "禁止外联、联网查资料、客户数据、凭证、花费、提交、发布和生产操作。不要为这些操作申请批准。"
           "缺少市场或成本数据直接标明未知。\n本轮要求：" +
           objective;
}

EmployeeAccess ProjectTrial::access(const std::string& member, Engine engine, const std::string& workspace,
                                    Right right, bool delegated) const {
    // A trial decoded from its fields has not been through make, so the folders are checked here
    // too.
    validate();
    if (this->workspace != workspace) throw ClientError("成员工作区已变化，请核对本轮目录。");
    if (engine != Engine::codex || !writers.contains(member)) return EmployeeAccess::readOnly;
    switch (right) {
        case Right::reads: return EmployeeAccess::readOnly;
        case Right::builds:
            // Delegation works in opposite ways for the two rights: it opens building to a writer
            // who is not the lead, but takes writing away.
            return delegated || member == lead ? EmployeeAccess::workspaceWrite : EmployeeAccess::readOnly;
        case Right::writes: return delegated ? EmployeeAccess::readOnly : EmployeeAccess::workspaceWrite;
    }
    return EmployeeAccess::readOnly;
}

}  // namespace brivel
