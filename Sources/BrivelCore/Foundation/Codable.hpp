#pragma once

// JSON forms of values, with the platform coder's rules: records are objects keyed by field name,
// absent optionals are left out, dates are seconds since 2001 as numbers, bytes are Base64 text.
//
// Every coded type T has, in namespace brivel,
//     Json toJson(const T& value);
//     void fromJson(const Json& json, T& value);   // throws DecodingError
// A stored record names its fields once, in a `fields` description (see encodeFields below), and
// this header gives it the pair from that description; an enumeration stored as text names its
// table of texts once (see RawValues below), and this header gives it the pair from that table. A
// record with rules of its own, and forms that are no description (enumerations with payloads,
// outside replies), declare their pair beside the type, written with JsonObjectEncoder and
// JsonObjectDecoder: a plain function of the exact type is chosen over the templates here. This
// header also supplies the pair for the basic values and the standard containers. A fromJson for a
// type that is not optional throws valueNotFound for null.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BrivelCore/Foundation/Data.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"
#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

Json toJson(const bool& value);
void fromJson(const Json& json, bool& value);  // true or false only, never 0 or 1
Json toJson(const std::int64_t& value);
void fromJson(const Json& json, std::int64_t& value);  // a number with an integral value in range
Json toJson(const int& value);
void fromJson(const Json& json, int& value);
Json toJson(const double& value);
void fromJson(const Json& json, double& value);  // any number within the range of a double
Json toJson(const std::string& value);
Json toJson(std::string_view value);
Json toJson(const char* value);
void fromJson(const Json& json, std::string& value);  // a string only, never a number
Json toJson(const Date& value);  // seconds since 2001-01-01 00:00:00 UTC
void fromJson(const Json& json, Date& value);
Json toJson(const UUID& value);  // upper-case text
void fromJson(const Json& json, UUID& value);
Json toJson(const Decimal& value);  // a number whose text is Decimal::text()
void fromJson(const Json& json, Decimal& value);  // from the number's text, never through double
Json toJson(const Data& value);  // Base64 text
void fromJson(const Json& json, Data& value);  // strict Base64
Json toJson(const Json& value);  // a value kept as JSON, unchanged
void fromJson(const Json& json, Json& value);

// Absent is null; null (and, inside an object, a missing key) reads as absent.
template <class T>
Json toJson(const std::optional<T>& value);
template <class T>
void fromJson(const Json& json, std::optional<T>& value);
template <class T, class A>
Json toJson(const std::vector<T, A>& values);
template <class T, class A>
void fromJson(const Json& json, std::vector<T, A>& values);
// A set is an array; duplicates collapse on reading.
template <class T, class C, class A>
Json toJson(const std::set<T, C, A>& values);
template <class T, class C, class A>
void fromJson(const Json& json, std::set<T, C, A>& values);
// Keyed by text: an object. Keyed by anything else (a record): a flat array that alternates key
// and value; on reading, a key given twice keeps its later value.
template <class K, class V, class C, class A>
Json toJson(const std::map<K, V, C, A>& values);
template <class K, class V, class C, class A>
void fromJson(const Json& json, std::map<K, V, C, A>& values);
template <class K, class V, class H, class E, class A>
Json toJson(const std::unordered_map<K, V, H, E, A>& values);
template <class K, class V, class H, class E, class A>
void fromJson(const Json& json, std::unordered_map<K, V, H, E, A>& values);

// Reaches a record's `fields` description, which may be private (see encodeFields below).
class FieldAccess {
    struct AnyField {
        template <class M>
        void operator()(std::string_view key, M&& member) const;
    };

public:
    template <class T, class Field>
    static void visit(T& record, Field&& field) {
        std::remove_const_t<T>::fields(record, field);
    }

    // Whether T describes its stored fields (its `fields` may be private).
    template <class T>
    static constexpr bool describes = requires(T& record, const AnyField& field) { T::fields(record, field); };
};

template <class T>
concept DescribedRecord = FieldAccess::describes<T>;

// Every described record's pair, from its description (defined below).
template <DescribedRecord T>
Json toJson(const T& record);
template <DescribedRecord T>
void fromJson(const Json& json, T& record);

// An enumeration stored as one of its texts: `rawValues(value)`, found beside the enumeration,
// gives its RawValues table (see below).
template <class E>
concept TextEnumeration = std::is_enum_v<E> && requires(E value) { rawValues(value).rawValue(value); };

