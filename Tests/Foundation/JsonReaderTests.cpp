/*
 * Tests the JSON reader and the value type it builds. Most tests parse a short text and compare
 * the result with a value built in code, or with the exact text of a number; bad input has to
 * throw a DecodingError. Shaped reads keep only named members, and bounds limit how many values
 * are read or set what happens to repeated keys. The reader reuses its buffers between texts, so
 * several tests follow a failed or very long read with a short one that must come out whole.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/JsonShape.hpp"

namespace brivel {
namespace {

TEST(JsonReader, RefusesWhatThePlatformDecoderRefuses) {
    // Built by count, because a string made from the literal "\0" would be empty.
    const std::string nul(1, '\0');
    const struct {
        const char* why;
        // A std::string rather than a char pointer, so that the cases with a NUL byte keep their
        // full length.
        std::string text;
    } cases[] = {
        {"empty text", ""},
        {"only blanks", " \n\t "},
        {"invalid UTF-8 in a string", "[\"\xFF\"]"},
        {"overlong UTF-8", "\"\xC0\xAF\""},
        {"lone low surrogate", R"(["\udc00"])"},
        {"lone high surrogate", R"(["\ud800"])"},
        {"high surrogate before a plain escape", R"(["\ud800\u0041"])"},
        {"unknown escape", R"(["\x"])"},
        {"unknown escape in a key", R"({"a\x":1})"},
        {"lone high surrogate in a key", R"({"\ud800":1})"},
        {"short unicode escape", R"(["\u12"])"},
        {"raw control character in a string", "[\"a\x01\"]"},
        {"raw line feed in a string", "[\"a\nb\"]"},
        {"NaN", "[NaN]"},
        {"Infinity", "[Infinity]"},
        {"leading zero", "[01]"},
        {"negative leading zero", "[-01]"},
        {"leading plus", "[+1]"},
        {"bare point", "[.5]"},
        {"point without fraction", "[1.]"},
        {"exponent without digits", "[1e]"},
        {"bare minus", "[-]"},
        {"hex number", "[0x10]"},
        {"leading zero at the top", "01"},
        {"trailing comma in an array", "[1,]"},
        {"trailing comma in an object", R"({"a":1,})"},
        {"missing comma", "[1 2]"},
        {"missing colon", R"({"a" 1})"},
        {"unquoted key", "{a:1}"},
        {"single quotes", "['a']"},
        {"line comment", "[1] // note"},
        {"block comment", "[1 /* note */]"},
        {"garbage after an array", "[1]]"},
        {"garbage after an object", "{} x"},
        {"second value at the top", "1 2"},
        {"garbage after a string", "\"abc\" 1"},
        {"garbage after true", "true false"},
        {"letter after null at the top", "nulln"},
        {"digit after null at the top", "null1"},
        {"letter after false at the top", "falsex"},
        {"NUL after true at the top", "true" + nul},
        {"truncated literal", "[nul]"},
        {"literal with a tail", "[truex]"},
        {"capitalised literal", "[True]"},
        {"unclosed array", "[1"},
        {"unclosed object", R"({"a":1)"},
        {"unclosed string", R"(["abc)"},
        {"NUL byte after the value", "{}" + nul},
    };
    // A shaped read refuses the same texts, also where it would drop the value.
    const JsonShape nothing, keep{{{"keep", nullptr}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each text is read three ways: in full, with a shape that names no members, and as the
        // value of a member the shape drops. In the last, "1 2" becomes {"keep":1,"drop":1 2}, so
        // a dropped value must be checked as strictly as a kept one.
        for (const auto& read : std::initializer_list<std::function<Json()>>{
                 [&] { return Json::parse(c.text); }, [&] { return parseShaped(c.text, nothing); },
                 [&] { return parseShaped(R"({"keep":1,"drop":)" + c.text + "}", keep); }}) {
            try {
                read();
                ADD_FAILURE() << "accepted";
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
                EXPECT_EQ(error.debugDescription(), "The given data was not valid JSON.");
                EXPECT_STREQ(error.what(), "The data couldn’t be read because it isn’t in the correct format.");
                // Kind, description and message are the same for every case; what went wrong in
                // particular is left to underlying().
                EXPECT_FALSE(error.underlying().empty());
            }
        }
    }
}

