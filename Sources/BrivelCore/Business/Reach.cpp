/*
 * Adds audience counts and reads typed ones. A sum that cannot be given is absent, whereas
 * unacceptable text throws.
 */
#include "BrivelCore/Business/Reach.hpp"

#include <charconv>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

std::optional<std::int64_t> sumOfCounts(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    std::int64_t sum = 0;
    // The builtin reports overflow, where a plain signed addition would be undefined. Testing both
    // operands first keeps an empty optional from being dereferenced.
    if (!a || !b || __builtin_add_overflow(*a, *b, &sum)) return std::nullopt;
    return sum;
}

// An absent inner sum makes the outer one absent, so one missing figure is enough.
std::optional<std::int64_t> Reach::interactions() const { return sumOfCounts(sumOfCounts(likes, comments), shares); }

std::optional<std::int64_t> Reach::count(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // from_chars takes no sign of its own here, so "+-1" and "--1" fail as they should.
    std::int64_t value = 0;
    const bool digitsOnly = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (digitsOnly) {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && end == digits.data() + digits.size()) {
            // The digits parse to at most the largest 64-bit value, so negating cannot overflow.
            // "-0" becomes 0 and is accepted; "-5" falls through to the error.
            if (negative) value = -value;
            if (value >= 0 && value < 1'000'000'000'000) return value;
        }
    }
    throw ClientError("次数请填 0–12 位非负整数或留空。");
}

}  // namespace brivel
