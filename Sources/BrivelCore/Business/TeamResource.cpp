#include "BrivelCore/Business/TeamResource.hpp"

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/CredentialForms.hpp"

namespace brivel {

const Regex& TeamResource::unsafe() {
    // The credential forms that the conversation masks know (key markers, vendor tokens, access
    // keys, web tokens, assignments and the rest), then what only this filter flags. Each item
    // runs in linear time: the e-mail and file-name items start only where their run starts,
    // instead of retrying the rest of the run from every character of it.
    static const Regex pattern(
        CredentialForms::pattern().pattern() +
        // model-hub tokens of any length, as the API-key item has always flagged them
        R"(|\bhf[-_][A-Za-z0-9_-]{12}[A-Za-z0-9_-]*+)"
        // words that speak of secrets
        R"(|密码|密钥|私钥|口令|凭证|授权码|验证码|令牌|password|passwd|secret|token|api[ _-]?key)"
        R"(|bearer|authorization|cookie|credential|private.key|sshpass|ssh-[a-z]+|(?<![\w-])[\w-]*+\.(?:pem|env)\b|id_rsa)"
        // a link with user information
        R"(|://[^\s/]+@)"
        // an e-mail-like form
        R"(|(?<![A-Za-z0-9_.-])[A-Za-z0-9_.-]++@[A-Za-z0-9_.-]++)"
        // a query parameter
        R"(|[?&][\w-]++=)"
        // a long key-like run
        R"(|[A-Za-z0-9_+/=-]{32}[A-Za-z0-9_+/=-]*+)");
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
