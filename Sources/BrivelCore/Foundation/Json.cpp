/*
 * Builds, copies, compares and frees JSON values and the ordered objects inside them. The type tag
 * says how a value's bytes are to be read, as characters in place or as a pointer to owned memory,
 * so copying, releasing and comparing all branch on it and must agree on the layout. Number text
 * comes from integerText, doubleText or a caller's string checked by isNumberText, and setNumber
 * then picks where it lives. Objects are plain vectors searched from the front, which keeps
 * insertion order and makes each lookup linear.
 */
#include "BrivelCore/Foundation/Json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace brivel {

namespace {

// The platform's encoder writes a double as its shortest round-trip digits, in exponent form
// below 1e-4 and above 2^54 (where integral doubles stop being exact), and drops a trailing ".0".
std::string doubleText(double value) {
    if (!std::isfinite(value)) {
        const char* name = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
        throw std::domain_error(std::string("Unable to encode Double.") + name + " directly in JSON.");
    }
    if (value == 0) return std::signbit(value) ? "-0" : "0";

    // The longest result has 24 characters, such as "-1.7976931348623157e+308", so the buffer
    // cannot run out and the error code is not looked at.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    // The text is [-]d[.ddd]e(+|-)dd.
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const bool negative = scientific.front() == '-';
    if (negative) scientific.remove_prefix(1);
    const std::size_t e = scientific.find('e');
    std::string digits;
    digits.reserve(e);
    for (char c : scientific.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    // from_chars reads a minus sign but stops at a plus, so a plus is stepped over and a minus is
    // left in: "e-05" gives -5 and "e+03" gives 3.
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), scientific.data() + scientific.size(),
                    exponent);

    std::string text;
    text.reserve(32);
    if (negative) text += '-';
    const int pointPosition = exponent + 1;  // the value is 0.<digits> times ten to this power
    const auto digitCount = static_cast<int>(digits.size());
    // 0.0001 has exponent -4 and pointPosition -3, so it stays "0.0001"; 0.00001 has pointPosition
    // -4 and becomes "1e-05". Exactly 2^54 is still written in plain digits.
    if (pointPosition < -3 || std::fabs(value) > 0x1p54) {
        text += digits[0];
        if (digitCount > 1) {
            text += '.';
            text.append(digits, 1);
        }
        text += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) text += '0';
        text += std::to_string(magnitude);
    } else if (pointPosition <= 0) {
        // 0.0025 has the digits "25" and pointPosition -2: two zeros follow the point, then the
        // digits.
        text += "0.";
        text.append(static_cast<std::size_t>(-pointPosition), '0');
        text += digits;
    } else if (pointPosition >= digitCount) {
        // 1200 arrives as 1.2e+03, so the digits are "12" and pointPosition is 4: two zeros fill
        // the places that the shortest form left out.
        text += digits;
        text.append(static_cast<std::size_t>(pointPosition - digitCount), '0');
    } else {
        // 12.5 has the digits "125" and pointPosition 2, which splits them into "12" and "5".
        text.append(digits, 0, static_cast<std::size_t>(pointPosition));
        text += '.';
        text.append(digits, static_cast<std::size_t>(pointPosition));
    }
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A 64-bit integer needs at most 20 characters, sign included, so the conversion cannot fail in
// the 24 given. No terminating zero is written; the caller must use the returned length.
std::size_t Json::integerText(long long value, char* text) {
    return static_cast<std::size_t>(std::to_chars(text, text + 24, value).ptr - text);
}

std::size_t Json::integerText(unsigned long long value, char* text) {
    return static_cast<std::size_t>(std::to_chars(text, text + 24, value).ptr - text);
}

Json::Json(double value) { setNumber(doubleText(value)); }

Json::Json(std::string value) : type_(JsonType::string) {
    // An empty text allocates nothing: bytes_ starts as zeros, which held() reads back as a null
    // pointer. The array and object constructors rely on the same.
    if (!value.empty()) hold(new std::string(std::move(value)));
}

Json::Json(std::string_view value) : type_(JsonType::string) {
    if (!value.empty()) hold(new std::string(value));
}

// The pointer must not be null, and the text ends at its first zero byte.
Json::Json(const char* value) : Json(std::string_view(value)) {}

Json::Json(Array value) : type_(JsonType::array) {
    if (!value.empty()) hold(new Array(std::move(value)));
}

Json::Json(Object value) : type_(JsonType::object) {
    if (!value.empty()) hold(new Object(std::move(value)));
}

