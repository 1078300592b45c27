#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace brivel::testing {

// Whether the npm peers (Tests/node_modules) must be there: on CI, and once scripts/setup has
// installed them (it leaves its lock copy beside them). Elsewhere a test that needs them is
// skipped, so that a machine without Node can still run the rest.
inline bool peersRequired() {
    const char* ci = std::getenv("CI");
    return (ci != nullptr && std::string_view(ci) == "true") ||
           std::filesystem::exists(std::filesystem::path(BRIVEL_NODE_MODULES) / ".brivel-lock");
}

}  // namespace brivel::testing

// Ends the test (or its SetUp) when one of the peer programs is missing: a skip where the peers
// may be absent, a failure where they must be installed.
#define BRIVEL_REQUIRE_PEERS(...)                                                                         \
    for (const std::filesystem::path& brivelPeer : {__VA_ARGS__}) {                                       \
        if (std::filesystem::exists(brivelPeer)) continue;                                                \
        if (::brivel::testing::peersRequired()) GTEST_FAIL() << "a test peer is missing: " << brivelPeer; \
        GTEST_SKIP() << "the npm peers are not installed: run scripts/setup";                             \
    }
