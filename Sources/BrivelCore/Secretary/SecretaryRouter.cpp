#include "BrivelCore/Secretary/SecretaryRouter.hpp"

#include <algorithm>
#include <array>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Secretary/RouterText.hpp"

namespace brivel {

namespace {

// An "@" after one of these (or after white space) may start a mention.
bool startsMention(char32_t c) {
    switch (c) {
        case U'\u200B': case U'\uFEFF': case U':': case U'：': case U',': case U'，': case U'、': case U';': case U'；':
        case U'。': case U'！': case U'？':
            return true;
        default:
            return Text::isWhitespaceOrLineBreak(c);
    }
}

constexpr std::string_view fullWidthAt = "＠";

// The length in bytes of the "@" or "＠" that opens the text, or 0.
std::size_t atSign(std::string_view text) {
    if (text.starts_with('@')) return 1;
    if (text.starts_with(fullWidthAt)) return fullWidthAt.size();
    return 0;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool SecretaryRouter::contains(std::string_view text, std::string_view keyword) {
    // An empty name would be found everywhere (or, for the ASCII rule, between any two words).
    if (keyword.empty()) return false;
    std::string source = Regex::escapedPattern(keyword);
    if (isASCII(keyword)) source = "(?<![a-zA-Z0-9_])" + source + "(?=[^a-zA-Z0-9_]|\\z)";
    return routing::pattern(source, true).contains(text);
}

std::optional<SecretaryRouter::Mention> SecretaryRouter::mention(std::string_view text) const {
    const std::size_t at = atSign(text);
    if (at == 0) return std::nullopt;
    const std::string_view rest = text.substr(at);

    struct Candidate {
        std::string lowered;
        std::size_t length;
        const Role* member;  // the member of a title or short name
    };
    std::vector<Candidate> candidates;
    auto add = [&](std::string_view name, const Role* member) {
        if (!name.empty()) candidates.push_back({Text::lowercased(name), Text::characterCount(name), member});
    };
    for (const Role& member : roster_) add(member.title, &member);
    for (const std::string& name : callNames_) add(name, nullptr);
    std::map<std::string, std::size_t> sharing;
    for (const Profile& profile : profiles_) ++sharing[Text::lowercased(profile.shortName)];
    for (std::size_t place = 0; place < roster_.size(); ++place) {
        const std::string& shortName = profiles_[place].shortName;
        if (sharing[Text::lowercased(shortName)] == 1) add(shortName, &roster_[place]);
    }
    // Longest first; equal lengths keep titles before call names before short names.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.length > b.length; });

    // The byte end of the first n characters of the rest, for every n.
    std::vector<std::size_t> ends{0};
    for (const std::string& character : Text::characters(rest)) ends.push_back(ends.back() + character.size());

    for (const Candidate& candidate : candidates) {
        if (candidate.length >= ends.size()) continue;
        const std::size_t end = ends[candidate.length];
        if (Text::lowercased(rest.substr(0, end)) != candidate.lowered) continue;
        const std::string_view after = rest.substr(end);
        if (!after.empty() && !routing::isSeparator(routing::firstCodePoint(after))) continue;

        // The name as written by the first title or call name of the same text; a short name
        // stands for its member's title.
        for (const Role& member : roster_) {
            if (Text::lowercased(member.title) == candidate.lowered) return Mention{member.title, routing::trimmedOfSeparators(after)};
        }
        for (const std::string& name : callNames_) {
            if (Text::lowercased(name) == candidate.lowered) return Mention{name, routing::trimmedOfSeparators(after)};
        }
        return Mention{candidate.member->title, routing::trimmedOfSeparators(after)};
    }
    return std::nullopt;
}

std::vector<std::size_t> SecretaryRouter::mentionStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t place = 0; place < text.size(); ++place) {
        if (atSign(text.substr(place)) == 0) continue;
        if (place == 0 || startsMention(routing::lastCodePoint(text.substr(0, place)))) starts.push_back(place);
    }
    return starts;
}

std::vector<Text::Range> SecretaryRouter::parts(std::string_view text) {
    // 然后 not followed by 呢: said as a look-ahead of what may follow, which the linear engine runs.
    static const Regex separator(R"([，,]?\s*(?:然后(?=[^呢]|\z)|并且|同时|另外|再(?=跑|查|把|检查|运行))|[；;\n])");
    std::vector<Text::Range> pieces;
    std::size_t start = 0;
    auto keep = [&](std::size_t end) {
        if (routing::holdsNonBlank(text.substr(start, end - start))) pieces.push_back({start, end});
    };
    for (const auto& match : separator.allMatches(text)) {
        keep(match.start());
        start = match.end();
    }
    keep(text.size());
    return pieces;
}

std::string SecretaryRouter::replacingRecipient(std::string_view text, const std::optional<Role>& role) const {
    const std::string trimmed = Text::trimmed(text);
    std::string body;
    if (auto found = mention(trimmed)) {
        body = std::move(found->body);
    } else if (const std::size_t at = atSign(trimmed); at > 0) {
        // An unknown name runs to the first blank or colon or comma.
        const auto points = Text::codePoints(std::string_view(trimmed).substr(at));
        const auto end = std::find_if(points.begin(), points.end(), [](char32_t c) {
            return Text::isWhitespaceOrLineBreak(c) || c == U':' || c == U'：' || c == U',' || c == U'，';
        });
        if (end != points.end()) body = routing::trimmedOfSeparators(Text::utf8(std::u32string_view(&*end, points.end() - end)));
    } else {
        body = trimmed;
    }
    if (!role) return body;
    return "@" + role->title + " " + body;
}

}  // namespace brivel
