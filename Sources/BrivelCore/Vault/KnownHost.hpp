#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// One host block of an SSH client configuration, as the block itself says.
struct KnownHost {
    std::vector<std::string> names;  // the block's concrete host names, as written
    std::string address;             // the first "hostname", else the first name; lower case
    std::string port;                // the first "port" as written, else "22"
    std::string user;                // the first "user" as written, else empty
    std::vector<std::string> keys;   // every "identityfile", as written

    // The entries of a configuration's text, in block order; settings outside a block with a
    // concrete name (before the first "host", under "match", under wildcards only) are dropped.
    static std::vector<KnownHost> read(std::string_view text);

    bool operator==(const KnownHost&) const = default;
};

}  // namespace brivel
