#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivel {

// Text taken out of the outside tools' session logs. Those conversations hold the logins,
// passwords, tokens and keys that the user pasted, so the readers of the logs (the history reader,
// the team search) hand a text on only through here: what leaves a reader is masked, and a new
// view of the logs cannot show a credential by forgetting to mask it. Searching may still look at
// the raw bytes; the text it keeps, shows or stores comes from here.
//
// Two views keep the placeholders they have always had: what is shown as read (`masked`), and
// what is stored with the catalogue's turns or carried beside them into another tool's prompt
// (`stored`, SessionCatalog::clean), so that a stored conversation reads the same throughout.
namespace TranscriptText {

// What every other match of the credential forms becomes.
inline constexpr std::string_view credentialMask = "〔凭证已隐去〕";

// The text with its credentials masked: shared passwords and the password typed after an ssh
// command as "〔登录信息已隐去〕", key blocks as "〔密钥已隐去〕", every other match of the
// credential forms (CredentialForms::found) as `credentialMask`.
std::string masked(std::string_view text);

// The same in place: a text with nothing to mask is neither copied nor changed.
void mask(std::string& text);

// The text as the catalogue stores it: SessionCatalog::clean ("〔密码已隐去〕" for a credential).
std::string stored(std::string_view text);
// The same in place: a text with nothing to mask is neither copied nor changed.
void maskStored(std::string& text);

// Masked, then cut to `limit` characters with Text::excerptMark. Masking comes first, so that a
// cut cannot leave part of a credential out of the mask's reach.
std::string shown(std::string text, std::size_t limit);

}  // namespace TranscriptText

}  // namespace brivel
