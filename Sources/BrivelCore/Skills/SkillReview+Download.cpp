#include "BrivelCore/Foundation/Http.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Skills/SkillReview.hpp"

namespace brivel::SkillReview {

std::string fetch(std::string_view address, const Cancellation& cancellation) {
    if (!Http::parseAddress(address)) throw ClientError("技能地址错误");
    Http::Request request;
    request.url = std::string(address);
    request.timeout = downloadTimeout;
    request.connectTimeout = downloadTimeout;
    request.maxBytes = documentLimit;
    Http::Response response;
    try {
        response = Http::send(request, cancellation);
    } catch (const Http::Error& error) {
        // Reading stopped one byte past the limit: the same refusal as for a whole oversized body.
        if (error.kind() == Http::Error::Kind::tooLarge) throw ClientError("未取得有效的 SKILL.md");
        throw;
    }
    // No redirect is followed, so a 3xx answer fails the status test; the address test stays as
    // the document's own guard should redirects ever be allowed.
    if (response.url != address || response.status != 200 || response.body.size() > documentLimit ||
        !Text::isValidUTF8(response.body) || response.body.find("description:") == std::string::npos) {
        throw ClientError("未取得有效的 SKILL.md");
    }
    return std::move(response.body);
}

std::string checked(std::string_view text) {
    bool refused = text.find("```") != std::string_view::npos || text.find(Capability::backgroundEnd) != std::string_view::npos ||
                   Text::trimmed(text).empty();
    // A text the credential search could not finish counts as holding one.
    if (!refused) refused = SessionCatalog::holdsSecret(text);
    if (refused) throw ClientError("评测输出为空、含控制块或疑似凭据，已拦截。");
    return std::string(text);
}

}  // namespace brivel::SkillReview
