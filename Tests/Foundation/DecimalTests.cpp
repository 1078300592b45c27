/*
 * Holds Decimal to exact base-ten arithmetic with 38 significant digits. Text goes in through D(),
 * and many results are compared as text, so that a wrong digit, sign or trailing zero shows.
 * Reading cuts off digits past the 38th, whereas sums, products and quotients round half away from
 * zero there. Results that are too large throw, and those below the smallest place, 10^-128, round
 * at it.
 */
#include "BrivelCore/Foundation/Decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace brivel {
namespace {

Decimal D(const std::string& text) {
    const auto value = Decimal::parse(text);
    // Throwing makes a mistyped number in a test fail with its text, where dereferencing an empty
    // optional would be undefined behaviour.
    if (!value) throw std::invalid_argument("not a decimal: " + text);
    return *value;
}

TEST(DecimalTest, ReadsPlainAndExponentFormsExactly) {
    // The expected text has one form per value: no exponent, no plus sign, no negative zero and no
    // needless zeros. 1.5E-2 moves the point two places left and gives 0.015.
    const std::pair<const char*, std::string> cases[] = {
        {"12.50", "12.5"},   {"-3", "-3"},        {"1e3", "1000"},    {"1.5E-2", "0.015"},
        {"0", "0"},          {"-0", "0"},         {"0.000", "0"},     {".5", "0.5"},
        {"5.", "5"},         {"+7", "7"},         {"-0.001", "-0.001"}, {"1E+2", "100"},
        {"00012.3400", "12.34"}, {"2.5e-3", "0.0025"}, {"-12345.678e2", "-1234567.8"},
        {"0.1", "0.1"},      {"1e-128", "0." + std::string(127, '0') + "1"},
    };
    for (const auto& [text, expected] : cases) {
        const auto value = Decimal::parse(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(value->text(), expected) << text;
    }
}

TEST(DecimalTest, RefusesTextThatIsNotANumber) {
    // A lone point is refused although .5 and 5. are read: one side of the point needs a digit. An
    // exponent mark likewise needs whole digits after it.
    for (const char* text : {"", "abc", "1..2", "--1", ".", "-", "+", "1e", "1e+", "e5", " 1", "1 ",
                             "0x10", "1,5", "1.2.3", "NaN", "inf", "1e5.5", "+-1", "1_000"}) {
        EXPECT_FALSE(Decimal::parse(text)) << '"' << text << '"';
    }
}

TEST(DecimalTest, KeepsThirtyEightDigitsWithoutLoss) {
    // Each text has 38 significant digits wherever its point stands; the 0 before the point does
    // not count.
    for (const char* text : {"12345678901234567890123456789012345678", "99999999999999999999999999999999999999",
                             "-0.12345678901234567890123456789012345678",
                             "1234567890123456789.0123456789012345678"}) {
        EXPECT_EQ(D(text).text(), text);
    }
}

TEST(DecimalTest, CutsOffDigitsBeyondTheThirtyEighth) {
    // The 39th digit, a 9, is dropped without rounding up the 8 before it. A 0 fills its place so
    // that the magnitude stays.
    EXPECT_EQ(D("123456789012345678901234567890123456789").text(), "123456789012345678901234567890123456780");
    EXPECT_EQ(D("0.999999999999999999999999999999999999999999").text(),
              "0.99999999999999999999999999999999999999");
    EXPECT_EQ(D("-1.000000000000000000000000000000000000009").text(), "-1");
}

TEST(DecimalTest, RangeOfTheExponent) {
    EXPECT_EQ(D("1e164").text(), "1" + std::string(164, '0'));  // 10^37 × 10^127
    // An exponent above 127 is read only while the coefficient has room for the extra zeros; 1e165
    // would need a 39th digit.
    EXPECT_FALSE(Decimal::parse("1e165"));
    EXPECT_FALSE(Decimal::parse("1e99999999999999999999"));
    EXPECT_EQ(D("1e-129").text(), "0");  // below the smallest place
    // Zero has no magnitude to overflow, so this huge exponent is accepted where the one above was
    // not.
    EXPECT_EQ(D("0e99999999999").text(), "0");

    // Both the 38-digit coefficient and the exponent are at their top, so neither can take up a
    // tenfold product or a doubling. Rounding up to a multiple of 10^165 gives 10^165, which is
    // out of range as well.
    const Decimal largest = D("9.9999999999999999999999999999999999999e164");
    EXPECT_THROW(largest * Decimal(10), std::overflow_error);
    EXPECT_THROW(largest + largest, std::overflow_error);
    EXPECT_THROW(largest.rounded(-165, RoundingMode::up), std::overflow_error);
    EXPECT_EQ((largest - largest).text(), "0");
    // Results below the smallest place round at it.
    EXPECT_EQ((D("1e-128") / Decimal(10)).text(), "0");
    // 5e-129 is exactly half the smallest place and rounds away from zero, while the 1e-129 above
    // is less than half and vanishes.
    EXPECT_EQ(D("5e-128") / Decimal(10), D("1e-128"));
}

TEST(DecimalTest, SumsThatBinaryFloatingPointGetsWrong) {
    EXPECT_EQ(D("0.1") + D("0.2"), D("0.3"));
    EXPECT_EQ((D("0.1") + D("0.2")).text(), "0.3");
    Decimal cents;
    // Binary doubles would gather an error over these thousand additions and miss 10.
    for (int i = 0; i < 1000; ++i) cents += D("0.01");
    EXPECT_EQ(cents.text(), "10");
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold.
    EXPECT_EQ((D("9007199254740993.01") + D("0.01")).text(), "9007199254740993.02");
    EXPECT_EQ((D("123456789012345678901234.56") - D("0.57")).text(), "123456789012345678901233.99");
    EXPECT_EQ((D("1.50") - D("1.5")).text(), "0");
    EXPECT_FALSE((D("1.50") - D("1.5")).isNegative());
    EXPECT_EQ((D("2") - D("5.25")).text(), "-3.25");
    EXPECT_TRUE((D("2") - D("5.25")).isNegative());
}

TEST(DecimalTest, RoundsSumsBeyondThirtyEightDigits) {
    const Decimal big = D("1e37");  // 38 digits before the point
    // No digit is left for a fraction, so 0.5 rounds the last whole digit up and 0.49 is lost.
    EXPECT_EQ((big + D("0.5")).text(), "10000000000000000000000000000000000001");
    EXPECT_EQ((big + D("0.49")).text(), "10000000000000000000000000000000000000");
    // The difference has only 37 digits before the point, which frees one decimal place, so this
    // result is exact.
    EXPECT_EQ((big - D("0.4")).text(), "9999999999999999999999999999999999999.6");
    // Here the exact difference ends in 9.95, a tie at that one decimal place, and rounds away
    // from zero to 10^37. With 0.051 it ends in 9.949 and stays below.
    EXPECT_EQ((big - D("0.05")).text(), "10000000000000000000000000000000000000");
    EXPECT_EQ((big - D("0.051")).text(), "9999999999999999999999999999999999999.9");
    // Operands far apart: the smaller only nudges the rounding.
    EXPECT_EQ(D("1e100") - D("1e-100"), D("1e100"));
    EXPECT_EQ(D("1e40") - D("0.004"), D("1e40"));
    EXPECT_EQ(D("1e40") - D("0.6"), D("1e40"));
    EXPECT_EQ(D("1e60") + D("4.9e22"), D("1e60"));
    // The 38th digit of 1e60 stands for 10^23. 5e22 is half of that and rounds away from zero;
    // 4.9e22 is less than half and changes nothing.
    EXPECT_EQ(D("1e60") + D("5e22"), D("1.0000000000000000000000000000000000001e60"));
    EXPECT_EQ(D("-1e60") - D("5e22"), D("-1.0000000000000000000000000000000000001e60"));
}

TEST(DecimalTest, Multiplies) {
    EXPECT_EQ((D("1.1") * D("1.1")).text(), "1.21");
    EXPECT_EQ((D("-0.5") * D("0.02")).text(), "-0.01");
    EXPECT_EQ((D("19.99") * Decimal(3)).text(), "59.97");
    EXPECT_EQ((D("123.45") * Decimal(0)).text(), "0");
    const Decimal nines = D("99999999999999999999999999999999999999");
    // (10^38 - 1)^2 is 10^76 - 2 × 10^38 + 1. Its first 38 digits are 10^38 - 2, and the final 1
    // is far too small to round them up.
    EXPECT_EQ(nines * nines, D("9.9999999999999999999999999999999999998e75"));
    // 4999999999999999999999999999999999999.95 rounds half away from zero at the 38th digit.
    EXPECT_EQ((D("1.5") * D("3333333333333333333333333333333333333.3")).text(),
              "5000000000000000000000000000000000000");
}

TEST(DecimalTest, DividesToThirtyEightDigits) {
    EXPECT_EQ((Decimal(2) / Decimal(3)).text(), "0.66666666666666666666666666666666666667");
    EXPECT_EQ((Decimal(-1) / Decimal(3)).text(), "-0.33333333333333333333333333333333333333");
    EXPECT_EQ((Decimal(2) / Decimal(3) * Decimal(100)).text(), "66.666666666666666666666666666666666667");
    // The third was already rounded down, so multiplying back gives a row of nines. Decimal keeps
    // no fractions that would restore the 1.
    EXPECT_EQ((Decimal(1) / Decimal(3) * Decimal(3)).text(), "0.99999999999999999999999999999999999999");
    EXPECT_EQ((Decimal(10) / Decimal(4)).text(), "2.5");
    EXPECT_EQ((Decimal(1) / Decimal(8)).text(), "0.125");
    EXPECT_EQ((D("0.3") / D("0.1")).text(), "3");
    // The quotient 1e-130 lies two places below the smallest one and becomes 0 without an error.
    EXPECT_EQ((D("1e-100") / D("1e30")).text(), "0");
    EXPECT_EQ((D("99999999999999999999999999999999999999") / D("0.00000000000000000000000000000000000003")).text(),
              "3333333333333333333333333333333333333300000000000000000000000000000000000000");
    EXPECT_EQ((Decimal(2) / D("-7")).text(), "-0.28571428571428571428571428571428571429");
    EXPECT_THROW(Decimal(1) / Decimal(), std::domain_error);
}

TEST(DecimalTest, ComparesByValueAcrossExponents) {
    EXPECT_EQ(D("1.5"), D("1.50"));
    EXPECT_EQ(D("1e3"), Decimal(1000));
    EXPECT_EQ(D("-0"), Decimal());
    EXPECT_LT(D("1.5"), D("1.51"));
    EXPECT_LT(D("-2"), D("-1.5"));
    EXPECT_LT(D("-0.001"), Decimal());
    EXPECT_GT(Decimal(100), D("99.999999"));
    EXPECT_GT(D("1e-128"), Decimal());
    EXPECT_LT(D("0.09"), D("0.1"));
    EXPECT_GT(D("1e164"), D("9.9e163"));
    EXPECT_LT(D("-1e164"), D("-9.9e163"));
    // These differ only at the 38th decimal place; a comparison by way of double would call them
    // equal.
    EXPECT_NE(D("0.1"), D("0.10000000000000000000000000000000000001"));
}

TEST(DecimalTest, RoundsToAScale) {
    struct Case {
        // scale counts places after the point. A negative scale rounds before it: -2 rounds to
        // hundreds and takes 1234 to 1200.
        const char* value;
        int scale;
        RoundingMode mode;
        const char* expected;
    };
    // down goes toward negative and up toward positive infinity, so -1.2345 becomes -1.24 and
    // -1.23. plain takes halves away from zero, and bankers takes them to the even digit: 1250
    // becomes 1200 but 1350 becomes 1400. A scale finer than the value leaves it alone.
    const Case cases[] = {
        {"2.5", 0, RoundingMode::plain, "3"},       {"-2.5", 0, RoundingMode::plain, "-3"},
        {"2.4", 0, RoundingMode::plain, "2"},       {"2.5", 0, RoundingMode::bankers, "2"},
        {"3.5", 0, RoundingMode::bankers, "4"},     {"2.501", 0, RoundingMode::bankers, "3"},
        {"-2.5", 0, RoundingMode::bankers, "-2"},   {"1.2345", 2, RoundingMode::down, "1.23"},
        {"-1.2345", 2, RoundingMode::down, "-1.24"}, {"1.2345", 2, RoundingMode::up, "1.24"},
        {"-1.2345", 2, RoundingMode::up, "-1.23"},  {"1.005", 2, RoundingMode::plain, "1.01"},
        {"1234", -2, RoundingMode::plain, "1200"},  {"1250", -2, RoundingMode::bankers, "1200"},
        {"1350", -2, RoundingMode::bankers, "1400"}, {"12.3", 5, RoundingMode::plain, "12.3"},
        {"0.0001", 2, RoundingMode::plain, "0"},    {"0.005", 2, RoundingMode::plain, "0.01"},
        {"9.999", 2, RoundingMode::plain, "10"},    {"0.0001", 2, RoundingMode::up, "0.01"},
        {"-0.0001", 2, RoundingMode::up, "0"},      {"5", -200, RoundingMode::plain, "0"},
        {"0.66666666666666666666666666666666666667", 2, RoundingMode::plain, "0.67"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D(c.value).rounded(c.scale, c.mode).text(), c.expected)
            << c.value << " to " << c.scale << " places, mode " << static_cast<int>(c.mode);
    }
}

TEST(DecimalTest, ConvertsFromIntegersAndToDouble) {
    // The magnitude of this minimum is one more than the largest int64, so it cannot be found by
    // negating within that type.
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).text(), "-9223372036854775808");
    EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::max()).text(), "9223372036854775807");
    EXPECT_EQ(Decimal(-1200).text(), "-1200");
    EXPECT_EQ(Decimal(-1200), D("-1.2e3"));
    // Compared without tolerance: the result must be the very double that the literal stands for.
    EXPECT_EQ(D("0.1").doubleValue(), 0.1);
    EXPECT_EQ(D("-12345.678").doubleValue(), -12345.678);
    EXPECT_EQ(D("1e-128").doubleValue(), 1e-128);
    EXPECT_EQ(D("12345678901234567890123456789012345678").doubleValue(), 1.2345678901234568e37);
    EXPECT_EQ(Decimal().doubleValue(), 0.0);
}

}  // namespace
}  // namespace brivel
