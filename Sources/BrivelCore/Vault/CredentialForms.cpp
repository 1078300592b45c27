#include "BrivelCore/Vault/CredentialForms.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "BrivelCore/Foundation/Processor.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"

namespace brivel {

namespace {

using Kind = CredentialForms::Kind;
using Found = CredentialForms::Found;

// Every look-ahead of the scan stops after this many bytes: a value, a quoted text, a token
// looked at for its shape. What lies beyond is reached by the scan itself, or taken in whole
// once a credential has been found (and is then not read again).
constexpr std::size_t reach = 192;
// A mnemonic's twelve to twenty-four words.
constexpr std::size_t phraseReach = 512;
// A credential word's name around it (DB_PASSWORD, twitter_key, X-Api-Key-Id) and the signs
// between a label and its value.
constexpr std::size_t nameReach = 48;
constexpr std::size_t signReach = 12;

// ---- Bytes ----

constexpr unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
constexpr bool isUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isLetter(unsigned char c) { return isUpper(c) || isLower(c); }
constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// The classes of bytes that take more than a range or two to tell, looked up in one table.
enum ByteClass : std::uint8_t {
    alnumClass = 1,
    hexClass = 2,
    nameClass = 4,    // the characters of a name: DB_PASSWORD, x-api-key, settings.token
    tokenClass = 8,   // the characters of a token, which a mask never ends inside
    base64Class = 16,
    valueClass = 32,  // what a value after a label is made of
};
constexpr std::array<std::uint8_t, 256> byteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto c = static_cast<unsigned char>(byte);
        const bool alnum = isLetter(c) || isDigit(c);
        std::uint8_t bits = 0;
        if (alnum) bits |= alnumClass;
        if (isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f')) bits |= hexClass;
        if (alnum || c == '_' || c == '-' || c == '.') bits |= nameClass;
        if (alnum || c == '_' || c == '-' || c == '.' || c == '+' || c == '/' || c == '=' || c == '~') bits |= tokenClass;
        if (alnum || c == '+' || c == '/' || c == '=') bits |= base64Class;
        // Printable ASCII short of blanks, quotes and the signs that close a value in code, a
        // query or a cookie.
        if (c > ' ' && c < 0x7F && std::string_view("\"'`,;&()[]{}<>\\").find(static_cast<char>(c)) == std::string_view::npos)
            bits |= valueClass;
        classes[byte] = bits;
    }
    return classes;
}();

constexpr bool isAlnum(unsigned char c) { return (byteClasses[c] & alnumClass) != 0; }
constexpr bool isHex(unsigned char c) { return (byteClasses[c] & hexClass) != 0; }
constexpr bool isNameByte(unsigned char c) { return (byteClasses[c] & nameClass) != 0; }
constexpr bool isTokenByte(unsigned char c) { return (byteClasses[c] & tokenClass) != 0; }
constexpr bool isBase64(unsigned char c) { return (byteClasses[c] & base64Class) != 0; }
constexpr bool isValueByte(unsigned char c) { return (byteClasses[c] & valueClass) != 0; }

struct Bytes {
    std::string_view bytes;
    unsigned char at(std::size_t index) const { return index < bytes.size() ? static_cast<unsigned char>(bytes[index]) : 0; }
    std::size_t size() const { return bytes.size(); }
    // Whether `lowered` stands at `index`, ignoring ASCII case.
    bool has(std::size_t index, std::string_view lowered) const {
        if (index > bytes.size() || bytes.size() - index < lowered.size()) return false;
        for (std::size_t k = 0; k < lowered.size(); ++k) {
            if (lower(at(index + k)) != static_cast<unsigned char>(lowered[k])) return false;
        }
        return true;
    }
    bool exactly(std::size_t index, std::string_view literal) const {
        return index <= bytes.size() && bytes.substr(index).starts_with(literal);
    }
    template <class Test>
    std::size_t runEnd(std::size_t from, std::size_t limit, Test test) const {
        if (from >= bytes.size()) return from;
        const std::size_t stop = limit >= bytes.size() - from ? bytes.size() : from + limit;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        std::size_t end = from;
        while (end < stop && test(data[end])) ++end;
        return end;
    }
    // Past blanks (and the ideographic space), at most `limit` bytes.
    std::size_t blanksEnd(std::size_t from, std::size_t limit = signReach) const {
        std::size_t end = from;
        while (end < bytes.size() && end - from < limit) {
            if (isBlank(at(end))) {
                ++end;
            } else if (exactly(end, "\u3000") || exactly(end, "\u00A0")) {
                end += at(end) == 0xE3 ? 3 : 2;
            } else {
                break;
            }
        }
        return end;
    }
    // Where the line that `index` stands in ends: at a line feed, a carriage return, a vertical
    // tab, a form feed, U+0085, U+2028 or U+2029, or the text's end.
    // Looked for at most `limit` bytes on: the end of the look-ahead when the line goes on.
    std::size_t lineEnd(std::size_t index, std::size_t limit = std::string_view::npos) const {
        const std::size_t stop = limit >= bytes.size() - std::min(index, bytes.size()) ? bytes.size() : index + limit;
        for (; index < stop; ++index) {
            const unsigned char c = at(index);
            if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C) return index;
            if (c == 0xC2 && at(index + 1) == 0x85) return index;
            if (c == 0xE2 && at(index + 1) == 0x80 && (at(index + 2) == 0xA8 || at(index + 2) == 0xA9)) return index;
        }
        return stop;
    }
};

// ---- What a value looks like ----

struct Shape {
    std::size_t length = 0, letters = 0, digits = 0, signs = 0;
    bool upper = false, lowerCase = false;
    double entropy = 0;  // bits per character, over the character counts
};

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

bool isLetterWords(std::string_view part, std::size_t letters);
bool isWordyName(std::string_view value);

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
    // A value of no kind, or the credential's own word (user:pass@, password: password): whole,
    // for a made value may begin with the same letters (TRUEx8Kq…, NULLq8Kz…).
    static constexpr std::string_view wholeWords[] = {"null", "none", "nil", "true", "false", "undefined",
                                                      "pass", "password", "passwd", "secret", "pwd", "token"};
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
    const Bytes text{value};
    return std::any_of(std::begin(extensions), std::end(extensions), [&](std::string_view extension) {
        return value.size() > extension.size() + 1 && text.has(value.size() - extension.size(), extension);
    });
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
           std::all_of(commit.begin(), commit.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); }) &&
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

// The kinds of credential words: what their values may look like.
enum class Label : unsigned char {
    password,  // English password words: a short value holding a digit or a sign, a passphrase
    secret,    // key, token, secret and the like: a made value
    chinese,   // 密码, 密钥…: any run of four printable characters
    phrase,    // a mnemonic: twelve words or more
};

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

// ---- Credential words ----

struct Word {
    std::string_view text;  // lower case
    Label label;
    // Whether the word may stand glued after other letters (mypassword, csrftoken); the others
    // stand at a name's part boundary (DB_PASS, apiKey, x-api-key).
    bool glued;
};

constexpr Word words[] = {
    {"password", Label::password, true},   {"passwd", Label::password, true},     {"passphrase", Label::password, true},
    {"passcode", Label::password, true},   {"requirepass", Label::password, true}, {"masterauth", Label::password, true},
    {"storepass", Label::password, true},  {"sshpass", Label::password, true},  {"keypass", Label::password, true},    {"pwd", Label::password, false},
    {"pass", Label::password, false},      {"pw", Label::password, false},        {"psk", Label::password, false},
    {"community", Label::password, false}, {"identified by", Label::password, false},
    {"secret", Label::secret, true},       {"token", Label::secret, true},        {"apikey", Label::secret, true},
    {"accesskey", Label::secret, true},    {"secretkey", Label::secret, true},    {"privatekey", Label::secret, true},
    {"credential", Label::secret, true},   {"credentials", Label::secret, true},  {"sessionid", Label::secret, true},
    {"sessdata", Label::secret, true},     {"key", Label::secret, false},         {"keys", Label::secret, false},
    {"auth", Label::secret, false},        {"bearer", Label::secret, false},      {"authorization", Label::secret, false},
    {"sess", Label::secret, false},        {"sid", Label::secret, false},         {"ak", Label::secret, false},
    {"sk", Label::secret, false},          {"sig", Label::secret, false},         {"signature", Label::secret, false},
    {"密码", Label::chinese, true},        {"密碼", Label::chinese, true},        {"口令", Label::chinese, true},
    {"密钥", Label::chinese, true},        {"秘钥", Label::chinese, true},        {"私钥", Label::chinese, true},
    {"令牌", Label::chinese, true},        {"凭证", Label::chinese, true},        {"授权码", Label::chinese, true},
    {"登录码", Label::chinese, true},      {"助记词", Label::phrase, true},       {"mnemonic", Label::phrase, false},
};

