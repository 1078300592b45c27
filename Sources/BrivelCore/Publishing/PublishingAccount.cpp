#include "BrivelCore/Publishing/PublishingAccount.hpp"

#include <algorithm>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// A character is judged by its first code point, so a letter keeps its combining marks.
bool validProfile(const std::string& profile) {
    const std::vector<std::string> characters = Text::characters(profile);
    if (characters.empty() || characters.size() > 150) return false;
    return std::all_of(characters.begin(), characters.end(), [](const std::string& character) {
        const char32_t c = Text::codePoints(character).front();
        return Text::isLetter(c) || Text::isNumber(c) || c == U'_' || c == U'@' || c == U'.' || c == U'-';
    });
}

// Only printable ASCII, so characters and bytes are the same count.
bool validSecret(const std::string& secret) {
    if (secret.size() < 8 || secret.size() > 4096) return false;
    return std::all_of(secret.begin(), secret.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 33 && byte <= 126;
    });
}

}  // namespace

PublishingAccount::PublishingAccount(std::string_view profile, std::string_view secret)
    : profile(Text::trimmed(profile)), secret(Text::trimmed(secret)) {
    if (!validProfile(this->profile) || !validSecret(this->secret))
        throw ClientError("请填写有效的账号标识和接口令牌，不要填密码。");
}

}  // namespace brivel
