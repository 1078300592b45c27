// Words and labels: what a value given to a credential word looks like, and the reading of a
// credential word, its name, its signs and its value.

#include "BrivelCore/Vault/CredentialScan.hpp"

#include <cmath>

namespace brivel::credentialscan {

// ---- What a value looks like ----

Shape shapeOf(std::string_view value) {
    Shape shape;
    std::array<std::uint16_t, 128> counts{};
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        ++shape.length;
        if (c < 128) ++counts[c];
        if (isLetter(c)) {
            ++shape.letters;
            shape.upper = shape.upper || isUpper(c);
            shape.lowerCase = shape.lowerCase || isLower(c);
        } else if (isDigit(c)) {
            ++shape.digits;
        } else {
            ++shape.signs;
        }
    }
    for (const std::uint16_t count : counts) {
        if (count == 0) continue;
        const double p = static_cast<double>(count) / static_cast<double>(shape.length);
        shape.entropy -= p * std::log2(p);
    }
    return shape;
}

// A part of a name as people write words: all lower case, all upper case, capitalised or in
// camel humps of three letters or more, with at most four digits at its end (X509, sha256,
// parseTokenV2); or a short number; or such words with a few short numbers between them
// (XiaoHongShuAutoPublisherV3Final2025, testParseISO8601DateWithTimeZoneOffset, 3gpp).
bool isWordPart(std::string_view part) {
    if (part.empty() || part.size() > 80) return false;
    std::size_t letters = 0;
    while (letters < part.size() && isLetter(static_cast<unsigned char>(part[letters]))) ++letters;
    const std::size_t digits = part.size() - letters;
    const bool digitsEnd = std::all_of(part.begin() + static_cast<std::ptrdiff_t>(letters), part.end(),
                                       [](char c) { return isDigit(static_cast<unsigned char>(c)); });
    if (digitsEnd) return digits <= 4 && isLetterWords(part, letters);
    // A short number and a word in lower case: a name (3gpp, 1000minds).
    const std::size_t number = static_cast<std::size_t>(std::find_if(part.begin(), part.end(), [](char c) { return !isDigit(static_cast<unsigned char>(c)); }) - part.begin());
    if (number > 0 && number <= 4 && part.size() - number >= 3 &&
        std::all_of(part.begin() + static_cast<std::ptrdiff_t>(number), part.end(), [](char c) { return isLower(static_cast<unsigned char>(c)); }))
        return true;
    // Numbers inside: words in humps of three letters or more (a short lower-case first one and
    // a capital before a number aside: isV2Final), the numbers few and short, the letters three
    // times the digits at least and some in lower case.
    std::size_t runs = 0, digitCount = 0, letterCount = 0;
    bool lowerCase = false;
    for (std::size_t k = 0, humpStart = 0; k <= part.size(); ++k) {
        const unsigned char c = k < part.size() ? static_cast<unsigned char>(part[k]) : 0;
        const unsigned char previous = k > 0 ? static_cast<unsigned char>(part[k - 1]) : 0;
        const unsigned char following = k + 1 < part.size() ? static_cast<unsigned char>(part[k + 1]) : 0;
        if (c != 0 && !isAlnum(c)) return false;
        lowerCase = lowerCase || isLower(c);
        if (isDigit(c)) ++digitCount;
        if (isLetter(c)) ++letterCount;
        // A hump or a number ends here.
        const bool ends = k == part.size() || isDigit(c) != isDigit(previous) ||
                          (isLower(previous) && isUpper(c)) || (isUpper(previous) && isUpper(c) && isLower(following));
        if (k == 0 || !ends) continue;
        const std::string_view hump = part.substr(humpStart, k - humpStart);
        humpStart = k;
        if (isDigit(static_cast<unsigned char>(hump.front()))) {
            if (hump.size() > 4 || ++runs > 3) return false;
            continue;
        }
        const bool shortFirst = hump.data() == part.data() && hump.size() <= 2 && isLower(static_cast<unsigned char>(hump.front()));
        const bool capitalBeforeNumber = hump.size() == 1 && isUpper(static_cast<unsigned char>(hump.front())) && isDigit(c);
        if (hump.size() < 3 && !shortFirst && !capitalBeforeNumber) return false;
    }
    return lowerCase && letterCount >= 3 * digitCount;
}