// The words by their first byte; ſ (s), ß (ss), ẞ (SS) and the Kelvin sign (k) begin the
// words whose letters they fold to. Built when the program is compiled, so that the scan's inner
// loop meets no guard of a first use.
struct WordsOfByte {
    std::array<unsigned char, 16> indices{};  // into `words`, in its order
    unsigned char count = 0;
    constexpr void add(std::size_t index) { indices[count++] = static_cast<unsigned char>(index); }
};

constexpr std::array<WordsOfByte, 256> wordsByFirstByte = [] {
    std::array<WordsOfByte, 256> byByte{};
    for (std::size_t index = 0; index < std::size(words); ++index) {
        const auto first = static_cast<unsigned char>(words[index].text.front());
        byByte[first].add(index);
        if (isLower(first)) byByte[first - 32].add(index);
        if (first == 's') {
            byByte[0xC3].add(index);
            byByte[0xC5].add(index);
            byByte[0xE1].add(index);
        }
        if (first == 'k') byByte[0xE2].add(index);
    }
    return byByte;
}();

// A set of pairs of bytes: a byte and the one after it.
struct BytePairs {
    std::array<std::uint64_t, 1024> bits{};
    constexpr void set(unsigned first, unsigned second) { bits[(first << 8 | second) >> 6] |= std::uint64_t{1} << (second & 63); }
    constexpr bool test(unsigned char first, unsigned char second) const {
        return (bits[(unsigned{first} << 8 | second) >> 6] >> (second & 63) & 1) != 0;
    }
    // Whether some pair begins with `first`.
    constexpr bool begins(unsigned first) const {
        return (bits[first << 2] | bits[(first << 2) + 1] | bits[(first << 2) + 2] | bits[(first << 2) + 3]) != 0;
    }
};

// The pairs of bytes that the words begin with, in either case of each letter; `gluedOnly`: of
// the words that may stand glued after other letters.
constexpr BytePairs wordPairs(bool gluedOnly) {
    BytePairs pairs;
    for (const Word& word : words) {
        if (gluedOnly && !word.glued) continue;
        const auto a = static_cast<unsigned char>(word.text[0]), b = static_cast<unsigned char>(word.text[1]);
        for (const unsigned char x : {a, isLower(a) ? static_cast<unsigned char>(a - 32) : a})
            for (const unsigned char y : {b, isLower(b) ? static_cast<unsigned char>(b - 32) : b}) pairs.set(x, y);
    }
    return pairs;
}
constexpr BytePairs anyWordPairs = wordPairs(false), gluedWordPairs = wordPairs(true);

// The characters that fold to letters begin words of their own spelling: always looked at.
constexpr bool beginsFolded(unsigned char first) { return first == 0xC3 || first == 0xC5 || first == 0xE1 || first == 0xE2; }

// Whether some word may begin with these two bytes: most letters of a text begin none.
constexpr bool mayBeginWord(unsigned char first, unsigned char second) {
    if (beginsFolded(first)) return wordsByFirstByte[first].count != 0;
    return anyWordPairs.test(first, second);
}

// Where `word` ends when it stands at `at`, its letters in any case or in the characters that
// fold to them (paßword, ſſhpass, PAẞWORD); npos when it does not stand there.
std::size_t wordEnd(const Bytes& text, std::size_t at, std::string_view word) {
    std::size_t k = 0;
    while (k < word.size()) {
        const unsigned char c = text.at(at);
        const char w = word[k];
        if (lower(c) == static_cast<unsigned char>(w) && c != 0) {
            ++at;
            ++k;
        } else if (w == 's' && k + 1 < word.size() && word[k + 1] == 's' && c == 0xC3 && text.at(at + 1) == 0x9F) {
            at += 2;
            k += 2;
        } else if (w == 's' && k + 1 < word.size() && word[k + 1] == 's' && text.exactly(at, "\u1E9E")) {
            at += 3;
            k += 2;
        } else if (w == 's' && c == 0xC5 && text.at(at + 1) == 0xBF) {
            at += 2;
            ++k;
        } else if (w == 'k' && text.exactly(at, "\u212A")) {
            at += 3;
            ++k;
        } else {
            return std::string_view::npos;
        }
    }
    return at;
}

// Where the scan's pass (`Scan::run`) may find something, by the byte at a place and the one
// after it: every test of the pass needs one of these pairs at its place, or stands at a word's
// start (below). The pairs that begin something wherever they stand: a key block's dashes and
// --user, a link, a password hash or a password file's port after ":" (://, :$, :{, :*, :0 to
// :9), WIFI:, and the characters that fold to a word's letters (ß, ſ, ẞ, the Kelvin sign).
constexpr BytePairs pairsAnywhere = [] {
    BytePairs pairs;
    pairs.set('-', '-');
    for (const unsigned char second : {'/', '$', '{', '*', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}) pairs.set(':', second);
    pairs.set('W', 'I');
    pairs.set(0xC3, 0x9F);
    pairs.set(0xC5, 0xBF);
    pairs.set(0xE1, 0xBA);
    pairs.set(0xE2, 0x84);
    return pairs;
}();

// A command's short flags that take a password or a user (-p, -P, -a, -u, /p, /P): after a blank,
// a quote or at the text's start.
constexpr BytePairs flagPairs = [] {
    BytePairs pairs;
    for (const unsigned char second : {'p', 'P', 'a', 'u'}) pairs.set('-', second);
    for (const unsigned char second : {'p', 'P'}) pairs.set('/', second);
    return pairs;
}();
constexpr bool beginsFlag(unsigned char before) { return before == 0 || isBlank(before) || before == '"' || before == '\''; }

constexpr BytePairs joined(BytePairs a, const BytePairs& b) {
    for (std::size_t k = 0; k < a.bits.size(); ++k) a.bits[k] |= b.bits[k];
    return a;
}

// The commands that begin at a word's start: echo and printf (a piped password), SQL's
// IDENTIFIED WITH, and the commands that take a password by its place (rabbitmqctl, htpasswd,
// mc), as far as their first four letters, in lower case.
constexpr std::string_view commandStarts[] = {"echo", "prin", "iden", "rabb", "htpa", "mc a", "mc c"};

constexpr BytePairs commandPairs = [] {
    BytePairs pairs;
    for (const std::string_view command : commandStarts) {
        const auto a = static_cast<unsigned char>(command[0]), b = static_cast<unsigned char>(command[1]);
        for (const unsigned char x : {a, static_cast<unsigned char>(a - 32)})
            for (const unsigned char y : {b, static_cast<unsigned char>(b - 32)}) pairs.set(x, y);
    }
    return pairs;
}();

// Whether the first four bytes of `literal` (lower case) may stand at `data`, `available` bytes:
// each byte the same letter in either case, or a byte above ASCII where the literal has a letter
// (one of the characters that fold to letters may begin there).
constexpr bool mayStand(const unsigned char* data, std::size_t available, std::string_view literal) {
    const std::size_t length = std::min<std::size_t>(literal.size(), 4);
    for (std::size_t k = 0; k < length; ++k) {
        const auto w = static_cast<unsigned char>(literal[k]);
        if (k >= available) return false;
        const unsigned char c = data[k];
        if (k > 0 && c >= 0x80 && w < 0x80) return true;
        if (lower(c) != w) return false;
    }
    return true;
}

// Every pair above and every first pair of a word: what may begin something at a word's start.
constexpr BytePairs pairsAtWordStart = joined(joined(joined(pairsAnywhere, flagPairs), anyWordPairs), commandPairs);

// The bytes that begin some pair above, or are letters or digits (looked at further where a word
// begins); any other byte begins nothing.
constexpr std::array<bool, 256> mayBegin = [] {
    std::array<bool, 256> begins{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto c = static_cast<unsigned char>(byte);
        begins[byte] = isAlnum(c) || pairsAtWordStart.begins(c);
    }
    return begins;
}();

// Chat webhooks, whose path is the secret.
constexpr std::string_view hooks[] = {"hooks.slack.com/", "discord.com/api/webhooks/", "discordapp.com/api/webhooks/",
                                      "webhook.office.com/webhookb2/", "/open-apis/bot/v2/hook/"};
static_assert(std::all_of(std::begin(hooks), std::end(hooks), [](std::string_view hook) { return hook.find("hook") != std::string_view::npos; }),
              "a link is looked at for a webhook only near a \"hook\"");

