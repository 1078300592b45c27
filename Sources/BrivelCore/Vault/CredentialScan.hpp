#pragma once

// What the credential scan of CredentialForms is made of, shared by the files of its sections:
// bytes and the credential words (here), words and labels (CredentialForms+Values), prefixes and
// long tokens (+Tokens), logins and passwords by their place (+Logins), key blocks (+KeyBlocks),
// the wide search (+WideSearch) and the pass itself (CredentialForms.cpp). Nothing else includes it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel::credentialscan {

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
// Hex as commits, digests and ids write it.
constexpr bool isLowerHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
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

// The kinds of credential words: what their values may look like.
enum class Label : unsigned char {
    password,  // English password words: a short value holding a digit or a sign, a passphrase
    secret,    // key, token, secret and the like: a made value
    chinese,   // 密码, 密钥…: any run of four printable characters
    phrase,    // a mnemonic: twelve words or more
};

Shape shapeOf(std::string_view value);

// A part of a name as people write words: all lower case, all upper case, capitalised or in
// camel humps of three letters or more, with at most four digits at its end (X509, sha256,
// parseTokenV2); or a short number; or such words with a few short numbers between them
// (XiaoHongShuAutoPublisherV3Final2025, testParseISO8601DateWithTimeZoneOffset, 3gpp).
bool isWordPart(std::string_view part);

// Whether the first `letters` bytes of `part` are words in one case, capitalised or in humps.
bool isLetterWords(std::string_view part, std::size_t letters);

// A name as code writes one: word parts joined by "_", "-" or "." (sk_X509_ALGOR_find,
// settings.TOKEN, my-secret-name).
bool isWordyName(std::string_view value);

// A printf conversion (%s, %-5d, %.2f, %(name)s) or a variable of the Windows shell (%APPDATA%,
// %db_pass%) at the "%" that begins `text`; a made value may hold "%" elsewhere (Xy7%kQ2%zz9).
bool isConversion(std::string_view text);

// A value that stands for one: $VAR, $(…), ${…}, %VAR%, <…>, {{…}}, a printf conversion.
bool isReference(std::string_view value);

// A placeholder: one character over and over (********, xxxxxxxx), dots, or a word that says it
// holds no value (your-token-here, example, redacted, changeme, null).
bool isPlaceholder(std::string_view value);

// A file's name: a key file's, a configuration's, a source's, a patch's (CVE-2019-5436_wget61125.patch,
// libsecret-1-0.symbols).
bool isFileName(std::string_view value);

// A path (/etc/x, ~/.ssh/id_rsa, ./key, C:\keys) or a file's name.
bool isPath(std::string_view value);

// A Go module's pseudo-version: a version, a time of fourteen digits and twelve hex digits of a
// commit (v0.0.0-20240606120523-5a60cdf6a761, v1.27.0-pre.0.20200124224931-7afcfdd66b12).
bool isPseudoVersion(std::string_view run);

// A number, a version, a hex literal of a word's size, a size or a time (8192, 1.2.3, 0x000C).
bool isNumberLike(std::string_view value);

// A long made token: a body of a vendor token, a key, a hash-like secret.
bool looksRandom(const Shape& shape);

// A passphrase: three words or more of letters joined by "-" (correct-horse-battery-staple); "_"
// joins the words of code's names (passing_job_map).
bool isPassphrase(std::string_view value);

// A name of names joined by "/": a path of words, a domain and a path, a type
// (app.kubernetes.io/component, RSA/SHA2, application/json).
bool isSlashedName(std::string_view value);

// A version: digits and dots, with a "v" before them or not (1.2.1, v0.18.0).
bool isVersion(std::string_view value);

