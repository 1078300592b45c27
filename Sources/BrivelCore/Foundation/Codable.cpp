/*
 * Converts basic values to JSON and back, and holds the untemplated half of the object and
 * enumeration-case decoding that the header's templates call. Reading checks the JSON type first
 * and converts second; numbers are converted from their original text, so the target type decides
 * how much precision survives. Failures leave as DecodingError, and the object decoder adds the
 * enclosing case key to an error as it passes outward. The decoders keep pointers and views into
 * the Json they were given, so that Json must outlive them.
 */
#include "BrivelCore/Foundation/Codable.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "BrivelCore/Foundation/Base64.hpp"

namespace brivel {

namespace {

// The platform's words for what it found, as they appear in its messages.
const char* foundDescription(const Json& json) {
    switch (json.type()) {
    case JsonType::null: return "null";
    case JsonType::boolean: return "bool";
    case JsonType::number: return "number";
    case JsonType::string: return "a string";
    case JsonType::array: return "an array";
    case JsonType::object: return "a dictionary";
    }
    return "";
}

// Null is split off first because it counts as a missing value, not as a value of the wrong type.
[[noreturn]] void mismatch(const Json& json, const std::string& type) {
    if (json.isNull())
        throw DecodingError::valueNotFound(type, "Cannot get value of type " + type + " -- found null value instead");
    throw DecodingError::typeMismatch(type, "Expected to decode " + type + " but found " + foundDescription(json) +
                                                " instead.");
}

void expect(const Json& json, JsonType type, const char* typeName) {
    if (json.type() != type) mismatch(json, typeName);
}

// A keyed (object) or unkeyed (array) container; null there is reported as a missing container,
// not a missing value.
void expectContainer(const Json& json, JsonType type, const std::string& typeName, std::string_view container) {
    if (json.type() == type) return;
    if (json.isNull())
        throw DecodingError::valueNotFound(
            typeName, "Cannot get " + std::string(container) + " decoding container -- found null value instead");
    // Null has been handled above, so this reports a typeMismatch.
    mismatch(json, typeName);
}

[[noreturn]] void doesNotFit(std::string_view text, const char* typeName) {
    throw DecodingError::dataCorrupted("Parsed JSON number <" + std::string(text) + "> does not fit in " +
                                       typeName + ".");
}

// The number's value as the nearest double; out of range, an infinity (or a zero below the
// smallest magnitude).
double nearestDouble(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc::result_out_of_range) return value;
    // from_chars leaves the value unset out of range; strtod tells overflow from underflow.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    // The copy supplies the terminating zero that strtod_l needs and a string_view does not
    // promise. The fixed "C" locale keeps the point as decimal separator whatever locale the
    // process has set.
    return strtod_l(std::string(text).c_str(), nullptr, c);
}

// Tries an exact integer parse of the whole text, then falls back to a double for forms such as
// "1e3", where the first parse stops at the "e" with 1.
std::int64_t integer(const Json& json, const char* typeName) {
    expect(json, JsonType::number, typeName);
    const std::string_view text = json.numberText();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) return value;
    // With a fraction or an exponent ("2.0", "1e3") the value must still be a whole number in range.
    if (error != std::errc::result_out_of_range) {
        // Plain overflow must not reach this step: -9223372036854775809 would round to -2^63 as a
        // double and pass the range check below.
        const double real = nearestDouble(text);
        // The bounds are uneven because -2^63 is a valid int64 while 2^63 is one too many; both
        // are exact as doubles. Checking before the cast matters, since casting an out-of-range
        // double is undefined.
        if (std::isfinite(real) && real == std::trunc(real) && real >= -0x1p63 && real < 0x1p63)
            return static_cast<std::int64_t>(real);
    }
    doesNotFit(text, typeName);
}

}  // namespace

namespace detail {

void expectKeyed(const Json& json) { expectContainer(json, JsonType::object, "Dictionary<String, Any>", "keyed"); }

void expectUnkeyed(const Json& json) { expectContainer(json, JsonType::array, "Array<Any>", "unkeyed"); }

// The returned reference points into `json` and is valid only as long as that value is.
const std::string& expectString(const Json& json) {
    expect(json, JsonType::string, "String");
    return json.stringValue();
}

}  // namespace detail

Json toJson(const bool& value) { return Json(value); }

void fromJson(const Json& json, bool& value) {
    expect(json, JsonType::boolean, "Bool");
    value = json.boolValue();
}

Json toJson(const std::int64_t& value) { return Json(value); }

void fromJson(const Json& json, std::int64_t& value) { value = integer(json, "Int"); }

Json toJson(const int& value) { return Json(value); }

void fromJson(const Json& json, int& value) {
    // Reads at 64 bits and narrows afterwards: 2147483648 passes here and is refused by the check
    // below, with Int32 named in either error.
    const std::int64_t wide = integer(json, "Int32");
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        doesNotFit(json.numberText(), "Int32");
    value = static_cast<int>(wide);
}

