#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivel {

enum class RoundingMode {
    plain,    // half away from zero
    down,     // toward negative infinity
    up,       // toward positive infinity
    bankers,  // half to even
};

// An exact base-10 number: sign, up to 38 significant digits, power-of-ten exponent in
// -128...127. Money and other figures are computed with it so that 0.1 + 0.2 is 0.3.
//
// Results that need more than 38 digits are rounded half away from zero; results too small for
// the exponent range are rounded to it (tiny enough ones become 0). A result too large for the
// range throws std::overflow_error; dividing by zero throws std::domain_error.
class Decimal {
public:
    static constexpr int maxDigits = 38;
    static constexpr int minExponent = -128;
    static constexpr int maxExponent = 127;

    Decimal() = default;
    Decimal(std::int64_t value);  // implicit: every integer is a decimal
    // A double would silently lose its fraction through the integer constructor; read text
    // (parse) instead.
    template <std::floating_point Float>
    Decimal(Float) = delete;

    // Plain or exponent text as in JSON ("12.50", "-3", "1e3", "1.5E-2", also ".5" and "5.").
    // Digits beyond the 38th significant one are cut off (toward zero), as the platform's
    // reader does. Empty text, stray characters and magnitudes beyond the range give nullopt.
    static std::optional<Decimal> parse(std::string_view text);

    // Plain notation without exponent or trailing zeros: "12.5", "-0.001", "0", "1000".
    std::string text() const;

    bool isZero() const { return mantissa_ == 0; }
    bool isNegative() const { return negative_; }

    // The nearest double.
    double doubleValue() const;

    // The value with at most `scale` digits after the point (a negative scale rounds to tens,
    // hundreds, ...).
    Decimal rounded(int scale, RoundingMode mode = RoundingMode::plain) const;

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& lhs, const Decimal& rhs);
    friend Decimal operator-(const Decimal& lhs, const Decimal& rhs);
    friend Decimal operator*(const Decimal& lhs, const Decimal& rhs);
    friend Decimal operator/(const Decimal& lhs, const Decimal& rhs);
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
    Decimal& operator*=(const Decimal& other) { return *this = *this * other; }
    Decimal& operator/=(const Decimal& other) { return *this = *this / other; }

    // Values are kept without trailing zeros, so equal numbers have equal fields.
    friend bool operator==(const Decimal&, const Decimal&) = default;
    friend std::strong_ordering operator<=>(const Decimal& lhs, const Decimal& rhs);

private:
    using Mantissa = unsigned __int128;

    Decimal(bool negative, Mantissa mantissa, int exponent)
        : negative_(negative), mantissa_(mantissa), exponent_(exponent) {}

    bool negative_ = false;
    Mantissa mantissa_ = 0;  // below 10^38, no trailing zeros unless the exponent is at its top
    int exponent_ = 0;

    friend struct DecimalArithmetic;
};

}  // namespace brivel
