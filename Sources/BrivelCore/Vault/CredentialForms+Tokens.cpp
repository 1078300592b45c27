// Prefixes and long tokens: bare tokens by a vendor's mark, a short prefix or a long made body,
// the digests that stay, links and password hashes.

#include "BrivelCore/Vault/CredentialScan.hpp"

#include <string>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel::credentialscan {

namespace {

// Whether every "=" of `run` stands at its end, as base64's padding does (a run with none too).
bool padsOnlyAtEnd(std::string_view run) {
    const std::size_t padding = run.find('=');
    return padding == std::string_view::npos || run.find_first_not_of('=', padding) == std::string_view::npos;
}

}  // namespace

bool Scan::tokenAt(std::size_t at, std::size_t& next) {
    std::size_t runEnd = text.runEnd(at, reach, [](unsigned char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.'; });
    const unsigned char before = at > 0 ? text.at(at - 1) : 0;
    // Base64 goes on with "+", "/" and "="; a run with "/" alone is a path.
    if (!isTokenByte(before) && (text.at(runEnd) == '+' || text.at(runEnd) == '/' || text.at(runEnd) == '=')) {
        const std::size_t wider = text.runEnd(at, reach, isTokenByte);
        const std::string_view widerRun = text.bytes.substr(at, wider - at);
        if (padsOnlyAtEnd(widerRun) && widerRun.find_first_of("+=") != std::string_view::npos) runEnd = wider;
    }
    const std::string_view run = text.bytes.substr(at, runEnd - at);
    // A known digest is judged whole, from inside it too (after its "/" or "=").
    const bool inside = isBase64(before);
    if ((inside || run.size() >= 15) &&
        (inside || before == ':' || before == ',' || text.exactly(at, "sha") || text.exactly(at, "md5"))) {
        if (const std::size_t digest = digestEnd(at); digest != std::string_view::npos) {
            next = digest;
            return false;
        }
    }
    if (run.size() < 15) return mayBeBounded(at) && boundedForms(at, next);
    if (text.at(runEnd) == '(') return false;
    // A file's name or a module's pseudo-version is a name, whatever its body.
    if (markedToken(at, run) || ((prefixed(run) || madeBare(run)) && !isFileName(run) && !isPseudoVersion(run))) {
        add(at, runEnd, Kind::other);
        next = floor;
        return true;
    }
    return mayBeBounded(at) && boundedForms(at, next);
}

bool Scan::madeBare(std::string_view run) {
    std::size_t longest = 0, longestStart = 0, partStart = 0;
    for (std::size_t k = 0; k <= run.size(); ++k) {
        if (k == run.size() || !isAlnum(static_cast<unsigned char>(run[k]))) {
            if (k - partStart > longest) {
                longest = k - partStart;
                longestStart = partStart;
            }
            partStart = k + 1;
        }
    }
    if (longest < 32 || namesDigest(run)) return false;
    const std::string_view part = run.substr(longestStart, longest);
    const Shape shape = shapeOf(part);
    return shape.upper && shape.lowerCase && shape.digits > 0 && shape.entropy >= 3.8 && !isWordPart(part);
}

bool Scan::namesDigest(std::string_view run) {
    static constexpr std::string_view digests[] = {"sha", "md5", "blake", "crc", "xxh"};
    const Bytes runText{run};
    return std::any_of(std::begin(digests), std::end(digests), [&](std::string_view digest) { return runText.has(0, digest); });
}

std::size_t Scan::digestEnd(std::size_t at) {
    const auto base64url = [](unsigned char c) { return isBase64(c) || c == '-' || c == '_'; };
    if (digestRunStart == std::string_view::npos || at < digestRunStart || at >= digestRunEnd) {
        std::size_t start = at;
        while (start > floor && at - start < reach && base64url(text.at(start - 1))) --start;
        static constexpr std::string_view markers[] = {"h1:", "base64,"};
        static constexpr std::string_view named[] = {"sha1-", "sha256-", "sha384-", "sha512-", "md5-"};
        digestRun = std::any_of(std::begin(markers), std::end(markers), [&](std::string_view marker) { return start >= marker.size() && text.exactly(start - marker.size(), marker); }) ||
                    std::any_of(std::begin(named), std::end(named), [&](std::string_view name) { return text.exactly(start, name); });
        digestRunStart = start;
        digestRunEnd = text.runEnd(start, text.size(), base64url);
        // Base64 pads only at its end: a run with "=" inside it is values joined by signs
        // (a=b=c), which is looked at place by place as any other text.
        if (digestRun) digestRun = padsOnlyAtEnd(text.bytes.substr(start, digestRunEnd - start));
    }
    return digestRun ? digestRunEnd : std::string_view::npos;
}

bool Scan::isCommitOrId(std::string_view body) {
    const auto hex = [](char c) { return isLowerHex(static_cast<unsigned char>(c)); };
    if ((body.size() == 40 || body.size() == 64) && std::all_of(body.begin(), body.end(), hex)) return true;
    std::size_t groups = 0, start = 0;
    for (std::size_t k = 0; k <= body.size(); ++k) {
        if (k < body.size() && body[k] != '-') {
            if (!hex(body[k])) return false;
            continue;
        }
        const std::size_t length = k - start;
        if (length != 4 && length != 8 && length != 12) return false;
        ++groups;
        start = k + 1;
    }
    return groups >= 3;
}

bool Scan::prefixed(std::string_view run) const {
    const std::size_t separator = run.find_first_of("_-.");
    if (separator == std::string_view::npos || separator < 1 || separator > 12) return false;
    // A one-letter prefix takes a longer body.
    if (separator == 1 && run.size() < 24) return false;
    const std::string_view prefix = run.substr(0, separator);
    // Hex digits alone begin an id or a digest's piece (a UUID), not a vendor's prefix.
    if (std::all_of(prefix.begin(), prefix.end(), [](char c) { return isHex(static_cast<unsigned char>(c)); })) return false;
    if (!std::any_of(prefix.begin(), prefix.end(), [](char c) { return isLetter(static_cast<unsigned char>(c)); })) return false;
    if (namesDigest(run)) return false;
    std::string_view body = run.substr(separator + 1);
    while (!body.empty() && (body.back() == '.' || body.back() == '-' || body.back() == '_')) body.remove_suffix(1);
    if (isWordyName(body)) return false;
    // After a "-", a commit's or a digest's hex (ninja-3441b633…) or a UUID's groups
    // (notauuid-7dec-11d0-a765-00a0c91e6bf6).
    if (run[separator] == '-' && isCommitOrId(body)) return false;
    std::string alnum;
    for (const char c : body) {
        if (isAlnum(static_cast<unsigned char>(c))) alnum += c;
    }
    // The longest part that is neither a word nor a number carries the body's randomness
    // (xoxb-123-456-AbC…, github_pat_11A…_x…; not fix-CVE-2023-27534-regression).
    std::size_t longest = 0, partStart = 0;
    for (std::size_t k = 0; k <= body.size(); ++k) {
        if (k == body.size() || !isAlnum(static_cast<unsigned char>(body[k]))) {
            const std::string_view part = body.substr(partStart, k - partStart);
            // Letters of one case run on in compounds (toolconsumerprofile).
            const bool number = std::all_of(part.begin(), part.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); });
            const bool lowerWord = std::all_of(part.begin(), part.end(), [](char c) { return isLower(static_cast<unsigned char>(c)); });
            if (!number && !lowerWord && !isWordPart(part)) longest = std::max(longest, part.size());
            partStart = k + 1;
        }
    }
    return longest >= 8 && looksRandom(shapeOf(alnum));
}

