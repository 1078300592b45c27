#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/SkillRun.hpp"
#include "BrivelCore/Workspace/Capability.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// One step of an initiative as its methods see it: who does it, which modules its order gets and
// what its last recorded run says.
struct ProjectSkillPlan {
    Initiative::Work id;
    std::optional<Role> member;
    std::vector<Capability> methods;
    std::optional<SkillRun> recorded;

    // The member's duty, else the duty that usually does the work.
    std::string duty() const;
    // The recorded run's label, else what is missing, else the methods' version labels.
    std::string label() const;

    // The module a step of the work gets first: by the work, or for the tech, build, operations
    // and package works by the member's duty (and title); none for a duty without one.
    static std::optional<std::string> methodID(const Initiative::Work& work, const Role& role);
    // The name of the public skill the work refers to; none for a package work.
    static std::optional<std::string> referenceSkill(const Initiative::Work& work);

    bool operator==(const ProjectSkillPlan&) const = default;
};

}  // namespace brivel