// Whether a value given to a credential word looks made, not written. `quoted`: it stood in
// quotes; `followedBy`: the byte after it; `sentence`: a blank and a letter follow it.
bool looksMade(std::string_view value, Label label, bool quoted, unsigned char followedBy, bool sentence);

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
inline std::size_t wordEnd(const Bytes& text, std::size_t at, std::string_view word) {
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
// The places of the 32 bytes from `data` that hold a letter or a digit, a name's bytes
// (`isNameByte`), and a token's (`isTokenByte`).
struct TokenBytes {
    std::uint32_t alnum = 0, name = 0, token = 0;
};

// What the wide test of 32 bytes leaves the test of the next 32: their classes of bytes.
struct WideCarry {
    const char* next = nullptr;
    TokenBytes bytes;
};

// The places of the 32 bytes from `data` that the wide test lets through; the byte before them
// and the 32 after them are read.
__attribute__((target("avx2"))) std::uint32_t widePlaces(const char* data, bool mentionsAt, WideCarry& carry);

// The last places of a text for the wide test: the byte before `at` (a zero at the text's start),
// then the fewer than 64 bytes from `at` to the end, then zeros, which begin nothing and are no
// token's, as the text's start and end are to `mayFind`.
using WideTail = std::array<char, 1 + 64 + 64>;
__attribute__((target("avx2"))) void copyTail(WideTail& padded, std::string_view text, std::size_t at);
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

    Value valueAt(std::size_t at, Label label) const;

    // Twelve words or more of lower-case letters from `at` on the line: a mnemonic.
    std::size_t mnemonicEnd(std::size_t at) const;

    // A credential word at `at`: true when it gave a credential (then `next` is where the scan
    // goes on).
    bool wordAt(std::size_t at, std::size_t& next);

    // Whether the hump at `at` is a credential word or one of the kinds of its value.
    bool continuesCredential(std::size_t at) const;

    bool labelled(const Word& word, std::size_t at, std::size_t end, std::size_t& next);

    // ---- Command lines ----

    // A short password flag (-p v, -pv, -P 'v', /p:v, -a v after redis-cli), or a user and
    // password given with -u or --user, at the "-" or "/" at `at`.
    bool flagAt(std::size_t at, std::size_t& next);

    // user:password after -u or --user from `k`; a numeric user and group (1000:1000) is none.
    bool userAt(std::size_t at, std::size_t k, std::size_t& next);

    // A value piped into a command that reads a password (echo v | sudo -S, | chpasswd,
    // | docker login --password-stdin), at the "echo" or "printf" at `at`.
    bool pipedAt(std::size_t at, std::size_t& next);

    // ---- Bare tokens ----

    // A token at a word start: a vendor's mark that needs no label, or a short prefix and a long
    // high-entropy body.
    bool tokenAt(std::size_t at, std::size_t& next);

    // A long token of one piece with no prefix at all: a run of 32 letters and digits or more,
    // of both cases and digits, with no word's humps and a high entropy (a page token, a key
    // body, a mixed-case hex key). Digests and commit hashes are written in one case.
    static bool madeBare(std::string_view run);

    // A digest names itself before its body (sha512-…, md5-…): no credential.
    static bool namesDigest(std::string_view run);

    // Where the run of base64 (or base64url) that `at` stands in ends, when the run is a known
    // digest or content, judged whole ("/" inside it begins no token): a Go module's hash (h1:…),
    // an integrity digest (sha512-…), a data link's body (data:image/png;base64,…). npos for
    // any other run. The last run's verdict is kept for the places after it in the same run.
    std::size_t digestRunStart = std::string_view::npos, digestRunEnd = 0;
    bool digestRun = false;
    std::size_t digestEnd(std::size_t at);

    // Hex in lower case of a commit's or a digest's length, or in a UUID's groups.
    static bool isCommitOrId(std::string_view body);

    bool prefixed(std::string_view run) const;

    // Shapes that need no label and no separator: access-key ids, cloud API keys, signed web
    // tokens, key bodies, hex keys with a vendor's mark, a directory's client secrets.
    bool markedToken(std::size_t at, std::string_view run) const;

    // Forms that begin a token and run beyond the token's characters.
    // Whether one of them may begin at `at`: at a digit, "Q" four bytes on or a webhook's
    // first letter. Asked before the call, as most words begin none.
    bool mayBeBounded(std::size_t at) const {
        const unsigned char first = text.at(at);
        return isDigit(first) || text.at(at + 4) == 'Q' || first == 'h' || first == 'd' || first == 'w' || first == 'H' || first == 'D' ||
               first == 'W';
    }
    bool boundedForms(std::size_t at, std::size_t& next);

    // ---- Links ----

    // At the ":" of "://": a proxy share link, or credentials in a link (redis://:secret@host).
    bool linkAt(std::size_t at, std::size_t& next);

    // Whether "hook" stands in the `length` bytes from `from`: the places asked only grow, so the
    // text is searched once, and only ahead of the links met.
    std::size_t hookSearched = 0, hookWord = std::string_view::npos;
    bool hookNear(std::size_t from, std::size_t length);

    // At a ":": a password hash of a password file (user:$6$…, user:$apr1$…, user:{SHA}…).
    bool hashAt(std::size_t at, std::size_t& next);

    // ---- Key blocks ----

    // Where the key body before a closing marker at `marker` begins, never before `floor`: the
    // base64 before the marker on its line and, when the marker begins its line, the body lines
    // before it (the last of any length, the others of at least 16 characters, as PEM lines of
    // 64 are), so that prose and a word on a line of its own before the key stay.
    std::size_t bodyStart(std::size_t marker) const;

    std::size_t endOfLineFrom(std::size_t at) const;

    // At five dashes: a key block from its opening marker to the line of its closing one (or to
    // the text's end), a body closed by a marker alone, or a marker in another case.
    bool armourAt(std::size_t at, std::size_t& next);

    // ---- Lines ----

    // 密码 or 口令 and a word saying that they are all the same (密码都是…, 口令统一为…): to the line's end.
    bool sharedAt(std::size_t at, std::size_t& next);

    // The password typed on its own line after an ssh command with a user at a host: the line
    // holds "ssh" after no word character and white space after it, then an "@" (or "ssh" ends
    // the line and the "@" stands on the next), and the next line that is not blank is a run of
    // 6 to 40 printable characters that looks like a password.
    void logins();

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

    bool placedAt(std::size_t at, std::size_t& next);

    // A database's connect string, user/password@service (sqlplus system/…@//db:1521/ORCL), at a
    // word that begins after a blank or the line's start.
    bool connectAt(std::size_t at, std::size_t& next);

    // At a ":" that a port number follows: a password file line of a database client,
    // host:port:database:user:password. Addresses of hex digits alone or in brackets (IPv6)
    // are none.
    bool pgpassAt(std::size_t at, std::size_t& next);

    // A network's join text of a QR code, WIFI:T:WPA;S:name;P:password;; at its "WIFI:".
    bool wifiAt(std::size_t at, std::size_t& next);

    // SQL's IDENTIFIED WITH plugin BY 'password', at its "identified".
    bool identifiedAt(std::size_t at, std::size_t& next);

    // ---- The pass ----

    // Whether some test of `run` may find something at `at`: where it does not, the place gives
    // nothing whatever the rest of the text holds, and no test there is asked. Beside the pairs
    // above, at a word's start: eight digits, 1//0 or a digit after "/" or "=" (a bot's or an
    // application's token, a refresh token, a digest), a
    // token of 15 bytes or more (every bare token and webhook), "Q~" three bytes on (a
    // directory's client secret) and, in a text with an "@", a word after a blank with a "/"
    // in its first 33 bytes (a connect string). The places are asked in order.
    bool mayFind(std::size_t at);

    // The first place from `at` that `mayFind` allows, or the text's end.
    std::size_t candidateFrom(std::size_t at);

    // Where the next "/" stands from `from` on (the text's end for none), which a connect string
    // needs within its first 33 bytes; the places asked only grow, so the text is searched once.
    std::size_t slash = 0;
    bool slashKnown = false;
    std::size_t nextSlash(std::size_t from);
    void run();

    // The ranges in order, joined where they overlap or touch; a key block or a login takes in
    // what it joins.
    std::vector<Found> joined();
};

}  // namespace brivel::credentialscan
