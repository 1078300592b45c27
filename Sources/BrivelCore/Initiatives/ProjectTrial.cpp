/*
 * Checks that a trial's delivery folder lies properly below its workspace, and converts trials to
 * and from JSON. Decoding does not call validate(), so a trial read from JSON is unchecked until a
 * caller runs it.
 */
#include "BrivelCore/Initiatives/ProjectTrial.hpp"

#include <filesystem>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/EmployeeForm.hpp"

namespace brivel {

void ProjectTrial::validate() const {
    const auto refuse = [] { throw ClientError("请选择研发工作区内独立的项目子目录，不能使用隐藏目录或符号链接。"); };
    if (!canGrant(workspace) || !canGrant(directory)) refuse();
    // The added slash keeps siblings out: for workspace "/a/work", "/a/work2" fails, and so does
    // "/a/work" itself.
    if (!directory.starts_with(workspace + "/")) refuse();
    // Normalising works on the text alone, so "/w/a/../b" becomes "/w/b", differs from what was
    // given and is refused. Trailing slashes are cut from the normal form only, which makes
    // "/w/a/" fail as well.
    std::string standard = std::filesystem::path(directory).lexically_normal().string();
    while (standard.size() > 1 && standard.ends_with('/')) standard.pop_back();
    if (standard != directory) refuse();
    // The rest starts with a slash, so its first piece is empty and passes: "/app/.git" is checked
    // as "", "app" and ".git", and the last one refuses. Hidden folders above the workspace are
    // not looked at here.
    std::string_view rest = std::string_view(directory).substr(workspace.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (piece.starts_with('.')) refuse();
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
}

Json toJson(const ProjectTrial& trial) {
    return JsonObjectEncoder()
        .field("directory", trial.directory)
        .field("workspace", trial.workspace)
        .field("lead", trial.lead)
        .field("writers", trial.writers)
        .field("started", trial.started)
        .field("objective", trial.objective)
        .take();
}

void fromJson(const Json& json, ProjectTrial& trial) {
    const JsonObjectDecoder decoder(json);
    decoder.required("directory", trial.directory);
    decoder.required("workspace", trial.workspace);
    decoder.required("lead", trial.lead);
    decoder.required("writers", trial.writers);
    decoder.required("started", trial.started);
    decoder.required("objective", trial.objective);
}

}  // namespace brivel