// Whether the first `letters` bytes of `part` are words in one case, capitalised or in humps.
bool isLetterWords(std::string_view part, std::size_t letters) {
    // The humps: a new one begins at an upper-case letter after a lower-case one, and before
    // the last upper-case letter of a run that a lower-case one follows (XMLParser).
    std::size_t humpStart = 0;
    bool first = true;
    for (std::size_t k = 1; k <= letters; ++k) {
        const bool ends = k == letters ||
                          (isLower(static_cast<unsigned char>(part[k - 1])) && isUpper(static_cast<unsigned char>(part[k]))) ||
                          (k + 1 < letters && isUpper(static_cast<unsigned char>(part[k - 1])) &&
                           isUpper(static_cast<unsigned char>(part[k])) && isLower(static_cast<unsigned char>(part[k + 1])));
        if (!ends) continue;
        const std::size_t length = k - humpStart;
        const bool allUpper = std::all_of(part.begin() + static_cast<std::ptrdiff_t>(humpStart),
                                          part.begin() + static_cast<std::ptrdiff_t>(k),
                                          [](char c) { return isUpper(static_cast<unsigned char>(c)); });
        // A first hump of one or two lower-case letters is a kind prefix or a short word
        // (kCFStream, pName, isRequired, onClick).
        if (length < 3 && !allUpper && !(first && isLower(static_cast<unsigned char>(part[0]))) && k != letters) return false;
        // No word runs to sixteen letters in one case.
        if (length >= 16) return false;
        if (length < 2 && !allUpper && !first && k == letters) return false;
        humpStart = k;
        first = false;
    }
    return true;
}

// A name as code writes one: word parts joined by "_", "-" or "." (sk_X509_ALGOR_find,
// settings.TOKEN, my-secret-name).
bool isWordyName(std::string_view value) {
    if (value.empty() || (!isAlnum(static_cast<unsigned char>(value.front())) && value.front() != '_')) return false;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= value.size(); ++k) {
        const unsigned char c = k < value.size() ? static_cast<unsigned char>(value[k]) : '_';
        if (c == '_' || c == '-' || c == '.') {
            if (k > start && !isWordPart(value.substr(start, k - start))) return false;
            start = k + 1;
        } else if (!isAlnum(c)) {
            return false;
        }
    }
    return true;
}

// A printf conversion (%s, %-5d, %.2f, %(name)s) or a variable of the Windows shell (%APPDATA%,
// %db_pass%) at the "%" that begins `text`; a made value may hold "%" elsewhere (Xy7%kQ2%zz9).
bool isConversion(std::string_view text) {
    const Bytes bytes{text};
    std::size_t k = 1;
    if (bytes.at(k) == '(') return text.find(')', k) != std::string_view::npos;
    const std::size_t name = bytes.runEnd(k, 64, [](unsigned char c) { return isAlnum(c) || c == '_'; });
    if (bytes.at(name) == '%' && name > k) {
        const std::string_view variable = text.substr(k, name - k);
        const bool oneCase = std::none_of(variable.begin(), variable.end(), [](char c) { return isLower(static_cast<unsigned char>(c)); }) ||
                             std::none_of(variable.begin(), variable.end(), [](char c) { return isUpper(static_cast<unsigned char>(c)); });
        return oneCase && isLetter(bytes.at(k)) && isWordyName(variable);
    }
    while (bytes.at(k) == '-' || bytes.at(k) == '+' || bytes.at(k) == '0' || bytes.at(k) == '#' || bytes.at(k) == ' ') ++k;
    k = bytes.runEnd(k, 8, [](unsigned char c) { return isDigit(c) || c == '.'; });
    while (bytes.at(k) == 'l' || bytes.at(k) == 'h' || bytes.at(k) == 'z') ++k;
    return std::string_view("sdifuxXoeEgGcp").find(static_cast<char>(bytes.at(k))) != std::string_view::npos && !isAlnum(bytes.at(k + 1));
}

