#pragma once

#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/ModelChoice.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// A side conversation of the chat with one employee; its events carry `id` as their branch.
// Opening one is Dispatch's (Dispatch/ConversationBranch+Create.cpp).
struct ConversationBranch {
    UUID id;
    std::string title;       // secrets masked, at most 100 characters
    std::string employeeID;  // the one employee the branch talks to
    std::string directory;   // the project folder it works in
    ModelChoice choice;

    // A new branch with `role` under a fresh id; the title masked and cut to 100 characters.
    static ConversationBranch create(std::string_view title, const Role& role, std::string directory,
                                     ModelChoice choice);

    bool operator==(const ConversationBranch&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("title", self.title);
        field("employeeID", self.employeeID);
        field("directory", self.directory);
        field("choice", self.choice);
    }
};

}  // namespace brivel
