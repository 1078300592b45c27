/*
 * Checks how text from a database column becomes an integer, a time, a flag, a UUID or an engine.
 * The readers take the whole text or nothing: a stray space, a wrong case in an engine's name or a
 * value out of range gives an empty result, not a near guess. NULL also reads as empty, except
 * that a flag is then false, and required turns an empty result into an error.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Persistence/ColumnReading.hpp"

namespace brivel {
namespace {

using ColumnReading::Column;

TEST(ColumnReadingTest, IntegersTakeASignAndDigitsOnly) {
    // The limits of int64_t are accepted and one above the maximum is refused, not clamped.
    const std::pair<Column, std::optional<std::int64_t>> cases[] = {
        {"3", 3},
        {"+3", 3},
        {"-3", -3},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"3.0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-3", std::nullopt},
        {"--3", std::nullopt},
        {"0x10", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ColumnReading::integer(text), value) << text.value_or("NULL");
}

TEST(ColumnReadingTest, TimesAreWholeFiniteNumbersOfUnixSeconds) {
    // Exponents are allowed, but 1e999 overflows a double to infinity and is refused like the
    // written "Inf".
    const std::pair<Column, std::optional<double>> cases[] = {
        {"1767139200.12346", 1767139200.12346},
        {"978307200", 978307200},
        {"+1.5", 1.5},
        {"-1.5", -1.5},
        {".5", 0.5},
        {"1e3", 1000},
        {" 1.5", std::nullopt},
        {"1.5 ", std::nullopt},
        {"Inf", std::nullopt},
        {"-Inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        const auto time = ColumnReading::time(text);
        EXPECT_EQ(time.has_value(), seconds.has_value()) << text.value_or("NULL");
        // A mismatch has already been reported by the check above; this guard keeps an empty
        // optional from being dereferenced.
        if (time && seconds) {
            EXPECT_EQ(*time, Date::fromUnix(*seconds)) << *text;
        }
    }
}

TEST(ColumnReadingTest, FlagsUUIDsAndEnginesAreExact) {
    EXPECT_TRUE(ColumnReading::flag("1"));
    // Only the exact text "1" is true. Anything else, NULL included, is false and raises no error.
    for (const Column& text : {Column("0"), Column("true"), Column(" 1"), Column()})
        EXPECT_FALSE(ColumnReading::flag(text));

    const UUID id;
    std::string lower = id.text();
    // tolower is undefined for negative values other than EOF, and char may be signed, hence the
    // cast to unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ColumnReading::uuid(lower), id);
    EXPECT_FALSE(ColumnReading::uuid(id.text() + " "));

    EXPECT_EQ(ColumnReading::engine("Claude Code"), Engine::claude);
    EXPECT_FALSE(ColumnReading::engine("claude code"));
    // required is for columns that must have a value: the empty result of reading NULL becomes a
    // CorruptFileError.
    EXPECT_THROW(ColumnReading::required(ColumnReading::engine(std::nullopt)), CorruptFileError);
}

}  // namespace
}  // namespace brivel