#if defined(__x86_64__)
// The wide form of `Scan::mayFind`, 32 places at a time: it lets through every place that
// `mayFind` allows and some more, which `mayFind` then turns away. The technique is the
// bucketed nibble lookup of the Teddy multi-literal search (as in Hyperscan): each byte's low and
// high halves index two 16-entry tables through one byte shuffle (vpshufb), each entry a bit set
// of buckets, and a place passes when the AND of every lookup leaves a bucket. The first three bytes of what
// may begin at a place are looked up by their halves, each byte with bit 5 set (which folds the
// case of ASCII letters): the beginnings stand in 32 groups, and a place passes when the six
// halves all belong to one group's beginnings. A group holds those of one or a few first bytes,
// asked of the same places: anywhere (groups 0 to 15), at a word's start or an upper-case letter
// (16 to 22, 29 and 30), at a word's start (24 to 28). The third byte of a word's group may also be any byte
// above ASCII, where a character that folds to a letter may stand.
enum class Where : unsigned char { anywhere, wordOrHump, wordStart };
constexpr unsigned anyByte = 256;
constexpr std::size_t groupBytes = 4;  // of eight groups each

// The group of a word, a command or a pair of `pairsAnywhere` and `flagPairs` (`word` false),
// by its folded first two bytes, where it is asked and its length; -1 for none.
constexpr int groupOf(unsigned first, unsigned second, Where where, bool word, std::size_t length) {
    const auto among = [first](std::string_view bytes) { return bytes.find(static_cast<char>(first)) != std::string_view::npos; };
    if (!word) {
        if (first == '-') return second == '-' ? 13 : 9;  // a key block's dashes and --user; a short flag
        if (first == '/' || first == 'w') return 10;      // /p:, WIFI:
        if (first == ':') return second == '{' || (second >= '0' && second <= '9') ? 11 : 14;
        return 12;  // ß, ſ, ẞ, the Kelvin sign
    }
    if (first >= 0x80) return first == 0xE5 ? 15 : 8;  // the words in Chinese
    switch (where) {
    case Where::anywhere:
        if (const std::size_t index = std::string_view("psrkmtac").find(static_cast<char>(first)); index != std::string_view::npos)
            return static_cast<int>(index);
        return -1;
    case Where::wordOrHump:
        if (length < 3) return 22;
        if (const std::size_t index = std::string_view("pskabm").find(static_cast<char>(first)); index != std::string_view::npos)
            return 16 + static_cast<int>(index);
        return first == 'i' ? 29 : first == 'c' ? 30 : -1;
    case Where::wordStart:
        return first == 'e' ? 24 : among("pr") ? 25 : first == 'h' ? 26 : first == 'm' ? 27 : first == 'i' ? 28 : -1;
    }
    return -1;
}

// The third byte of a pair of `pairsAnywhere` or `flagPairs`, where a test needs one: a key
// block's dashes or --user, -a and a blank, /p:, WIFI:, ẞ and the Kelvin sign whole.
constexpr std::array<unsigned, 2> thirdsOf(unsigned first, unsigned second) {
    if (first == '-' && second == '-') return {'-', 'u'};
    if (first == '-' && second == 'a') return {' ', '\t'};
    if (first == '/') return {':', ':'};
    if (first == 'W') return {'F', 'F'};
    if (first == 0xE1) return {0x9E, 0x9E};
    if (first == 0xE2) return {0xAA, 0xAA};
    return {anyByte, anyByte};
}

struct PairGroups {
    using Bits = std::array<std::uint8_t, groupBytes>;  // one bit a group
    // For each byte of groups: the groups of a low and a high half of each of the three bytes.
    std::array<std::array<std::array<std::uint8_t, 16>, groupBytes>, 3> low{}, high{};
    // The groups asked at each kind of place (by `Where`), and those whose third byte may be any
    // byte above ASCII (those of the words and commands in ASCII, which a folded letter may
    // follow): made from what is added, so they never fall out of step with `groupOf`.
    std::array<Bits, 3> asked{};
    Bits foldableThirds{};
    bool complete = true;  // every beginning has a group

    constexpr void add(unsigned first, unsigned second, unsigned third, int group, Where where, bool foldable) {
        if (group < 0) {
            complete = false;
            return;
        }
        const unsigned bytes[] = {first | 0x20, second == anyByte ? anyByte : second | 0x20, third == anyByte ? anyByte : third | 0x20};
        const auto index = static_cast<std::size_t>(group / 8);
        const auto bit = static_cast<std::uint8_t>(1u << (group % 8));
        asked[static_cast<std::size_t>(where)][index] |= bit;
        if (foldable) foldableThirds[index] |= bit;
        for (std::size_t k = 0; k < 3; ++k) {
            for (unsigned nibble = 0; nibble < 16; ++nibble) {
                if (bytes[k] == anyByte || (bytes[k] & 15) == nibble) low[k][index][nibble] |= bit;
                if (bytes[k] == anyByte || bytes[k] >> 4 == nibble) high[k][index][nibble] |= bit;
            }
        }
    }
};

constexpr PairGroups pairGroups = [] {
    PairGroups groups;
    for (const Word& word : words) {
        const auto letter = [&](std::size_t k) { return k < word.text.size() ? static_cast<unsigned char>(word.text[k]) : anyByte; };
        const Where where = word.glued ? Where::anywhere : Where::wordOrHump;
        groups.add(letter(0), letter(1), letter(2), groupOf(letter(0) | 0x20, letter(1) | 0x20, where, true, word.text.size()), where,
                   letter(0) < 0x80);
    }
    for (const std::string_view command : commandStarts) {
        const auto letter = [&](std::size_t k) { return static_cast<unsigned char>(command[k]); };
        groups.add(letter(0), letter(1), letter(2), groupOf(letter(0) | 0x20, letter(1) | 0x20, Where::wordStart, true, command.size()),
                   Where::wordStart, true);
    }
    for (unsigned first = 0; first < 256; ++first) {
        if (!pairsAnywhere.begins(first) && !flagPairs.begins(first)) continue;
        for (unsigned second = 0; second < 256; ++second) {
            const auto x = static_cast<unsigned char>(first), y = static_cast<unsigned char>(second);
            if (!pairsAnywhere.test(x, y) && !flagPairs.test(x, y)) continue;
            const int group = groupOf(first | 0x20, second | 0x20, Where::anywhere, false, 2);
            for (const unsigned third : thirdsOf(first, second))
                groups.add(first, first == ':' ? anyByte : second, third, group, Where::anywhere, false);
        }
    }
    return groups;
}();
static_assert(pairGroups.complete, "every beginning of a credential has a group");

__attribute__((target("avx2"))) inline __m256i load(const char* data) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data)); }

__attribute__((target("avx2"))) inline __m256i table(const std::array<std::uint8_t, 16>& entries) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data()));
    return _mm256_broadcastsi128_si256(half);
}

__attribute__((target("avx2"))) inline __m256i inRange(__m256i bytes, unsigned char low, unsigned char high) {
    const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(low)));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(static_cast<char>(high - low))), offset);
}

__attribute__((target("avx2"))) inline __m256i alnumAt(__m256i bytes) {
    const __m256i fold = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
    return _mm256_or_si256(inRange(fold, 'a', 'z'), inRange(bytes, '0', '9'));
}

// The places of the 32 bytes from `data` that hold a name's bytes (`isNameByte`), and a
// token's (`isTokenByte`).
struct TokenBytes {
    std::uint32_t name = 0, token = 0;
};

__attribute__((target("avx2"))) inline TokenBytes tokenBytesAt(const char* data) {
    const __m256i bytes = load(data);
    __m256i name = alnumAt(bytes);
    for (const char sign : {'_', '-', '.'}) name = _mm256_or_si256(name, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(sign)));
    __m256i token = name;
    for (const char sign : {'+', '/', '=', '~'}) token = _mm256_or_si256(token, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(sign)));
    return {static_cast<std::uint32_t>(_mm256_movemask_epi8(name)), static_cast<std::uint32_t>(_mm256_movemask_epi8(token))};
}

// The places whose next 15 bytes all stand in `bytes`.
constexpr std::uint64_t runsOf15(std::uint64_t bytes) {
    std::uint64_t run = bytes & bytes >> 1;  // 2 bytes from each place
    run &= run >> 2;                         // 4
    run &= run >> 4;                         // 8
    return run & run >> 7;                   // 15
}

// The groups of `pairGroups` (one byte of them) that the beginnings at the places belong to,
// from the halves of their three bytes.
__attribute__((target("avx2"))) inline __m256i groupsAt(std::size_t index, const __m256i (&lows)[3], const __m256i (&highs)[3],
                                                       __m256i thirdAboveASCII) {
    __m256i each[3];
    for (std::size_t k = 0; k < 3; ++k) {
        each[k] = _mm256_and_si256(_mm256_shuffle_epi8(table(pairGroups.low[k][index]), lows[k]),
                                   _mm256_shuffle_epi8(table(pairGroups.high[k][index]), highs[k]));
    }
    const __m256i third = _mm256_or_si256(each[2], _mm256_and_si256(thirdAboveASCII, _mm256_set1_epi8(static_cast<char>(pairGroups.foldableThirds[index]))));
    return _mm256_and_si256(_mm256_and_si256(each[0], each[1]), third);
}

