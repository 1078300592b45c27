/*
 * Each test builds small `Json` values and compares the writer's output with the exact expected
 * text, so a change of one byte shows. The tests cover string escapes, number forms, key order and
 * the pretty layout, and the last one turns to editing and comparing `JsonObject`. They share no
 * state, and the layout of a style can be changed here one test at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "BrivelCore/Foundation/Json.hpp"

namespace brivel {
namespace {

// Escaping the slash is a property of the style, separate from sorting: the two encoder styles
// write `\/` in keys and values alike, while `sortedPlain` sorts and still leaves the slash bare.
TEST(JsonWriter, EscapesSlashesOnlyInTheEncoderForms) {
    const Json json(JsonObject{{"path/key", "/Users/ada/a.md"}});
    EXPECT_EQ(json.write(JsonStyle::encoder), R"({"path\/key":"\/Users\/ada\/a.md"})");
    EXPECT_EQ(json.write(JsonStyle::sortedEncoder), R"({"path\/key":"\/Users\/ada\/a.md"})");
    EXPECT_EQ(json.write(JsonStyle::sortedPlain), R"({"path/key":"/Users/ada/a.md"})");
    EXPECT_EQ(json.write(JsonStyle::serializer), R"({"path/key":"/Users/ada/a.md"})");
}

TEST(JsonWriter, EscapesControlCharactersAndWritesUnicodeAsUtf8) {
    const Json json(std::string("\"\\\b\f\n\r\t\x01\x1f\x7f", 10) + "中文é😀\u2028");
    EXPECT_EQ(json.write(JsonStyle::serializer), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f中文é😀\u2028\"");
}

TEST(JsonWriter, ReplacesBrokenUtf8SoTheOutputStaysJson) {
    // The literal is split because a hex escape takes every hex digit that follows: `\xFFb` would
    // be one escape. Each rejected byte gives one U+FFFD: 1 for the stray FF, 2 for the unfinished
    // E4 B8, 3 for the encoded surrogate ED A0 80.
    const Json json(std::string("a\xFF" "b\xE4\xB8" "c\xED\xA0\x80"));
    const std::string written = json.write();
    EXPECT_EQ(written, "\"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFD\"");
    EXPECT_NO_THROW(Json::parse(written));
}

TEST(JsonWriter, WritesDoublesAsThePlatformEncoder) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {694224000, "694224000"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {-2, "-2"},
        {0, "0"},
        {-0.0, "-0"},
        {1e-4, "0.0001"},
        {1.25e-5, "1.25e-05"},
        {1e-5, "1e-05"},
        {5e-324, "5e-324"},
        {123456.789, "123456.789"},
        {1e16, "10000000000000000"},
        {18014398509481984.0, "18014398509481984"},  // 2^54: the last integral form
        {18014398509481988.0, "1.8014398509481988e+16"},
        {1e100, "1e+100"},
        {764553600.123456, "764553600.123456"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    // Doubles near 2^54 are 4 apart, so the table's 18014398509481988 is the very next value and
    // already takes an exponent. On the small side 0.0001 stays plain and 1e-05 does not.
    for (const auto& c : cases) EXPECT_EQ(Json(c.value).numberText(), c.text) << c.text;
    // JSON has no form for these values, so they are refused on construction and never reach the
    // writer.
    EXPECT_THROW(Json(std::nan("")), std::domain_error);
    EXPECT_THROW(Json{std::numeric_limits<double>::infinity()}, std::domain_error);
}

TEST(JsonWriter, WritesIntegersAndNumberTextAsGiven) {
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
    // and the minus sign is applied only afterwards.
    EXPECT_EQ(Json(std::int64_t{-9223372036854775807 - 1}).numberText(), "-9223372036854775808");
    EXPECT_EQ(Json(std::uint64_t{18446744073709551615u}).numberText(), "18446744073709551615");
    EXPECT_EQ(Json::number("-0.001").write(), "-0.001");
    EXPECT_THROW(Json::number("1."), std::invalid_argument);
    EXPECT_THROW(Json::number("NaN"), std::invalid_argument);
}

TEST(JsonWriter, SortsKeysAsThePlatformDoes) {
    const Json json(JsonObject{
        {"text", 1}, {"kind", 1}, {"id", 1}, {"from", 1}, {"date", 1},
        {"item10", 1}, {"item9", 1}, {"Zed", 1}, {"alpha", 1}, {"_1", 1}, {"_0", 1},
    });
    // Letters compare without case, so `Zed` comes last, and runs of digits compare as numbers, so
    // `item9` precedes `item10`.
    EXPECT_EQ(json.write(JsonStyle::sortedPlain),
              R"({"_0":1,"_1":1,"alpha":1,"date":1,"from":1,"id":1,"item9":1,"item10":1,"kind":1,"text":1,"Zed":1})");
    // Keys that differ only in case keep one fixed order.
    EXPECT_EQ(Json(JsonObject{{"b", 1}, {"B", 2}, {"a", 3}}).write(JsonStyle::sortedPlain), R"({"a":3,"B":2,"b":1})");
    // Nested objects are sorted too; the insertion-order forms keep the given order.
    const Json nested(JsonObject{{"z", JsonObject{{"y", 1}, {"x", 2}}}, {"a", 0}});
    EXPECT_EQ(nested.write(JsonStyle::sortedEncoder), R"({"a":0,"z":{"x":2,"y":1}})");
    EXPECT_EQ(nested.write(JsonStyle::encoder), R"({"z":{"y":1,"x":2},"a":0})");
}

TEST(JsonWriter, PrettyPrintsWithTwoSpacesAndSpacedColons) {
    const Json json(JsonObject{
        {"mcpServers", JsonObject{{"brivel", JsonObject{{"command", "/usr/bin/brivel-memory"},
                                                        {"args", Json::Array{"--tool", "cursor"}}}}}},
        {"empty", Json::Array{}},
        {"none", JsonObject{}},
    });
    // An empty array or object still takes three lines, the middle one blank.
    EXPECT_EQ(json.writePretty(JsonStyle::sortedPlain),
              "{\n"
              "  \"empty\" : [\n"
              "\n"
              "  ],\n"
              "  \"mcpServers\" : {\n"
              "    \"brivel\" : {\n"
              "      \"args\" : [\n"
              "        \"--tool\",\n"
              "        \"cursor\"\n"
              "      ],\n"
              "      \"command\" : \"/usr/bin/brivel-memory\"\n"
              "    }\n"
              "  },\n"
              "  \"none\" : {\n"
              "\n"
              "  }\n"
              "}");
    EXPECT_EQ(Json(JsonObject{}).writePretty(), "{\n\n}");
    EXPECT_EQ(Json("a/b").writePretty(JsonStyle::encoder), R"("a\/b")");
}

TEST(JsonWriter, ObjectsEditInPlaceAndCompareWithoutRegardToOrder) {
    JsonObject object{{"a", 1}, {"b", 2}};
    // Setting a present key replaces its value where it stands; a new key goes to the end.
    object.set("a", "one");
    object.set("c", 3);
    EXPECT_TRUE(object.remove("b"));
    EXPECT_FALSE(object.remove("b"));
    EXPECT_EQ(Json(object).write(), R"({"a":"one","c":3})");
    EXPECT_EQ(Json(object), Json(JsonObject{{"c", 3}, {"a", "one"}}));
    EXPECT_NE(Json(object), Json(JsonObject{{"c", 3}}));
    // Equal in value, yet unequal here: the number's written form counts.
    EXPECT_NE(Json(1), Json::number("1.0"));
}

}  // namespace
}  // namespace brivel