Json toJson(const double& value) { return Json(value); }

void fromJson(const Json& json, double& value) {
    expect(json, JsonType::number, "Double");
    const double real = nearestDouble(json.numberText());
    // Only overflow is refused: 1e400 becomes an infinity and throws, while 1e-400 reads as zero.
    if (!std::isfinite(real)) doesNotFit(json.numberText(), "Double");
    value = real;
}

Json toJson(const std::string& value) { return Json(value); }

Json toJson(std::string_view value) { return Json(value); }

// Without this overload a string literal would choose the bool one, as pointer to bool is a
// standard conversion and beats the conversion to string_view.
Json toJson(const char* value) { return Json(value); }

void fromJson(const Json& json, std::string& value) { value = detail::expectString(json); }

Json toJson(const Date& value) { return Json(value.timeIntervalSinceReferenceDate); }

// Reads the bare number, so an error names the number's type and not Date.
void fromJson(const Json& json, Date& value) { fromJson(json, value.timeIntervalSinceReferenceDate); }

Json toJson(const UUID& value) { return Json(value.text()); }

void fromJson(const Json& json, UUID& value) {
    // Parsing into a separate result leaves `value` untouched when the text is refused.
    const auto parsed = UUID::parse(detail::expectString(json));
    if (!parsed) throw DecodingError::dataCorrupted("Attempted to decode UUID from invalid UUID string.");
    value = *parsed;
}

Json toJson(const Decimal& value) { return Json::number(value.text()); }

void fromJson(const Json& json, Decimal& value) {
    expect(json, JsonType::number, "Decimal");
    const auto parsed = Decimal::parse(json.numberText());
    if (!parsed) doesNotFit(json.numberText(), "Decimal");
    value = *parsed;
}

Json toJson(const Data& value) { return Json(base64Encoded(value)); }

void fromJson(const Json& json, Data& value) {
    auto decoded = base64Decoded(detail::expectString(json));
    if (!decoded) throw DecodingError::dataCorrupted("Encountered Data is not valid Base64.");
    value = std::move(*decoded);
}

Json toJson(const Json& value) { return value; }

// Accepts null like any other value, so a required field of type Json may hold null.
void fromJson(const Json& json, Json& value) { value = json; }

JsonObjectDecoder::JsonObjectDecoder(const Json& json) {
    detail::expectKeyed(json);
    object_ = &json.objectValue();
}

JsonObjectDecoder::JsonObjectDecoder(const Json& json, std::string_view caseKey) : caseKey_(caseKey) {
    try {
        // A payload that is not an object fails before any field is read, so the case key is added
        // here; later field errors get it in decode().
        detail::expectKeyed(json);
    } catch (DecodingError& error) {
        locate(error);
        throw;
    }
    object_ = &json.objectValue();
}

const Json* JsonObjectDecoder::find(std::string_view key) const {
    const JsonObject& object = *object_;
    const std::size_t count = object.size();
    for (std::size_t k = 0; k < count; ++k) {
        // Starts after the last hit and wraps round: with 3 members and next_ at 2, the order is
        // 2, 0, 1. Fields asked for in stored order are thus found at the first probe, and a
        // missing key costs one full pass.
        const std::size_t i = next_ + k < count ? next_ + k : next_ + k - count;
        if (object[i].key == key) {
            // May equal the member count after a hit on the last one; the wrap above then starts
            // again at 0. A miss leaves the position alone.
            next_ = i + 1;
            return &object[i].value;
        }
    }
    return nullptr;
}

void JsonObjectDecoder::locate(DecodingError& error) const {
    // caseKey_ is empty for a decoder made by the public constructor, and the path then stays as
    // it is.
    if (!caseKey_.empty()) error.inside(std::string(caseKey_));
}

// Builds the single-key object that JsonCaseDecoder reads back.
Json encodeCase(std::string_view name, Json payload) {
    JsonObject object;
    object.append(std::string(name), std::move(payload));
    return Json(std::move(object));
}

JsonCaseDecoder::JsonCaseDecoder(const Json& json, std::string_view typeName,
                                 std::initializer_list<std::string_view> cases) {
    detail::expectKeyed(json);
    std::size_t found = 0;
    for (const auto& member : json.objectValue()) {
        std::size_t index = 0;
        for (std::string_view name : cases) {
            if (name == member.key) {
                // The loops run on after a match so that a second case name is counted too: {"a":
                // {}, "b": {}} with both names listed gives 2 and is refused below.
                ++found;
                payload_ = &member.value;
                index_ = index;
                // Views the key inside the document, not the caller's list, so it lives as long as
                // payload_ does.
                name_ = member.key;
            }
            ++index;
        }
    }
    if (found != 1)
        throw DecodingError::typeMismatch(std::string(typeName), "Invalid number of keys found, expected one.");
}

}  // namespace brivel
