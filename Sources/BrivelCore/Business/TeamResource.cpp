#include "BrivelCore/Business/TeamResource.hpp"

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

const Regex& TeamResource::unsafe() {
    static const Regex pattern(
        // the opening line of a PEM key or certificate block
        R"(-----BEGIN)"
        // API keys of AI services, code-hosting tokens (personal, OAuth, fine-grained) and
        // team-chat tokens
        R"(|\b(?:sk|xai|gsk|pplx|hf|ghp|gho|github_pat|xox[abprs])[-_][A-Za-z0-9_-]{12,})"
        // a cloud access-key identifier
        R"(|\bAKIA[A-Z0-9]{16}\b)"
        // the encoded header that begins every JSON Web Token
        R"(|\beyJ[A-Za-z0-9_-]{20,})"
        // a secret written as an assignment
        R"(|(?:password|passwd|secret|token|api[-_]?key|密码|口令|密钥)\s*[=:：]\s*\S{4,})"
        // words that speak of secrets
        R"(|密码|密钥|私钥|口令|凭证|授权码|验证码|令牌|password|passwd|secret|token|api[ _-]?key)"
        R"(|bearer|authorization|cookie|credential|private.key|sshpass|ssh-[a-z]+|[\w-]*\.(?:pem|env)\b|id_rsa)"
        // a link with user information
        R"(|://[^\s/]+@)"
        // an e-mail-like form
        R"(|[A-Za-z0-9_.-]+@[A-Za-z0-9_.-]+)"
        // a query parameter
        R"(|[?&][\w-]+=)"
        // a long key-like run
        R"(|[A-Za-z0-9_+/=-]{32,})",
        RegexOptions{.caseInsensitive = true});
    return pattern;
}

bool TeamResource::shareable() const {
    return !Text::trimmed(text).empty() && Text::characterCount(text) <= 360 && !unsafe().contains(text) &&
           !unsafe().contains(source) && !topics.empty() && !project.empty() && !duty.empty();
}

Json toJson(const TeamResource::Topic& topic) { return TeamResource::topicTexts.encode(topic); }

void fromJson(const Json& json, TeamResource::Topic& topic) { TeamResource::topicTexts.decode(json, topic); }

Json toJson(const TeamResource& resource) {
    return JsonObjectEncoder()
        .field("id", resource.id)
        .field("project", resource.project)
        .field("source", resource.source)
        .field("date", resource.date)
        .field("topics", resource.topics)
        .field("text", resource.text)
        .field("duty", resource.duty)
        .field("leadID", resource.leadID)
        .field("direct", resource.direct)
        .field("sessionID", resource.sessionID)
        .field("archived", resource.archived)
        .take();
}

void fromJson(const Json& json, TeamResource& resource) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", resource.id);
    decoder.required("project", resource.project);
    decoder.required("source", resource.source);
    decoder.optional("date", resource.date);
    decoder.required("topics", resource.topics);
    decoder.required("text", resource.text);
    decoder.required("duty", resource.duty);
    decoder.optional("leadID", resource.leadID);
    decoder.required("direct", resource.direct);
    decoder.optional("sessionID", resource.sessionID);
    decoder.optional("archived", resource.archived);
}

}  // namespace brivel