// A value that stands for one: $VAR, $(…), ${…}, %VAR%, <…>, {{…}}, a printf conversion.
bool isReference(std::string_view value) {
    if (value.empty()) return true;
    const char first = value.front();
    if (first == '$' || first == '%' || first == '<' || first == '{' || first == '@' || (first == '*' && value.size() < 3)) return true;
    for (std::size_t k = 0; k + 1 < value.size(); ++k) {
        if (value[k] == '$' && (value[k + 1] == '(' || value[k + 1] == '{' || isUpper(static_cast<unsigned char>(value[k + 1]))))
            return true;
        if (value[k] == '%' && isConversion(value.substr(k))) return true;
        if (value[k] == '{' && value[k + 1] == '{') return true;
    }
    return false;
}

// A placeholder: one character over and over (********, xxxxxxxx), dots, or a word that says it
// holds no value (your-token-here, example, redacted, changeme, null).
bool isPlaceholder(std::string_view value) {
    const auto same = std::all_of(value.begin(), value.end(), [&](char c) { return lower(static_cast<unsigned char>(c)) == lower(static_cast<unsigned char>(value.front())); });
    if (same) return true;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c == '*' || c == 'x' || c == 'X' || c == '.' || c == '#' || c == '-' || c == '_'; }))
        return true;
    if (value.find("...") != std::string_view::npos) return true;
    // A name in capitals stands for the value a manual asks for (--password=PASSWORD).
    if (value.size() >= 3 && std::all_of(value.begin(), value.end(), [](char c) { return isUpper(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+' || c == '.'; }))
        return true;
    static constexpr std::string_view words[] = {"your", "example", "redacted", "changeme", "placeholder", "xxx", "dummy", "<"};
    const Bytes text{value};
    for (const std::string_view word : words) {
        if (text.has(0, word)) return true;
    }
    // A value of no kind: whole, for a made value may begin with the same letters (TRUEx8Kq…,
    // NULLq8Kz…).
    static constexpr std::string_view wholeWords[] = {"null", "none", "nil", "true", "false", "undefined"};
    return std::any_of(std::begin(wholeWords), std::end(wholeWords),
                       [&](std::string_view word) { return value.size() == word.size() && text.has(0, word); });
}

// A file's name: a key file's, a configuration's, a source's, a patch's (CVE-2019-5436_wget61125.patch,
// libsecret-1-0.symbols).
bool isFileName(std::string_view value) {
    static constexpr std::string_view extensions[] = {".pem", ".key", ".crt", ".cer", ".p12", ".pfx", ".json", ".yaml", ".yml",
                                                      ".txt", ".env", ".conf", ".cfg", ".ini", ".pub", ".gpg", ".asc", ".jks",
                                                      ".der", ".keystore", ".so", ".h", ".c", ".cpp", ".py", ".js", ".ts",
                                                      ".patch", ".diff", ".symbols", ".md", ".log", ".sh", ".go", ".rs", ".gz",
                                                      ".deb", ".html", ".css", ".xml", ".lock", ".toml", ".mod", ".sum"};
    const std::size_t dot = value.rfind('.');
    if (dot == std::string_view::npos || dot < 2 || value.size() - dot > 9) return false;
    const Bytes text{value};
    return std::any_of(std::begin(extensions), std::end(extensions),
                       [&](std::string_view extension) { return value.size() - dot == extension.size() && text.has(dot, extension); });
}

// A path (/etc/x, ~/.ssh/id_rsa, ./key, C:\keys) or a file's name.
bool isPath(std::string_view value) {
    if (value.starts_with("/") || value.starts_with("~/") || value.starts_with("./") || value.starts_with("../")) return true;
    if (value.size() > 2 && isLetter(static_cast<unsigned char>(value[0])) && value[1] == ':' && (value[2] == '\\' || value[2] == '/'))
        return true;
    return isFileName(value);
}

// A Go module's pseudo-version: a version, a time of fourteen digits and twelve hex digits of a
// commit (v0.0.0-20240606120523-5a60cdf6a761, v1.27.0-pre.0.20200124224931-7afcfdd66b12).
bool isPseudoVersion(std::string_view run) {
    if (run.size() < 30 || (run[0] != 'v' && run[0] != 'V') || !isDigit(static_cast<unsigned char>(run[1]))) return false;
    const std::string_view commit = run.substr(run.size() - 12), time = run.substr(run.size() - 27, 14);
    const char before = run[run.size() - 28];
    return run[run.size() - 13] == '-' && (before == '-' || before == '.') &&
           std::all_of(commit.begin(), commit.end(), [](char c) { return isLowerHex(static_cast<unsigned char>(c)); }) &&
           std::all_of(time.begin(), time.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); });
}

// A number, a version, a hex literal of a word's size, a size or a time (8192, 1.2.3, 0x000C).
bool isNumberLike(std::string_view value) {
    const Bytes text{value};
    if (text.has(0, "0x") && value.size() <= 18 && std::all_of(value.begin() + 2, value.end(), [](char c) { return isHex(static_cast<unsigned char>(c)); }))
        return true;
    std::size_t letters = 0;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isLetter(c)) ++letters;
        else if (!isDigit(c) && c != '.' && c != ':' && c != '-' && c != '+' && c != '_' && c != '/') return false;
    }
    return letters <= 2 && !std::all_of(value.begin(), value.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); });
}

