#include "BrivelCore/Vault/Credential.hpp"

namespace brivel {

std::string Credential::place() const {
    if (port.empty() || port == "22") return host;
    return host + ":" + port;
}

std::optional<Date> Credential::seen() const {
    std::optional<Date> latest;
    for (const Source& source : sources) {
        if (source.date && (!latest || *source.date > *latest)) latest = source.date;
    }
    return latest;
}

Json toJson(const Credential::Kind& kind) { return Credential::kindLabels.encode(kind); }

void fromJson(const Json& json, Credential::Kind& kind) { Credential::kindLabels.decode(json, kind); }

Json toJson(const Credential::State& state) { return Credential::stateLabels.encode(state); }

void fromJson(const Json& json, Credential::State& state) { Credential::stateLabels.decode(json, state); }

Json toJson(const Credential::Source& source) {
    return JsonObjectEncoder().field("talk", source.talk).field("title", source.title).field("date", source.date).take();
}

void fromJson(const Json& json, Credential::Source& source) {
    const JsonObjectDecoder decoder(json);
    decoder.optional("talk", source.talk);
    decoder.required("title", source.title);
    decoder.optional("date", source.date);
}

Json toJson(const Credential& credential) {
    return JsonObjectEncoder()
        .field("id", credential.id)
        .field("kind", credential.kind)
        .field("state", credential.state)
        .field("host", credential.host)
        .field("port", credential.port)
        .field("user", credential.user)
        .field("note", credential.note)
        .field("sources", credential.sources)
        .field("mark", credential.mark)
        .field("origin", credential.origin)
        .take();
}

void fromJson(const Json& json, Credential& credential) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", credential.id);
    decoder.required("kind", credential.kind);
    decoder.required("state", credential.state);
    decoder.required("host", credential.host);
    decoder.required("port", credential.port);
    decoder.required("user", credential.user);
    decoder.required("note", credential.note);
    decoder.required("sources", credential.sources);
    decoder.required("mark", credential.mark);
    decoder.required("origin", credential.origin);
}

}  // namespace brivel
