/*
 * Holds a 256-bit key and converts it to and from a recovery code that a person can type. The same
 * key encrypts and decrypts texts tied to a record, and makes keyed marks of texts. A key starts
 * from random bytes, raw data or a typed code, the last of which passes through fromData as well.
 * Key bytes are wiped on destruction, and the decoding buffers as soon as they have served;
 * failures surface as ClientError.
 */
#include "BrivelCore/Vault/VaultKey.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

constexpr const char* incomplete = "恢复码不完整。";
constexpr const char* unknownCharacter = "恢复码里有不认识的字符。";
// Used for both failures in open, so text that isn't Base64 and a box that doesn't decrypt read
// alike to the user.
constexpr const char* mismatch = "打不开：钥匙和保险箱不匹配。";
constexpr const char* sealingFailed = "加密失败。";

// 52 symbols carry 260 bits: the 256 of the key and 4 of padding.
constexpr std::size_t symbols = 52;  // 256 bits in 5-bit groups, the last padded with four zero bits
constexpr std::size_t groupSize = 4;

// The symbol number of an upper-case character, with the readings a person may type; -1 when it
// is none.
int symbolNumber(char32_t character) {
    if (character == U'O') character = U'0';
    if (character == U'I' || character == U'L') character = U'1';
    // Must come before the cast to char, which would cut U+0141 down to 0x41 and take it for "A".
    if (character > 0x7F) return -1;
    const auto found = VaultKey::letters.find(static_cast<char>(character));
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

}  // namespace

VaultKey::VaultKey() { Crypto::randomBytes(key_); }

VaultKey::~VaultKey() { Crypto::wipe(key_); }

VaultKey VaultKey::fromData(std::span<const std::uint8_t> data) {
    if (data.size() != size) throw ClientError(incomplete);
    // The tag avoids the default constructor, which would draw random bytes only to have them
    // overwritten.
    VaultKey key(Empty{});
    std::copy(data.begin(), data.end(), key.key_.begin());
    return key;
}

VaultKey VaultKey::fromCode(std::string_view code) {
    // Never more than one byte too many is kept, so the buffer is never moved and left unwiped.
    Data bytes;
    bytes.reserve(size + 1);
    std::uint32_t pending = 0;
    int pendingBits = 0;
    // The typed code is as secret as the key: its working copies are wiped too.
    std::string upper = Text::uppercased(code);
    std::u32string characters = Text::codePoints(upper);
    // Wiped at once, before any of the exits below, because wipeAll doesn't cover this string.
    Crypto::wipe(upper);
    const auto wipeAll = [&] {
        // The wipe works on bytes, so the length is the character count times the size of one
        // char32_t.
        Crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(characters.data()), characters.size() * sizeof(char32_t)));
        Crypto::wipe(std::span(bytes));
        pending = 0;
    };
    for (const char32_t character : characters) {
        if (character == U'-' || Text::isWhitespaceOrLineBreak(character)) continue;
        const int number = symbolNumber(character);
        if (number < 0) {
            wipeAll();
            throw ClientError(unknownCharacter);
        }
        pending = (pending << 5) | static_cast<std::uint32_t>(number);
        pendingBits += 5;
        // Fewer than 8 bits are left over from the previous round, so adding 5 completes at most
        // one byte and pending never exceeds 12 bits.
        if (pendingBits >= 8) {
            pendingBits -= 8;
            if (bytes.size() <= size) bytes.push_back(static_cast<std::uint8_t>(pending >> pendingBits));
            pending &= (1u << pendingBits) - 1;
        }
    }
    // 52 symbols give 32 bytes and leave the 4 padding bits unused. 51 symbols hold 255 bits,
    // hence 31 bytes, and 53 give 33, so both are refused.
    if (bytes.size() != size) {
        wipeAll();
        throw ClientError(incomplete);
    }
    // fromData copies the bytes into the key, so the buffers can be wiped afterwards.
    VaultKey key = fromData(bytes);
    wipeAll();
    return key;
}

Data VaultKey::data() const { return Data(key_.begin(), key_.end()); }

std::string VaultKey::code() const {
    std::string code;
    // 52 symbols and 12 hyphens between the 13 groups make 64 characters.
    code.reserve(symbols + symbols / groupSize - 1);
    std::uint32_t pending = 0;
    int pendingBits = 0;
    std::size_t written = 0;
    const auto put = [&](std::uint32_t number) {
        if (written > 0 && written % groupSize == 0) code.push_back('-');
        code.push_back(letters[number]);
        ++written;
    };
    for (const std::uint8_t byte : key_) {
        pending = (pending << 8) | byte;
        pendingBits += 8;
        // One byte can complete two symbols: with 4 bits left over, 8 more make 12, which yields
        // two symbols and leaves 2 bits.
        while (pendingBits >= 5) {
            pendingBits -= 5;
            put((pending >> pendingBits) & 0x1F);
        }
        pending &= (1u << pendingBits) - 1;
    }
    // 51 symbols have taken 255 bits by now, so pendingBits is 1 and the shift is 4.
    put((pending << (5 - pendingBits)) & 0x1F);  // the last bit and four zero bits
    pending = 0;
    return code;
}

std::string VaultKey::open(std::string_view text, const UUID& record) const {
    const std::optional<Data> box = base64Decoded(text);
    if (!box) throw ClientError(mismatch);
    // The record's text is authenticated along with the box, so it must be the same as in seal; a
    // box moved to another record doesn't open.
    std::optional<Data> plaintext = Crypto::AESGCM::open(key_, *box, Crypto::bytes(record.text()));
    if (!plaintext) throw ClientError(mismatch);
    std::string secret = Text::repairedUTF8(std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
    // Wiped only after the string has been built, since the view above reads from this buffer.
    Crypto::wipe(std::span(*plaintext));
    return secret;
}

std::string VaultKey::seal(std::string_view text, const UUID& record) const {
    const std::optional<Data> box = Crypto::AESGCM::seal(key_, Crypto::bytes(text), Crypto::bytes(record.text()));
    if (!box) throw ClientError(sealingFailed);
    return base64Encoded(*box);
}

std::string VaultKey::mark(std::string_view text) const {
    const Crypto::SHA256Digest digest = Crypto::hmacSHA256(key_, text);
    // The first 12 bytes of the digest become 24 hexadecimal digits. The same key and text give
    // the same mark, so marks can be compared without the text.
    return Crypto::hexadecimal(std::span(digest).first(12));
}

}  // namespace brivel
