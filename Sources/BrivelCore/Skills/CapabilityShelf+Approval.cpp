/*
 * Files approved requests as numbered versions and lays the active ones over the loaded
 * capabilities. add picks the target through module, appends a version and points active at it;
 * use moves or clears that pointer, and over turns each active text back into a Capability. A
 * version stores only the request's question text, so everything read later depends on
 * fromQuestion restoring the request.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Skills/CapabilityShelf.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"

namespace brivel {

Capability Capability::approved(const CapabilityRequest& request, std::string id, std::int64_t version) {
    Capability module;
    module.id = std::move(id);
    module.name = request.name;
    module.duty = request.duty;
    module.purpose = request.purpose;
    // Ready from the start, since the request is already approved; being ready is also one of the
    // conditions replaceable sets for a later version.
    module.stage = Stage::ready;
    module.effects = request.effects;
    module.triggers = request.triggers;
    module.needs = request.needs;
    module.example = request.example;
    module.guide = request.guide;
    module.version = version;
    return module;
}

void CapabilityShelf::replaceable(const Capability& module) {
    if (fixed().contains(module.id) || module.stage != Capability::Stage::ready || module.connector ||
        module.guide.find("```") != std::string::npos) {
        throw ClientError("「" + module.name + "」是内置流程，不能替换，请换一个名称。");
    }
}

std::string CapabilityShelf::module(const CapabilityRequest& request, const std::vector<Capability>& loaded) const {
    const auto same = [&](const std::string& name, const std::string& duty) {
        return duty == request.duty && Text::equalsIgnoringCase(name, request.name);
    };
    // Loaded modules come first, and a match that may not be replaced throws here instead of
    // falling through to a new id.
    for (const Capability& candidate : loaded) {
        if (!same(candidate.name, candidate.duty)) continue;
        replaceable(candidate);
        return candidate.id;
    }
    // Runs from the newest version back, so a module that isn't loaded still gets its next version
    // under its old id. Texts that don't read back are skipped.
    for (auto version = versions.rbegin(); version != versions.rend(); ++version) {
        const auto stored = CapabilityRequest::fromQuestion(version->text);
        if (stored && same(stored->name, stored->duty)) return version->module;
    }
    return "own-" + Text::lowercased(UUID().text());
}

void CapabilityShelf::add(const CapabilityRequest& request, const std::optional<std::string>& author,
                          const std::vector<Capability>& loaded) {
    const std::string question = request.question();
    // Checked before anything is stored; an unreadable question gives an empty optional, which
    // also differs from the request.
    if (CapabilityRequest::fromQuestion(question) != request) throw ClientError("能力内容无法保存，请让成员重新整理。");
    const std::string id = module(request, loaded);
    // Starts at 0, so a new module gets number 1, and one holding 1 to 3 gets 4.
    std::int64_t number = 0;
    for (const CapabilityVersion& version : versions) {
        if (version.module == id) number = std::max(number, version.number);
    }
    // Both changes come after the checks that can refuse the request, so a refusal leaves versions
    // and active alone.
    versions.push_back(CapabilityVersion{id, number + 1, question, author, Date::now()});
    active[id] = number + 1;
}

void CapabilityShelf::use(std::optional<std::int64_t> number, const std::string& module) {
    if (!number) {
        // Only the pointer goes; the versions stay and can be made active again.
        active.erase(module);
        return;
    }
    const bool exists = std::any_of(versions.begin(), versions.end(), [&](const CapabilityVersion& version) {
        return version.module == module && version.number == *number;
    });
    if (!exists) throw ClientError("找不到这个版本。");
    active[module] = *number;
}

std::vector<std::string> CapabilityShelf::modules() const {
    std::vector<std::string> ids;
    for (const CapabilityVersion& version : versions) {
        if (std::find(ids.begin(), ids.end(), version.module) == ids.end()) ids.push_back(version.module);
    }
    return ids;
}

std::vector<Capability> CapabilityShelf::over(std::vector<Capability> list) const {
    for (const std::string& id : modules()) {
        const auto number = active.find(id);
        // With no active version, the loaded module shows through unchanged.
        if (number == active.end()) continue;
        const auto version = std::find_if(versions.begin(), versions.end(), [&](const CapabilityVersion& candidate) {
            return candidate.module == id && candidate.number == number->second;
        });
        if (version == versions.end()) continue;
        const auto request = CapabilityRequest::fromQuestion(version->text);
        if (!request) continue;  // an edited text no longer stands for a request; the loaded module stays
        Capability module = Capability::approved(*request, id, number->second);
        // Replacing in place keeps the list's order; only ids not in the list go to the end.
        const auto place = std::find_if(list.begin(), list.end(), [&](const Capability& candidate) { return candidate.id == id; });
        if (place != list.end()) {
            *place = std::move(module);
        } else {
            list.push_back(std::move(module));
        }
    }
    return list;
}

std::vector<CapabilityVersion> CapabilityShelf::history(const std::string& module) const {
    std::vector<CapabilityVersion> found;
    std::copy_if(versions.begin(), versions.end(), std::back_inserter(found),
                 [&](const CapabilityVersion& version) { return version.module == module; });
    std::stable_sort(found.begin(), found.end(),
                     [](const CapabilityVersion& a, const CapabilityVersion& b) { return a.number > b.number; });
    return found;
}

}  // namespace brivel
