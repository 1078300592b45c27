/*
 * Builds a branch from a title, a role, a folder and a model choice; the title is cleaned before
 * it is cut to 100 characters.
 */
#include "BrivelCore/Workspace/ConversationBranch.hpp"

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"

namespace brivel {

ConversationBranch ConversationBranch::create(std::string_view title, const Role& role, std::string directory,
                                              ModelChoice choice) {
    return {UUID(), Text::characterPrefix(SessionCatalog::clean(title), 100), role.rawValue, std::move(directory),
            std::move(choice)};
}

}  // namespace brivel
