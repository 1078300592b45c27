#pragma once

// Builders shared by the campaign and publishing tests.

#include <cstdio>
#include <string>

#include "BrivelCore/Business/Campaign.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel::testing {

inline UUID uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

inline ReleaseRecord release(Outlet outlet, ReleaseRecord::State state, std::string link = "") {
    ReleaseRecord record(outlet, "shop");
    record.state = state;
    record.link = std::move(link);
    return record;
}

}  // namespace brivel::testing