// A deep copy: copying an array or object runs this constructor again for each value inside. A
// source with a null pointer leaves the copy's zeroed bytes as they are, so empty stays empty
// without an allocation.
Json::Json(const Json& other) : count_(other.count_), type_(other.type_) {
    switch (type_) {
    case JsonType::null:
    case JsonType::boolean: std::memcpy(bytes_, other.bytes_, sizeof bytes_); return;
    case JsonType::number:
        if (count_ == heldApart) hold(new std::string(*other.held<std::string>()));
        else std::memcpy(bytes_, other.bytes_, count_);
        return;
    case JsonType::string:
        if (const auto* text = other.held<std::string>()) hold(new std::string(*text));
        return;
    case JsonType::array:
        if (const auto* array = other.held<Array>()) hold(new Array(*array));
        return;
    case JsonType::object:
        if (const auto* object = other.held<Object>()) hold(new Object(*object));
        return;
    }
}

Json& Json::operator=(const Json& other) {
    // The copy is complete before anything here changes, so a failed allocation leaves this value
    // as it was, and `other` may be a value nested inside this one.
    if (this != &other) *this = Json(other);
    return *this;
}

// Neither the pointer nor the type is reset, so this may run only once for what a value holds. A
// moved-from value has type null and frees nothing, and deleting the null pointer of an empty
// value does nothing.
void Json::release() noexcept {
    switch (type_) {
    case JsonType::null:
    case JsonType::boolean: return;
    case JsonType::number:
        if (count_ == heldApart) delete held<std::string>();
        return;
    case JsonType::string: delete held<std::string>(); return;
    case JsonType::array: delete held<Array>(); return;
    case JsonType::object: delete held<Object>(); return;
    }
}

// Whatever the value held before is overwritten, not freed, so this is for values that own nothing
// yet. A count in place is at most 14 and cannot be mistaken for heldApart: 14 characters stay in
// bytes_, 15 go to a string.
void Json::setNumber(std::string_view text) {
    type_ = JsonType::number;
    if (text.size() <= inlineDigits) {
        std::memcpy(bytes_, text.data(), text.size());
        count_ = static_cast<std::uint8_t>(text.size());
    } else {
        hold(new std::string(text));
        count_ = heldApart;
    }
}

bool operator==(const Json& a, const Json& b) {
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
    case JsonType::null: return true;
    case JsonType::boolean: return a.boolValue() == b.boolValue();
    case JsonType::number: return a.numberText() == b.numberText();
    // The reading accessors turn a null pointer into the shared empty value, so a string emptied
    // after an allocation equals one that never had any. Arrays and objects compare the same way.
    case JsonType::string: return a.stringValue() == b.stringValue();
    case JsonType::array: return a.arrayValue() == b.arrayValue();
    case JsonType::object: return a.objectValue() == b.objectValue();
    }
    return false;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? and nothing else: the platform refuses leading
// zeros, a bare point, "+1", NaN and infinities.
bool Json::isNumberText(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-') ++i;
    // Stops on an empty text and on a lone "-", so the next line has a character to read.
    if (i == n) return false;
    // A leading zero takes no further digits: "01" stops at index 1 and fails the length test at
    // the end.
    if (text[i] == '0') {
        ++i;
    } else if (isDigit(text[i])) {
        while (i < n && isDigit(text[i])) ++i;
    } else {
        return false;
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (i == n || !isDigit(text[i])) return false;
        while (i < n && isDigit(text[i])) ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == n || !isDigit(text[i])) return false;
        while (i < n && isDigit(text[i])) ++i;
    }
    return i == n;
}

Json Json::number(std::string text) {
    if (!isNumberText(text)) throw std::invalid_argument("not a JSON number: " + text);
    return Json(NumberTag{}, text);
}

// The pointer returned goes into the vector's storage, so adding or removing members can leave it
// dangling.
const Json* JsonObject::find(std::string_view key) const {
    for (const auto& member : members_)
        if (member.key == key) return &member.value;
    return nullptr;
}

Json* JsonObject::find(std::string_view key) {
    return const_cast<Json*>(std::as_const(*this).find(key));
}

// The search makes each call linear, so filling an object of n members this way takes about n
// squared comparisons at worst.
void JsonObject::set(std::string key, Json value) {
    if (Json* existing = find(key)) {
        *existing = std::move(value);
    } else {
        members_.push_back({std::move(key), std::move(value)});
    }
}

// A repeated key would break uniqueness: find, set and remove stop at the first match and would
// not reach the second.
void JsonObject::append(std::string key, Json value) { members_.push_back({std::move(key), std::move(value)}); }

bool JsonObject::remove(std::string_view key) {
    const auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.key == key; });
    if (it == members_.end()) return false;
    // Later members move down one place, which keeps the order but changes what pointers to them
    // refer to.
    members_.erase(it);
    return true;
}

// With equal sizes and unique keys, finding each member of `a` in `b` is enough; no second pass
// from `b` is needed. For objects in different orders each member may cost a full search.
bool operator==(const JsonObject& a, const JsonObject& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const JsonMember& member = a.members_[i];
        // Objects usually list their keys in the same order: try the same position first.
        const Json* other = b.members_[i].key == member.key ? &b.members_[i].value : b.find(member.key);
        if (other == nullptr || !(*other == member.value)) return false;
    }
    return true;
}

}  // namespace brivel