bool Scan::markedToken(std::size_t at, std::string_view run) const {
    const auto all = [&](std::size_t from, std::size_t count, auto test) {
        if (run.size() < from + count) return false;
        return std::all_of(run.begin() + static_cast<std::ptrdiff_t>(from), run.begin() + static_cast<std::ptrdiff_t>(from + count),
                           [&](char c) { return test(static_cast<unsigned char>(c)); });
    };
    const auto upperOrDigit = [](unsigned char c) { return isUpper(c) || isDigit(c); };
    const auto tokenChar = [](unsigned char c) { return isAlnum(c) || c == '_' || c == '-'; };
    // The prefixes of the vendors whose tokens are pasted most, kept whatever their body's
    // randomness: AI model vendors, two code hosts, a chat workspace, a payment service.
    static constexpr std::string_view vendors[] = {"sk", "xai", "gsk", "pplx", "ghp", "gho", "ghu", "ghs", "ghr", "github_pat",
                                                   "glpat", "xoxa", "xoxb", "xoxp", "xoxr", "xoxs", "xoxe", "xapp", "rk_live",
                                                   "rk_test", "whsec", "hf"};
    for (const std::string_view vendor : vendors) {
        if (run.size() < vendor.size() + 13 || !text.has(at, vendor) || (run[vendor.size()] != '_' && run[vendor.size()] != '-')) continue;
        const std::string_view body = run.substr(vendor.size() + 1);
        // A name of code with the same start is none (sk_X509_ALGOR_find): code joins its
        // words with "_".
        if (run[vendor.size()] == '-' || !isWordyName(body)) return true;
    }
    if ((text.exactly(at, "AKIA") || text.exactly(at, "ASIA") || text.exactly(at, "ABIA") || text.exactly(at, "ACCA")) &&
        all(4, 16, upperOrDigit) && (run.size() == 20 || !isAlnum(static_cast<unsigned char>(run[20]))))
        return true;
    if (text.exactly(at, "AIza") && all(4, 35, tokenChar)) return true;
    if (text.exactly(at, "eyJ") && (all(3, 20, tokenChar) || run.find(".eyJ") != std::string_view::npos)) return true;
    if (text.exactly(at, "AGE-SECRET-KEY-1") && all(16, 50, upperOrDigit)) return true;
    // The same encoded once more.
    if (text.exactly(at, "ZXlK") && run.size() >= 40 && looksRandom(shapeOf(run))) return true;
    if ((text.exactly(at, "AC") || text.exactly(at, "SK")) && all(2, 32, isLowerHex))
        return true;
    if (text.exactly(at, "dapi") && all(4, 32, isHex)) return true;
    if (all(0, 32, isHex) && run.size() > 35 && run.substr(32, 3) == "-us" && isDigit(static_cast<unsigned char>(run[35]))) return true;
    if (run.size() >= 40 && run[4] == 'Q' && text.at(at + 5) == '~') return true;
    static constexpr std::string_view bodies[] = {"MIIE", "MIIC", "MIIJ", "MIIG", "MHcCAQEE", "MIGHAgEAMBMG", "MC4CAQAwBQYDK2Vw", "b3BlbnNzaC1rZXktdjE"};
    for (const std::string_view body : bodies) {
        if (text.exactly(at, body) && run.size() >= 40 && (body.size() > 4 || run.find("BAAK") < 12 || run.find("BADAN") < 14)) return true;
    }
    // A community chat's bot token: three dotted parts.
    if ((run[0] == 'M' || run[0] == 'N' || run[0] == 'O') && run.size() >= 59) {
        const std::size_t dot = run.find('.');
        if (dot >= 23 && dot <= 26 && run.size() > dot + 8 && run[dot + 7] == '.') return looksRandom(shapeOf(run.substr(0, dot)));
    }
    return false;
}

