#pragma once

#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Regex.hpp"

namespace brivel {

// The catalogue of the user's outside-tool sessions: here, the masking of secrets in conversation
// text before it is shown, stored or carried into a chat branch.
struct SessionCatalog {
    // Placeholders that replace what was masked.
    static constexpr std::string_view loginMask = "〔登录信息已隐去〕";  // shared password, ssh login
    static constexpr std::string_view keyMask = "〔密钥已隐去〕";        // a PEM armour block
    static constexpr std::string_view passwordMask = "〔密码已隐去〕";   // any other secret

    // Credential-like text, ignoring case throughout: every form of CredentialForms (a PEM
    // armour marker, vendor API tokens, cloud access-key identifiers, signed web tokens, password,
    // secret, token and API key assignments, sshpass commands, password phrases, bare digit
    // passwords after 密码 or 口令 (but not length or count rules such as 密码6位), proxy share
    // links, tunnel private keys, credentials inside a link, bearer tokens and the rest of the
    // table). A match anywhere counts; compiled once.
    static const Regex& secret();

    // A line saying that the passwords are all the same (密码都是…, 口令统一为…): from 密码 or
    // 口令 to the end of that line becomes `loginMask`. Only looked for when the text holds 密码 or
    // 口令.
    static std::string maskSharedPassword(std::string text);

    // The password typed on the line after an ssh command with a user at a host becomes
    // `loginMask` when it looks like a password rather than a command or a path; the ssh line
    // stays. Only looked for when the text holds "ssh ", "@" and a line feed.
    static std::string maskLogins(std::string text);

    // Each PEM armour block, from its "-----BEGIN" marker to the end of the line of the nearest
    // "-----END" marker (or to the end of the text when none follows), becomes `keyMask`; so does
    // a body pasted without its first line, from its base64 lines to the end of the line of its
    // "-----END" marker. Case-sensitive.
    static std::string maskKeyBlocks(std::string text);

    // The masks take their text by value: a text with nothing to mask moves through unchanged.
    // They never fail open: a part of the text that a search could not finish checking is
    // withheld as `passwordMask`.

    // Every recognised secret masked: shared passwords, ssh logins, key blocks, then every other
    // match of `secret()` (the keyword before a password goes too).
    static std::string clean(std::string_view text);
};

}  // namespace brivel
