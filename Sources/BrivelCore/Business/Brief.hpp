#pragma once

#include <string>
#include <variant>
#include <vector>

#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// The daily brief. For now only its set-up proposals, which the attention inbox shows.
struct DailyBrief {
    // A proposal for the team's set-up. One case: give a backup engine (a second agent tool to
    // move their work to) to the members listed, in the caller's order.
    struct Proposal {
        struct SetBackup {
            std::vector<Role> members;

            bool operator==(const SetBackup&) const = default;  // roles by identifier, in order
        };

        std::variant<SetBackup> value;

        static Proposal setBackup(std::vector<Role> members) { return {SetBackup{std::move(members)}}; }

        // "set-backup", whatever the list holds.
        std::string id() const { return "set-backup"; }

        bool operator==(const Proposal&) const = default;
    };

    // No proposal for an empty list, else one `setBackup` with the members unchanged.
    static std::vector<Proposal> proposals(const std::vector<Role>& withoutBackup) {
        if (withoutBackup.empty()) return {};
        return {Proposal::setBackup(withoutBackup)};
    }
};

}  // namespace brivel
