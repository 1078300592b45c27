#include <algorithm>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Initiatives/ProductFile.hpp"
#include "BrivelCore/Initiatives/ProductFinding.hpp"
#include "BrivelCore/Projects/LocalProject.hpp"

namespace brivel {

namespace {

std::vector<ProductFile> files(const std::optional<std::vector<Json>>& stored) {
    std::vector<ProductFile> result;
    for (const Json& file : stored.value_or(std::vector<Json>())) fromJson(file, result.emplace_back());
    return result;
}

bool lists(const ProductFile& file, const std::string& folder) {
    return file.localFolders && std::find(file.localFolders->begin(), file.localFolders->end(), folder) != file.localFolders->end();
}

}  // namespace

std::optional<ProductFile> Business::localFile(const LocalProject& project) const {
    const std::string folder = project.id();
    for (const ProductFile& file : files(projectFiles))
        if (lists(file, folder)) return file;
    return std::nullopt;
}

UUID Business::collectLocalProject(const LocalProject& project, std::string_view as) {
    if (const auto linked = localFile(project)) return linked->initiative.value_or(linked->id);
    const std::string key = ProductFinding::key(as);
    std::string name(as);
    for (const ProductFile& file : files(projectFiles)) {
        if (std::find(file.keys.begin(), file.keys.end(), key) == file.keys.end()) continue;
        name = file.name;
        break;
    }
    const UUID id = collectProject(name, "", {key});
    const std::vector<ProductFile> filed = files(projectFiles);
    const auto file = std::find_if(filed.begin(), filed.end(), [&](const ProductFile& candidate) { return candidate.id == id; });
    if (file == filed.end()) throw ClientError("无法关联档案。");
    std::vector<std::string> folders = file->localFolders.value_or(std::vector<std::string>());
    folders.push_back(project.id());
    // Only the one member changes, so whatever else the stored file holds stays as it was.
    (*projectFiles)[static_cast<std::size_t>(file - filed.begin())].objectValue().set("localFolders", toJson(folders));
    return file->initiative.value_or(id);
}

}  // namespace brivel
