// The credential finder's passes over one text, its plausibility test, the host, port and user
// near a value, and its own cheap test that decides whether the passes need to run.

#include <algorithm>
#include <cctype>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"

namespace brivel {

namespace {

using Kind = Credential::Kind;

const Regex& block() {
    static const Regex pattern(R"x(-----BEGIN [A-Z ]*PRIVATE KEY-----(?s:.+?)-----END [A-Z ]*PRIVATE KEY-----)x");
    return pattern;
}
const Regex& proxy() {
    static const Regex pattern(R"x((?i)\b(?:ssr?|vmess|vless|trojan|hysteria2?|tuic)://[!-~]{12,})x");
    return pattern;
}
const Regex& inside() {
    static const Regex pattern(R"x(://([^/\s:@'"]+):([^/\s@'"]+)@([\w.-]+)(?::(\d+))?)x");
    return pattern;
}
const Regex& sshpass() {
    static const Regex pattern(R"x((?i)\bsshpass\s+-p\s*(?:'([^'\n]+)'|"([^"\n]+)"|([^\s'"]+)))x");
    return pattern;
}
// Prefixes: an AI model provider's API keys (sk); a code host's classic, OAuth and fine-grained
// personal tokens (ghp, gho, github_pat); a chat workspace's tokens (xoxa, xoxb, xoxp, xoxr,
// xoxs); a model hub's access tokens (hf); a second code host's personal tokens (glpat); and a
// cloud provider's access-key identifiers (AKIA).
const Regex& token() {
    static const Regex pattern(
        R"x(\b((?:sk|ghp|gho|github_pat|xox[abprs]|hf|glpat)[-_][A-Za-z0-9_-]{12,}|AKIA[A-Z0-9]{16})\b)x");
    return pattern;
}
const Regex& named() {
    static const Regex pattern(
        R"x((?i)(?:secret|token|api[_-]?key|access[_-]?key|密钥)['"`*]*\s*(?:是|为|[:=：])[\s'"`*]*([A-Za-z0-9+/_.=-]{16,}))x");
    return pattern;
}
const Regex& worded() {
    static const Regex pattern(
        R"x((?i)(?:密码|口令|passw(?:or)?d|passphrase|\bpwd|\bpw)['"`*]*\s*(?:是|为|is\b)?\s*[:=：]?[\s'"`*]*([!-~]{4,64}))x");
    return pattern;
}
const Regex& login() {
    static const Regex pattern(
        R"x((?<![\w.@/:-])([A-Za-z_][\w.-]{0,40})@((?:\d{1,3}\.){3}\d{1,3}|[A-Za-z][\w-]*(?:\.[\w-]+)*)(?::(\d{2,5})\b)?)x");
    return pattern;
}
const Regex& address() {
    static const Regex pattern(R"x((?<![\d.])(?:\d{1,3}\.){3}\d{1,3}(?=[^\d.]|\z))x");
    return pattern;
}
// Run on text whose full-width digits are folded (`typedDigits`): "\b" ends only on ASCII ones.
const Regex& port() {
    static const Regex pattern(R"x((?:\s-[pP]\s*|端口\s*[:：是为]?\s*|[Pp]ort\s*[:=]?\s*)(\d{2,5})\b)x");
    return pattern;
}

// The text with full-width digits (and the other full-width forms) as ASCII: ports are typed
// in either.
std::string typedDigits(std::string_view text) { return Text::widthFolded(text); }

// Whether a full-width digit (U+FF10 to U+FF19, EF BC 90 to EF BC 99) begins at `at`.
bool wideDigitAt(std::string_view text, std::size_t at) {
    return at + 2 < text.size() && text.substr(at, 2) == "\xEF\xBC" && static_cast<unsigned char>(text[at + 2]) >= 0x90 &&
           static_cast<unsigned char>(text[at + 2]) <= 0x99;
}

// The port of a login written in full-width digits right after its host ("root@host:２２２２"),
// which the login pattern cannot end on: 2 to 5 digits that no digit or ASCII word character
// follows; empty when there is none.
std::string widePortAfter(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != ':') return {};
    std::size_t end = at + 1;
    bool anyWide = false;
    for (;;) {
        if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        } else if (wideDigitAt(text, end)) {
            end += 3;
            anyWide = true;
        } else {
            break;
        }
    }
    const std::string digits = typedDigits(text.substr(at + 1, end - at - 1));
    if (!anyWide || digits.size() < 2 || digits.size() > 5) return {};
    if (end < text.size()) {
        const char next = text[end];
        if (std::isalnum(static_cast<unsigned char>(next)) || next == '_') return {};
    }
    return digits;
}

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool overlaps(const Text::Range& a, const Text::Range& b) { return a.start < b.end && b.start < a.end; }

// The ranges taken so far, which never overlap one another: their ends grow with their starts,
// so the one that starts last before a range's end is the only one that range can overlap. A text
// with many credentials is checked in time n log n, not n squared.
class TakenRanges {
public:
    bool overlapsAny(const Text::Range& range) const {
        auto before = ends_.lower_bound(range.end);
        if (before == ends_.begin()) return false;
        --before;
        return overlaps(range, Text::Range{before->first, before->second});
    }

    void add(const Text::Range& range) {
        std::size_t& end = ends_[range.start];
        end = std::max(end, range.end);
    }

private:
    std::map<std::size_t, std::size_t> ends_;  // by start
};

constexpr std::string_view quotes = "'\"`*";

std::string_view trimmedOf(std::string_view text, std::string_view characters) {
    const std::size_t start = text.find_first_not_of(characters);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(characters) - start + 1);
}

std::string cleaned(std::string_view value) {
    std::string text(trimmedOf(value, quotes));
    while (!text.empty()) {
        const char last = text.back();
        if (last == ',' || last == ';') {
            text.pop_back();
        } else if (last == ')' && text.find('(') == std::string::npos) {
            text.pop_back();
        } else if (last == '.' && Text::characterCount(text) > 6) {
            text.pop_back();
        } else {
            break;
        }
    }
    return std::string(trimmedOf(text, quotes));
}

// UTF-16 positions of a text's bytes: the code units before each byte's code point.
class Units {
public:
    explicit Units(std::string_view text) : at_(text.size() + 1, 0) {
        std::size_t units = 0;
        for (std::size_t index = 0; index < text.size();) {
            const auto lead = static_cast<unsigned char>(text[index]);
            const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            for (std::size_t k = 0; k < length && index + k < text.size(); ++k) at_[index + k] = units;
            units += length == 4 ? 2 : 1;
            index += length;
        }
        at_[text.size()] = units;
    }
    std::size_t operator[](std::size_t byte) const { return at_[std::min(byte, at_.size() - 1)]; }
    // The first byte whose code point begins at or after `units`.
    std::size_t byteFrom(std::size_t units) const {
        return std::size_t(std::lower_bound(at_.begin(), at_.end(), units) - at_.begin());
    }
    // The last byte position whose code units before it are at most `units`.
    std::size_t byteUpTo(std::size_t units) const {
        std::size_t byte = std::size_t(std::upper_bound(at_.begin(), at_.end(), units) - at_.begin()) - 1;
        while (byte > 0 && at_[byte - 1] == at_[byte]) --byte;  // back to the code point's first byte
        return byte;
    }

private:
    std::vector<std::size_t> at_;
};

struct Near {
    std::string host;
    std::string port;
    std::string user;
};

// What `nearest` reads of one text, made once for all its values: the UTF-16 positions and the
// line feeds, and the port of each line already looked at (many values can share one long line).
struct Surroundings {
    explicit Surroundings(std::string_view text) : text(text), units(text) {
        for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) feeds.push_back(at);
    }

    // The port on the line or lines that hold [start, end): from after the line feed before it
    // to the next one.
    const std::string& portOn(std::size_t start, std::size_t end) {
        const auto before = std::lower_bound(feeds.begin(), feeds.end(), start);
        const std::size_t from = before == feeds.begin() ? 0 : *std::prev(before) + 1;
        const auto after = std::lower_bound(feeds.begin(), feeds.end(), end);
        const std::size_t to = after == feeds.end() ? text.size() : *after;
        const auto [known, added] = ports.try_emplace({from, to});
        if (added) {
            const std::string line = typedDigits(text.substr(from, to - from));
            const auto match = port().firstMatch(line);
            if (match) known->second = std::string(match->text(1));
        }
        return known->second;
    }

    std::string_view text;
    Units units;
    std::vector<std::size_t> feeds;  // where the line feeds are, in order
    std::map<std::pair<std::size_t, std::size_t>, std::string> ports;
};

Near nearest(Surroundings& around, const Text::Range& value) {
    const std::string_view text = around.text;
    const Units& units = around.units;
    const std::size_t valueStart = units[value.start];
    const std::size_t valueEnd = units[value.end];
    const std::size_t from = units.byteFrom(valueStart > 300 ? valueStart - 300 : 0);
    const std::size_t to = std::max(from, units.byteUpTo(valueEnd + 200));
    const std::string_view window = text.substr(from, to - from);

    struct Scored {
        Text::Range range;
        std::vector<std::string> groups;
        std::size_t score = 0;
    };
    const auto closest = [&](const Regex& pattern) {
        std::optional<Scored> best;
        for (const RegexMatch& match : pattern.allMatches(window)) {
            const Text::Range range{from + match.start(), from + match.end()};
            if (overlaps(range, value)) continue;
            const bool afterStart = range.start > value.start;
            const std::size_t gapFrom = range.start < value.start ? range.end : value.end;
            const std::size_t gapTo = range.start < value.start ? value.start : range.start;
            std::size_t score = units[std::max(gapFrom, gapTo)] - units[std::min(gapFrom, gapTo)];
            if (gapTo > gapFrom && holds(text.substr(gapFrom, gapTo - gapFrom), "\n")) score += 400;
            if (afterStart) score += 100;
            if (best && best->score <= score) continue;
            Scored scored{range, {}, score};
            for (std::size_t group = 1; group <= match.groupCount(); ++group) scored.groups.emplace_back(match.text(group));
            best = std::move(scored);
        }
        return best;
    };
    const auto byLogin = closest(login());
    const auto byAddress = closest(address());
    if (byLogin && !(byAddress && byAddress->score < byLogin->score && !overlaps(byAddress->range, byLogin->range))) {
        Near near{Text::lowercased(byLogin->groups[1]), byLogin->groups[2], byLogin->groups[0]};
        // A port in full-width digits (or ASCII ones the login pattern stopped before them).
        const std::size_t colon = byLogin->range.end - (near.port.empty() ? 0 : near.port.size() + 1);
        if (near.port.empty() || wideDigitAt(text, byLogin->range.end)) near.port = widePortAfter(text, colon);
        if (near.port.empty()) near.port = around.portOn(byLogin->range.start, byLogin->range.end);
        return near;
    }
    if (byAddress) {
        return Near{std::string(text.substr(byAddress->range.start, byAddress->range.length())), around.portOn(byAddress->range.start, byAddress->range.end), ""};
    }
    return {};
}

// Letters that ICU's case-insensitive matching folds to ASCII letters (ſ, K, ß, ẞ, İ, ı, the
// Latin ligatures): a text holding one always goes on to the passes.
bool foldsToASCII(std::string_view text) {
    static constexpr std::array<std::string_view, 6> folding{"\xC5\xBF", "\xE2\x84\xAA", "\xC3\x9F",
                                                             "\xE1\xBA\x9E", "\xC4\xB0", "\xC4\xB1"};
    if (std::any_of(folding.begin(), folding.end(), [&](std::string_view c) { return holds(text, c); })) return true;
    return holds(text, "\xEF\xAC");  // U+FB00 to U+FB3F
}

// Whether `lowered` (lower-case ASCII) occurs in `text`, ASCII letters compared without case.
bool holdsIgnoringCase(std::string_view text, std::string_view lowered) {
    if (text.size() < lowered.size()) return false;
    for (std::size_t at = 0; at + lowered.size() <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < lowered.size()) {
            char c = text[at + k];
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            if (c != lowered[k]) break;
            ++k;
        }
        if (k == lowered.size()) return true;
    }
    return false;
}

}  // namespace

