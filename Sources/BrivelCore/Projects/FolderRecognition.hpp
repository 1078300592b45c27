#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Business/ProductFile.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/MountTable.hpp"
#include "BrivelCore/Projects/LocalProject.hpp"

// Whether one folder that the scan listed is a project, and its record. Shared by the scan and
// the recognition only.
namespace brivel::FolderRecognition {

// One entry of a listing: its name and the type readdir gave (DT_UNKNOWN where the file system
// gives none, which the recognition then reads itself).
struct Entry {
    std::string name;
    unsigned char type = 0;
};

// What the scan shares with the recognition of each folder.
struct State {
    std::map<std::string, ProductFile> linked;  // standardised folder to the product file listing it
    std::set<std::string> sessionFolders;
    std::set<std::string> workingFolders;
    const std::vector<CatalogEntry>* sessions = nullptr;
    MountTable mounts;
    std::vector<std::filesystem::path> worklist;
    long long unreadable = 0;
    long long excluded = 0;
    std::map<std::string, Date> sourceDates;  // standardised parent folder to its source folders' date
    Cancellation cancellation;
};

struct Result {
    LocalProject project;
    std::optional<std::string> versionGroup;  // the standardised parent folder it is filed under
};

// `directory` is the open folder (for reading entries relative to it).
std::optional<Result> recognise(const std::filesystem::path& folder, const std::string& path, std::string_view name,
                                int directory, const std::vector<Entry>& listing, State& state);

// Whether a folder of this name is a package (shown as one document, never walked).
bool isPackage(std::string_view name);

// Whether the session catalogue's secret pattern finds a match in the name.
bool secretName(std::string_view name);

// The name lower-cased (ASCII names without ICU).
std::string lowered(std::string_view name);

}  // namespace brivel::FolderRecognition
