#pragma once

#include <string_view>

#include "BrivelCore/Foundation/Regex.hpp"

namespace brivel {

// The finder of credentials in conversation text: the parts that the masking of conversations
// shares with it.
namespace CredentialFinder {

// A password typed on the line after an ssh command: a line holding the word ssh, white space
// and later an "@"; then, after the line feed and any white space (blank lines too), a run of 6
// to 40 printable ASCII characters other than the blank that ends its line, trailing white space
// allowed. Group 1 is that run. Case-sensitive; compiled once.
const Regex& shell();

// Whether a candidate of `shell` looks like a typed password rather than a command or a path:
// it holds a number and a letter or one of !@#$%^&*, does not begin with "/", "~", "-", "." or
// "$", and holds none of "/", "@" and ":".
bool strong(std::string_view candidate);

}  // namespace CredentialFinder

}  // namespace brivel