TEST(JsonReader, AShapedReadKeepsOnlyTheNamedMembers) {
    // A null shape keeps the member's whole value. A shape behind a pointer is applied to the
    // value, and for an array to its elements.
    const JsonShape piece{{{"text", nullptr}}};
    const JsonShape shape{{{"a", nullptr}, {"list", &piece}}};
    const Json read = parseShaped(
        R"({"drop":{"x":[1,"y"]},"a":{"deep":[true]},"list":[{"text":"t","more":2},7],"a":"second"})", shape);
    // Traced: "drop" goes, the first "a" stays with all it holds, and the object in "list" loses
    // "more". The 7 is no object, so it passes unchanged, and the second "a" does not replace the
    // first.
    EXPECT_EQ(read, Json::parse(R"({"a":{"deep":[true]},"list":[{"text":"t"},7]})"));
    // The nesting limit counts inside dropped values too.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The surrounding object is a level of its own: 1 + 511 reaches the limit of 512, and 1 + 512
    // passes it.
    EXPECT_NO_THROW(parseShaped(R"({"drop":)" + nested(511) + "}", shape));
    EXPECT_THROW(parseShaped(R"({"drop":)" + nested(512) + "}", shape), DecodingError);
}

TEST(JsonReader, AcceptsFragmentsAtTheTopWithSurroundingBlanks) {
    EXPECT_EQ(Json::parse(" \"text\" \n"), Json("text"));
    // The number's text is kept without the blanks around it, sign and exponent included.
    EXPECT_EQ(Json::parse("\t-12.5e3\r\n").numberText(), "-12.5e3");
    EXPECT_EQ(Json::parse("0").numberText(), "0");
    EXPECT_EQ(Json::parse(" true "), Json(true));
    EXPECT_EQ(Json::parse("null"), Json());
    // Atoms alone at the top, then any number of blanks.
    EXPECT_EQ(Json::parse("true   "), Json(true));
    EXPECT_EQ(Json::parse(" false  \n\t\r "), Json(false));
    EXPECT_EQ(Json::parse("null \n\n\n\n"), Json());
    EXPECT_EQ(Json::parse("\xEF\xBB\xBF{\"a\":1}").objectValue().size(), 1u);  // a byte order mark
}

// The hostile texts of the fuzz corpus.
TEST(JsonReader, ReadsTheCorpusReproducers) {
    // BRIVEL_FIXTURES has to be defined by the build as a string literal; the corpus is found
    // relative to that folder.
    const std::string corpus = std::string(BRIVEL_FIXTURES) + "/../Fuzz/corpus/json/";
    EXPECT_EQ(Json::parse(Files::readFile(corpus + "json-root-bool-trailing-whitespace.json")), Json(true));
    EXPECT_EQ(Json::parse(Files::readFile(corpus + "json-root-false-trailing-whitespace.json")), Json(false));
    EXPECT_THROW(Json::parse(Files::readFile(corpus + "json-root-false-trailing-garbage.json")), DecodingError);
    EXPECT_THROW(Json::parse(Files::readFile(corpus + "json-root-null-trailing-garbage.json")), DecodingError);
}

TEST(JsonReader, KeepsNumberTextExactly) {
    // Each number would lose something as a double: digits, the final zero, the point, the form of
    // the exponent. The last is 2^53 + 1, which a double rounds to 9007199254740992.
    const Json json = Json::parse(R"([12345678901234567890123456789012345678, 1.50, -0.0, 1E+2, 9007199254740993])");
    const auto& numbers = json.arrayValue();
    ASSERT_EQ(numbers.size(), 5u);
    EXPECT_EQ(numbers[0].numberText(), "12345678901234567890123456789012345678");
    EXPECT_EQ(numbers[1].numberText(), "1.50");
    EXPECT_EQ(numbers[2].numberText(), "-0.0");
    EXPECT_EQ(numbers[3].numberText(), "1E+2");
    EXPECT_EQ(numbers[4].numberText(), "9007199254740993");
}