// A long made token: a body of a vendor token, a key, a hash-like secret.
bool looksRandom(const Shape& shape) {
    const std::size_t alnum = shape.letters + shape.digits;
    if (alnum < 16) return false;
    if (shape.upper && shape.lowerCase && shape.digits > 0) return shape.entropy >= 2.5;
    if (shape.digits > 0 && shape.letters > 0 && alnum >= 20) return shape.entropy >= 2.5;
    if (shape.upper && shape.lowerCase && alnum >= 30) return shape.entropy >= 3.3;
    return false;
}

// A passphrase: three words or more of letters joined by "-" (correct-horse-battery-staple); "_"
// joins the words of code's names (passing_job_map).
bool isPassphrase(std::string_view value) {
    std::size_t words = 0, start = 0;
    for (std::size_t k = 0; k <= value.size(); ++k) {
        if (k == value.size() || value[k] == '-') {
            if (k - start < 3) return false;
            ++words;
            start = k + 1;
        } else if (!isLower(lower(static_cast<unsigned char>(value[k])))) {
            return false;
        }
    }
    return words >= 3;
}

// A name of names joined by "/": a path of words, a domain and a path, a type
// (app.kubernetes.io/component, RSA/SHA2, application/json).
bool isSlashedName(std::string_view value) {
    if (value.find('/') == std::string_view::npos) return false;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= value.size(); ++k) {
        if (k == value.size() || value[k] == '/') {
            const std::string_view piece = value.substr(start, k - start);
            if (!piece.empty() && !isWordyName(piece)) return false;
            start = k + 1;
        }
    }
    return true;
}

// A version: digits and dots, with a "v" before them or not (1.2.1, v0.18.0).
bool isVersion(std::string_view value) {
    if (value.starts_with("v") || value.starts_with("V")) value.remove_prefix(1);
    return value.find('.') != std::string_view::npos && !value.empty() && isDigit(static_cast<unsigned char>(value.front())) &&
           std::all_of(value.begin(), value.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)) || c == '.'; });
}