// What the wide test of 32 bytes leaves the test of the next 32: their token bytes.
struct WideCarry {
    const char* next = nullptr;
    TokenBytes bytes;
};

// The places of the 32 bytes from `data` that the wide test lets through; the byte before them
// and the 32 after them are read.
__attribute__((target("avx2"))) std::uint32_t widePlaces(const char* data, bool mentionsAt, WideCarry& carry) {
    const __m256i bytes = load(data), before = load(data - 1);
    const __m256i bit5 = _mm256_set1_epi8(0x20), nibble = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
    const __m256i first = _mm256_or_si256(bytes, bit5);
    __m256i lows[3], highs[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const __m256i folded = k == 0 ? first : _mm256_or_si256(load(data + k), bit5);
        lows[k] = _mm256_and_si256(folded, nibble);
        highs[k] = _mm256_and_si256(_mm256_srli_epi16(folded, 4), nibble);
    }
    const __m256i thirdAboveASCII = _mm256_cmpgt_epi8(zero, load(data + 2));
    const __m256i wordStart = _mm256_cmpeq_epi8(alnumAt(before), zero);
    const __m256i wordOrHump = _mm256_or_si256(wordStart, inRange(bytes, 'A', 'Z'));
    // The groups asked at each place.
    __m256i grouped = zero;
    for (std::size_t index = 0; index < groupBytes; ++index) {
        const __m256i asked = _mm256_or_si256(
            _mm256_set1_epi8(static_cast<char>(pairGroups.asked[static_cast<std::size_t>(Where::anywhere)][index])),
            _mm256_or_si256(_mm256_and_si256(wordOrHump, _mm256_set1_epi8(static_cast<char>(pairGroups.asked[static_cast<std::size_t>(Where::wordOrHump)][index]))),
                            _mm256_and_si256(wordStart, _mm256_set1_epi8(static_cast<char>(pairGroups.asked[static_cast<std::size_t>(Where::wordStart)][index])))));
        grouped = _mm256_or_si256(grouped, _mm256_and_si256(groupsAt(index, lows, highs, thirdAboveASCII), asked));
    }
    const __m256i paired = _mm256_andnot_si256(_mm256_cmpeq_epi8(grouped, zero), _mm256_set1_epi8(-1));
    // At a word's start: a digit, "Q~" three bytes on, a word after a blank in a text with an "@".
    __m256i tokenStart = _mm256_or_si256(inRange(bytes, '0', '9'), _mm256_and_si256(_mm256_cmpeq_epi8(load(data + 4), _mm256_set1_epi8('Q')),
                                                                                    _mm256_cmpeq_epi8(load(data + 5), _mm256_set1_epi8('~'))));
    if (mentionsAt) {
        // The text's start reads as a zero before it.
        __m256i blank = _mm256_cmpeq_epi8(before, zero);
        for (const char each : {' ', '\t', '\n'}) blank = _mm256_or_si256(blank, _mm256_cmpeq_epi8(before, _mm256_set1_epi8(each)));
        tokenStart = _mm256_or_si256(tokenStart, blank);
    }
    const __m256i wordStarts = _mm256_and_si256(wordStart, alnumAt(bytes));
    const __m256i places = _mm256_or_si256(paired, _mm256_and_si256(wordStarts, tokenStart));
    // A token of 15 bytes or more from a word's start, as `mayFind` asks it (the first letters
    // of the webhooks standing for them).
    const TokenBytes near = carry.next == data ? carry.bytes : tokenBytesAt(data), far = tokenBytesAt(data + 32);
    carry = {data + 32, far};
    const auto names = static_cast<std::uint32_t>(runsOf15(near.name | std::uint64_t{far.name} << 32));
    const auto tokens = static_cast<std::uint32_t>(runsOf15(near.token | std::uint64_t{far.token} << 32));
    __m256i hook = zero;
    for (const std::string_view each : hooks) hook = _mm256_or_si256(hook, _mm256_cmpeq_epi8(first, _mm256_set1_epi8(static_cast<char>(each[0] | 0x20))));
    const std::uint32_t tokenBefore = near.token << 1 | (isTokenByte(static_cast<unsigned char>(data[-1])) ? 1u : 0u);
    const auto afterNoToken = ~tokenBefore | static_cast<std::uint32_t>(_mm256_movemask_epi8(hook));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(places)) |
           (static_cast<std::uint32_t>(_mm256_movemask_epi8(wordStarts)) & (names | (tokens & afterNoToken)));
}
#endif


// ---- The scan ----

struct Scan {
    Bytes text;
    std::vector<Found> found;
    // The passwords typed after an ssh command, found by a pass of their own over the lines: kept
    // apart, so that `found` and `floor` follow the scan alone.
    std::vector<Found> typed;
    std::size_t floor = 0;  // where the last credential found ends
    bool mentionsAt = false;  // whether the text holds an "@", which a connect string needs
    // Where the token and the name that the last place `mayFind` looked at stands in end, once
    // they were looked for: the places after it in the same token or name share them.
    std::size_t tokenEnd = 0, nameEnd = 0;
    CredentialForms::Search search = CredentialForms::Search::fastest;
#if defined(__x86_64__)
    // The last block of the wide search and the places that its test let through.
    struct WideBlock {
        std::size_t block = std::string_view::npos;
        std::uint32_t places = 0;
        WideCarry carry;
    } wide{};
#endif

    void add(std::size_t start, std::size_t end, Kind kind) {
        if (end <= start) return;
        // A mask never ends inside a token.
        if (end > 0 && isTokenByte(text.at(end - 1))) end = text.runEnd(end, text.size(), isTokenByte);
        found.push_back({start, end, kind});
        floor = std::max(floor, end);
    }

    bool wordStart(std::size_t at) const { return at == 0 || !isAlnum(text.at(at - 1)); }

    // ---- A credential word and its value ----

    // The value after a label's signs, from `at`: its range and whether it looks made. `label`
    // may be widened to a password's for a command's password flag.
    struct Value {
        std::size_t start = 0, end = 0;
        bool made = false;
    };

