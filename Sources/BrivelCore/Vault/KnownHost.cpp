/*
 * Turns SSH client configuration text into entries in a single pass over its lines. Patterns and
 * settings gather in two local containers until a "host" or "match" line or the end of the text;
 * the close lambda then makes an entry of them, or drops them, and empties both for the next
 * block.
 */
#include "BrivelCore/Vault/KnownHost.hpp"

#include <map>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through intact.
std::string lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lowered;
}

bool separator(char c) { return c == ' ' || c == '\t' || c == '='; }

// The result points into the text passed in, which must outlive it. Text made up wholly of the
// given characters gives an empty view.
std::string_view trimmedOf(std::string_view text, std::string_view characters) {
    const std::size_t start = text.find_first_not_of(characters);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(characters) - start + 1);
}

}  // namespace

std::vector<KnownHost> KnownHost::read(std::string_view text) {
    std::vector<KnownHost> hosts;
    std::vector<std::string> patterns;
    std::map<std::string, std::vector<std::string>> settings;
    const auto close = [&] {
        KnownHost host;
        for (const std::string& pattern : patterns) {
            // Of "web *.lan !db" only "web" is kept.
            if (pattern.find_first_of("*?") == std::string::npos && !pattern.starts_with('!')) host.names.push_back(pattern);
        }
        if (!host.names.empty()) {
            const auto first = [&](const char* key) -> const std::string* {
                const auto found = settings.find(key);
                return found == settings.end() || found->second.empty() ? nullptr : &found->second.front();
            };
            host.address = lower(first("hostname") ? *first("hostname") : host.names.front());
            host.port = first("port") ? *first("port") : "22";
            host.user = first("user") ? *first("user") : "";
            if (const auto found = settings.find("identityfile"); found != settings.end()) host.keys = found->second;
            hosts.push_back(std::move(host));
        }
        patterns.clear();
        // Both are emptied even when no entry was made; otherwise settings from a dropped block
        // would leak into the next one.
        settings.clear();
    };
    for (const std::string_view raw : Text::lines(text, Text::EmptyLines::omit)) {
        // White space other than line breaks at both ends.
        const std::string trimmed = Text::trimming(raw, [](char32_t c) { return Text::isWhitespace(c) && !Text::isLineBreak(c); });
        if (trimmed.empty()) continue;
        std::size_t cut = std::string::npos;
        // Finds the first separator that follows a non-separator. "Port = 22" is cut at 4, and the
        // remaining "= 22" is then trimmed to "22".
        for (std::size_t index = 1; index < trimmed.size(); ++index) {
            if (separator(trimmed[index]) && !separator(trimmed[index - 1])) {
                cut = index;
                break;
            }
        }
        if (cut == std::string::npos) continue;
        const std::string_view view = trimmed;
        const std::string keyword = lower(trimmedOf(view.substr(0, cut), " \t=\""));
        const std::string rest(trimmedOf(view.substr(cut + 1), " \t=\""));
        const std::string_view written = trimmedOf(view.substr(0, cut), " \t=\"");
        if (written.starts_with('#')) continue;
        if (keyword == "host") {
            close();
            for (std::size_t start = 0; start < rest.size();) {
                std::size_t blank = rest.find(' ', start);
                if (blank == std::string::npos) blank = rest.size();
                if (blank > start) patterns.push_back(rest.substr(start, blank - start));
                start = blank + 1;
            }
        } else if (keyword == "match") {
            // A "match" line adds no patterns, so the next close finds no name and drops what was
            // gathered under it.
            close();
        } else {
            // Repeated keywords append in file order, which lets close take the first value or,
            // for "identityfile", the whole list.
            settings[keyword].push_back(rest);
        }
    }
    // No further line ends the last block, so it is closed here.
    close();
    return hosts;
}

}  // namespace brivel
