#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>  // std::bad_variant_access, thrown by the accessors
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

// What one read may build, for text from a peer that is not trusted. The reader stops as soon as
// a bound is passed and throws JsonBoundError.
struct JsonBounds {
    // Values built, at any depth: the top value, every element and every member's value.
    std::size_t values = std::numeric_limits<std::size_t>::max();

    // A key given twice in one object: its first value is kept, as the platform's decoder does;
    // its last, at the place of the first, as JavaScript's JSON.parse does (the tools that read
    // their own settings that way); or the text is refused with a DecodingError.
    enum class RepeatedKeys : std::uint8_t { keepFirst, keepLast, refuse };
    RepeatedKeys repeatedKeys = RepeatedKeys::keepFirst;
};

class JsonBoundError : public std::length_error {
public:
    using std::length_error::length_error;
};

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
//
// A value takes 16 bytes, so that a text of many small values does not cost tens of times its
// size once read: null, a boolean and a number of up to 14 characters are held in place; a
// string, a longer number, and a non-empty array or object are held in one allocation of their
// own. An empty string, array or object holds nothing: its accessors for reading give a shared
// empty one, and the accessors for changing it make its own.
class Json {
public:
    using Array = std::vector<Json>;
    using Object = JsonObject;

    Json() noexcept = default;
    Json(std::nullptr_t) noexcept {}
    Json(bool value) noexcept : type_(JsonType::boolean) { bytes_[0] = value ? 1 : 0; }
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
    Json(Integer value) {
        char text[24];
        setNumber(std::string_view(text, integerText(static_cast<Wide<Integer>>(value), text)));
    }
    // Written as the platform's encoder writes a double: the shortest text that reads back the
    // same, without ".0" for integral values. NaN and infinities throw std::domain_error.
    Json(double value);
    Json(std::string value);
    Json(std::string_view value);
    Json(const char* value);
    Json(Array value);
    Json(Object value);

    Json(const Json& other);
    Json(Json&& other) noexcept : count_(other.count_), type_(other.type_) {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.type_ = JsonType::null;
    }
    Json& operator=(const Json& other);
    // `other` may lie inside this value (json = std::move(json.arrayValue()[0])): it is taken
    // before what this value held is released.
    Json& operator=(Json&& other) noexcept {
        Json taken(std::move(other));
        std::swap(bytes_, taken.bytes_);
        std::swap(count_, taken.count_);
        std::swap(type_, taken.type_);
        return *this;
    }
    ~Json() { release(); }

    // A number from its text, such as a decimal amount's. Text that is not a JSON number throws
    // std::invalid_argument.
    static Json number(std::string text);

    // Reads a whole JSON text strictly, as the platform's decoder does; throws DecodingError.
    static Json parse(std::string_view text);
    // The same within `bounds`; a text past them throws JsonBoundError.
    static Json parse(std::string_view text, const JsonBounds& bounds);

    std::string write(JsonStyle style = JsonStyle::encoder) const;
    // Two-space indent and "key" : value, as the platform's pretty-printed output.
    std::string writePretty(JsonStyle style = JsonStyle::sortedPlain) const;

    JsonType type() const { return type_; }
    bool isNull() const { return type() == JsonType::null; }
    bool isBool() const { return type() == JsonType::boolean; }
    bool isNumber() const { return type() == JsonType::number; }
    bool isString() const { return type() == JsonType::string; }
    bool isArray() const { return type() == JsonType::array; }
    bool isObject() const { return type() == JsonType::object; }

    // Each accessor requires its type (std::bad_variant_access otherwise).
    bool boolValue() const {
        require(JsonType::boolean);
        return bytes_[0] != 0;
    }
    std::string_view numberText() const;
    const std::string& stringValue() const;
    std::string& stringValue();
    const Array& arrayValue() const;
    Array& arrayValue();
    const Object& objectValue() const;
    Object& objectValue();

    // Numbers are equal when their texts are ("1" and "1.0" differ).
    friend bool operator==(const Json& a, const Json& b);

private:
    template <class Integer>
    using Wide = std::conditional_t<std::is_signed_v<Integer>, long long, unsigned long long>;
    // The text of `value` written into `text` (room for 24 characters); returns its length.
    static std::size_t integerText(long long value, char* text);
    static std::size_t integerText(unsigned long long value, char* text);
    static bool isNumberText(std::string_view text);

    friend class JsonReader;
    struct NumberTag {};
    Json(NumberTag, std::string_view text) { setNumber(text); }

    // The number's characters held in place; a longer text is held as a string.
    static constexpr std::size_t inlineDigits = 14;
    static constexpr std::uint8_t heldApart = 0xFF;

    void require(JsonType type) const {
        if (type_ != type) throw std::bad_variant_access();
    }
    void setNumber(std::string_view text);
    void release() noexcept;
    template <class Held>
    Held* held() const {
        Held* pointer;
        std::memcpy(&pointer, bytes_, sizeof pointer);
        return pointer;
    }
    template <class Held>
    void hold(Held* pointer) {
        std::memcpy(bytes_, &pointer, sizeof pointer);
    }
    // An empty string, array or object holds nothing: reading it gives a shared empty one, and
    // writing it makes its own first.
    template <class Held>
    const Held& heldOrEmpty() const {
        static const Held empty;
        const Held* value = held<Held>();
        return value ? *value : empty;
    }
    template <class Held>
    Held& heldMade() {
        if (!held<Held>()) hold(new Held);
        return *held<Held>();
    }

    // A boolean (its first byte), a number's characters, or the pointer to what is held apart
    // (null for an empty string, array or object).
    alignas(8) char bytes_[inlineDigits] = {};
    std::uint8_t count_ = 0;  // a number's characters in bytes_, or heldApart
    JsonType type_ = JsonType::null;
};

struct JsonMember {
    std::string key;
    Json value;
};

static_assert(sizeof(Json) == 16);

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

// The accessors, here where JsonObject is complete.
inline std::string_view Json::numberText() const {
    require(JsonType::number);
    if (count_ == heldApart) return *held<std::string>();
    return {bytes_, count_};
}

inline const std::string& Json::stringValue() const {
    require(JsonType::string);
    return heldOrEmpty<std::string>();
}

inline std::string& Json::stringValue() {
    require(JsonType::string);
    return heldMade<std::string>();
}

inline const Json::Array& Json::arrayValue() const {
    require(JsonType::array);
    return heldOrEmpty<Array>();
}

inline Json::Array& Json::arrayValue() {
    require(JsonType::array);
    return heldMade<Array>();
}

inline const Json::Object& Json::objectValue() const {
    require(JsonType::object);
    return heldOrEmpty<Object>();
}

inline Json::Object& Json::objectValue() {
    require(JsonType::object);
    return heldMade<Object>();
}

inline JsonObject::JsonObject(std::initializer_list<JsonMember> members) {
    members_.reserve(members.size());
    for (const auto& member : members) set(member.key, member.value);
}

}  // namespace brivel
