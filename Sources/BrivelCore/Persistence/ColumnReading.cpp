#include "BrivelCore/Persistence/ColumnReading.hpp"

#include <charconv>
#include <string_view>
#include <system_error>

namespace brivel::ColumnReading {

namespace {

// The number text as from_chars reads it, which takes a "-" but no "+": a leading "+" is dropped.
// After the sign must come a digit (or, with `fraction`, a point), so "+-3", "- 3", " 3" and the
// empty text are refused here, and so are SQLite's "Inf" and other texts of no finite time.
std::optional<std::string_view> numberText(const Column& text, bool fraction) {
    if (!text) return std::nullopt;
    std::string_view number = *text;
    if (number.starts_with('+')) number.remove_prefix(1);
    const std::size_t sign = number.starts_with('-') && !text->starts_with('+') ? 1 : 0;
    if (number.size() <= sign) return std::nullopt;
    const char first = number[sign];
    if (!(first >= '0' && first <= '9') && !(fraction && first == '.')) return std::nullopt;
    return number;
}

}  // namespace

std::optional<std::int64_t> integer(const Column& text) {
    const auto number = numberText(text, false);
    if (!number) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number->data(), number->data() + number->size(), value);
    if (error != std::errc() || end != number->data() + number->size()) return std::nullopt;
    return value;
}

std::optional<Date> time(const Column& text) {
    const auto number = numberText(text, true);
    if (!number) return std::nullopt;
    double seconds = 0;
    const auto [end, error] = std::from_chars(number->data(), number->data() + number->size(), seconds);
    // Out of the range of a double is refused like any other bad text.
    if (error != std::errc() || end != number->data() + number->size()) return std::nullopt;
    return Date::fromUnix(seconds);
}

}  // namespace brivel::ColumnReading