// Whether a value given to a credential word looks made, not written. `quoted`: it stood in
// quotes; `followedBy`: the byte after it; `sentence`: a blank and a letter follow it.
bool looksMade(std::string_view value, Label label, bool quoted, unsigned char followedBy, bool sentence) {
    if (value.empty() || isReference(value) || isPlaceholder(value) || isPath(value) || isSlashedName(value) || isVersion(value)) return false;
    // A flag, a pointer or an address is no value: --as-needed, *final_signature, ann@example.com.
    if (value.front() == '-' || ((value.front() == '*' || value.front() == '&') && value.size() > 1 &&
                                 (isLetter(static_cast<unsigned char>(value[1])) || value[1] == '_')))
        return false;
    if (const std::size_t at = value.find('@'); at != std::string_view::npos && at > 0 && value.find('.', at) != std::string_view::npos &&
                                                label != Label::password && label != Label::chinese)
        return false;
    if (followedBy == '(') return false;  // a call: getpass(), os.getenv(
    const Shape shape = shapeOf(value);
    const bool lettersOnly = shape.letters == shape.length;
    switch (label) {
    case Label::phrase:
        return false;  // taken whole by its own reading
    case Label::chinese:
        // 凭证 is also a voucher: its number (2026-001) is none.
        if (shape.length < 4 || (lettersOnly && sentence) || isNumberLike(value)) return false;
        return !(isWordyName(value) && value.find('.') != std::string_view::npos);
    case Label::password:
        if (isPassphrase(value)) return !sentence;
        if (shape.length < (quoted ? 4 : 5)) return false;
        // A field or a call: settings.password, os.environ.
        if (value.find('.') != std::string_view::npos && isWordyName(value)) return false;
        if (quoted) return !sentence;
        if (isWordyName(value) && shape.digits == 0) return false;
        return shape.digits > 0 || shape.signs > 0;
    case Label::secret:
        break;
    }
    // A long number of no round shape: an account's secret id.
    if (shape.digits == shape.length && shape.length >= 12) return shape.entropy >= 2.5;
    if (shape.letters + shape.digits < 6 || isNumberLike(value)) return false;
    // A name of code (sk_X509_find, settings.token, my-secret-name) is none; one word with digits
    // after it (abcd1234) may be a value.
    if (isWordyName(value) && (shape.digits == 0 || shape.signs > 0)) return false;
    if (shape.entropy < 2.3) return false;
    return (shape.digits > 0 && shape.letters > 0) || (shape.upper && shape.lowerCase && shape.length >= 12) ||
           (shape.signs > 0 && shape.letters > 0 && shape.length >= 12);
}

