// The documents a reply names and whether it reads like a report, on any reply: every link is
// one to open, inside the places or on the web, and listed once.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "BrivelCore/Routines/ReportEntry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Entry = brivel::Workspace::ReportEntry;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const Entry::Places places{{"/r", "/p/other"}, "/p/app"};
    const std::vector<std::string> links = Entry::documents(reply, places);
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::string& link = links[i];
        const bool inside = link.starts_with("file:///r/") || link.starts_with("file:///p/other/") ||
                            link.starts_with("file:///p/app/");
        std::string scheme = link.substr(0, 8);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        const bool web = scheme.starts_with("http://") || scheme.starts_with("https://");
        if ((!inside && !web) || std::find(links.begin(), links.begin() + i, link) != links.begin() + i) {
            std::fprintf(stderr, "a link that must not be listed: %s\n", link.c_str());
            std::abort();
        }
    }
    if (!links.empty() && !Entry::structured(reply, places)) {
        std::fprintf(stderr, "a reply naming a document that does not read like a report\n");
        std::abort();
    }
    return 0;
}
