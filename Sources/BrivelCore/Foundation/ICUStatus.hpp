#pragma once

#include <stdexcept>
#include <string>

#include <unicode/utypes.h>

namespace brivel {

// ICU reports failures through an error code; the Foundation layers built on ICU turn a failure
// that is not the caller's fault (missing data, no memory) into an exception naming the step.
inline void throwIfFailed(UErrorCode status, const char* operation) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU ") + operation + " failed: " + u_errorName(status));
    }
}

}  // namespace brivel