Scan::Value Scan::valueAt(std::size_t at, Label label) const {
    Value value{at, at, false};
    unsigned char open = text.at(at);
    std::size_t closeLength = 1;
    if (text.exactly(at, "“")) {
        open = '"';
        closeLength = 3;
        at += 3;
    } else if (text.exactly(at, "「")) {
        open = ']';
        closeLength = 3;
        at += 3;
    } else if (open == '"' || open == '\'' || open == '`') {
        ++at;
    } else {
        open = 0;
    }
    if (open != 0) {
        // A quoted value: up to its closing quote on the line; a known inner blank
        // ("FlyV1 fm2_…", "Bearer …") stays inside.
        const std::string_view close = open == '"' && closeLength == 3 && text.exactly(at - 3, "“") ? "”"
                                       : open == ']'                                               ? "」"
                                                                                                   : std::string_view(reinterpret_cast<const char*>(&open), 1);
        std::size_t end = at;
        const std::size_t stop = text.lineEnd(at, reach);
        while (end < stop && !text.exactly(end, close) && text.at(end) != '\\') ++end;
        if (end < stop && text.exactly(end, close)) {
            std::string_view inner = text.bytes.substr(at, end - at);
            const std::size_t blank = inner.find_first_of(" \t");
            bool made = false;
            if (blank == std::string_view::npos) {
                // Backticks quote code, not a value.
                made = looksMade(inner, label, open != '`', text.at(end + close.size()), false);
            } else if (inner.find_first_of(" \t", blank + 1) == std::string_view::npos && blank <= 12) {
                // A scheme and its value: the value decides.
                made = looksMade(inner.substr(blank + 1), label == Label::password ? Label::password : Label::secret, true, 0, false);
            } else if (label == Label::password || label == Label::chinese) {
                made = false;
            }
            value.start = at - closeLength;
            value.end = end + close.size();
            value.made = made;
            return value;
        }
        // No closing quote: read on as an unquoted value.
    }
    std::size_t end = text.runEnd(at, reach, isValueByte);
    // An "&" goes on inside the value (Wq7Lp2Nz&4Rt8…), unless a query's next parameter
    // (&user=) or a shell's "&&" follows: a mask never ends inside a token.
    while (text.at(end) == '&' && isValueByte(text.at(end + 1)) && end - at < reach) {
        const std::size_t name = text.runEnd(end + 1, nameReach, isNameByte);
        if (text.at(name) == '=') break;
        end = text.runEnd(end + 1, reach - (end - at), isValueByte);
    }
    // A sentence's end is no part of the value.
    while (end > at && (text.at(end - 1) == '.' || text.at(end - 1) == ':')) --end;
    std::string_view run = text.bytes.substr(at, end - at);
    const unsigned char after = text.at(end);
    const std::size_t next = text.blanksEnd(end);
    const bool sentence = next > end && isLetter(text.at(next));
    // A scheme word before the value (Authorization: Bearer …, Basic …, FlyV1 …).
    if (label == Label::secret && isBlank(after) && run.size() <= 12 && std::all_of(run.begin(), run.end(), [](char c) { return isAlnum(static_cast<unsigned char>(c)); })) {
        const std::size_t second = text.blanksEnd(end, 2);
        const std::size_t secondEnd = text.runEnd(second, reach, isValueByte);
        // The value after a scheme is a made token, not a word or an address.
        const std::string_view token = text.bytes.substr(second, secondEnd - second);
        const Shape tokenShape = shapeOf(token);
        if (secondEnd > second && tokenShape.digits > 0 && tokenShape.letters > 0 &&
            looksMade(token, Label::secret, false, text.at(secondEnd), false)) {
            value.start = at;
            value.end = secondEnd;
            value.made = true;
            return value;
        }
    }
    value.start = at;
    value.end = end;
    value.made = looksMade(run, label, false, after, sentence);
    // A value longer than the look-ahead is taken whole once it is known to be one.
    if (value.made && end - at >= reach) value.end = text.runEnd(end, text.size(), isValueByte);
    return value;
}

std::size_t Scan::mnemonicEnd(std::size_t at) const {
    std::size_t count = 0, end = at, k = at;
    const std::size_t stop = text.lineEnd(at, phraseReach);
    while (k < stop) {
        const std::size_t wordEnd = text.runEnd(k, stop - k, isLower);
        if (wordEnd == k || wordEnd - k > 12) break;
        ++count;
        end = wordEnd;
        k = text.blanksEnd(wordEnd, 2);
        if (k == wordEnd) break;
    }
    return count >= 12 ? end : std::string_view::npos;
}

bool Scan::continuesCredential(std::size_t at) const {
    static constexpr std::string_view kinds[] = {"id", "value", "base", "hash", "str", "string", "text", "data", "raw", "b64", "hex",
                                                 "prod", "test", "dev", "live"};
    std::size_t humpEnd = at + 1;
    while (isLower(text.at(humpEnd)) || isDigit(text.at(humpEnd))) ++humpEnd;
    const std::size_t length = humpEnd - at;
    if (std::any_of(std::begin(kinds), std::end(kinds), [&](std::string_view kind) { return kind.size() == length && text.has(at, kind); }))
        return true;
    const WordsOfByte& candidates = wordsByFirstByte[text.at(at)];
    for (std::size_t k = 0; k < candidates.count; ++k) {
        if (wordEnd(text, at, words[candidates.indices[k]].text) != std::string_view::npos) return true;
    }
    return false;
}

