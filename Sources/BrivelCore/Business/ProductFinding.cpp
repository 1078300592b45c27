/*
 * Decides which texts may serve as product names. The folded key is what gets compared with the
 * generic words, while shape and safety are judged on the text as given.
 */
#include "BrivelCore/Business/ProductFinding.hpp"

#include <algorithm>
#include <array>

#include "BrivelCore/Business/ProjectKey.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel {

namespace {

// Entries must be written as `key` returns them, in lower case without spaces or punctuation, or
// they never match. "A.P.P" folds to "app" and is refused.
constexpr std::array<std::string_view, 16> genericNames{
    "项目", "产品", "软件", "工具", "应用", "项目名称", "产品名称", "这个项目",
    "当前项目", "新项目", "app", "demo", "mvp", "工作区", "未命名", "这个产品",
};

}  // namespace

std::string ProductFinding::key(std::string_view text) { return projectKey(text); }

bool ProductFinding::unsafe(std::string_view text) {
    static const Regex guard(
        R"(已隐去|账号|密码|密钥|口令|令牌|ghp_|token|https?://|\b\d{1,3}(?:\.\d{1,3}){3}\b|[\w.+-]+@[\w.-]+\.|\d{7,}|[A-Za-z0-9_-]{28,})",
        RegexOptions{.caseInsensitive = true});
    // The pattern may match anywhere, so "Tokenizer" is unsafe because it contains "token".
    return CredentialForms::holds(text) || guard.contains(text);
}

bool ProductFinding::valid(std::string_view text) {
    static const Regex shape(R"(^[\p{L}\p{N}][\p{L}\p{N} .+_-]*$)");
    const std::size_t count = Text::characterCount(text);
    if (count < 2 || count > 40) return false;
    const std::string folded = key(text);
    // "C++" passes the length check with three characters, but its key is just "c".
    if (Text::characterCount(folded) < 2) return false;
    if (std::find(genericNames.begin(), genericNames.end(), folded) != genericNames.end()) return false;
    return shape.matchesEntirely(text) && !unsafe(text);
}

}  // namespace brivel
