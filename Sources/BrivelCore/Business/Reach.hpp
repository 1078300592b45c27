#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"

namespace brivel {

// The audience figures of one release. An absent figure was never given; it is not zero.
struct Reach {
    std::optional<std::int64_t> views;
    std::optional<std::int64_t> likes;
    std::optional<std::int64_t> comments;
    std::optional<std::int64_t> shares;
    std::optional<Decimal> spent;  // money spent promoting the release
    std::optional<Date> updated;   // when the figures were last fetched
    bool imported = false;         // fetched from the outlet's interface

    // likes + comments + shares; absent when any of them is, or when the sum leaves the 64-bit
    // range.
    std::optional<std::int64_t> interactions() const;

    // One count as the user typed it: empty text is absent; otherwise the whole text must be an
    // integer (optional sign, ASCII digits) from 0 to 999,999,999,999, else ClientError.
    static std::optional<std::int64_t> count(std::string_view text);

    bool operator==(const Reach&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("views", self.views);
        field("likes", self.likes);
        field("comments", self.comments);
        field("shares", self.shares);
        field("spent", self.spent);
        field("updated", self.updated);
        field("imported", self.imported);
    }
};

// The sum of counts, absent when any is absent or the sum leaves the 64-bit range.
std::optional<std::int64_t> sumOfCounts(std::optional<std::int64_t> a, std::optional<std::int64_t> b);

}  // namespace brivel
