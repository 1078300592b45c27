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

}  // namespace brivel
