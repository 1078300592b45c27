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

// ---- The finder itself (CredentialFinder+Passes.cpp) ----

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Vault/Credential.hpp"

namespace brivel {

// One credential found in a text.
struct Finding {
    Credential::Kind kind = Credential::Kind::password;
    std::string value;  // as found, after cleaning
    std::string host;   // empty when none
    std::string port;   // digits; empty when none
    std::string user;   // empty when none
    Credential::Source source;

    Finding(Credential::Kind kind, std::string value, std::string host = {}, std::string port = {},
            std::string user = {}, Credential::Source source = {})
        : kind(kind), value(std::move(value)), host(std::move(host)), port(std::move(port)), user(std::move(user)),
          source(std::move(source)) {}

    bool operator==(const Finding&) const = default;
};

namespace CredentialFinder {

// The credentials in a text: key blocks, proxy links, passwords in links, sshpass commands, vendor
// tokens, named secrets, password phrases and, only when `typed`, a password typed on the line
// after an ssh command; each with the host, port and user it most likely belongs to. Never fails.
std::vector<Finding> find(std::string_view text, const Credential::Source& source, bool typed);

// The eight passes alone, without the cheap test that `find` runs first.
std::vector<Finding> passes(std::string_view text, const Credential::Source& source, bool typed);

// Whether a candidate is believable as a secret of that kind.
bool plausible(std::string_view candidate, Credential::Kind kind);

// The finder's cheap test: false proves that no pass can report anything in `text` (typed text
// holding "ssh " always goes on to the passes).
bool mayHold(std::string_view text, bool typed);

}  // namespace CredentialFinder

}  // namespace brivel