    Value valueAt(std::size_t at, Label label) const {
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
                value.start = at - closeLength + 0;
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

    // Twelve words or more of lower-case letters from `at` on the line: a mnemonic.
    std::size_t mnemonicEnd(std::size_t at) const {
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

    // A credential word at `at`: true when it gave a credential (then `next` is where the scan
    // goes on).
    bool wordAt(std::size_t at, std::size_t& next) {
        const WordsOfByte& candidates = wordsByFirstByte[text.at(at)];
        for (std::size_t k = 0; k < candidates.count; ++k) {
            const Word& word = words[candidates.indices[k]];
            const std::size_t end = wordEnd(text, at, word.text);
            if (end == std::string_view::npos) continue;
            if (labelled(word, at, end, next)) return true;
        }
        return false;
    }

    // Whether the hump at `at` is a credential word or one of the kinds of its value.
    bool continuesCredential(std::size_t at) const {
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

    bool labelled(const Word& word, std::size_t at, std::size_t end, std::size_t& next) {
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
        const bool flag = text.at(nameStart) == '-' || (opening == '/' && nameStart >= 1);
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
        if (k == afterSign && sign && false) return false;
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
        // A flag takes a password's value when its word is a password's; a blank separates a
        // flag from its value as a sign does.
        (void)flag;
        Value value = valueAt(k, word.label);
        // Right after "=" or ":" a sign begins the value, not a flag, a pointer or a reference
        // (SECRET=-bs8Q~…, DB_PASSWORD=@Zx9…, DB_PASSWORD=*Tr0…).
        if (!value.made && sign && k == afterSign && value.end > value.start + 1 &&
            std::string_view("-@*&!#^~").find(static_cast<char>(text.at(value.start))) != std::string_view::npos)
            value.made = looksMade(text.bytes.substr(value.start + 1, value.end - value.start - 1), word.label, false, text.at(value.end), false);
        if (!value.made) return false;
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

    // ---- Command lines ----

    // A short password flag (-p v, -pv, -P 'v', /p:v, -a v after redis-cli), or a user and
    // password given with -u or --user, at the "-" or "/" at `at`.
    bool flagAt(std::size_t at, std::size_t& next) {
        if (at > 0 && !isBlank(text.at(at - 1)) && text.at(at - 1) != '"' && text.at(at - 1) != '\'') return false;
        // A flag follows its command: at a line's very start a "-" is a diff's mark (-pytz==2018.9).
        if (at == 0 || text.lineEnd(at - 1, 1) == at - 1) return false;
        std::size_t k = at + 1;
        bool glued = false;
        bool user = false;
        if (text.at(at) == '/') {
            if (lower(text.at(k)) != 'p' || text.at(k + 1) != ':') return false;
            k += 2;
            glued = true;
        } else if (text.at(k) == 'p' || text.at(k) == 'P') {
            ++k;
            if (isBlank(text.at(k)) || text.at(k) == '=') {
                k = text.blanksEnd(text.at(k) == '=' ? k + 1 : k);
            } else {
                glued = true;
            }
        } else if (text.at(k) == 'a' && isBlank(text.at(k + 1))) {
            // redis-cli's password, on its line
            const std::size_t lineStart = at > 200 ? at - 200 : 0;
            if (text.bytes.substr(lineStart, at - lineStart).find("redis-cli") == std::string_view::npos) return false;
            k = text.blanksEnd(k + 1);
        } else if ((text.at(k) == 'u' && !isAlnum(text.at(k + 1))) || (text.has(k, "-user") && !isNameByte(text.at(k + 5)))) {
            k += text.at(k) == 'u' ? 1 : 5;
            if (!isBlank(text.at(k)) && text.at(k) != '=') return false;
            k = text.blanksEnd(text.at(k) == '=' ? k + 1 : k);
            user = true;
        } else {
            return false;
        }
        if (user) return userAt(at, k, next);
        const Value value = valueAt(k, Label::password);
        if (!value.made) return false;
        // A short flag is common in commands that take no password (mkdir -p, ssh -p 22, git
        // log -p HEAD~3): its value must look like a password, not a path, a port or a revision.
        const std::string_view run = text.bytes.substr(value.start, value.end - value.start);
        const Shape shape = shapeOf(run);
        const bool quoted = run.front() == '"' || run.front() == '\'';
        if (!quoted && !(shape.lowerCase && (shape.upper || shape.digits > 0 || shape.signs > 0) && shape.length >= 6)) return false;
        if (run.find('/') != std::string_view::npos) return false;
        // Glued to its flag a password begins as one; a sign there is the usage's (-P|--package).
        if (glued && (shape.length < 6 || !(quoted || isAlnum(static_cast<unsigned char>(run.front()))))) return false;
        add(at, value.end, Kind::other);
        next = value.end;
        return true;
    }

    // user:password after -u or --user from `k`; a numeric user and group (1000:1000) is none.
    bool userAt(std::size_t at, std::size_t k, std::size_t& next) {
        std::size_t from = k;
        const unsigned char quote = text.at(k);
        if (quote == '"' || quote == '\'') ++from;
        const std::size_t stop = std::min(text.size(), from + reach);
        std::size_t colon = from;
        // user:password, or user,password (lftp)
        while (colon < stop && text.at(colon) != ':' && text.at(colon) != ',' && text.at(colon) > ' ' && text.at(colon) < 0x7F &&
               text.at(colon) != '"' && text.at(colon) != '\'' && text.at(colon) != '/')
            ++colon;
        if (text.at(colon) != ':' && text.at(colon) != ',') return false;
        std::size_t end = colon + 1;
        while (end < stop && text.at(end) > ' ' && text.at(end) < 0x7F && text.at(end) != '"' && text.at(end) != '\'') ++end;
        if (end == colon + 1) {
            // A token given as the user with no password ("token:").
            if (!looksMade(text.bytes.substr(from, colon - from), Label::secret, true, 0, false)) return false;
        }
        const std::string_view userPart = text.bytes.substr(from, colon - from);
        const std::string_view password = text.bytes.substr(colon + 1, end - colon - 1);
        if (!password.empty() && (isReference(password) || isPlaceholder(password))) return false;
        const bool numeric = !userPart.empty() && std::all_of(userPart.begin(), userPart.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); }) &&
                             std::all_of(password.begin(), password.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); });
        if (numeric) return false;
        if (text.at(end) == quote && quote != 0 && quote != text.at(k) + 0 && false) ++end;
        if ((quote == '"' || quote == '\'') && text.at(end) == quote) ++end;
        add(at, end, Kind::other);
        next = end;
        return true;
    }

    // A value piped into a command that reads a password (echo v | sudo -S, | chpasswd,
    // | docker login --password-stdin), at the "echo" or "printf" at `at`.
    bool pipedAt(std::size_t at, std::size_t& next) {
        std::size_t k = at + (text.has(at, "echo") ? 4 : 6);
        if (!isBlank(text.at(k))) return false;
        k = text.blanksEnd(k);
        while (text.at(k) == '-' && isLetter(text.at(k + 1)) && isBlank(text.at(k + 2))) k = text.blanksEnd(k + 2);
        if (text.exactly(k, "'%s'") || text.exactly(k, "\"%s\"")) k = text.blanksEnd(k + 4);
        const Value value = valueAt(k, Label::chinese);
        if (value.end == value.start) return false;
        std::size_t pipe = text.blanksEnd(value.end);
        if (text.at(pipe) != '|') return false;
        const std::size_t stop = text.lineEnd(pipe, 120);
        const std::string_view rest = text.bytes.substr(pipe, stop - pipe);
        const bool reads = (rest.find("sudo") != std::string_view::npos && rest.find(" -S") != std::string_view::npos) ||
                           rest.find("chpasswd") != std::string_view::npos || rest.find("password-stdin") != std::string_view::npos ||
                           rest.find("--stdin") != std::string_view::npos;
        if (!reads) return false;
        std::string_view run = text.bytes.substr(value.start, value.end - value.start);
        if (!run.empty() && (run.front() == '"' || run.front() == '\'')) run = run.substr(1, run.size() >= 2 ? run.size() - 2 : 0);
        if (run.size() < 4 || isReference(run) || isPlaceholder(run)) return false;
        add(value.start, value.end, Kind::other);
        next = value.end;
        return true;
    }

    // ---- Bare tokens ----