TEST(JsonReader, DecodesEscapesAndKeepsUnicode) {
    // The surrogate pair makes one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. An escaped
    // NUL is allowed in a string, though a raw one is not.
    const Json json = Json::parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "中文 ✓", "a\u0000b"])");
    const auto& texts = json.arrayValue();
    EXPECT_EQ(texts[0].stringValue(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(texts[1].stringValue(), "é中");
    EXPECT_EQ(texts[2].stringValue(), "😀");
    EXPECT_EQ(texts[3].stringValue(), "中文 ✓");
    // The length is given because the NUL would otherwise end the expected text after "a".
    EXPECT_EQ(texts[4].stringValue(), std::string("a\0b", 3));
}

TEST(JsonReader, KeepsInsertionOrderAndTheFirstValueOfARepeatedKey) {
    const Json json = Json::parse(R"({"b":1,"a":2,"b":3,"c":{"x":1,"x":[1,2]}})");
    const auto& object = json.objectValue();
    // Four members are written but "b" comes twice, so three remain, in the order in which the
    // keys first appeared.
    ASSERT_EQ(object.size(), 3u);
    EXPECT_EQ(object[0].key, "b");
    EXPECT_EQ(object[0].value.numberText(), "1");
    EXPECT_EQ(object[1].key, "a");
    EXPECT_EQ(object[2].key, "c");
    EXPECT_EQ(*object[2].value.objectValue().find("x"), Json(1));
    // Escaped and plain spellings are the same key.
    EXPECT_EQ(Json::parse(R"({"a":1,"\u0061":2})").objectValue().size(), 1u);
    // The later value must still be valid.
    EXPECT_THROW(Json::parse(R"({"a":1,"a":[1,]})"), DecodingError);
}

TEST(JsonReader, FindsRepeatedKeysInLargeObjects) {
    std::string text = "{";
    // Every member leaves a comma behind it, so the repeats can follow directly. They name an
    // early key and the last one, and neither may replace its number or add to the count.
    for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":\"later\",\"k99\":\"later\"}";
    const Json json = Json::parse(text);
    EXPECT_EQ(json.objectValue().size(), 100u);
    EXPECT_EQ(*json.objectValue().find("k7"), Json(7));
    EXPECT_EQ(*json.objectValue().find("k99"), Json(99));
}

// Read as JavaScript's JSON.parse reads it, a repeated key keeps its last value at the place of
// its first, at any depth and in objects of any size; or the text is refused.
TEST(JsonReader, KeepsTheLastValueOfARepeatedKeyOrRefusesTheTextWhenAsked) {
    JsonBounds last;
    last.repeatedKeys = JsonBounds::RepeatedKeys::keepLast;
    JsonBounds refuse;
    refuse.repeatedKeys = JsonBounds::RepeatedKeys::refuse;
    std::string large = "{";
    for (int i = 0; i < 100; ++i) large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    large += "\"k7\":\"later\",\"k99\":\"later\"}";
    // The expected form of the large text: "later" stands at the places of k7 and k99, with no
    // members at the end.
    std::string largeLast = "{";
    for (int i = 0; i < 100; ++i) {
        largeLast += "\"k" + std::to_string(i) + "\":" + (i == 7 || i == 99 ? "\"later\"" : std::to_string(i)) + ",";
    }
    // Overwrites the comma after the last member.
    largeLast.back() = '}';
    // In the second case the later object replaces the earlier one whole; the two are not merged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
        {R"({"s":{"a":{"x":1}},"s":{"b":{"x":2}}})", R"({"s":{"b":{"x":2}}})"},
        {R"({"s":{"a":"/old","a":"/new","a":"/newest"}})", R"({"s":{"a":"/newest"}})"},
        {R"({"a":1,"\u0061":2})", R"({"a":2})"},
        {large, largeLast},
    };
    for (const auto& [text, kept] : cases) {
        const Json json = Json::parse(text, last);
        // The expected text has no repeated keys, so reading it does not depend on the rule being
        // tested.
        EXPECT_EQ(json.write(JsonStyle::serializer), Json::parse(kept).write(JsonStyle::serializer)) << text;
        EXPECT_THROW(Json::parse(text, refuse), DecodingError) << text;
    }
    // Refusing touches only texts with a repeated key; this one has none and reads as usual.
    EXPECT_EQ(Json::parse(R"({"a":{"b":1},"c":[{"d":1}]})", refuse), Json::parse(R"({"a":{"b":1},"c":[{"d":1}]})"));
}

TEST(JsonReader, LimitsNesting) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The 512th level is the last one allowed. The brackets are balanced, so depth is the sole
    // reason for the refusal below.
    EXPECT_NO_THROW(Json::parse(nested(512)));
    EXPECT_THROW(Json::parse(nested(513)), DecodingError);
}

