// The wide search for the places where the scan looks further, 32 bytes at a time where the
// processor can.

#include "BrivelCore/Vault/CredentialScan.hpp"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "BrivelCore/Foundation/Processor.hpp"

namespace brivel::credentialscan {

#if defined(__x86_64__)
// The wide form of `Scan::mayFind`, 32 places at a time: it lets through every place that
// `mayFind` allows and some more, which `mayFind` then turns away. The technique is the
// bucketed nibble lookup of the Teddy multi-literal search (as in Hyperscan): each byte's low and
// high halves index two 16-entry tables through one byte shuffle (vpshufb), each entry a bit set
// of buckets, and a place passes when the AND of every lookup leaves a bucket. The first three bytes of what
// may begin at a place are looked up by their halves, each byte with bit 5 set (which folds the
// case of ASCII letters): the beginnings stand in 32 groups, and a place passes when the six
// halves all belong to one group's beginnings. A group holds those of one or a few first bytes,
// asked of the same places: anywhere (groups 0 to 15 and 31), at a word's start or an upper-case
// letter (16 to 23, 29 and 30), at a word's start (24 to 28). The third byte of a word's group may also be any byte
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
        if (first == ':') return second >= '0' && second <= '9' ? 11 : 14;  // a port apart, so that "::v" passes neither
        // ß and ſ (their lead bytes folded read as E3 and E5, which begin much Chinese), ẞ and
        // the Kelvin sign.
        return first == 0xE1 || first == 0xE2 ? 31 : 12;
    }
    if (first >= 0x80) return first == 0xE5 ? 15 : 8;  // the words in Chinese
    switch (where) {
    case Where::anywhere:
        if (const std::size_t index = std::string_view("psrkmtac").find(static_cast<char>(first)); index != std::string_view::npos)
            return static_cast<int>(index);
        return -1;
    case Where::wordOrHump:
        if (length < 3) return 22;
        if (first == 'p' && second != 'a') return 23;  // pwd, psk apart from pass, so that "pat" passes neither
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
            for (const unsigned third : thirdsOf(first, second)) groups.add(first, second, third, group, Where::anywhere, false);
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

// Zeroed by a few wide stores: a zeroing of the whole array is a string instruction, which is slow
// to start, and it runs once for every text.
__attribute__((target("avx2"))) void copyTail(WideTail& padded, std::string_view text, std::size_t at) {
    static_assert(sizeof(WideTail) == 1 + 4 * 32);
    for (std::size_t offset = 1; offset < padded.size(); offset += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(padded.data() + offset), _mm256_setzero_si256());
    padded[0] = at > 0 ? text[at - 1] : '\0';
    std::memcpy(padded.data() + 1, text.data() + at, text.size() - at);
}
#endif

}  // namespace brivel::credentialscan
