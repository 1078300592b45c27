/*
 * Converts bytes to Base64 text and back, three bytes to four characters at a time through a
 * 24-bit group. Both encoding overloads share one loop, and the decoder looks characters up in a
 * table built at compile time from the encoder's alphabet, so the two directions cannot disagree.
 */
#include "BrivelCore/Foundation/Base64.hpp"

#include <array>

namespace brivel {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Lies outside the sextet range 0 to 63, so it cannot be mistaken for a decoded value.
constexpr std::uint8_t notInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> decodingTable = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(notInAlphabet);
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}();

std::string encoded(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 0x3F];
        text += alphabet[(group >> 6) & 0x3F];
        text += alphabet[group & 0x3F];
    }
    // One or two bytes are left; the missing ones count as zero bits. "Ma" gives the group
    // 0x4D6100, hence "TWE=".
    if (const std::size_t rest = count - i; rest > 0) {
        const std::uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 0x3F];
        text += rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

}  // namespace

std::string base64Encoded(std::span<const std::uint8_t> bytes) { return encoded(bytes.data(), bytes.size()); }

std::string base64Encoded(std::string_view bytes) {
    return encoded(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<Data> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // The length check above leaves at least four characters in a text that is not empty, so
    // size() - 2 stays in range.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    Data bytes;
    bytes.reserve(text.size() / 4 * 3 - padding);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t sextet = 0;
            // Padding positions skip the lookup and add zero bits; "=" anywhere else is not in the
            // table and fails the decoding.
            if (k < digits) {
                sextet = decodingTable[static_cast<unsigned char>(text[i + k])];
                if (sextet == notInAlphabet) return std::nullopt;
            }
            group = (group << 6) | sextet;
        }
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        // Two digits yield one byte, three yield two, four yield three.
        if (digits > 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (digits > 3) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

}  // namespace brivel
