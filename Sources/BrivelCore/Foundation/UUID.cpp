#include "BrivelCore/Foundation/UUID.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace brivel {

namespace {

// The value of every hex digit, and 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> hexValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0xFF);
    for (int digit = 0; digit < 10; ++digit) values[std::size_t('0' + digit)] = std::uint8_t(digit);
    for (int letter = 0; letter < 6; ++letter) {
        values[std::size_t('a' + letter)] = values[std::size_t('A' + letter)] = std::uint8_t(10 + letter);
    }
    return values;
}();

// Where each byte's two digits start in the 36-character canonical text.
constexpr std::array<std::uint8_t, 16> digitPairs = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

void readRandom(std::uint8_t* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t count = getrandom(out + filled, size - filled, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(count);
    }
}

// Records make a fresh identifier whenever they are default-built (decoding does so for every
// element), so random bytes are fetched from the kernel in batches rather than per identifier.
void fillRandom(UUID::Bytes& bytes) {
    constexpr std::size_t batch = 4096;
    thread_local std::uint8_t pool[batch];
    thread_local std::size_t used = batch;
    if (used + bytes.size() > batch) {
        readRandom(pool, batch);
        used = 0;
    }
    std::memcpy(bytes.data(), pool + used, bytes.size());
    used += bytes.size();
}

}  // namespace

UUID::UUID() {
    fillRandom(bytes_);
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::optional<UUID> UUID::parse(std::string_view text) {
    // Identifiers are parsed for nearly every stored record, so this is a table look-up per digit.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    Bytes bytes;
    unsigned invalid = 0;
    for (std::size_t byte = 0; byte < bytes.size(); ++byte) {
        const std::uint8_t high = hexValues[static_cast<unsigned char>(text[digitPairs[byte]])];
        const std::uint8_t low = hexValues[static_cast<unsigned char>(text[digitPairs[byte] + 1u])];
        invalid |= unsigned(high | low);
        bytes[byte] = static_cast<std::uint8_t>(high << 4 | (low & 0x0F));
    }
    if (invalid & 0xF0) return std::nullopt;
    return UUID(bytes);
}

std::string UUID::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t byte = 0; byte < bytes_.size(); ++byte) {
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10) text += '-';
        text += digits[bytes_[byte] >> 4];
        text += digits[bytes_[byte] & 0x0F];
    }
    return text;
}

}  // namespace brivel

std::size_t std::hash<brivel::UUID>::operator()(const brivel::UUID& uuid) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes().data(), 8);
    std::memcpy(&low, uuid.bytes().data() + 8, 8);
    // Random UUIDs are already uniform; the mix keeps hand-made ones (counters) spread too.
    return static_cast<std::size_t>(high ^ (low + 0x9E3779B97F4A7C15ULL + (high << 6) + (high >> 2)));
}
