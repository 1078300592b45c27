#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Capability.hpp"

#include <algorithm>

namespace brivel {

bool Capability::wanted(std::string_view text) const {
    // The built-in local-projects module answers to the request itself; its triggers play no part.
    if (localProjects()) return localProjectQuery(text).has_value();
    if (stage != Stage::ready) return false;
    return std::any_of(triggers.begin(), triggers.end(),
                       [&](const std::string& trigger) { return Text::containsIgnoringCase(text, trigger); });
}

bool Capability::available(std::string_view to) const { return localProjects() || duty == to; }

}  // namespace brivel
