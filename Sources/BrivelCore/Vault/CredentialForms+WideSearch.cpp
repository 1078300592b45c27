// The wide search for the places where the scan looks further, 32 bytes at a time where the
// processor can.

#include "BrivelCore/Vault/CredentialScan.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// 32 bytes as a vector loads them: a table of the shuffles in both lanes, or a byte in every place.
struct alignas(32) Lanes {
    std::array<std::uint8_t, 32> bytes{};
};

constexpr Lanes bothLanes(const std::array<std::uint8_t, 16>& table) {
    Lanes lanes;
    for (std::size_t k = 0; k < lanes.bytes.size(); ++k) lanes.bytes[k] = table[k % 16];
    return lanes;
}

constexpr Lanes everyPlace(std::uint8_t byte) {
    Lanes lanes;
    lanes.bytes.fill(byte);
    return lanes;
}

__attribute__((target("avx2"))) inline __m256i vector(const Lanes& lanes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.bytes.data()));
}

// The classes of bytes that the wide test asks for, each byte's class bits the AND of two
// 16-entry tables indexed by its low and its high half: each bit stands for a set of low halves
// under a set of high halves (A to O, P to Z and their lower case, the digits, "_", "-" and ".",
// "+" and "/", "=", "~"). Checked against `byteClasses` for every byte when compiled.
struct ByteTables {
    std::array<std::uint8_t, 16> low{}, high{};
    static constexpr std::uint8_t alnumBits = 0x07, nameBits = 0x1F;  // and every bit: a token's

    constexpr std::uint8_t of(unsigned byte) const { return low[byte & 15] & high[byte >> 4]; }
};

constexpr ByteTables byteTables = [] {
    struct Rectangle {
        std::string_view highs, lows;  // the halves, as hex digits
    };
    constexpr Rectangle bits[8] = {{"46", "123456789ABCDEF"}, {"57", "0123456789A"}, {"3", "0123456789"}, {"5", "F"},
                                   {"2", "DE"},               {"2", "BF"},          {"3", "D"},          {"7", "E"}};
    const auto half = [](char digit) { return static_cast<std::size_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10); };
    ByteTables tables;
    for (std::size_t bit = 0; bit < 8; ++bit) {
        for (const char digit : bits[bit].highs) tables.high[half(digit)] |= static_cast<std::uint8_t>(1u << bit);
        for (const char digit : bits[bit].lows) tables.low[half(digit)] |= static_cast<std::uint8_t>(1u << bit);
    }
    return tables;
}();
static_assert([] {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto c = static_cast<unsigned char>(byte);
        const std::uint8_t bits = byteTables.of(byte);
        if (((bits & ByteTables::alnumBits) != 0) != isAlnum(c) || ((bits & ByteTables::nameBits) != 0) != isNameByte(c) ||
            (bits != 0) != isTokenByte(c))
            return false;
    }
    return true;
}(), "the wide tables of bytes give the scan's classes");

// `pairGroups`, `byteTables` and every byte in every place, as the wide test loads them.
struct WideConstants {
    std::array<std::array<Lanes, groupBytes>, 3> low{}, high{};  // of each of the three bytes
    std::array<std::array<Lanes, groupBytes>, 3> asked{};       // by `Where`
    std::array<Lanes, groupBytes> foldableThirds{};
    Lanes byteLow, byteHigh;
    std::array<Lanes, 256> every{};

    __attribute__((target("avx2"))) __m256i all(std::uint8_t byte) const { return vector(every[byte]); }
    __attribute__((target("avx2"))) __m256i inRange(__m256i bytes, std::uint8_t low, std::uint8_t high) const {
        const __m256i offset = _mm256_sub_epi8(bytes, all(low));
        return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, all(static_cast<std::uint8_t>(high - low))), offset);
    }
};

constexpr WideConstants wideConstants = [] {
    WideConstants constants;
    for (std::size_t index = 0; index < groupBytes; ++index) {
        for (std::size_t k = 0; k < 3; ++k) {
            constants.low[k][index] = bothLanes(pairGroups.low[k][index]);
            constants.high[k][index] = bothLanes(pairGroups.high[k][index]);
        }
        for (std::size_t where = 0; where < constants.asked.size(); ++where)
            constants.asked[where][index] = everyPlace(pairGroups.asked[where][index]);
        constants.foldableThirds[index] = everyPlace(pairGroups.foldableThirds[index]);
    }
    constants.byteLow = bothLanes(byteTables.low);
    constants.byteHigh = bothLanes(byteTables.high);
    for (unsigned byte = 0; byte < 256; ++byte) constants.every[byte] = everyPlace(static_cast<std::uint8_t>(byte));
    return constants;
}();

// The constants through a pointer that the compiler cannot see through. Knowing their values, it
// makes each in a register (two or three instructions, most of them on the port of the shuffles)
// instead of loading it, and the shuffles are what the test waits on.
__attribute__((target("avx2"))) inline const WideConstants& loadedConstants() {
    const WideConstants* constants = &wideConstants;
    asm("" : "+r"(constants));
    return *constants;
}

__attribute__((target("avx2"))) inline std::uint32_t mask(__m256i test) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(test)); }

// The places whose byte is not zero.
__attribute__((target("avx2"))) inline std::uint32_t nonzero(__m256i bytes) { return ~mask(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())); }

