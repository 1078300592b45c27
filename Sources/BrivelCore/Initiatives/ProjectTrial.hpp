#pragma once

#include <set>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"

namespace brivel {

// The offline trial round of an initiative: where it delivers and who may write there.
struct ProjectTrial {
    std::string directory;  // the delivery folder, inside `workspace`
    std::string workspace;  // the R&D lead's project folder when the round was granted
    std::string lead;       // member identifier of the round's R&D lead
    std::set<std::string> writers;
    Date started;
    std::string objective;  // trimmed, at most 2000 characters

    // Passes only for a delivery folder strictly inside the workspace, both grantable folders,
    // written in standard form, with no hidden folder below the workspace. Throws ClientError.
    void validate() const;

    bool operator==(const ProjectTrial&) const = default;
};

// All six keys required; `writers` is an array in no fixed order.
Json toJson(const ProjectTrial& trial);
void fromJson(const Json& json, ProjectTrial& trial);

}  // namespace brivel
