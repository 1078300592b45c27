#include "BrivelCore/Persistence/Archive.hpp"

#include <set>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"

namespace brivel {

Json toJson(const Archive& archive) {
    return JsonObjectEncoder()
        .field("demo", archive.demo)
        .field("projects", archive.projects)
        .field("live", archive.live)
        .field("demoDraft", archive.demoDraft)
        .field("projectDraft", archive.projectDraft)
        .field("projectRecipientID", archive.projectRecipientID)
        .field("projectAttachments", archive.projectAttachments)
        .field("projectReferences", archive.projectReferences)
        .field("operations", archive.operations)
        .field("selectedHistory", archive.selectedHistory)
        .field("customers", archive.customers)
        .field("business", archive.business)
        .field("shelf", archive.shelf)
        .field("briefChoices", archive.briefChoices)
        .field("version", archive.version())
        .take();
}

void fromJson(const Json& json, Archive& archive) {
    const JsonObjectDecoder decoder(json);
    decoder.required("demo", archive.demo);
    decoder.required("projects", archive.projects);
    decoder.required("live", archive.live);
    decoder.required("demoDraft", archive.demoDraft);
    decoder.required("projectDraft", archive.projectDraft);
    decoder.optional("projectRecipientID", archive.projectRecipientID);
    decoder.optional("projectAttachments", archive.projectAttachments);
    decoder.optional("projectReferences", archive.projectReferences);
    decoder.optional("operations", archive.operations);
    decoder.optional("selectedHistory", archive.selectedHistory);
    decoder.optional("customers", archive.customers);
    decoder.optional("business", archive.business);
    decoder.optional("shelf", archive.shelf);
    decoder.optional("briefChoices", archive.briefChoices);
    decoder.required("version", archive.version_);
}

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