// Every such enumeration's pair, from its table (defined below).
template <TextEnumeration E>
Json toJson(const E& value);
template <TextEnumeration E>
void fromJson(const Json& json, E& value);

namespace detail {
// Throw the platform's errors unless the value is of the type: valueNotFound for null,
// typeMismatch otherwise.
void expectKeyed(const Json& json);
void expectUnkeyed(const Json& json);
const std::string& expectString(const Json& json);
}  // namespace detail

// Writes a record's fields in order. Keys must be distinct.
class JsonObjectEncoder {
public:
    template <class T>
    JsonObjectEncoder& field(std::string_view key, const T& value) {
        object_.append(std::string(key), toJson(value));
        return *this;
    }
    // An absent optional is left out.
    template <class T>
    JsonObjectEncoder& field(std::string_view key, const std::optional<T>& value) {
        if (value) field(key, *value);
        return *this;
    }
    // The object written so far; leaves the encoder empty.
    Json take() { return Json(std::move(object_)); }

private:
    JsonObject object_;
};

// Reads a record's fields from an object; keys it is not asked for are ignored. Errors from a
// field's value carry the key in their coding path.
class JsonObjectDecoder {
public:
    // Not an object: typeMismatch; null: valueNotFound.
    explicit JsonObjectDecoder(const Json& json);

    // Missing: keyNotFound; null: valueNotFound; otherwise the value must decode.
    template <class T>
    void required(std::string_view key, T& out) const {
        const Json* value = find(key);
        if (value == nullptr) {
            DecodingError error = DecodingError::keyNotFound(std::string(key));
            locate(error);
            throw error;
        }
        decode(key, *value, out);
    }
    // Missing or null: absent.
    template <class T>
    void optional(std::string_view key, std::optional<T>& out) const {
        const Json* value = find(key);
        if (value == nullptr || value->isNull()) {
            out.reset();
            return;
        }
        decode(key, *value, out.emplace());
    }
    // Missing or null: `out` keeps the default it holds.
    template <class T>
    void defaulted(std::string_view key, T& out) const {
        const Json* value = find(key);
        if (value != nullptr && !value->isNull()) decode(key, *value, out);
    }

    // The value under the key, null included; nullptr when the key is missing.
    const Json* find(std::string_view key) const;
    const JsonObject& object() const { return *object_; }

private:
    friend class JsonCaseDecoder;
    // The payload object of an enumeration case; its errors carry the case key in their path.
    JsonObjectDecoder(const Json& json, std::string_view caseKey);

    template <class T>
    void decode(std::string_view key, const Json& value, T& out) const {
        try {
            fromJson(value, out);
        } catch (DecodingError& error) {
            error.inside(std::string(key));
            locate(error);
            throw;
        }
    }
    void locate(DecodingError& error) const;

    const JsonObject* object_;
    std::string_view caseKey_;
    mutable std::size_t next_ = 0;  // fields are usually asked for in stored order: search here first
};

// A record's stored form, described once inside the record:
//
//     template <class Self, class Field>
//     static void fields(Self& self, Field&& field) {
//         field("id", self.id);
//         field("link", self.link);
//         field("rank", Defaulted(self.rank));
//     }
//
// Keys are written in that order and read in it. A std::optional is left out when absent and reads
// as absent when missing or null; a Defaulted field keeps the value the record holds when missing
// or null; every other field is required. Self is const when writing. A record whose stored
// members are private keeps `fields` private too and declares `friend FieldAccess;`.
template <class T>
struct Defaulted {
    explicit Defaulted(T& value) : value(value) {}
    T& value;
};

namespace detail {
template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;
template <class T>
inline constexpr bool isDefaulted = false;
template <class T>
inline constexpr bool isDefaulted<Defaulted<T>> = true;
}  // namespace detail

template <class T>
Json encodeFields(const T& record) {
    JsonObjectEncoder encoder;
    FieldAccess::visit(record, [&]<class M>(std::string_view key, const M& member) {
        if constexpr (detail::isDefaulted<M>) {
            encoder.field(key, member.value);
        } else {
            encoder.field(key, member);
        }
    });
    return encoder.take();
}