    // A token at a word start: a vendor's mark that needs no label, or a short prefix and a long
    // high-entropy body.
    bool tokenAt(std::size_t at, std::size_t& next) {
        if (const std::size_t digest = digestEnd(at); digest != std::string_view::npos) {
            next = digest;
            return false;
        }
        std::size_t runEnd = text.runEnd(at, reach, [](unsigned char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.'; });
        // Base64 goes on with "+", "/" and "="; a run with "/" alone is a path.
        if ((at == 0 || !isTokenByte(text.at(at - 1))) && (text.at(runEnd) == '+' || text.at(runEnd) == '/' || text.at(runEnd) == '=')) {
            const std::size_t wider = text.runEnd(at, reach, isTokenByte);
            const std::string_view widerRun = text.bytes.substr(at, wider - at);
            const std::size_t padding = widerRun.find('=');
            const bool padded = padding != std::string_view::npos && widerRun.find_first_not_of('=', padding) == std::string_view::npos;
            if ((widerRun.find('+') != std::string_view::npos && padding == std::string_view::npos) || padded) runEnd = wider;
        }
        const std::string_view run = text.bytes.substr(at, runEnd - at);
        if (run.size() < 15) return boundedForms(at, next);
        if (text.at(runEnd) == '(') return false;
        const bool named = isFileName(run) || isPseudoVersion(run);
        if (markedToken(at, run) || (!named && (prefixed(run) || madeBare(run)))) {
            add(at, runEnd, Kind::other);
            next = floor;
            return true;
        }
        return boundedForms(at, next);
    }

    // A long token of one piece with no prefix at all: a run of 32 letters and digits or more,
    // of both cases and digits, with no word's humps and a high entropy (a page token, a key
    // body, a mixed-case hex key). Digests and commit hashes are written in one case.
    static bool madeBare(std::string_view run) {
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

    // A digest names itself before its body (sha512-…, md5-…): no credential.
    static bool namesDigest(std::string_view run) {
        static constexpr std::string_view digests[] = {"sha", "md5", "blake", "crc", "xxh"};
        const Bytes runText{run};
        return std::any_of(std::begin(digests), std::end(digests), [&](std::string_view digest) { return runText.has(0, digest); });
    }

    // Where the run of base64 (or base64url) that `at` stands in ends, when the run is a known
    // digest or content, judged whole ("/" inside it begins no token): a Go module's hash (h1:…),
    // an integrity digest (sha512-…), a data link's body (data:image/png;base64,…). npos for
    // any other run. The last run's verdict is kept for the places after it in the same run.
    std::size_t digestRunStart = std::string_view::npos, digestRunEnd = 0;
    bool digestRun = false;
    std::size_t digestEnd(std::size_t at) {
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
        }
        return digestRun ? digestRunEnd : std::string_view::npos;
    }

    // Hex in lower case of a commit's or a digest's length, or in a UUID's groups.
    static bool isCommitOrId(std::string_view body) {
        const auto hex = [](char c) { return isDigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); };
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

    bool prefixed(std::string_view run) const {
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

    // Shapes that need no label and no separator: access-key ids, cloud API keys, signed web
    // tokens, key bodies, hex keys with a vendor's mark, a directory's client secrets.
    bool markedToken(std::size_t at, std::string_view run) const {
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
        if ((text.exactly(at, "AC") || text.exactly(at, "SK")) && all(2, 32, [](unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }))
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

    // Forms that begin a token and run beyond the token's characters.
    bool boundedForms(std::size_t at, std::size_t& next) {
        const unsigned char first = text.at(at);
        if (!isDigit(first) && text.at(at + 4) != 'Q' && first != 'h' && first != 'd' && first != 'w' && first != 'H' && first != 'D' && first != 'W')
            return false;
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

    // ---- Links ----

    // At the ":" of "://": a proxy share link, or credentials in a link (redis://:secret@host).
    bool linkAt(std::size_t at, std::size_t& next) {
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
        if (nextHookWord(at + 3) < at + 3 + 48 + 16) {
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

    // Where "hook" next stands from `from` on, or the text's end; the places asked only grow, so
    // the text is searched once.
    std::size_t hookFrom = 0, hookWord = std::string_view::npos;
    std::size_t nextHookWord(std::size_t from) {
        if (hookWord == std::string_view::npos || from > hookWord) {
            hookFrom = std::max(from, hookFrom);
            const std::size_t found = text.bytes.find("hook", hookFrom);
            hookWord = found == std::string_view::npos ? text.size() : found;
        }
        return hookWord;
    }

    // At a ":": a password hash of a password file (user:$6$…, user:$apr1$…, user:{SHA}…).
    bool hashAt(std::size_t at, std::size_t& next) {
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

    // ---- Key blocks ----

    // Where the key body before a closing marker at `marker` begins, never before `floor`: the
    // base64 before the marker on its line and, when the marker begins its line, the body lines
    // before it (the last of any length, the others of at least 16 characters, as PEM lines of
    // 64 are), so that prose and a word on a line of its own before the key stay.
    std::size_t bodyStart(std::size_t marker) const {
        const auto blanksBefore = [&](std::size_t at) {
            while (at > floor && isBlank(text.at(at - 1))) --at;
            return at;
        };
        const auto isBodyLine = [&](std::size_t start, std::size_t end, std::size_t least) {
            while (start < end && isBlank(text.at(start))) ++start;
            while (end > start && (isBlank(text.at(end - 1)) || text.at(end - 1) == '\r')) --end;
            if (start == end || end - start < least) return false;
            for (std::size_t index = start; index < end; ++index) {
                if (!isBase64(text.at(index))) return false;
            }
            return true;
        };
        std::size_t start = blanksBefore(marker);
        while (start > floor && isBase64(text.at(start - 1))) --start;
        const std::size_t lineStart = blanksBefore(start);
        if (lineStart > floor && text.at(lineStart - 1) != '\n') return start;
        start = lineStart;
        while (start > floor) {
            const std::size_t lineEnd = start - 1;
            std::size_t previous = lineEnd;
            while (previous > floor && text.at(previous - 1) != '\n') --previous;
            if (!isBodyLine(previous, lineEnd, start == lineStart ? 1 : 16)) break;
            start = previous;
        }
        return start;
    }

    std::size_t endOfLineFrom(std::size_t at) const {
        for (; at < text.size(); ++at) {
            if (text.at(at) == '\r' || text.at(at) == '\n') return at;
        }
        return text.size();
    }

    // At five dashes: a key block from its opening marker to the line of its closing one (or to
    // the text's end), a body closed by a marker alone, or a marker in another case.
    bool armourAt(std::size_t at, std::size_t& next) {
        if (text.exactly(at, "-----BEGIN")) {
            const std::size_t close = text.bytes.find("-----END", at + 10);
            const std::size_t end = close == std::string_view::npos ? text.size() : endOfLineFrom(close);
            add(at, end, Kind::key);
            next = end;
            return true;
        }
        if (text.exactly(at, "-----END")) {
            // Lines of the body already taken as tokens go with it: they are looked at again.
            std::vector<Found> taken;
            while (!found.empty() && std::all_of(text.bytes.begin() + static_cast<std::ptrdiff_t>(found.back().start),
                                                 text.bytes.begin() + static_cast<std::ptrdiff_t>(found.back().end),
                                                 [](char c) { return isBase64(static_cast<unsigned char>(c)); })) {
                taken.push_back(found.back());
                found.pop_back();
            }
            floor = 0;
            for (const Found& each : found) floor = std::max(floor, each.end);
            const std::size_t start = bodyStart(at);
            for (auto each = taken.rbegin(); each != taken.rend(); ++each) {
                if (each->start < start) found.push_back(*each);
            }
            const std::size_t end = endOfLineFrom(at);
            found.push_back({start, end, Kind::key});
            floor = std::max(floor, end);
            next = end;
            return true;
        }
        for (const std::string_view marker : {std::string_view("-----begin"), std::string_view("-----end")}) {
            if (text.has(at, marker)) {
                add(at, at + marker.size(), Kind::other);
                next = at + marker.size();
                return true;
            }
        }
        return false;
    }

    // ---- Lines ----

    // 密码 or 口令 and a word saying that they are all the same (密码都是…, 口令统一为…): to the line's end.
    bool sharedAt(std::size_t at, std::size_t& next) {
        std::size_t k = text.blanksEnd(at + 6);
        static constexpr std::string_view alls[] = {"全都", "全部", "统一", "都", "均"};
        bool all = false;
        for (const std::string_view each : alls) {
            if (text.exactly(k, each)) {
                k += each.size();
                all = true;
                break;
            }
        }
        if (!all) return false;
        k = text.blanksEnd(k);
        if (!(text.exactly(k, "是") || text.exactly(k, "为") || text.exactly(k, "：") || text.at(k) == '=' || text.at(k) == ':')) return false;
        // A value must follow, not more words of the sentence: 是否, 一样的, 随机生成的 are none.
        k += text.at(k) < 0x80 ? 1 : 3;
        while (text.at(k) == '=' || text.at(k) == ':' || text.exactly(k, "：") || isBlank(text.at(k))) k += text.exactly(k, "：") ? 3 : 1;
        const Value value = valueAt(k, Label::chinese);
        if (value.end == value.start) return false;
        const std::size_t end = text.lineEnd(k);
        found.push_back({at, end, Kind::login});
        floor = std::max(floor, end);
        next = end;
        return true;
    }

    // The password typed on its own line after an ssh command with a user at a host: the line
    // holds "ssh" after no word character and white space after it, then an "@" (or "ssh" ends
    // the line and the "@" stands on the next), and the next line that is not blank is a run of
    // 6 to 40 printable characters that looks like a password.
    void logins() {
        const std::string_view bytes = text.bytes;
        // The "@" first: one byte is looked for faster than three.
        if (bytes.find('@') == std::string_view::npos || !Text::contains(bytes, "ssh")) return;
        // Whether a word character of any script stands right before `at`.
        const auto afterWord = [&](std::size_t at) {
            if (at == 0) return false;
            const unsigned char c = text.at(at - 1);
            if (c < 0x80) return isAlnum(c) || c == '_';
            std::size_t start = at - 1;
            while (start > 0 && at - start < 4 && (text.at(start) & 0xC0) == 0x80) --start;
            const std::u32string character = brivel::Text::codePoints(bytes.substr(start, at - start));
            return character.size() == 1 && (brivel::Text::isLetter(character.front()) || brivel::Text::isNumber(character.front()));
        };
        // The text up to each line feed: an ssh command with its "@" before it, then the
        // candidate after it. Other line ends do not end the command's part.
        std::size_t segment = 0;
        std::size_t previousSegment = std::string_view::npos;  // the segment before, for "ssh" at its end
        while (segment < bytes.size()) {
            const std::size_t feed = bytes.find('\n', segment);
            if (feed == std::string_view::npos) break;
            const std::string_view part = bytes.substr(segment, feed - segment);
            // An "@" after an "ssh" is one before the segment's last "@": looked for once, so that
            // a line of many openers is read once.
            const std::size_t lastAt = part.rfind('@');
            bool command = false;
            for (std::size_t ssh = lastAt == std::string_view::npos ? lastAt : part.find("ssh");
                 ssh != std::string_view::npos && ssh + 3 < lastAt && !command; ssh = part.find("ssh", ssh + 1)) {
                if (afterWord(segment + ssh)) continue;
                const auto next = static_cast<unsigned char>(part[ssh + 3]);
                command = isBlank(next) || next == '\r' || next == 0x0B || next == 0x0C;
            }
            // "ssh" ending the segment before, and the "@" in this one.
            if (!command && previousSegment != std::string_view::npos && part.find('@') != std::string_view::npos) {
                const std::string_view before = bytes.substr(previousSegment, segment - 1 - previousSegment);
                command = before.ends_with("ssh") && !afterWord(segment - 1 - 3);
            }
            if (command) {
                std::size_t candidate = feed + 1;
                while (candidate < bytes.size() && (isBlank(text.at(candidate)) || text.at(candidate) == '\n' || text.at(candidate) == '\r'))
                    ++candidate;
                const std::size_t end = text.runEnd(candidate, 41, [](unsigned char c) { return c > ' ' && c < 0x7F; });
                const std::size_t rest = text.blanksEnd(end, text.size());
                if (end - candidate >= 6 && end - candidate <= 40 && text.lineEnd(rest, 1) == rest &&
                    CredentialFinder::strong(bytes.substr(candidate, end - candidate))) {
                    typed.push_back({candidate, end, Kind::login});
                }
            }
            previousSegment = segment;
            segment = feed + 1;
        }
    }

    // ---- Arguments that are passwords by their place ----

    // A command whose own order of arguments puts a password at a place: the arguments after
    // its name, flags aside, counted to that place (htpasswd takes one only in batch mode).
    struct Placed {
        std::string_view command;
        std::size_t place;  // of the password among the arguments that are no flag, from 1
        char batch;         // a flag letter that must be given, or 0
    };
    static constexpr Placed placed[] = {{"rabbitmqctl add_user", 2, 0}, {"rabbitmqctl change_password", 2, 0},
                                        {"htpasswd", 3, 'b'},            {"mc alias set", 4, 0},
                                        {"mc config host add", 4, 0}};

    bool placedAt(std::size_t at, std::size_t& next) {
        for (const Placed& each : placed) {
            if (!text.exactly(at, each.command) || isNameByte(text.at(at + each.command.size()))) continue;
            std::size_t k = at + each.command.size();
            const std::size_t stop = text.lineEnd(k, reach);
            std::size_t count = 0;
            bool batch = each.batch == 0;
            while (k < stop) {
                const std::size_t start = text.blanksEnd(k);
                if (start == k || start >= stop) return false;
                const std::size_t end = text.runEnd(start, stop - start, [](unsigned char c) { return c > ' ' && c < 0x7F; });
                const std::string_view argument = text.bytes.substr(start, end - start);
                if (argument.front() == '-') {
                    batch = batch || argument.find(each.batch, 1) != std::string_view::npos;
                } else if (++count == each.place) {
                    if (!batch) return false;
                    const Value value = valueAt(start, Label::password);
                    if (!value.made) return false;
                    add(value.start, value.end, Kind::other);
                    next = value.end;
                    return true;
                }
                k = end;
            }
            return false;
        }
        return false;
    }

    // A database's connect string, user/password@service (sqlplus system/…@//db:1521/ORCL), at a
    // word that begins after a blank or the line's start.
    bool connectAt(std::size_t at, std::size_t& next) {
        const std::size_t slash = text.runEnd(at, 32, [](unsigned char c) { return isAlnum(c) || c == '_' || c == '$' || c == '#'; });
        if (text.at(slash) != '/') return false;
        const std::size_t end = text.runEnd(slash + 1, 64, [](unsigned char c) { return isValueByte(c) && c != '/' && c != '@'; });
        if (text.at(end) != '@' || end == slash + 1) return false;
        if (!looksMade(text.bytes.substr(slash + 1, end - slash - 1), Label::password, false, '@', false)) return false;
        add(slash + 1, end, Kind::other);
        next = end;
        return true;
    }

    // At a ":" that a port number follows: a password file line of a database client,
    // host:port:database:user:password. Addresses of hex digits alone or in brackets (IPv6)
    // are none.
    bool pgpassAt(std::size_t at, std::size_t& next) {
        const std::size_t port = text.at(at + 1) == '*' ? at + 2 : text.runEnd(at + 1, 6, isDigit);
        if (port == at + 1 || port - at > 6 || text.at(port) != ':') return false;
        const auto field = [](unsigned char c) { return c > ' ' && c < 0x7F && c != ':' && c != '"' && c != '\'' && c != '`'; };
        std::size_t host = at;
        while (host > floor && at - host < 64 && field(text.at(host - 1))) --host;
        if (host == at) return false;
        std::array<std::size_t, 3> ends{};  // where the database, the user and the password end
        std::size_t k = port;
        for (std::size_t index = 0; index < 3; ++index) {
            const std::size_t from = k + 1;
            ends[index] = text.runEnd(from, index == 2 ? reach : 64, field);
            if (ends[index] == from) return false;
            k = ends[index];
            if (index < 2 && text.at(k) != ':') return false;
        }
        if (text.at(k) == ':') return false;
        const std::size_t passwordStart = ends[1] + 1;
        const std::string_view fields = text.bytes.substr(host, k - host);
        if (std::all_of(fields.begin(), fields.end(), [](char c) { return isHex(static_cast<unsigned char>(c)) || c == ':'; }) ||
            fields.find_first_of("[]") != std::string_view::npos)
            return false;
        if (!looksMade(text.bytes.substr(passwordStart, k - passwordStart), Label::password, false, text.at(k), false)) return false;
        add(passwordStart, k, Kind::other);
        next = k;
        return true;
    }

    // A network's join text of a QR code, WIFI:T:WPA;S:name;P:password;; at its "WIFI:".
    bool wifiAt(std::size_t at, std::size_t& next) {
        const std::size_t stop = text.lineEnd(at, reach);
        for (std::size_t k = at + 5; k + 2 < stop; ++k) {
            if (text.at(k) == ';' && text.at(k + 1) == ';') return false;
            if (!((k == at + 5 || text.at(k - 1) == ';') && text.at(k) == 'P' && text.at(k + 1) == ':')) continue;
            std::size_t end = k + 2;
            while (end < stop && text.at(end) != ';') end += text.at(end) == '\\' ? 2 : 1;
            if (end == k + 2 || isReference(text.bytes.substr(k + 2, end - k - 2))) return false;
            found.push_back({k + 2, std::min(end, stop), Kind::other});
            floor = std::max(floor, std::min(end, stop));
            next = std::min(end, stop);
            return true;
        }
        return false;
    }

    // SQL's IDENTIFIED WITH plugin BY 'password', at its "identified".
    bool identifiedAt(std::size_t at, std::size_t& next) {
        std::size_t k = text.blanksEnd(at + 15);
        if (k == at + 15) return false;
        const std::size_t plugin = text.runEnd(k, nameReach, [](unsigned char c) { return isNameByte(c) || c == '\'' || c == '"' || c == '`'; });
        if (plugin == k) return false;
        k = text.blanksEnd(plugin);
        if (k == plugin || !text.has(k, "by") || !isBlank(text.at(k + 2))) return false;
        const Value value = valueAt(text.blanksEnd(k + 2), Label::password);
        if (!value.made) return false;
        add(value.start, value.end, Kind::other);
        next = value.end;
        return true;
    }

    // ---- The pass ----

    // Whether some test of `run` may find something at `at`: where it does not, the place gives
    // nothing whatever the rest of the text holds, and no test there is asked. Beside the pairs
    // above, at a word's start: a digit (a bot's or an application's token, a refresh token), a
    // token of 15 bytes or more (every bare token and webhook), "Q~" three bytes on (a
    // directory's client secret) and, in a text with an "@", a word after a blank (a connect
    // string). The places are asked in order.
    bool mayFind(std::size_t at) {
        const auto* data = reinterpret_cast<const unsigned char*>(text.bytes.data());
        const std::size_t size = text.bytes.size();
        const unsigned char c = data[at];
        if (!mayBegin[c]) return false;
        const unsigned char before = at > 0 ? data[at - 1] : 0;
        const unsigned char second = at + 1 < size ? data[at + 1] : 0;
        if (pairsAnywhere.test(c, second) || (flagPairs.test(c, second) && beginsFlag(before))) return true;
        // A word whose first four bytes may stand here: at a word's start, at a hump (apiKey,
        // dbPassword) and above ASCII any word, inside a word only one that may stand glued.
        const bool wordStart = !isAlnum(before);
        const bool gluedOnly = !wordStart && c < 0x80 && !((isLower(before) || isDigit(before)) && isUpper(c));
        if ((gluedOnly ? gluedWordPairs : anyWordPairs).test(c, second)) {
            const WordsOfByte& candidates = wordsByFirstByte[c];
            for (std::size_t k = 0; k < candidates.count; ++k) {
                const Word& word = words[candidates.indices[k]];
                if ((!gluedOnly || word.glued) && mayStand(data + at, size - at, word.text)) return true;
            }
        }
        if (!wordStart) return false;
        if (commandPairs.test(c, second)) {
            for (const std::string_view command : commandStarts) {
                if (mayStand(data + at, size - at, command)) return true;
            }
        }
        if (!isAlnum(c)) return false;
        if (isDigit(c) || (at + 5 < size && data[at + 4] == 'Q' && data[at + 5] == '~')) return true;
        if (mentionsAt && (at == 0 || isBlank(before) || before == '\n')) return true;
        // A token of 15 bytes or more: of a name's bytes, or of a token's after a byte that is
        // none (where base64 goes on with "+", "/" and "="), or a webhook's.
        if (at >= tokenEnd) tokenEnd = text.runEnd(at, size, isTokenByte);
        if (tokenEnd - at < 15) return false;
        if (at >= nameEnd) nameEnd = text.runEnd(at, size, isNameByte);
        return !isTokenByte(before) || nameEnd - at >= 15 ||
               std::any_of(std::begin(hooks), std::end(hooks), [&](std::string_view hook) { return mayStand(data + at, size - at, hook); });
    }

    // The first place from `at` that `mayFind` allows, or the text's end.
    std::size_t candidateFrom(std::size_t at) {
        const std::size_t size = text.bytes.size();
        if (search == CredentialForms::Search::everyByte) return at;
#if defined(__x86_64__)
        if (search == CredentialForms::Search::fastest && hasAVX2()) {
            const char* data = text.bytes.data();
            if (at == 0 && size >= 64) {
                if (mayFind(0)) return 0;
                at = 1;
            }
            // 32 places at a time while the bytes before and after them that the places need
            // are in the text, each place that the wide test lets through asked in order. A block
            // is kept for the next call, which goes on in it when the places are close.
            while (at + 64 <= size) {
                if (at < wide.block || at >= wide.block + 32) {
                    wide.block = at;
                    wide.places = widePlaces(data + at, mentionsAt, wide.carry);
                }
                for (std::uint32_t places = wide.places & ~0u << (at - wide.block); places != 0; places &= places - 1) {
                    const std::size_t place = wide.block + static_cast<std::size_t>(std::countr_zero(places));
                    if (mayFind(place)) return place;
                }
                at = wide.block + 32;
            }
            // The last places through a copy with zeros before and after the text, which begin
            // nothing and are no token's, as its start and end are to `mayFind`.
            if (at >= size) return size;
            WideCarry carry;
            std::array<char, 1 + 64 + 64> padded{};
            padded[0] = at > 0 ? data[at - 1] : '\0';
            std::memcpy(padded.data() + 1, data + at, size - at);
            for (std::size_t offset = 0; at + offset < size; offset += 32) {
                for (std::uint32_t places = widePlaces(padded.data() + 1 + offset, mentionsAt, carry); places != 0; places &= places - 1) {
                    const std::size_t place = at + offset + static_cast<std::size_t>(std::countr_zero(places));
                    if (place >= size) break;
                    if (mayFind(place)) return place;
                }
            }
            return size;
        }
#endif
        for (; at < size; ++at) {
            if (mayFind(at)) return at;
        }
        return size;
    }

    void run() {
        logins();
        const std::size_t size = text.size();
        mentionsAt = text.bytes.find('@') != std::string_view::npos;
        std::size_t at = 0;
        while ((at = candidateFrom(at)) < size) {
            std::size_t next = at + 1;
            const unsigned char c = text.at(at);
            bool hit = false;
            const bool tokenStart = at == 0 || !isTokenByte(text.at(at - 1)) || text.at(at - 1) == '/' || text.at(at - 1) == '=';
            if (c == '-' && text.at(at + 1) == '-' && text.at(at + 2) == '-' && text.at(at + 3) == '-' && text.at(at + 4) == '-') {
                hit = armourAt(at, next);
            } else if (c == 0xE5 && (text.exactly(at, "密码") || text.exactly(at, "口令"))) {
                hit = sharedAt(at, next);
            }
            if (!hit && (c == '-' || c == '/') && tokenStart) hit = flagAt(at, next);
            if (!hit && c == ':') {
                hit = text.exactly(at, "://") ? linkAt(at, next) : hashAt(at, next);
            }
            if (!hit && (c == 'e' || c == 'p') && (text.has(at, "echo") || text.has(at, "printf")) && wordStart(at)) hit = pipedAt(at, next);
            if (!hit && (c == 'r' || c == 'h' || c == 'm') && wordStart(at)) hit = placedAt(at, next);
            if (!hit && c == 'W' && text.exactly(at, "WIFI:")) hit = wifiAt(at, next);
            if (!hit && lower(c) == 'i' && text.has(at, "identified with") && wordStart(at)) hit = identifiedAt(at, next);
            if (!hit && c == ':' && !text.exactly(at, "://")) hit = pgpassAt(at, next);
            if (!hit && isLetter(c) && (at == 0 || isBlank(text.at(at - 1)) || text.at(at - 1) == '\n')) hit = connectAt(at, next);
            if (!hit && isAlnum(c) && tokenStart) hit = tokenAt(at, next);
            if (!hit && mayBeginWord(c, text.at(at + 1))) hit = wordAt(at, next);
            if (hit) {
                // What a credential's range took in (a token it ended inside, a value beyond the
                // look-ahead) is never read again: every byte is looked at from one place only.
                at = std::max({next, at + 1, floor});
                continue;
            }
            at = next;
        }
    }

    // The ranges in order, joined where they overlap or touch; a key block or a login takes in
    // what it joins.
    std::vector<Found> joined() {
        found.insert(found.end(), typed.begin(), typed.end());
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.start < b.start; });
        std::vector<Found> out;
        for (const Found& each : found) {
            if (!out.empty() && each.start <= out.back().end) {
                out.back().end = std::max(out.back().end, each.end);
                out.back().kind = std::max(out.back().kind, each.kind);
                continue;
            }
            out.push_back(each);
        }
        return out;
    }
};

}  // namespace

std::vector<Found> CredentialForms::found(std::string_view text) { return found(text, Search::fastest); }

std::vector<Found> CredentialForms::found(std::string_view text, Search search) {
    Scan scan{Bytes{text}, {}, {}, 0, false, 0, 0, search};
    scan.run();
    return scan.joined();
}

bool CredentialForms::holds(std::string_view text) { return !found(text).empty(); }

std::string CredentialForms::masked(std::string_view text, const Placeholders& placeholders) {
    return masked(text, found(text), placeholders);
}

std::string CredentialForms::masked(std::string_view text, const std::vector<Found>& ranges, const Placeholders& placeholders) {
    if (ranges.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Found& range : ranges) {
        out.append(text, copied, range.start - copied);
        out += range.kind == Kind::key ? placeholders.key : range.kind == Kind::login ? placeholders.login : placeholders.other;
        copied = range.end;
    }
    out.append(text, copied);
    return out;
}

void CredentialForms::mask(std::string& text, const Placeholders& placeholders) {
    const std::vector<Found> ranges = found(text);
    if (!ranges.empty()) text = masked(text, ranges, placeholders);
}

std::vector<std::string_view> CredentialForms::requiredLiterals() {
    std::vector<std::string_view> literals;
    for (const Word& word : words) literals.push_back(word.text);
    for (const std::string_view hook : hooks) literals.push_back(hook);
    for (const std::string_view other :
         {"-p ", "-P", "/p:", "-u ", "--user=", "-a ", "redis-cli ", "echo ", "printf ", "| sudo -S", "://", "ss://", ":$6$", ":{SHA}",
          "-----BEGIN", "-----END", "-----begin", "密码都是", "ssh a@b\n", "AKIA", "AIza", "eyJ", "ZXlK", "MIIE", "AGE-SECRET-KEY-1", "1//0",
          "12345678:AA", "abcQ~", "AC", "dapi", "sk-", "<password>", "Bearer ", "123456789012345|", "WIFI:S:a;P:",
          "IDENTIFIED WITH a BY ", "rabbitmqctl add_user a ", "htpasswd -b f a ", "mc alias set a b c ", "h:5432:d:u:", "sqlplus a/"})
        literals.push_back(other);
    return literals;
}

const CredentialForms::Screen& CredentialForms::screen() {
    static const Screen instance;
    return instance;
}

}  // namespace brivel
