#include "BrivelCore/Skills/CapabilityShelf.hpp"

namespace brivel {

std::string CapabilityVersion::id() const { return module + "/" + std::to_string(number); }

const std::set<std::string>& CapabilityShelf::fixed() {
    static const std::set<std::string> modules = {"employee-hire", "capability-write", "skill-review", "local-projects"};
    return modules;
}

Json toJson(const CapabilityVersion& version) {
    return JsonObjectEncoder()
        .field("module", version.module)
        .field("number", version.number)
        .field("text", version.text)
        .field("authorID", version.authorID)
        .field("created", version.created)
        .take();
}

void fromJson(const Json& json, CapabilityVersion& version) {
    const JsonObjectDecoder decoder(json);
    decoder.required("module", version.module);
    decoder.required("number", version.number);
    decoder.required("text", version.text);
    decoder.optional("authorID", version.authorID);
    decoder.required("created", version.created);
}

Json toJson(const CapabilityShelf& shelf) {
    return JsonObjectEncoder().field("versions", shelf.versions).field("active", shelf.active).take();
}

void fromJson(const Json& json, CapabilityShelf& shelf) {
    const JsonObjectDecoder decoder(json);
    decoder.required("versions", shelf.versions);
    decoder.required("active", shelf.active);
}

}  // namespace brivel