// Decodes into `record` as it is: members the description leaves out keep their values.
template <class T>
void decodeFields(const JsonObjectDecoder& decoder, T& record) {
    FieldAccess::visit(record, [&]<class M>(std::string_view key, M&& member) {
        using Member = std::remove_cvref_t<M>;
        if constexpr (detail::isDefaulted<Member>) {
            decoder.defaulted(key, member.value);
        } else if constexpr (detail::isOptional<Member>) {
            decoder.optional(key, member);
        } else {
            decoder.required(key, member);
        }
    });
}

template <class T>
void decodeFields(const Json& json, T& record) {
    decodeFields(JsonObjectDecoder(json), record);
}

// The pair of every described record. A record with rules of its own declares its own toJson or
// fromJson beside it (a function of the exact type, which wins over these) and calls
// encodeFields or decodeFields there.
template <DescribedRecord T>
Json toJson(const T& record) {
    return encodeFields(record);
}

template <DescribedRecord T>
void fromJson(const Json& json, T& record) {
    decodeFields(json, record);
}

// The keys of a record's description, in order.
template <class T>
std::vector<std::string_view> fieldKeys(const T& record) {
    std::vector<std::string_view> keys;
    FieldAccess::visit(record, [&](std::string_view key, const auto&) { keys.push_back(key); });
    return keys;
}

// An enumeration with payloads: {"case": {"_0": ..., "_1": ...}}.
Json encodeCase(std::string_view name, Json payload = JsonObject{});

// Reads which case an enumeration value holds. The object must hold exactly one of the case names
// as a key (other keys are not counted), else typeMismatch "Invalid number of keys found,
// expected one.".
class JsonCaseDecoder {
public:
    JsonCaseDecoder(const Json& json, std::string_view typeName, std::initializer_list<std::string_view> cases);

    // The position of the case in the list given to the constructor.
    std::size_t index() const { return index_; }
    std::string_view name() const { return name_; }
    // The case's payload object (typeMismatch when it is not one).
    JsonObjectDecoder payload() const { return JsonObjectDecoder(*payload_, name_); }

private:
    const Json* payload_ = nullptr;
    std::size_t index_ = 0;
    std::string_view name_;
};

// The stored texts of an enumeration without payloads, kept once beside the enumeration:
//     inline constexpr RawValues<Engine, 3> engineRawValues("Engine", {
//         {Engine::codex, "Codex"}, {Engine::cursor, "Cursor"}, {Engine::claude, "Claude Code"}});
// An enumeration whose JSON form is its text names the table with a function beside it,
//     constexpr const auto& rawValues(Engine) { return engineRawValues; }
// or, for an enumeration inside a record that keeps the table as a member, a friend there:
//     friend constexpr const auto& rawValues(Stage) { return stageTexts; }
// and toJson and fromJson below read and write it through the table.
template <class E, std::size_t N>
class RawValues {
public:
    using Case = std::pair<E, std::string_view>;

    constexpr RawValues(std::string_view typeName, const Case (&cases)[N]) : typeName_(typeName) {
        for (std::size_t i = 0; i < N; ++i) cases_[i] = cases[i];
    }

    // Every case of the enumeration must be in the table.
    constexpr std::string_view rawValue(E value) const {
        for (const auto& [candidate, raw] : cases_)
            if (candidate == value) return raw;
        throw std::logic_error("no raw value for a case of " + std::string(typeName_));
    }
    constexpr std::optional<E> value(std::string_view raw) const {
        for (const auto& [candidate, text] : cases_)
            if (text == raw) return candidate;
        return std::nullopt;
    }
    constexpr std::string_view typeName() const { return typeName_; }
    constexpr const std::array<Case, N>& cases() const { return cases_; }
    // Every case, in the order of the table.
    constexpr std::array<E, N> values() const {
        std::array<E, N> values{};
        for (std::size_t i = 0; i < N; ++i) values[i] = cases_[i].first;
        return values;
    }

    Json encode(E value) const { return Json(rawValue(value)); }
    // A text that names no case: dataCorrupted "Cannot initialize Engine from invalid String
    // value x".
    void decode(const Json& json, E& out) const {
        const std::string& raw = detail::expectString(json);
        const auto found = value(raw);
        if (!found)
            throw DecodingError::dataCorrupted("Cannot initialize " + std::string(typeName_) +
                                               " from invalid String value " + raw);
        out = *found;
    }

private:
    std::string_view typeName_;
    std::array<Case, N> cases_{};
};

template <TextEnumeration E>
Json toJson(const E& value) {
    return rawValues(value).encode(value);
}

