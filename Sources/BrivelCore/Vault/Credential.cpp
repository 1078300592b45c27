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

}  // namespace brivel
