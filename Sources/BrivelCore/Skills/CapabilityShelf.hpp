#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Capability.hpp"

namespace brivel {

struct CapabilityRequest;

// One approved text of one capability module; never changed once made.
struct CapabilityVersion {
    std::string module;  // a loaded module's id, or "own-" and a lower-case UUID
    std::int64_t number = 1;  // 1, 2, 3, ... within the module, in the order of approval
    std::string text;    // the approval question of the approved request
    std::optional<std::string> authorID;  // absent for a request adopted without a decision
    Date created;

    // "demand-research/3".
    std::string id() const;

    bool operator==(const CapabilityVersion&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("module", self.module);
        field("number", self.number);
        field("text", self.text);
        field("authorID", self.authorID);
        field("created", self.created);
    }
};

// Every approved capability text as numbered versions per module, and the version in force for
// each module that has one. Versions are only ever added.
struct CapabilityShelf {
    std::vector<CapabilityVersion> versions;    // in the order of adding
    std::map<std::string, std::int64_t> active;  // module id → version number

    // The built-in modules that no approved text may replace.
    static const std::set<std::string>& fixed();
    // Throws ClientError "「<name>」是内置流程，不能替换，请换一个名称。" unless an approved text may
    // take the module's place: not fixed, ready, no connector, no "```" in its guide.
    static void replaceable(const Capability& module);

    // Stores the request as the next version of its module and makes it active. Throws ClientError
    // and changes nothing when the request does not read back from its own question or may not
    // write to its module.
    void add(const CapabilityRequest& request, const std::optional<std::string>& author,
             const std::vector<Capability>& loaded);
    // Makes that version of the module active, or with no number clears its active version.
    // Throws ClientError "找不到这个版本。" for a number the module does not have.
    void use(std::optional<std::int64_t> number, const std::string& module);
    // The modules with every active version laid over them: in the place of the module of its
    // id, else appended. A version whose text no longer reads back is passed over.
    std::vector<Capability> over(std::vector<Capability> modules) const;
    // The module's versions, highest number first.
    std::vector<CapabilityVersion> history(const std::string& module) const;
    // The module ids that have versions, in the order of their first version.
    std::vector<std::string> modules() const;
    // The module a request writes to: the loaded module of its name (ignoring case) and duty,
    // else the stored module of the latest such version, else a new "own-<lower-case UUID>".
    std::string module(const CapabilityRequest& request, const std::vector<Capability>& loaded) const;

    bool operator==(const CapabilityShelf&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("versions", self.versions);
        field("active", self.active);
    }
};

}  // namespace brivel