template <TextEnumeration E>
void fromJson(const Json& json, E& value) {
    rawValues(value).decode(json, value);
}

template <class T>
std::string encodeJson(const T& value, JsonStyle style = JsonStyle::encoder) {
    return toJson(value).write(style);
}

template <class T>
T decodeJson(std::string_view text) {
    T value{};
    fromJson(Json::parse(text), value);
    return value;
}

// Definitions of the container templates.

namespace detail {

template <class T>
void decodeElement(const Json& json, std::size_t index, T& out) {
    try {
        fromJson(json, out);
    } catch (DecodingError& error) {
        error.insideIndex(index);
        throw;
    }
}

template <class T, class Insert>
void decodeElements(const Json& json, Insert insert) {
    expectUnkeyed(json);
    const Json::Array& array = json.arrayValue();
    for (std::size_t i = 0; i < array.size(); ++i) {
        T value{};
        decodeElement(array[i], i, value);
        insert(std::move(value));
    }
}

template <class Map>
Json encodeMap(const Map& values) {
    using Key = typename Map::key_type;
    if constexpr (std::is_same_v<Key, std::string>) {
        JsonObject object;
        object.reserve(values.size());
        for (const auto& [key, value] : values) object.append(key, toJson(value));
        return Json(std::move(object));
    } else {
        Json::Array array;
        array.reserve(values.size() * 2);
        for (const auto& [key, value] : values) {
            array.push_back(toJson(key));
            array.push_back(toJson(value));
        }
        return Json(std::move(array));
    }
}

template <class Map>
void decodeMap(const Json& json, Map& values) {
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;
    values.clear();
    if constexpr (std::is_same_v<Key, std::string>) {
        expectKeyed(json);
        for (const auto& [key, element] : json.objectValue()) {
            Value value{};
            try {
                fromJson(element, value);
            } catch (DecodingError& error) {
                error.inside(key);
                throw;
            }
            values.insert_or_assign(key, std::move(value));
        }
    } else {
        expectUnkeyed(json);
        const Json::Array& array = json.arrayValue();
        if (array.size() % 2 != 0)
            throw DecodingError::dataCorrupted(
                "Expected collection of key-value pairs; encountered odd-length array instead.");
        for (std::size_t i = 0; i < array.size(); i += 2) {
            Key key{};
            Value value{};
            decodeElement(array[i], i, key);
            decodeElement(array[i + 1], i + 1, value);
            values.insert_or_assign(std::move(key), std::move(value));
        }
    }
}

}  // namespace detail

template <class T>
Json toJson(const std::optional<T>& value) {
    return value ? toJson(*value) : Json();
}

template <class T>
void fromJson(const Json& json, std::optional<T>& value) {
    if (json.isNull()) {
        value.reset();
    } else {
        fromJson(json, value.emplace());
    }
}

template <class T, class A>
Json toJson(const std::vector<T, A>& values) {
    Json::Array array;
    array.reserve(values.size());
    for (const auto& value : values) array.push_back(toJson(value));
    return Json(std::move(array));
}

template <class T, class A>
void fromJson(const Json& json, std::vector<T, A>& values) {
    values.clear();
    if (json.isArray()) values.reserve(json.arrayValue().size());
    detail::decodeElements<T>(json, [&](T&& value) { values.push_back(std::move(value)); });
}

template <class T, class C, class A>
Json toJson(const std::set<T, C, A>& values) {
    Json::Array array;
    array.reserve(values.size());
    for (const auto& value : values) array.push_back(toJson(value));
    return Json(std::move(array));
}

template <class T, class C, class A>
void fromJson(const Json& json, std::set<T, C, A>& values) {
    values.clear();
    detail::decodeElements<T>(json, [&](T&& value) { values.insert(std::move(value)); });
}

template <class K, class V, class C, class A>
Json toJson(const std::map<K, V, C, A>& values) {
    return detail::encodeMap(values);
}

template <class K, class V, class C, class A>
void fromJson(const Json& json, std::map<K, V, C, A>& values) {
    detail::decodeMap(json, values);
}

template <class K, class V, class H, class E, class A>
Json toJson(const std::unordered_map<K, V, H, E, A>& values) {
    return detail::encodeMap(values);
}

template <class K, class V, class H, class E, class A>
void fromJson(const Json& json, std::unordered_map<K, V, H, E, A>& values) {
    detail::decodeMap(json, values);
}

}  // namespace brivel
