#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// A chat message turned into at most eight search terms, with the rules that score a text for
// it and cut an excerpt around its terms. Pure values: nothing here reads files or keeps state.
struct SearchQuery {
    std::vector<std::string> terms;  // one to eight, longest first
    std::string phrase;              // the cleaned message in lower case, parts joined by single blanks
    std::vector<std::string> basic;  // the terms that hold no other term, in the order of `terms`
    // For each term of `terms`, the other spellings the message wrote it in ("iPhone" for iphone),
    // in message order; searches that match bytes look for these too.
    std::vector<std::vector<std::string>> spellings;

    bool operator==(const SearchQuery&) const = default;

    // The filler phrases blanked out of a message before it is split into terms, in list order.
    static const std::vector<std::string>& filler();

    // The message trimmed, then every filler phrase and every call name of the secretary longer
    // than one character replaced by one blank, longest first (filler before names at equal
    // length). The result is not trimmed again.
    static std::string topic(std::string_view text, const Role& secretary);

    // The query of a chat message; none when the message yields no term.
    static std::optional<SearchQuery> make(std::string_view message, const Role& secretary);

    // Whether the message itself asks to search the team's past.
    static bool asks(std::string_view message);

    // 0 when the text does not match; otherwise 10 × the matched terms' lengths (each capped at
    // 6 characters), plus 40 when the whole phrase occurs.
    int score(std::string_view text) const;

    // Whether a text holding this many of the basic terms can score: all of up to two, two
    // thirds of more.
    bool enough(std::size_t basicFound) const;

    // The trimmed text, or a cut of `limit` characters starting 80 before the earliest term, with
    // "…" on each side that was cut off.
    std::string excerpt(std::string_view text, std::size_t limit) const;
};

}  // namespace brivel