bool CredentialFinder::mayHold(std::string_view text, bool typed) {
    // What every pass's match must contain: pass 1 "-----BEGIN"; passes 2 and 3 "://"; pass 4
    // sshpass; pass 5 a token prefix; pass 6 secret, token, key (api key, access key) or 密钥;
    // pass 7 密码, 口令, pass (passwd, password, passphrase) or pw (pwd); pass 8, typed only, ssh.
    static constexpr std::array<std::string_view, 12> exact{
        "-----BEGIN", "://", "sk", "gh", "github_pat", "xox", "hf", "glpat", "AKIA", "密钥", "密码", "口令"};
    static constexpr std::array<std::string_view, 6> anyCase{"sshpass", "secret", "token", "key", "pass", "pw"};
    if (typed && holdsIgnoringCase(text, "ssh")) return true;
    if (std::any_of(exact.begin(), exact.end(), [&](std::string_view part) { return holds(text, part); })) return true;
    if (std::any_of(anyCase.begin(), anyCase.end(), [&](std::string_view part) { return holdsIgnoringCase(text, part); }))
        return true;
    return foldsToASCII(text);
}

bool CredentialFinder::plausible(std::string_view candidate, Kind kind) {
    const std::size_t length = Text::characterCount(candidate);
    if (length < (kind == Kind::password ? 4 : 12)) return false;
    static constexpr std::array<std::string_view, 17> refused{
        "xxx", "***", "your", "example", "placeholder", "changeme", "getenv", "environ", "redacted",
        "…", "...", "${", "$(", "{{", "<", ">", "\\n"};
    const std::string lowered = Text::lowercased(candidate);
    if (std::any_of(refused.begin(), refused.end(), [&](std::string_view part) { return holds(lowered, part); }))
        return false;
    if (kind == Kind::key || kind == Kind::link) return true;
    const std::u32string characters = Text::codePoints(candidate);
    const bool numeric = std::any_of(characters.begin(), characters.end(), Text::isNumber);
    if (!numeric) {
        if (kind != Kind::password) return false;
        if (candidate.find_first_of("!@#$%^&*") == std::string_view::npos) return false;
    }
    if (kind == Kind::token) return true;
    static const Regex ipv4(R"x((\d{1,3}\.){3}\d{1,3}(:\d+)?)x");
    static const Regex fileName(R"x([\w.-]+\.(py|md|txt|json|ya?ml|sh|swift|ts|js|conf|cfg|env|pem|key|log|html)(:\d+)?)x");
    const char first = candidate.front();
    if (first == '$' || first == '-' || first == '/' || first == '~') return false;
    if (holds(candidate, "://") || holds(candidate, "](")) return false;
    if (first == '[' || first == '{') return false;
    if (holds(candidate, "=") && candidate.back() != '=') return false;
    if (holds(candidate, "(")) return false;
    if (first == '@' || first == '`') return false;
    if (ipv4.matchesEntirely(candidate)) return false;
    if (holds(candidate, "@") && login().contains(candidate)) return false;
    if (fileName.matchesEntirely(candidate)) return false;
    return true;
}