bool Scan::boundedForms(std::size_t at, std::size_t& next) {
    // A directory's client secret: three characters, a digit, "Q~" and 31 more.
    if (isDigit(text.at(at + 3)) && text.at(at + 4) == 'Q' && text.at(at + 5) == '~' &&
        text.runEnd(at + 6, 31, [](unsigned char c) { return isAlnum(c) || c == '_' || c == '~' || c == '.' || c == '-'; }) == at + 37) {
        add(at, at + 37, Kind::other);
        next = floor;
        return true;
    }
    // A messenger's bot token: digits, ":AA" and 33 more.
    const std::size_t digits = text.runEnd(at, 11, isDigit);
    if (digits - at >= 8 && digits - at <= 10 && text.exactly(digits, ":AA") &&
        text.runEnd(digits + 3, 33, [](unsigned char c) { return isAlnum(c) || c == '_' || c == '-'; }) == digits + 36) {
        add(at, digits + 36, Kind::other);
        next = floor;
        return true;
    }
    // An application's id and its secret joined by "|" or "%": a long number and a made body.
    if (const std::size_t number = text.runEnd(at, 21, isDigit);
        number - at >= 12 && number - at <= 20 && (text.at(number) == '|' || text.at(number) == '%')) {
        const std::size_t bodyEnd = text.runEnd(number + 1, reach, [](unsigned char c) { return isAlnum(c) || c == '_' || c == '-'; });
        std::string alnum;
        for (std::size_t k = number + 1; k < bodyEnd; ++k) {
            if (isAlnum(text.at(k))) alnum += static_cast<char>(text.at(k));
        }
        if (bodyEnd - number > 20 && looksRandom(shapeOf(alnum))) {
            add(at, bodyEnd, Kind::other);
            next = floor;
            return true;
        }
    }
    // A cloud's refresh token.
    if (text.exactly(at, "1//0") && text.runEnd(at + 4, 30, [](unsigned char c) { return isAlnum(c) || c == '_' || c == '-'; }) == at + 34) {
        add(at, at + 34, Kind::other);
        next = floor;
        return true;
    }
    // Chat webhooks, whose path is the secret.
    for (const std::string_view hook : hooks) {
        if (text.has(at, hook)) {
            const std::size_t end = text.runEnd(at + hook.size(), reach, [](unsigned char c) { return isTokenByte(c) || c == '@'; });
            if (end - (at + hook.size()) < 16) return false;
            add(at, end, Kind::other);
            next = floor;
            return true;
        }
    }
    return false;
}

