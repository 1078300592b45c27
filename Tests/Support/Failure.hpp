#pragma once

#include <string>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel::testing {

// The sentence of the ClientError that `body` throws, or "(no error)".
template <class Body>
std::string failure(Body&& body) {
    try {
        body();
    } catch (const ClientError& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace brivel::testing
