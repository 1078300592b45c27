#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "BrivelCore/Business/Outlet.hpp"

namespace brivel {

// Which overseas outlets one Upload-Post profile can post to. No outlet is both a channel and
// expired. Not stored.
struct OverseasProfile {
    // The outlets served through Upload-Post, in outlet order; the order profiles are read in.
    static constexpr std::array<Outlet::Case, 6> outlets{Outlet::youtube, Outlet::tiktok,   Outlet::instagram,
                                                         Outlet::x,       Outlet::linkedin, Outlet::threads};

    std::string name;  // the profile name of the account it was read with
    std::map<Outlet, std::string> channels;  // usable, authorised accounts, by their one-line label
    std::set<Outlet> expired;  // accounts the service marks as needing re-authorisation

    explicit OverseasProfile(std::string name, std::map<Outlet, std::string> channels = {},
                             std::set<Outlet> expired = {})
        : name(std::move(name)), channels(std::move(channels)), expired(std::move(expired)) {}

    static bool overseas(Outlet outlet);
    // "<profile> · <display name> [<user name>]"; the display name loses its control characters
    // and is cut to 120 characters (it may be empty).
    static std::string label(std::string_view profile, std::string_view displayName, std::string_view userName);

    bool operator==(const OverseasProfile&) const = default;
};

}  // namespace brivel