// Long arrays and objects gather their items past the first few thousand in blocks of their own:
// every item arrives, in order, at every depth, and a failure late in a long array leaves the
// next text read whole.
TEST(JsonReader, ABoundedReadStopsAtTheFirstValuePastTheBound) {
    // Every value counts, at any depth: the top value, elements and members' values.
    const struct {
        std::string text;
        std::size_t values;
    } cases[] = {
        {"7", 1},
        {"[]", 1},
        {"[0,[1,{}],\"a\"]", 6},
        {R"({"a":{"b":[null,true]},"c":"d"})", 6},
        {R"({"a":1,"a":2})", 3},  // a repeated key's later value is read, so it counts
    };
    // Each text is read at its exact count and at one less. In [0,[1,{}],"a"] the outer array, 0,
    // the inner array, 1, {} and "a" make 6; keys are not counted. For "7" the smaller bound is 0,
    // so 0 means that no value may be read, not that there is no limit.
    for (const auto& item : cases) {
        EXPECT_EQ(Json::parse(item.text, JsonBounds{item.values}), Json::parse(item.text)) << item.text;
        EXPECT_THROW(Json::parse(item.text, JsonBounds{item.values - 1}), JsonBoundError) << item.text;
    }
    // Reading stops there: the syntax error further on is never reached.
    EXPECT_THROW(Json::parse("[0,0,0,tru]", JsonBounds{3}), JsonBoundError);
    // With a bound of 3, the array and two zeros use it up and the third zero stops the read.
    // Without a bound the reader gets as far as "tru" and reports that.
    EXPECT_THROW(Json::parse("[0,0,0,tru]"), DecodingError);
    // A long text, on a reader of its own, and then a short one on the shared reader.
    std::string many = "[0";
    for (int i = 1; i < 1'000'000; ++i) many += ",0";
    many += "]";
    EXPECT_THROW(Json::parse(many, JsonBounds{65536}), JsonBoundError);
    // The same text without a bound has to arrive whole, although the read before it was stopped
    // midway.
    EXPECT_EQ(Json::parse(many).arrayValue().size(), 1'000'000u);
    // The array and its two items are exactly 3 values, so a count left over from an earlier read
    // would make this fail.
    EXPECT_EQ(Json::parse("[1,2]", JsonBounds{3}), Json(Json::Array{1, 2}));
}

