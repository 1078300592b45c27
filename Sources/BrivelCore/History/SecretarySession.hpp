#pragma once

#include <string_view>

namespace brivel {

// The private scratch folders of secretary runs, whose tool sessions are never catalogued or offered.
namespace SecretarySession {

// What the name of a secretary run's scratch folder begins with.
inline constexpr std::string_view prefix = "brivel-agenda-";

// Whether the path's last occurrence of the prefix (in any letter case) is followed by exactly a
// UUID text up to the end of the path.
bool isPrivate(std::string_view folder);

}  // namespace SecretarySession

}  // namespace brivel
