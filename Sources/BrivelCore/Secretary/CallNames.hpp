#pragma once

// The names people call a member by in chat, and where such a name counts as naming the member:
// the one reading both the addressing rule and the evidence of the router go through.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Workspace/Role.hpp"

namespace brivel::routing {

// The full title, the name after its duty prefix (研发-张伟: 张伟) and, for a three-character
// Chinese name, its given name (周建国: 建国); no name twice, none empty.
std::vector<std::string> calledBy(const Role& member);

// How the text goes on after a name.
enum class After {
    nothing,  // the name runs on into a longer word (小红书, 张伟东): no naming
    joined,   // a word that makes the name part of a phrase: possessive or a joining word (的, 和, 、)
    acting,   // the end, a mark, or a word the named one does or is told (发, 确认, 明天, 在吗)
};

// What the text from `end` on makes of a name that ends there; `ascii` says whether the name's
// last character is an ASCII letter or digit, after which only a non-word character ends it.
After after(std::string_view text, std::size_t end, bool ascii);

// Whether the text begins with the name, letters compared ignoring ASCII case.
bool beginsWithName(std::string_view text, std::string_view name);

// Whether the name occurs in the text as a word of its own: not glued to ASCII letters or digits
// on either side when it begins or ends with one, and not running on into a longer word.
// Letters compare ignoring ASCII case.
bool namesAsWord(std::string_view text, std::string_view name);

}  // namespace brivel::routing