TEST(JsonReader, ReadsLongArraysAndObjectsWhole) {
    std::string text = "[";
    for (int i = 0; i < 140'000; ++i) {
        // Item i is a pair of i and an object whose key and string length follow from i. For
        // 69,632 that is [69632,{"k3":"..."}] with 32 letters x, so a lost, doubled or swapped
        // item shows in its content. Lengths run from 0 to 39, which includes empty strings.
        text += (i ? ",[" : "[") + std::to_string(i) + ",{\"k" + std::to_string(i % 7) + "\":\"" +
                std::string(std::size_t(i % 40), 'x') + "\"}]";
    }
    text += "]";
    const Json value = Json::parse(text);
    ASSERT_EQ(value.arrayValue().size(), 140'000u);
    // Both ends, and both sides of 4,096 and of 69,632 (4,096 + 65,536), where an item gathered
    // into the wrong block would show.
    for (const int i : {0, 4095, 4096, 69'631, 69'632, 139'999}) {
        const Json::Array& pair = value.arrayValue()[std::size_t(i)].arrayValue();
        EXPECT_EQ(pair[0].numberText(), std::to_string(i));
        EXPECT_EQ(pair[1].objectValue()[0].key, "k" + std::to_string(i % 7));
        EXPECT_EQ(pair[1].objectValue()[0].value.stringValue(), std::string(std::size_t(i % 40), 'x'));
    }
    EXPECT_EQ(Json::parse(value.write()), value);

    std::string object = "{";
    // The closing brace is left off, so that the same 40,000 members can be given a valid end and
    // then a bad one.
    for (int i = 0; i < 40'000; ++i) object += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
    EXPECT_EQ(Json::parse(object + "}").objectValue().size(), 40'000u);
    EXPECT_THROW(Json::parse(object + ",}"), DecodingError);
    // The failure above came with 40,000 members already gathered, and none of them may turn up
    // here.
    EXPECT_EQ(Json::parse("[1,2]"), Json(Json::Array{1, 2}));
}

// Values held in place or apart, empty or not, behave alike.
TEST(JsonValue, KeepsEveryKindThroughCopiesMovesAndChanges) {
    const Json longNumber = Json::number("12345678901234567890.5e-7");
    EXPECT_EQ(longNumber.numberText(), "12345678901234567890.5e-7");
    EXPECT_EQ(Json::number("12345678901234").numberText(), "12345678901234");
    EXPECT_EQ(Json(-1234567890123456789LL).numberText(), "-1234567890123456789");
    // Numbers are compared by their text, so two spellings of the same amount differ.
    EXPECT_NE(Json::number("1"), Json::number("1.0"));

    Json empty("");
    EXPECT_EQ(empty.stringValue(), "");
    // The accessor returns a reference into the value, so an empty string can grow in place.
    empty.stringValue() += "now";
    EXPECT_EQ(empty, Json("now"));
    Json list = Json::Array{};
    // as_const selects the const accessor; the lines around it use the one that allows changes.
    EXPECT_TRUE(std::as_const(list).arrayValue().empty());
    list.arrayValue().push_back(Json::Object{});
    list.arrayValue()[0].objectValue().set("a", longNumber);
    EXPECT_EQ(list.write(), R"([{"a":12345678901234567890.5e-7}])");

    Json copy = list;
    // Changes the original after the copy was made. The copy must keep the long number, so the two
    // may not share what they hold in a way that shows.
    list.arrayValue()[0].objectValue().set("a", true);
    EXPECT_EQ(copy.write(), R"([{"a":12345678901234567890.5e-7}])");
    EXPECT_NE(copy, list);
    // A value moved out of itself.
    copy = std::move(copy.arrayValue()[0]);
    EXPECT_EQ(copy.write(), R"({"a":12345678901234567890.5e-7})");
    copy = std::move(copy.objectValue()[0].value);
    EXPECT_EQ(copy, longNumber);
    const Json& same = copy;  // a self-assignment, spelt so that no compiler takes it for a slip
    copy = same;
    EXPECT_EQ(copy, longNumber);
    // An accessor for another kind throws instead of converting; here the value is a number, and
    // below it is null.
    EXPECT_THROW(copy.stringValue(), std::bad_variant_access);
    EXPECT_THROW(Json().boolValue(), std::bad_variant_access);
}

TEST(JsonReader, ReadsTheSameAfterAFailure) {
    // The reader reuses its buffers from text to text.
    EXPECT_THROW(Json::parse(R"({"a":[1,{"b":[2,3,)"), DecodingError);
    // The failed text breaks off with four containers open and items gathered in them. Leftovers
    // from any of them would appear in this much smaller value.
    EXPECT_EQ(Json::parse(R"({"a":[1]})"), Json(JsonObject{{"a", Json::Array{1}}}));
}

TEST(JsonReader, RoundTripsNestedValues) {
    // Brings together what a writer may have to escape or treat specially: a slash, non-ASCII
    // text, quotes, a backslash, a control character, empty containers and a number of 38 digits.
    const Json value(JsonObject{
        {"name", "Ada / 研发"},
        {"list", Json::Array{1, 2.5, "x", nullptr, true, Json::Array{}, JsonObject{}}},
        {"inner", JsonObject{{"deep", JsonObject{{"n", Json::number("12345678901234567890123456789012345678")}}}}},
        {"escapes", "line\nbreak\t\"quoted\" \\ \x01"},
    });
    // Styles may differ in how they write a value, but reading any of them back, compact or
    // pretty, must give an equal one.
    for (JsonStyle style : {JsonStyle::encoder, JsonStyle::sortedEncoder, JsonStyle::sortedPlain, JsonStyle::serializer}) {
        EXPECT_EQ(Json::parse(value.write(style)), value);
        EXPECT_EQ(Json::parse(value.writePretty(style)), value);
    }
    // A text over 1 MiB goes through a reader of its own.
    Json::Array large(300, Json(std::string(2000, '/')));
    large.push_back(value);
    EXPECT_EQ(Json::parse(Json(large).write()), Json(large));
}

}  // namespace
}  // namespace brivel
