/*
 * Reads JSON replies by type: the body is parsed once into an object, and the other functions look
 * members up in it, giving nullopt or nullptr when one is absent or of another type. The pointers
 * returned by `text` and `member` point into the object passed in, so they must not outlive it.
 */
#include "BrivelCore/Publishing/ReplyValues.hpp"

#include <charconv>
#include <cmath>

#include "BrivelCore/Foundation/DecodingError.hpp"

namespace brivel::ReplyValues {

std::optional<Json::Object> object(std::string_view body) {
    try {
        Json json = Json::parse(body);
        if (!json.isObject()) return std::nullopt;
        return std::move(json.objectValue());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> integer(const Json* value) {
    if (!value || !value->isNumber()) return std::nullopt;
    const std::string_view text = value->numberText();
    std::int64_t result = 0;
    // Plain digits skip the double, which would round large ids: 9007199254740993 has no exact
    // double. Overflow gives nullopt.
    if (text.find_first_of(".eE") == std::string_view::npos) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return result;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // 7.5 fails the truncation test. The bounds lie just inside the 64-bit range, since casting a
    // double beyond it is undefined.
    if (std::trunc(number) != number || number < -9.2e18 || number > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<std::int64_t> integer(const Json::Object& object, std::string_view key) {
    return integer(object.find(key));
}

const std::string* text(const Json::Object& object, std::string_view key) {
    const Json* value = object.find(key);
    return value && value->isString() ? &value->stringValue() : nullptr;
}

std::optional<bool> boolean(const Json::Object& object, std::string_view key) {
    const Json* value = object.find(key);
    if (!value || !value->isBool()) return std::nullopt;
    return value->boolValue();
}

const Json::Object* member(const Json::Object& object, std::string_view key) {
    const Json* value = object.find(key);
    return value && value->isObject() ? &value->objectValue() : nullptr;
}

}  // namespace brivel::ReplyValues
