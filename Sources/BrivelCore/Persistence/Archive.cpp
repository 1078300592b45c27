#include "BrivelCore/Persistence/Archive.hpp"

#include <set>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"

namespace brivel {

bool Archive::isDemonstration(const Workspace& demo) {
    if (demo.live()) return false;
    std::set<std::string> sample;
    for (const Role& role : Role::allCases()) sample.insert(role.rawValue);
    std::set<std::string> held;
    for (const auto& [role, state] : demo.roles) held.insert(role.rawValue);
    return held == sample;
}

Archive Archive::load(const std::filesystem::path& url) {
    // Only a file that is not there gives the default; one that cannot be reached fails reading.
    std::error_code unreachable;
    if (std::filesystem::status(url, unreachable).type() == std::filesystem::file_type::not_found) return Archive();

    Archive archive;
    fromJson(Json::parse(Files::readFile(url)), archive);
    if (archive.version_ != 1 || !archive.projects.live() || !isDemonstration(archive.demo)) throw CorruptFileError();

    // The file was written by a program that may have quit in the middle of runs.
    archive.demo.recover();
    archive.projects.recover();
    archive.projects.migrateSlots();
    return archive;
}

void Archive::save(const std::filesystem::path& url) const {
    Files::createFolder(url.parent_path(), Files::Parents::create);
    Files::writeFileAtomically(url, toJson(*this).write(JsonStyle::encoder), Files::privateFileMode);
}

}  // namespace brivel