__attribute__((target("avx2"))) inline TokenBytes tokenBytesAt(const char* data, const WideConstants& c) {
    const __m256i bytes = load(data), nibble = c.all(0x0F);
    const __m256i bits = _mm256_and_si256(_mm256_shuffle_epi8(vector(c.byteLow), _mm256_and_si256(bytes, nibble)),
                                          _mm256_shuffle_epi8(vector(c.byteHigh), _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
    return {nonzero(_mm256_and_si256(bits, c.all(ByteTables::alnumBits))), nonzero(_mm256_and_si256(bits, c.all(ByteTables::nameBits))), nonzero(bits)};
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
__attribute__((target("avx2"))) inline __m256i groupsAt(const WideConstants& c, std::size_t index, const __m256i (&lows)[3],
                                                       const __m256i (&highs)[3], __m256i thirdAboveASCII) {
    __m256i each[3];
    for (std::size_t k = 0; k < 3; ++k) {
        each[k] = _mm256_and_si256(_mm256_shuffle_epi8(vector(c.low[k][index]), lows[k]), _mm256_shuffle_epi8(vector(c.high[k][index]), highs[k]));
    }
    const __m256i third = _mm256_or_si256(each[2], _mm256_and_si256(thirdAboveASCII, vector(c.foldableThirds[index])));
    return _mm256_and_si256(_mm256_and_si256(each[0], each[1]), third);
}

// The places of the 32 bytes from `data` that the wide test lets through; the byte before them
// and the 32 after them are read. What a place's neighbours decide (a word's start, a blank
// before it) is read from the bit masks of the bytes, shifted by one.
__attribute__((target("avx2"))) std::uint32_t widePlaces(const char* data, bool mentionsAt, WideCarry& carry) {
    const WideConstants& c = loadedConstants();
    const __m256i bytes = load(data);
    const __m256i bit5 = c.all(0x20), nibble = c.all(0x0F), zero = _mm256_setzero_si256();
    const __m256i first = _mm256_or_si256(bytes, bit5);
    __m256i lows[3], highs[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const __m256i folded = k == 0 ? first : _mm256_or_si256(load(data + k), bit5);
        lows[k] = _mm256_and_si256(folded, nibble);
        highs[k] = _mm256_and_si256(_mm256_srli_epi16(folded, 4), nibble);
    }
    const __m256i thirdAboveASCII = _mm256_cmpgt_epi8(zero, load(data + 2));
    const TokenBytes near = carry.next == data ? carry.bytes : tokenBytesAt(data, c), far = tokenBytesAt(data + 32, c);
    // Field by field: built whole, the compiler copies the carry through a wider load than its
    // stores, which stalls.
    carry.next = data + 32;
    carry.bytes.alnum = far.alnum;
    carry.bytes.name = far.name;
    carry.bytes.token = far.token;
    const auto before = static_cast<unsigned char>(data[-1]);
    const std::uint32_t wordStart = ~(near.alnum << 1 | (isAlnum(before) ? 1u : 0u));
    const std::uint32_t wordOrHump = wordStart | mask(c.inRange(bytes, 'A', 'Z'));
    // The groups that matched, by where they are asked.
    __m256i anywhere = zero, atHump = zero, atStart = zero;
    for (std::size_t index = 0; index < groupBytes; ++index) {
        const __m256i groups = groupsAt(c, index, lows, highs, thirdAboveASCII);
        const auto asked = [&c, index](Where where) -> const Lanes& { return c.asked[static_cast<std::size_t>(where)][index]; };
        anywhere = _mm256_or_si256(anywhere, _mm256_and_si256(groups, vector(asked(Where::anywhere))));
        atHump = _mm256_or_si256(atHump, _mm256_and_si256(groups, vector(asked(Where::wordOrHump))));
        atStart = _mm256_or_si256(atStart, _mm256_and_si256(groups, vector(asked(Where::wordStart))));
    }
    const std::uint32_t paired = nonzero(anywhere) | (nonzero(atHump) & wordOrHump) | (nonzero(atStart) & wordStart);
    // At a word's start: a digit, "Q~" three bytes on, a word after a blank in a text with an "@".
    std::uint32_t tokenStart = mask(_mm256_or_si256(c.inRange(bytes, '0', '9'), _mm256_and_si256(_mm256_cmpeq_epi8(load(data + 4), c.all('Q')),
                                                                                               _mm256_cmpeq_epi8(load(data + 5), c.all('~')))));
    if (mentionsAt) {
        // The text's start reads as a zero before it.
        __m256i blank = _mm256_cmpeq_epi8(bytes, zero);
        for (const char each : {' ', '\t', '\n'}) blank = _mm256_or_si256(blank, _mm256_cmpeq_epi8(bytes, c.all(each)));
        tokenStart |= mask(blank) << 1 | (before == 0 || before == ' ' || before == '\t' || before == '\n' ? 1u : 0u);
    }
    const std::uint32_t wordStarts = wordStart & near.alnum;
    // A token of 15 bytes or more from a word's start, as `mayFind` asks it; after a token's
    // byte only a name's, or one that begins with a webhook's first letter (asked only then).
    const auto names = static_cast<std::uint32_t>(runsOf15(near.name | std::uint64_t{far.name} << 32));
    const auto tokens = static_cast<std::uint32_t>(runsOf15(near.token | std::uint64_t{far.token} << 32));
    const std::uint32_t tokenBefore = near.token << 1 | (isTokenByte(before) ? 1u : 0u);
    std::uint32_t long15 = names | (tokens & ~tokenBefore);
    if (const std::uint32_t afterToken = wordStarts & tokens & tokenBefore & ~names) {
        __m256i hook = zero;
        for (const std::string_view each : hooks) hook = _mm256_or_si256(hook, _mm256_cmpeq_epi8(first, c.all(static_cast<std::uint8_t>(each[0] | 0x20))));
        long15 |= afterToken & mask(hook);
    }
    return paired | (wordStarts & (tokenStart | long15));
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
