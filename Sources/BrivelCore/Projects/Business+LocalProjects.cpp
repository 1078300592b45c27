/*
 * Links a scanned folder to a stored product file through the folder paths that the file lists.
 * The lookup by folder comes first and ends the work when a file already lists it. Otherwise the
 * project is collected by name and key, the product files are read again, and the folder's
 * standardised path is added to the resulting file, which the next lookup then finds.
 */
#include <algorithm>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProductFile.hpp"
#include "BrivelCore/Business/ProductFinding.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Projects/LocalProject.hpp"

namespace brivel {

namespace {

bool lists(const ProductFile& file, const std::string& folder) {
    return file.localFolders && std::find(file.localFolders->begin(), file.localFolders->end(), folder) != file.localFolders->end();
}

}  // namespace

// A stored file that does not read is passed over: it lists no folder one could rely on.
std::optional<ProductFile> Business::localFile(const LocalProject& project) const {
    const std::string folder = project.id();
    for (const StoredProductFile& stored : readableProductFiles(projectFiles))
        if (lists(stored.file, folder)) return stored.file;
    return std::nullopt;
}

UUID Business::collectLocalProject(const LocalProject& project, std::string_view as) {
    if (const auto linked = localFile(project)) return linked->initiative.value_or(linked->id);
    const std::string key = ProductFinding::key(as);
    std::string name(as);
    // A file that already has the key lends its own name, so collectProject gets the name as filed
    // and not the spelling in `as`.
    for (const StoredProductFile& stored : readableProductFiles(projectFiles)) {
        if (std::find(stored.file.keys.begin(), stored.file.keys.end(), key) == stored.file.keys.end()) continue;
        name = stored.file.name;
        break;
    }
    const UUID id = collectProject(name, "", {key});
    // The files are read again after collectProject, so that `index` below is a position in
    // projectFiles as it now stands.
    const std::vector<StoredProductFile> filed = readableProductFiles(projectFiles);
    const auto found = std::find_if(filed.begin(), filed.end(), [&](const StoredProductFile& candidate) { return candidate.file.id == id; });
    if (found == filed.end()) throw ClientError("无法关联档案。");
    std::vector<std::string> folders = found->file.localFolders.value_or(std::vector<std::string>());
    folders.push_back(project.id());
    // Only the one member changes, so whatever else the stored file holds stays as it was.
    (*projectFiles)[found->index].objectValue().set("localFolders", toJson(folders));
    // As in the early return above, the file's initiative goes before the file's own id.
    return found->file.initiative.value_or(id);
}

}  // namespace brivel