std::vector<Finding> CredentialFinder::passes(std::string_view text, const Credential::Source& source, bool typed) {
    std::vector<Finding> found;
    // What is already found, to keep each finding once (the source is the same for all).
    std::set<std::tuple<Kind, std::string, std::string, std::string, std::string>> seen;
    TakenRanges taken;
    // What the values' surroundings are read from, made when the first value needs it.
    std::optional<Surroundings> around;
    struct Pass {
        const Regex& pattern;
        Kind kind;
        bool clean;
        std::optional<Kind> test;  // plausible as; none: no test
        bool nearby;               // host, port and user from `nearest`
    };
    const Pass table[] = {
        {block(), Kind::key, false, std::nullopt, false},
        {proxy(), Kind::link, false, Kind::link, false},
        {inside(), Kind::password, true, Kind::password, false},
        {sshpass(), Kind::password, true, Kind::password, true},
        {token(), Kind::token, false, Kind::token, false},
        {named(), Kind::token, false, Kind::token, false},
        {worded(), Kind::password, true, Kind::password, true},
        {shell(), Kind::password, true, Kind::password, true},
    };
    for (std::size_t number = 1; number <= 8; ++number) {
        if (number == 8 && !typed) break;
        const Pass& pass = table[number - 1];
        for (const RegexMatch& match : pass.pattern.allMatches(text)) {
            std::optional<Text::Range> range;
            if (number == 1 || number == 2) {
                range = match.range(0);
            } else if (number == 4) {
                for (std::size_t group = 1; group <= 3 && !range; ++group) range = match.range(group);
            } else if (number == 3) {
                range = match.range(2);
            } else {
                range = match.range(1);
            }
            if (!range) continue;
            if (taken.overlapsAny(*range)) continue;
            const std::string_view raw = text.substr(range->start, range->length());
            if (number == 8 && !strong(raw)) continue;
            const std::string value = pass.clean ? cleaned(raw) : std::string(raw);
            if (pass.test && !plausible(value, *pass.test)) continue;
            taken.add(*range);
            Finding finding(pass.kind, value, "", "", "", source);
            if (number == 3) {
                finding.host = Text::lowercased(match.text(3));
                finding.port = std::string(match.text(4));
                finding.user = std::string(match.text(1));
            } else if (pass.nearby) {
                if (!around) around.emplace(text);
                auto near = nearest(*around, *range);
                finding.host = std::move(near.host);
                finding.port = std::move(near.port);
                finding.user = std::move(near.user);
            }
            if (seen.emplace(finding.kind, finding.value, finding.host, finding.port, finding.user).second)
                found.push_back(std::move(finding));
        }
    }
    return found;
}

std::vector<Finding> CredentialFinder::find(std::string_view text, const Credential::Source& source, bool typed) {
    if (!mayHold(text, typed)) return {};
    return passes(text, source, typed);
}

}  // namespace brivel
