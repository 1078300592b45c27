#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// Where conversation text is searched for credentials, for every screen at once: the history
// reader's mask, the session catalogue's clean form, the remember tool's refusal and the team's
// sensitive-text filter all ask here, so they give one verdict on every text.
//
// Credentials are found by their shape rather than by a list of services:
//   - a credential word (key, token, secret, password, 密码, 密钥…), alone or inside a name, and
//     on the same line a value given to it with any sign, blank, command-line flag, quote or
//     call argument, when the value looks made rather than written;
//   - a bare token of a short prefix, "_", "-" or ".", and a long high-entropy body, a long
//     made token of one piece, or an application's id and secret joined by "|" or "%";
//   - a password by its place: in a command's arguments (htpasswd -b, rabbitmqctl add_user,
//     mc alias set), a connect string (user/password@db), a database client's password file
//     line, a network's QR text, SQL's IDENTIFIED WITH plugin BY;
//   - the few shapes that need neither (access-key ids, signed web tokens, key blocks and
//     bodies, the password typed after an ssh command, credentials inside a link…).
// Every shape is found on the text as given, in one pass whose every look-ahead is bounded, and
// the ranges are joined before anything is written, so one mask can never cut another's value.
namespace CredentialForms {

// What a placeholder stands for.
enum class Kind : unsigned char {
    other,  // a token, a password or a key value
    login,  // a shared password line, or the password typed after an ssh command
    key,    // a key block, or a key body closed by its end marker
};

struct Found {
    std::size_t start = 0, end = 0;  // bytes of the text
    Kind kind = Kind::other;
    bool operator==(const Found&) const = default;
};

// Every credential of the text, in order, joined: no two ranges overlap or touch, and none ends
// inside a token.
std::vector<Found> found(std::string_view text);

// How the scan finds the places where it looks further: at every byte, by a portable look at
// each byte and the ones beside it, or 32 bytes at a time where the processor can. They give the
// same ranges; `found` takes the fastest, the tests hold the others to it.
enum class Search : unsigned char { everyByte, portable, fastest };
std::vector<Found> found(std::string_view text, Search search);

// Whether the text holds a credential: the one test of every screen that refuses a text rather
// than masking it.
bool holds(std::string_view text);

// The same, as the fast test that readers ask before they keep a raw text.
inline bool mayHold(std::string_view text) { return holds(text); }

// What each kind of range becomes.
struct Placeholders {
    std::string_view other, login, key;
};

// The text with every range of `found` replaced by its kind's placeholder.
std::string masked(std::string_view text, const Placeholders& placeholders);

// The text with the given ranges (some of what `found` gave, in its order) replaced.
std::string masked(std::string_view text, const std::vector<Found>& ranges, const Placeholders& placeholders);

// The same in place: a text with nothing to mask is left as it is.
void mask(std::string& text, const Placeholders& placeholders);

// The literal text that some shape needs before it can match: its credential words, flags,
// signs and vendors' marks. Benchmarks and fuzzing build near misses from them.
std::vector<std::string_view> requiredLiterals();

// For the screens that ask "does this text hold a credential" of an object.
class Screen {
public:
    bool contains(std::string_view text) const { return holds(text); }
};
const Screen& screen();

// What the catalogue's clean form writes for a credential (the session catalogue's
// `passwordMask`).
inline constexpr std::string_view passwordMask = "〔密码已隐去〕";

}  // namespace CredentialForms

}  // namespace brivel
