/*
 * Builds the model label; "默认" replaces an absent identifier, not an empty one.
 */
#include "BrivelCore/Workspace/ModelChoice.hpp"

namespace brivel {

std::string ModelChoice::label() const {
    return std::string(displayName(engine)) + " · " + id.value_or("默认");
}

}  // namespace brivel
