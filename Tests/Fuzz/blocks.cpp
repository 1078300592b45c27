// The reply-block parsers (memory, question, research, hire, capability, record blocks) on any
// reply, and the round trip of every request they read through its question text.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Fuzz/BlockRoundTrip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::string failure = brivel::testing::blockRoundTripFailure(reply);
    if (!failure.empty()) {
        std::fprintf(stderr, "did not read back:\n%s", failure.c_str());
        std::abort();
    }
    return 0;
}