bool Scan::linkAt(std::size_t at, std::size_t& next) {
    std::size_t scheme = at;
    while (scheme > floor && at - scheme < 12 && isAlnum(text.at(scheme - 1))) --scheme;
    static constexpr std::string_view proxies[] = {"ss", "ssr", "vmess", "vless", "trojan", "hysteria", "hysteria2", "tuic"};
    const std::string_view name = text.bytes.substr(scheme, at - scheme);
    for (const std::string_view proxy : proxies) {
        if (name.size() == proxy.size() && Bytes{name}.has(0, proxy)) {
            const std::size_t end = text.runEnd(at + 3, text.size(), [](unsigned char c) { return c > ' ' && c < 0x7F; });
            if (end == at + 3) return false;
            add(scheme, end, Kind::other);
            next = floor;
            return true;
        }
    }
    // A chat webhook, whose path is the secret: looked for only where the word every hook
    // holds stands near, so that text glued around "://" is read once.
    if (hookNear(at + 3, 48 + 16)) {
        const std::size_t urlEnd = text.runEnd(at + 3, reach, [](unsigned char c) { return c > ' ' && c < 0x7F && c != '"' && c != '\'' && c != '<' && c != '>'; });
        const std::string_view url = text.bytes.substr(at + 3, urlEnd - at - 3);
        for (const std::string_view hook : hooks) {
            const std::size_t found = url.find(hook);
            if (found != std::string_view::npos && found < 48 && url.size() - found - hook.size() >= 16) {
                add(at + 3 + found, urlEnd, Kind::other);
                next = floor;
                return true;
            }
        }
    }
    const std::size_t stop = std::min(text.size(), at + 3 + reach);
    std::size_t colon = std::string_view::npos, k = at + 3;
    for (; k < stop; ++k) {
        const unsigned char c = text.at(k);
        if (c == '@') break;
        if (c == '/' || c <= ' ' || c >= 0x7F || c == '?' || c == '#' || c == '"' || c == '\'') return false;
        if (c == ':' && colon == std::string_view::npos) colon = k;
    }
    if (k >= stop || colon == std::string_view::npos || k == colon + 1) return false;
    const std::string_view password = text.bytes.substr(colon + 1, k - colon - 1);
    if (isReference(password) || isPlaceholder(password)) return false;
    add(at, k + 1, Kind::other);
    next = k + 1;
    return true;
}

bool Scan::hookNear(std::size_t from, std::size_t length) {
    const std::size_t until = std::min(text.size(), from + length);
    if (hookWord == std::string_view::npos || hookWord < from) {
        if (hookWord == std::string_view::npos && until <= hookSearched) return false;
        // On from where the search stopped, a few thousand bytes at a time.
        const std::size_t start = std::max(from, hookSearched);
        const std::size_t stop = std::min(text.size(), std::max(until, start + 4096));
        const std::size_t found = Text::find(text.bytes.substr(0, std::min(text.size(), stop + 3)), "hook", start);
        hookWord = found != std::string_view::npos && found < stop ? found : std::string_view::npos;
        hookSearched = hookWord == std::string_view::npos ? stop : hookWord + 1;
    }
    return hookWord != std::string_view::npos && hookWord < until;
}

bool Scan::hashAt(std::size_t at, std::size_t& next) {
    static constexpr std::string_view marks[] = {"$apr1$", "$2a$", "$2b$", "$2x$", "$2y$", "$1$", "$5$", "$6$", "$y$", "{SHA}"};
    for (const std::string_view mark : marks) {
        if (!text.exactly(at + 1, mark)) continue;
        const std::size_t from = at + 1 + mark.size();
        const std::size_t end = text.runEnd(from, reach, [](unsigned char c) { return isBase64(c) || c == '.' || c == '$'; });
        if (end - from < 8) return false;
        add(at, end, Kind::other);
        next = floor;
        return true;
    }
    return false;
}

}  // namespace brivel::credentialscan
