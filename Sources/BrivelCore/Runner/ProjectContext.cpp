/*
 * Gathers a run's folder, session and origin conversation, and words them for the agent.
 * Constructors that take a source pass it through checkSource before storing it, so a conflict
 * throws and no context comes to be. The directory check stands apart: it reads the disk and
 * returns its finding as text.
 */
#include "BrivelCore/Runner/ProjectContext.hpp"

#include <filesystem>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/ProjectTrial.hpp"
#include "BrivelCore/Workspace/RoleState.hpp"

namespace brivel {

namespace {

void checkSource(const std::optional<HistoryThread>& source, const std::optional<UUID>& thread, Engine engine) {
    if (!source) return;
    // An empty thread never equals the source's id, so a run without a session passes this half.
    if (!supportsLinkedHistory(engine) || thread == source->id) throw ClientError("会话来源冲突，请重新关联。");
}

}  // namespace

ProjectContext::ProjectContext(const RoleState& state, std::optional<HistoryThread> source) {
    if (!state.directory) throw ClientError("请先选择项目目录。");
    const std::optional<UUID> given = source ? std::optional<UUID>(source->id) : std::nullopt;
    // Both must be empty or name the same conversation: a link whose source was not found is
    // refused, and so is a source the state does not link.
    if (state.linkedSource() != given) throw ClientError("找不到已关联的原对话，请刷新 Codex 会话或重新关联。");
    checkSource(source, state.thread(), state.engine);
    directory = *state.directory;
    thread = state.thread();
    this->source = std::move(source);
}

ProjectContext::ProjectContext(const ProjectTrial& trial) {
    trial.validate();
    directory = trial.directory;
}

ProjectContext::ProjectContext(std::string directory, std::optional<UUID> thread, std::optional<HistoryThread> source,
                               Engine engine) {
    checkSource(source, thread, engine);
    this->directory = std::move(directory);
    this->thread = thread;
    this->source = std::move(source);
}

std::string ProjectContext::description() const {
    std::string text = "项目工作目录：" + directory;
    if (source) {
        if (source->name) text += "\n原对话名称：" + *source->name;
        text += "\n原对话 ID：" + Text::lowercased(source->id.text());
        text += "\n原对话目录（仅来源）：" + source->directory;
    }
    if (thread) text += "\n员工会话 ID：" + Text::lowercased(thread->text());
    return text;
}

std::optional<std::string> ProjectContext::directoryWarning(const std::string& directory) {
    const std::string moved = "项目目录已变化或无法读取，请重新选择。";
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(directory, error);
    // canonical resolves symbolic links, so a path that goes through one differs from its result
    // and counts as moved.
    if (error || resolved.string() != directory || !std::filesystem::is_directory(resolved, error) || error) {
        return moved;
    }
    std::filesystem::directory_iterator entries(resolved, error);
    if (error) return moved;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (!entries->path().filename().string().starts_with('.')) return std::nullopt;
    }
    // A failed increment also makes the iterator the end one; only the error tells a listing cut
    // short from a folder with nothing but dot entries, such as ".git".
    if (error) return moved;
    return "项目目录没有可见文件。关联对话不会复制源码，请核对项目位置。";
}

}  // namespace brivel