bool Scan::labelled(const Word& word, std::size_t at, std::size_t end, std::size_t& next) {
    const bool ascii = text.at(at) < 0x80 || static_cast<unsigned char>(word.text.front()) < 0x80;
    if (ascii) {
        // At a part boundary of the name, or glued after letters for the words that may be.
        const unsigned char before = at > 0 ? text.at(at - 1) : 0;
        const unsigned char first = text.at(at);
        const bool boundaryBefore = !isAlnum(before) || ((isLower(before) || isDigit(before)) && isUpper(first)) || word.glued;
        const unsigned char last = text.at(end - 1), after = text.at(end);
        const bool boundaryAfter = !isAlnum(after) || (isLower(last) && isUpper(after)) || (isDigit(after) && !word.glued);
        if (!boundaryBefore || !boundaryAfter) return false;
        // A name that goes on in humps after the word names something else (passJobs,
        // HostKeyAlgorithms), unless another credential word or a kind of its value follows
        // (apiKeySecret, passwordHash).
        if (isLower(last) && isUpper(after) && !continuesCredential(end)) return false;
    }
    // The name the word stands in: back to its start (a flag's dashes and all), on to its
    // end, and the closing quote of a quoted name.
    std::size_t nameStart = at;
    while (ascii && nameStart > floor && at - nameStart < nameReach && isNameByte(text.at(nameStart - 1))) --nameStart;
    std::size_t nameEnd = ascii ? text.runEnd(end, nameReach, isNameByte) : end;
    if (nameEnd - end >= nameReach) return false;
    while (nameEnd > end && text.at(nameEnd - 1) == '.') --nameEnd;
    const unsigned char opening = nameStart > 0 ? text.at(nameStart - 1) : 0;
    // A part of a path (cloud.google.com/go/auth) or of a file's name (libsecret-1-0.symbols)
    // is no label.
    if (ascii && opening == '/' && nameStart >= 2 && (isNameByte(text.at(nameStart - 2)) || text.at(nameStart - 2) == '/')) return false;
    if (ascii && nameEnd > end && isFileName(text.bytes.substr(nameStart, nameEnd - nameStart))) return false;
    const bool quotedName = (opening == '"' || opening == '\'') && text.at(nameEnd) == opening;
    if (opening == '<' && text.at(nameEnd) == '>') {
        // An element: <password>…</password>
        const std::size_t from = nameEnd + 1;
        const std::size_t close = text.runEnd(from, reach, [](unsigned char c) { return c != '<' && c != '\n'; });
        if (text.at(close) != '<' || !looksMade(text.bytes.substr(from, close - from), word.label, true, '<', false)) return false;
        add(from, close, Kind::other);
        next = close;
        return true;
    }
    std::size_t start = quotedName ? nameStart - 1 : nameStart;
    if (text.at(nameStart) == '-' && nameStart > 0 && isAlnum(text.at(nameStart - 1))) return false;
    std::size_t k = quotedName ? nameEnd + 1 : nameEnd;
    if (quotedName && text.at(k) == ']') ++k;
    const std::size_t afterName = k;
    k = text.blanksEnd(k);
    bool sign = false;
    // The signs people give a value with.
    static constexpr std::string_view signs[] = {"：", "是", "为", "為"};
    for (const std::string_view each : signs) {
        if (text.exactly(k, each)) {
            k += each.size();
            sign = true;
            break;
        }
    }
    // Or a short run of the signs of code and configuration (=, :, :=, =>, ?=, ||, >, and the
    // quotes around them: '=', ":::=", "'||'"), at least one of them a sign of assignment.
    if (!sign) {
        std::size_t run = k;
        bool assigns = false;
        while (run < text.size() && run - k < 6) {
            const unsigned char c = text.at(run);
            if (c == '=' || c == ':' || c == '>' || c == '|') {
                assigns = true;
            } else if (!(c == '?' || c == '\'' || c == '"' || c == '`' || isBlank(c))) {
                break;
            }
            ++run;
        }
        // Back to the last sign: quotes after it open the value.
        while (assigns && run > k && !(text.at(run - 1) == '=' || text.at(run - 1) == ':' || text.at(run - 1) == '>' || text.at(run - 1) == '|')) --run;
        if (assigns && !(text.at(k) == '|' && text.at(k + 1) != '|')) {
            k = run;
            sign = true;
        }
    }
    if (!sign && quotedName && text.at(k) == ',') {
        ++k;  // a call's argument: getenv("API_TOKEN", "…")
        sign = true;
    }
    const std::size_t afterSign = k;
    k = text.blanksEnd(k);
    if (sign && (text.exactly(k, "是") || text.exactly(k, "为"))) k = text.blanksEnd(k + 3);
    if (!sign) {
        if (text.has(k, "is ")) k = text.blanksEnd(k + 3);
        else if (text.exactly(k, "是") || text.exactly(k, "为")) k = text.blanksEnd(k + 3);
        else if (k == afterName && !(word.label == Label::chinese || word.label == Label::phrase)) return false;
    }
    // A command's own password flag after its name (sshpass -p …, mysql … -p…).
    const bool flagged = text.at(k) == '-' && isLetter(text.at(k + 1)) && isBlank(text.at(k + 2));
    if (flagged) k = text.blanksEnd(k + 2);
    if (word.label == Label::phrase) {
        const std::size_t phraseEnd = mnemonicEnd(k);
        if (phraseEnd == std::string_view::npos) return false;
        add(start, phraseEnd, Kind::other);
        next = phraseEnd;
        return true;
    }
    Value value = valueAt(k, word.label);
    // Right after "=" or ":" a sign begins the value, not a flag, a pointer or a reference
    // (SECRET=-bs8Q~…, DB_PASSWORD=@Zx9…, DB_PASSWORD=*Tr0…).
    if (!value.made && sign && k == afterSign && value.end > value.start + 1 &&
        std::string_view("-@*&!#^~").find(static_cast<char>(text.at(value.start))) != std::string_view::npos)
        value.made = looksMade(text.bytes.substr(value.start + 1, value.end - value.start - 1), word.label, false, text.at(value.end), false);
    if (!value.made) return false;
    // A value that spells the last part of its name is the name's own text, as headers define
    // their names (SELF_TEST_PHASE_PASS "Pass", SSL_TXT_kPSK "kPSK").
    const std::string_view name = text.bytes.substr(nameStart, nameEnd - nameStart);
    const std::size_t joint = name.find_last_of("_-.");
    const std::string_view lastPart = joint == std::string_view::npos ? name : name.substr(joint + 1);
    std::string_view spelled = text.bytes.substr(value.start, value.end - value.start);
    if (spelled.size() >= 2 && (spelled.front() == '"' || spelled.front() == '\'') && spelled.back() == spelled.front())
        spelled = spelled.substr(1, spelled.size() - 2);
    if (std::equal(spelled.begin(), spelled.end(), lastPart.begin(), lastPart.end(),
                   [](char a, char b) { return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b)); }))
        return false;
    if (!sign && text.at(value.start) != '"' && text.at(value.start) != '\'') {
        // After a blank, a run that assigns something itself (name="x") is the next item.
        const std::string_view run = text.bytes.substr(value.start, value.end - value.start);
        const std::size_t inner = run.find_first_of("=:");
        if (inner != std::string_view::npos && (run.find_first_not_of('=', inner) != std::string_view::npos || run[inner] == ':' ||
                                                text.at(value.end) == '"' || text.at(value.end) == '\''))
            return false;
    }
    // A word and its value joined by a sign or glued, or a command and its password flag, go
    // together; after a blank alone (key sk-…) the word stays.
    add(sign || flagged || k == afterName ? start : value.start, value.end, Kind::other);
    next = std::max(value.end, end);
    return true;
}

}  // namespace brivel::credentialscan
