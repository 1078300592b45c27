#include "BrivelCore/History/SecretarySession.hpp"

#include <string>

#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

bool SecretarySession::isPrivate(std::string_view folder) {
    // The prefix is ASCII, so folding ASCII letters is enough to find it in any case.
    std::string lowered(folder);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    const std::size_t found = lowered.rfind(prefix);
    return found != std::string::npos && UUID::parse(folder.substr(found + prefix.size())).has_value();
}

}  // namespace brivel
