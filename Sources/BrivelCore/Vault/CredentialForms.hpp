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
    // Whether the byte test of `mayHold` knows the form; the pattern of those it does not know is
    // searched for as it is.
    bool screened = true;
};

// In the order they are tried at each position of the text.
std::span<const Form> all();

// Every form, ignoring case, compiled once: `plainPattern()`. It has no capture group, so that
// the engine finds a match by its automaton alone; `masked` knows which text at a match's ends
// is no part of the credential.
const Regex& pattern();

// "(?i)" and every form in table order as one alternation, with the spellings that Unicode case
// folding gives ASCII letters (ß for "ss", ſ for "s", ligatures) taken as those letters: the
// linear engine folds only character by character and sees only ASCII letters as word
// characters. Every screen (the masks, the catalogue's secret pattern, the team's sensitive-text
// filter) is built from it, and the text stays as the user wrote it.
std::string plainPattern();

// The same for one pattern written in the forms' syntax (for a form, or a caller's own words).
std::string foldedSpellings(std::string_view pattern);

// A fast test on raw bytes: false proves that `pattern()` finds nothing in the text; true only
// means that the pattern must be asked.
bool mayHold(std::string_view text);

// What a mask withholds of a text that a search could not finish checking (the session
// catalogue's `passwordMask`).
inline constexpr std::string_view passwordMask = "〔密码已隐去〕";

// Every match of `pattern` replaced by `placeholder`. For `pattern()`, the character before a
// command's option (curl -u) and what follows a digit password to show that it is no count
// (密码1234，) stay, and the text given back is searched again. With another pattern, the text of
// its group "keep", when it has one, stays. Masking never fails open: when a backtracking search
// cannot finish, the text from where it stood on is withheld as `passwordMask`.
std::string masked(const Regex& pattern, std::string_view text, std::string_view placeholder);

}  // namespace CredentialForms

}  // namespace brivel
