#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace brivel {

enum class JsonType : std::uint8_t { null, boolean, number, string, array, object };

// The written forms the system needs. Every form is compact and writes non-ASCII text as UTF-8.
enum class JsonStyle : std::uint8_t {
    encoder,        // the stored form: keys in insertion order, every "/" written "\/"
    sortedEncoder,  // the stored form with sorted keys
    sortedPlain,    // answers and prompt sections: sorted keys, "/" left as it is
    serializer,     // protocol lines: keys in insertion order, "/" left as it is
};

class Json;
struct JsonMember;

// The members of a JSON object in insertion order; keys are unique.
class JsonObject {
public:
    JsonObject() = default;
    // Declared here and defaulted below JsonMember, for the same reason as the members below.
    JsonObject(const JsonObject&);
    JsonObject(JsonObject&&) noexcept;
    JsonObject& operator=(const JsonObject&);
    JsonObject& operator=(JsonObject&&) noexcept;
    ~JsonObject();
    // A key given twice keeps its later value, at the position of its first.
    JsonObject(std::initializer_list<JsonMember> members);

    using Members = std::vector<JsonMember>;

    // Defined below JsonMember: a vector's members need its element type complete.
    std::size_t size() const;
    bool empty() const;
    Members::const_iterator begin() const;
    Members::const_iterator end() const;
    Members::iterator begin();
    Members::iterator end();
    const JsonMember& operator[](std::size_t index) const;

    const Json* find(std::string_view key) const;
    Json* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Replaces the value of an existing key in place, else appends the member.
    void set(std::string key, Json value);
    // Appends a member whose key the caller knows to be new (the encoders' fast path).
    void append(std::string key, Json value);
    bool remove(std::string_view key);
    void reserve(std::size_t count);
    // Keeps the first `count` members. With the mutable members, a reader refills an object in
    // place from text to text and reuses its memory; the reader leaves the keys unique.
    void truncate(std::size_t count);
    JsonMember& operator[](std::size_t index);

    // Key order carries no meaning: objects with the same members are equal.
    friend bool operator==(const JsonObject& a, const JsonObject& b);

private:
    friend class JsonReader;
    Members members_;
};

// A JSON value. A number keeps its text exactly as read or written, so decimal amounts and large
// integers travel without passing through a double.
class Json {
public:
    using Array = std::vector<Json>;
    using Object = JsonObject;

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : value_(value) {}
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
    Json(Integer value) : value_(Number{integerText(static_cast<Wide<Integer>>(value))}) {}
    // Written as the platform's encoder writes a double: the shortest text that reads back the
    // same, without ".0" for integral values. NaN and infinities throw std::domain_error.
    Json(double value);
    Json(std::string value) : value_(std::move(value)) {}
    Json(std::string_view value) : value_(std::string(value)) {}
    Json(const char* value) : value_(std::string(value)) {}
    Json(Array value) : value_(std::move(value)) {}
    Json(Object value) : value_(std::move(value)) {}

    // A number from its text, such as a decimal amount's. Text that is not a JSON number throws
    // std::invalid_argument.
    static Json number(std::string text);

    // Reads a whole JSON text strictly, as the platform's decoder does; throws DecodingError.
    static Json parse(std::string_view text);

    std::string write(JsonStyle style = JsonStyle::encoder) const;
    // Two-space indent and "key" : value, as the platform's pretty-printed output.
    std::string writePretty(JsonStyle style = JsonStyle::sortedPlain) const;

    JsonType type() const { return static_cast<JsonType>(value_.index()); }
    bool isNull() const { return type() == JsonType::null; }
    bool isBool() const { return type() == JsonType::boolean; }
    bool isNumber() const { return type() == JsonType::number; }
    bool isString() const { return type() == JsonType::string; }
    bool isArray() const { return type() == JsonType::array; }
    bool isObject() const { return type() == JsonType::object; }

    // Each accessor requires its type (std::bad_variant_access otherwise).
    bool boolValue() const { return std::get<bool>(value_); }
    std::string_view numberText() const { return std::get<Number>(value_).text; }
    const std::string& stringValue() const { return std::get<std::string>(value_); }
    std::string& stringValue() { return std::get<std::string>(value_); }
    const Array& arrayValue() const { return std::get<Array>(value_); }
    Array& arrayValue() { return std::get<Array>(value_); }
    const Object& objectValue() const { return std::get<Object>(value_); }
    Object& objectValue() { return std::get<Object>(value_); }

    // Numbers are equal when their texts are ("1" and "1.0" differ).
    friend bool operator==(const Json& a, const Json& b) = default;

private:
    struct Number {
        std::string text;
        friend bool operator==(const Number&, const Number&) = default;
    };
    template <class Integer>
    using Wide = std::conditional_t<std::is_signed_v<Integer>, long long, unsigned long long>;
    static std::string integerText(long long value);
    static std::string integerText(unsigned long long value);
    static bool isNumberText(std::string_view text);

    friend class JsonReader;
    struct NumberTag {};
    Json(NumberTag, std::string text) : value_(Number{std::move(text)}) {}

    // The alternatives are in JsonType order.
    std::variant<std::monostate, bool, Number, std::string, Array, Object> value_;
};

struct JsonMember {
    std::string key;
    Json value;
};

inline JsonObject::JsonObject(const JsonObject&) = default;
inline JsonObject::JsonObject(JsonObject&&) noexcept = default;
inline JsonObject& JsonObject::operator=(const JsonObject&) = default;
inline JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
inline JsonObject::~JsonObject() = default;
inline std::size_t JsonObject::size() const { return members_.size(); }
inline bool JsonObject::empty() const { return members_.empty(); }
inline JsonObject::Members::const_iterator JsonObject::begin() const { return members_.begin(); }
inline JsonObject::Members::const_iterator JsonObject::end() const { return members_.end(); }
inline JsonObject::Members::iterator JsonObject::begin() { return members_.begin(); }
inline JsonObject::Members::iterator JsonObject::end() { return members_.end(); }
inline const JsonMember& JsonObject::operator[](std::size_t index) const { return members_[index]; }
inline void JsonObject::reserve(std::size_t count) { members_.reserve(count); }
inline void JsonObject::truncate(std::size_t count) {
    if (count < members_.size()) members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(count), members_.end());
}
inline JsonMember& JsonObject::operator[](std::size_t index) { return members_[index]; }

inline JsonObject::JsonObject(std::initializer_list<JsonMember> members) {
    members_.reserve(members.size());
    for (const auto& member : members) set(member.key, member.value);
}

}  // namespace brivel
