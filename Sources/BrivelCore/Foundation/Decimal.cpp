#include "BrivelCore/Foundation/Decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace brivel {

namespace {

using U128 = unsigned __int128;

constexpr std::array<U128, 40> makePowersOfTen() {
    std::array<U128, 40> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}

constexpr std::array<U128, 40> powerOfTen = makePowersOfTen();
constexpr U128 mantissaLimit = powerOfTen[Decimal::maxDigits];  // first value with 39 digits

int digitCount(U128 value) {
    int count = 1;
    while (count < 39 && value >= powerOfTen[count]) ++count;
    return count;
}

std::string decimalDigits(U128 value) {
    std::string digits;
    do {
        digits += static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// An unsigned integer of 320 bits (96 decimal digits): room for the exact product of two
// mantissas and for a mantissa shifted by 42 places, the widest intermediates used below.
class Wide {
public:
    Wide() = default;
    explicit Wide(U128 value) {
        limbs_[0] = static_cast<std::uint64_t>(value);
        limbs_[1] = static_cast<std::uint64_t>(value >> 64);
    }

    bool isZero() const {
        return std::all_of(limbs_.begin(), limbs_.end(), [](std::uint64_t limb) { return limb == 0; });
    }

    bool fitsMantissa() const {
        return limbs_[2] == 0 && limbs_[3] == 0 && limbs_[4] == 0 && low128() < mantissaLimit;
    }

    U128 low128() const { return static_cast<U128>(limbs_[1]) << 64 | limbs_[0]; }

    bool isOdd() const { return (limbs_[0] & 1) != 0; }

    // Callers keep the product within 320 bits.
    void multiplyBy(std::uint64_t factor) {
        U128 carry = 0;
        for (auto& limb : limbs_) {
            const U128 product = static_cast<U128>(limb) * factor + carry;
            limb = static_cast<std::uint64_t>(product);
            carry = product >> 64;
        }
    }

    void multiplyByPowerOfTen(int exponent) {
        for (; exponent >= 19; exponent -= 19) multiplyBy(static_cast<std::uint64_t>(powerOfTen[19]));
        if (exponent > 0) multiplyBy(static_cast<std::uint64_t>(powerOfTen[exponent]));
    }

    // Divides in place and returns the remainder.
    std::uint64_t divideBy(std::uint64_t divisor) {
        U128 remainder = 0;
        for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) {
            const U128 current = remainder << 64 | *limb;
            *limb = static_cast<std::uint64_t>(current / divisor);
            remainder = current % divisor;
        }
        return static_cast<std::uint64_t>(remainder);
    }

    // Divides in place by a divisor below 2^127 and returns the remainder (bit by bit: the
    // divisor does not fit a limb, and division is rare next to the other operations).
    U128 divideBy(U128 divisor) {
        U128 remainder = 0;
        for (int bit = bitCount - 1; bit >= 0; --bit) {
            remainder = remainder << 1 | ((limbs_[bit / 64] >> (bit % 64)) & 1);
            limbs_[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
            if (remainder >= divisor) {
                remainder -= divisor;
                limbs_[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
        return remainder;
    }

    void add(const Wide& other) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            const U128 sum = static_cast<U128>(limbs_[i]) + other.limbs_[i] + carry;
            limbs_[i] = static_cast<std::uint64_t>(sum);
            carry = static_cast<std::uint64_t>(sum >> 64);
        }
    }

    // Requires *this >= other.
    void subtract(const Wide& other) {
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            const std::uint64_t subtrahend = other.limbs_[i] + borrow;
            borrow = (subtrahend < borrow || limbs_[i] < subtrahend) ? 1 : 0;
            limbs_[i] -= subtrahend;
        }
    }

    static Wide product(U128 lhs, U128 rhs) {
        const std::uint64_t a[2] = {static_cast<std::uint64_t>(lhs), static_cast<std::uint64_t>(lhs >> 64)};
        const std::uint64_t b[2] = {static_cast<std::uint64_t>(rhs), static_cast<std::uint64_t>(rhs >> 64)};
        Wide result;
        for (int i = 0; i < 2; ++i) {
            U128 carry = 0;
            for (int j = 0; j < 2; ++j) {
                const U128 current = static_cast<U128>(a[i]) * b[j] + result.limbs_[i + j] + carry;
                result.limbs_[i + j] = static_cast<std::uint64_t>(current);
                carry = current >> 64;
            }
            result.limbs_[i + 2] = static_cast<std::uint64_t>(carry);
        }
        return result;
    }

private:
    static constexpr int bitCount = 320;
    std::array<std::uint64_t, 5> limbs_{};
};

// How dropped digits move the kept magnitude.
enum class Rounding { halfAwayFromZero, halfEven, towardZero, awayFromZero };

Rounding roundingFor(RoundingMode mode, bool negative) {
    switch (mode) {
        case RoundingMode::plain: return Rounding::halfAwayFromZero;
        case RoundingMode::bankers: return Rounding::halfEven;
        case RoundingMode::down: return negative ? Rounding::awayFromZero : Rounding::towardZero;
        case RoundingMode::up: return negative ? Rounding::towardZero : Rounding::awayFromZero;
    }
    return Rounding::halfAwayFromZero;
}

// The mantissa scaled up to exactly 38 digits, with the exponent lowered to match.
std::pair<U128, int> widened(U128 mantissa, int exponent) {
    const int shift = Decimal::maxDigits - digitCount(mantissa);
    return {mantissa * powerOfTen[shift], exponent - shift};
}

}  // namespace

// Turns exact (or, with `inexact`, slightly larger than given) intermediate results into
// canonical decimals.
struct DecimalArithmetic {
    // magnitude × 10^exponent, rounded to 38 digits and to an exponent of at least
    // `lowestExponent`. `inexact` says that nonzero digits below the magnitude were already
    // dropped; callers that set it leave at least one more digit to drop here. Nullopt when the
    // value is too large for the exponent range.
    static std::optional<Decimal> make(bool negative, Wide magnitude, int exponent, bool inexact,
                                       Rounding rounding, int lowestExponent = Decimal::minExponent) {
        int roundingDigit = 0;
        bool belowRoundingDigit = inexact;
        bool dropped = false;
        const auto dropDigit = [&] {
            belowRoundingDigit = belowRoundingDigit || roundingDigit != 0;
            roundingDigit = static_cast<int>(magnitude.divideBy(std::uint64_t{10}));
            ++exponent;
            dropped = true;
        };
        while (!magnitude.fitsMantissa()) dropDigit();
        while (exponent < lowestExponent) {
            if (magnitude.isZero()) {
                // Everything left is below the kept places: one jump instead of digit by digit.
                belowRoundingDigit = belowRoundingDigit || roundingDigit != 0;
                roundingDigit = 0;
                exponent = lowestExponent;
                dropped = true;
                break;
            }
            dropDigit();
        }
        U128 mantissa = magnitude.low128();
        if (dropped && roundsAway(rounding, roundingDigit, belowRoundingDigit, magnitude.isOdd())) {
            ++mantissa;
            if (mantissa == mantissaLimit) {
                mantissa = powerOfTen[Decimal::maxDigits - 1];
                ++exponent;
            }
        }
        return canonical(negative, mantissa, exponent);
    }

    static Decimal orThrow(std::optional<Decimal> value) {
        if (!value) throw std::overflow_error("Decimal overflow");
        return *value;
    }

    static std::optional<Decimal> canonical(bool negative, U128 mantissa, int exponent) {
        if (mantissa == 0) return Decimal();
        while (exponent > Decimal::maxExponent && mantissa < powerOfTen[Decimal::maxDigits - 1]) {
            mantissa *= 10;
            --exponent;
        }
        if (exponent > Decimal::maxExponent) return std::nullopt;
        while (exponent < Decimal::maxExponent && mantissa % 10 == 0) {
            mantissa /= 10;
            ++exponent;
        }
        return Decimal(negative, mantissa, exponent);
    }

    static bool roundsAway(Rounding rounding, int roundingDigit, bool belowRoundingDigit, bool keptIsOdd) {
        switch (rounding) {
            case Rounding::halfAwayFromZero: return roundingDigit >= 5;
            case Rounding::halfEven:
                return roundingDigit > 5 || (roundingDigit == 5 && (belowRoundingDigit || keptIsOdd));
            case Rounding::towardZero: return false;
            case Rounding::awayFromZero: return roundingDigit != 0 || belowRoundingDigit;
        }
        return false;
    }

    static std::optional<Decimal> add(const Decimal& lhs, bool lhsNegative, const Decimal& rhs,
                                      bool rhsNegative) {
        if (rhs.isZero()) return lhs.isZero() ? Decimal() : Decimal(lhsNegative, lhs.mantissa_, lhs.exponent_);
        if (lhs.isZero()) return Decimal(rhsNegative, rhs.mantissa_, rhs.exponent_);
        if (const auto sum = addSmall(lhs, lhsNegative, rhs, rhsNegative)) return sum;
        auto [high, highExponent] = widened(lhs.mantissa_, lhs.exponent_);
        auto [low, lowExponent] = widened(rhs.mantissa_, rhs.exponent_);
        bool highNegative = lhsNegative;
        bool lowNegative = rhsNegative;
        if (std::pair(highExponent, high) < std::pair(lowExponent, low)) {
            std::swap(high, low);
            std::swap(highExponent, lowExponent);
            std::swap(highNegative, lowNegative);
        }
        // Both have 38 digits, so the one with the higher exponent is the larger. When the
        // smaller lies more than 41 places lower, it only decides the rounding from below the
        // 38th digit, which any value in the same gap decides alike: a 1 at 42 places lower.
        int shift = highExponent - lowExponent;
        if (shift > 41) {
            low = 1;
            shift = 42;
        }
        Wide highMagnitude(high);
        highMagnitude.multiplyByPowerOfTen(shift);
        const Wide lowMagnitude(low);
        if (highNegative == lowNegative) {
            highMagnitude.add(lowMagnitude);
        } else {
            highMagnitude.subtract(lowMagnitude);  // never below zero: see above
        }
        return make(highNegative, highMagnitude, highExponent - shift, false, Rounding::halfAwayFromZero);
    }

    // The common case of amounts with a few digits: aligned, both stay below 10^37, so the
    // exact sum fits a mantissa (at an exponent already in range). Nullopt when the general
    // path is needed.
    static std::optional<Decimal> addSmall(const Decimal& lhs, bool lhsNegative, const Decimal& rhs,
                                           bool rhsNegative) {
        const int exponent = std::min(lhs.exponent_, rhs.exponent_);
        const int lhsShift = lhs.exponent_ - exponent;
        const int rhsShift = rhs.exponent_ - exponent;
        if (digitCount(lhs.mantissa_) + lhsShift > Decimal::maxDigits - 1 ||
            digitCount(rhs.mantissa_) + rhsShift > Decimal::maxDigits - 1) {
            return std::nullopt;
        }
        const U128 left = lhs.mantissa_ * powerOfTen[lhsShift];
        const U128 right = rhs.mantissa_ * powerOfTen[rhsShift];
        if (lhsNegative == rhsNegative) return canonical(lhsNegative, left + right, exponent);
        return left >= right ? canonical(lhsNegative, left - right, exponent)
                             : canonical(rhsNegative, right - left, exponent);
    }

    static std::optional<Decimal> multiply(const Decimal& lhs, const Decimal& rhs) {
        if (lhs.isZero() || rhs.isZero()) return Decimal();
        return make(lhs.negative_ != rhs.negative_, Wide::product(lhs.mantissa_, rhs.mantissa_),
                    lhs.exponent_ + rhs.exponent_, false, Rounding::halfAwayFromZero);
    }

    static std::optional<Decimal> divide(const Decimal& lhs, const Decimal& rhs) {
        if (rhs.isZero()) throw std::domain_error("Decimal division by zero");
        if (lhs.isZero()) return Decimal();
        // A 38-digit dividend shifted 39 places over a divisor of at most 38 digits gives a
        // quotient of at least 39 digits, so the remainder only ever sits below a dropped digit.
        const auto [dividend, dividendExponent] = widened(lhs.mantissa_, lhs.exponent_);
        Wide quotient(dividend);
        quotient.multiplyByPowerOfTen(39);
        const U128 remainder = quotient.divideBy(rhs.mantissa_);
        return make(lhs.negative_ != rhs.negative_, quotient, dividendExponent - 39 - rhs.exponent_,
                    remainder != 0, Rounding::halfAwayFromZero);
    }

    static std::strong_ordering compareMagnitudes(const Decimal& lhs, const Decimal& rhs) {
        if (lhs.isZero() || rhs.isZero()) return !lhs.isZero() <=> !rhs.isZero();
        const auto [left, leftExponent] = widened(lhs.mantissa_, lhs.exponent_);
        const auto [right, rightExponent] = widened(rhs.mantissa_, rhs.exponent_);
        if (leftExponent != rightExponent) return leftExponent <=> rightExponent;
        return left <=> right;
    }

    static std::optional<Decimal> parse(std::string_view text) {
        std::size_t index = 0;
        const auto atDigit = [&] { return index < text.size() && text[index] >= '0' && text[index] <= '9'; };
        bool negative = false;
        if (index < text.size() && (text[index] == '-' || text[index] == '+')) {
            negative = text[index] == '-';
            ++index;
        }
        U128 mantissa = 0;
        int significantDigits = 0;
        long long exponent = 0;
        bool anyDigit = false;
        // Digits past the 38th significant one are cut off; in the integer part each still
        // counts as a place.
        const auto takeDigit = [&](bool fractional) {
            const int digit = text[index++] - '0';
            anyDigit = true;
            if (significantDigits == 0 && digit == 0) {
                if (fractional) --exponent;
                return;
            }
            if (significantDigits < Decimal::maxDigits) {
                mantissa = mantissa * 10 + static_cast<unsigned>(digit);
                ++significantDigits;
                if (fractional) --exponent;
            } else if (!fractional) {
                ++exponent;
            }
        };
        while (atDigit()) takeDigit(false);
        if (index < text.size() && text[index] == '.') {
            ++index;
            while (atDigit()) takeDigit(true);
        }
        if (!anyDigit) return std::nullopt;
        if (index < text.size() && (text[index] == 'e' || text[index] == 'E')) {
            ++index;
            bool exponentNegative = false;
            if (index < text.size() && (text[index] == '-' || text[index] == '+')) {
                exponentNegative = text[index] == '-';
                ++index;
            }
            if (!atDigit()) return std::nullopt;
            // Saturates far beyond any representable exponent, so huge ones cannot overflow.
            long long written = 0;
            while (atDigit()) written = std::min(written * 10 + (text[index++] - '0'), 1'000'000'000LL);
            exponent += exponentNegative ? -written : written;
        }
        if (index != text.size()) return std::nullopt;
        exponent = std::clamp(exponent, -2'000'000'000LL, 2'000'000'000LL);
        return make(negative, Wide(mantissa), static_cast<int>(exponent), false, Rounding::towardZero);
    }
};

Decimal::Decimal(std::int64_t value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the most negative value representable.
    const auto magnitude = negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    *this = *DecimalArithmetic::canonical(negative, magnitude, 0);
}

std::optional<Decimal> Decimal::parse(std::string_view text) { return DecimalArithmetic::parse(text); }

std::string Decimal::text() const {
    if (isZero()) return "0";
    const std::string digits = decimalDigits(mantissa_);
    std::string text = negative_ ? "-" : "";
    if (exponent_ >= 0) {
        text += digits;
        text.append(static_cast<std::size_t>(exponent_), '0');
    } else if (const auto fractionDigits = static_cast<std::size_t>(-exponent_); digits.size() > fractionDigits) {
        text += std::string_view(digits).substr(0, digits.size() - fractionDigits);
        text += '.';
        text += std::string_view(digits).substr(digits.size() - fractionDigits);
    } else {
        text += "0.";
        text.append(fractionDigits - digits.size(), '0');
        text += digits;
    }
    return text;
}

double Decimal::doubleValue() const {
    // The correctly rounded reading of "<mantissa>e<exponent>".
    std::string text = negative_ ? "-" : "";
    text += decimalDigits(mantissa_);
    text += 'e';
    text += std::to_string(exponent_);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Decimal Decimal::rounded(int scale, RoundingMode mode) const {
    // Beyond ±1000 places every decimal rounds alike; the clamp keeps -scale from overflowing.
    const int lowestExponent = -std::clamp(scale, -1000, 1000);
    if (isZero() || exponent_ >= lowestExponent) return *this;
    return DecimalArithmetic::orThrow(DecimalArithmetic::make(
        negative_, Wide(mantissa_), exponent_, false, roundingFor(mode, negative_), lowestExponent));
}

Decimal Decimal::operator-() const { return isZero() ? *this : Decimal(!negative_, mantissa_, exponent_); }

Decimal operator+(const Decimal& lhs, const Decimal& rhs) {
    return DecimalArithmetic::orThrow(DecimalArithmetic::add(lhs, lhs.negative_, rhs, rhs.negative_));
}

Decimal operator-(const Decimal& lhs, const Decimal& rhs) {
    return DecimalArithmetic::orThrow(DecimalArithmetic::add(lhs, lhs.negative_, rhs, !rhs.negative_));
}

Decimal operator*(const Decimal& lhs, const Decimal& rhs) {
    return DecimalArithmetic::orThrow(DecimalArithmetic::multiply(lhs, rhs));
}

Decimal operator/(const Decimal& lhs, const Decimal& rhs) {
    return DecimalArithmetic::orThrow(DecimalArithmetic::divide(lhs, rhs));
}

std::strong_ordering operator<=>(const Decimal& lhs, const Decimal& rhs) {
    if (lhs.negative_ != rhs.negative_) return rhs.negative_ <=> lhs.negative_;
    const auto magnitudes = DecimalArithmetic::compareMagnitudes(lhs, rhs);
    return lhs.negative_ ? 0 <=> magnitudes : magnitudes;
}

}  // namespace brivel
