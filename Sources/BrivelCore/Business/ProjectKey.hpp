#pragma once

#include <string>
#include <string_view>

namespace brivel {

// The key that joins catalogued conversations, product files and initiative titles: the name
// folded without regard to case and character width, keeping only the characters that are
// letters or numbers, in their order ("Brivel 工作台 ２" gives "brivel工作台2"). May be empty.
std::string projectKey(std::string_view name);

}  // namespace brivel
