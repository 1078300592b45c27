#pragma once

#include <span>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Regex.hpp"

namespace brivel {

// The forms of credentials that conversation text is searched for, in one table: the session
// catalogue's secret pattern, the history reader's mask and the team's sensitive-text filter are
// all built from it, each keeping its own placeholder. Every form runs on the linear engine,
// because masking runs on whole pasted files and minified lines.
namespace CredentialForms {

struct Form {
    std::string_view name;
    // Whether the form matches only at a word start (a "\b" stands before its pattern).
    bool wordStart;
    // One alternative of a pattern that ignores case throughout (its "(?i)" stands before all
    // the forms).
    std::string_view pattern;
};

// In the order they are tried at each position of the text.
std::span<const Form> all();

// Every form, ignoring case, compiled once: `plainPattern()`. A match that begins with the group
// "keep" leaves that text before the credential.
const Regex& pattern();

// "(?i)" and every form in table order as one alternation.
std::string plainPattern();

// A fast test on raw bytes: false proves that `pattern()` finds nothing in the text; true only
// means that the pattern must be asked.
bool mayHold(std::string_view text);

// Every match of `pattern` replaced by `placeholder` (after the text of its group "keep", when it
// has one). Masking never fails open: when a backtracking search cannot finish, the text from
// where it stood on is withheld as "〔密码已隐去〕".
std::string masked(const Regex& pattern, std::string_view text, std::string_view placeholder);

}  // namespace CredentialForms

}  // namespace brivel
