#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brivel {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A new random (version 4, RFC 4122 variant) UUID from the operating system's random source.
    UUID();
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // Canonical 8-4-4-4-12 hexadecimal text in upper or lower case; anything else gives nullopt.
    static std::optional<UUID> parse(std::string_view text);

    // Upper-case canonical text, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string text() const;
    const Bytes& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;
    bool operator==(const UUID&) const = default;

private:
    Bytes bytes_;
};

}  // namespace brivel

template <>
struct std::hash<brivel::UUID> {
    std::size_t operator()(const brivel::UUID& uuid) const noexcept;
};
