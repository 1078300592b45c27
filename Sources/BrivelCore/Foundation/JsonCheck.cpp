/*
 * Walks a value on simdjson's on-demand parser purely to decide whether it is valid, throwing
 * JsonRefusal at the first thing wrong. checkValue recurses through arrays and objects and sends
 * keys, strings and numbers to their own checks, which work on the raw bytes of the text. The
 * parser validates only what is visited, so a branch that returned without reading its value would
 * let bad text through.
 */
#include "BrivelCore/Foundation/JsonCheck.hpp"

#include "BrivelCore/Foundation/Json.hpp"

namespace brivel::jsoncheck {

namespace ondemand = simdjson::ondemand;

namespace {

// Reads four hex digits at `at`, most significant first: "00e9" gives 0xE9, or 233. `at` must not
// exceed the body's size, or the subtraction wraps around; both callers make sure of that. On
// failure `value` may hold a partial result.
bool hexDigits(std::string_view body, std::size_t at, unsigned& value) {
    if (body.size() - at < 4) return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = body[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = unsigned(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = unsigned(c - 'A' + 10);
        } else {
            return false;
        }
        value = value << 4 | digit;
    }
    return true;
}

[[noreturn]] void refuseString() { throw JsonRefusal{simdjson::error_message(simdjson::STRING_ERROR)}; }

// Where the body of the string whose bytes start at `start` (after its opening quote) ends: at
// the first quote that no backslash escapes, as the first pass paired them. The text is padded
// and the first pass found the string closed, so the quote is there.
const char* bodyEnd(const char* start) {
    // A backslash takes the next byte with it, so the quote in \" is passed over. The start must
    // not lie between a backslash and the character it escapes, or the pairing would be off by
    // one.
    const char* at = start;
    while (*at != '"') at += *at == '\\' ? 2 : 1;
    return at;
}

void checkString(ondemand::value& value) {
    // The token runs from the opening quote to the next structural character: the string and
    // the blanks after it.
    const std::string_view token = value.raw_json_token();
    ondemand::raw_json_string raw;
    // Only the error code matters here; the body itself is cut from the token.
    refuseOnError(value.get_raw_json_string().get(raw));
    // The blanks after the string hold no quote, so the last quote in the token is the closing
    // one: for "ab" followed by two spaces it is at index 3, and two characters are taken from
    // index 1.
    const std::string_view body = token.substr(1, token.find_last_of('"') - 1);
    if (body.find('\\') != std::string_view::npos && !unescapes(body)) refuseString();
}

}  // namespace

bool unescapes(std::string_view body) {
    // Each pass starts on a backslash and moves past its whole escape before searching again. That
    // is why \\n reads as an escaped backslash and a plain n, not as a newline escape.
    for (std::size_t at = body.find('\\'); at != std::string_view::npos; at = body.find('\\', at)) {
        if (at + 1 == body.size()) return false;
        switch (body[at + 1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': at += 2; break;
            case 'u': {
                unsigned high = 0;
                if (!hexDigits(body, at + 2, high)) return false;
                at += 6;
                // A low surrogate may only follow a high one, and the pair is consumed together
                // below, so one met here stands alone.
                if (high >= 0xDC00 && high <= 0xDFFF) return false;
                if (high >= 0xD800 && high < 0xDC00) {
                    unsigned low = 0;
                    if (body.size() - at < 2 || body[at] != '\\' || body[at + 1] != 'u' || !hexDigits(body, at + 2, low) ||
                        low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    at += 6;
                }
                break;
            }
            default: return false;
        }
    }
    return true;
}

std::string_view key(ondemand::field& field) {
    const char* start = field.key().raw();
    const char* at = start;
    while (*at != '"' && *at != '\\') ++at;
    if (*at == '"') return {start, static_cast<std::size_t>(at - start)};
    std::string_view unescaped;
    // unescaped_key() consumes the key, so the raw pointer has to be taken before it.
    refuseOnError(field.unescaped_key().get(unescaped));
    return unescaped;
}

void checkKey(ondemand::field& field) {
    const char* start = field.key().raw();
    const char* at = start;
    while (*at != '"' && *at != '\\') ++at;
    if (*at == '"') return;
    // `at` is on the first backslash, a valid place to begin pairing escapes, while the body
    // checked still runs from the key's start.
    if (!unescapes({start, static_cast<std::size_t>(bodyEnd(at) - start)})) refuseString();
}

std::string_view checkedNumber(std::string_view token) {
    if (!Json::isNumberText(token)) throw JsonRefusal{"Invalid number " + std::string(token) + "."};
    return token;
}

std::string_view numberToken(ondemand::value& value) {
    const std::string_view token = value.raw_json_token();
    // The token can run on to the next structural character: "12" before a line break and a comma
    // arrives with the break attached. A token of blanks alone becomes empty.
    return checkedNumber(token.substr(0, token.find_last_not_of(" \t\n\r") + 1));
}

// `depth` counts the containers around the value. An array or object inside a container at depth
// 511 is the 512th level and is accepted; one more is refused before it is opened, while a number
// or string at that depth is still fine.
void checkValue(ondemand::value value, int depth) {
    ondemand::json_type type{};
    refuseOnError(value.type().get(type));
    switch (type) {
        case ondemand::json_type::array: {
            if (depth + 1 > maximumDepth) throw JsonRefusal{std::string(tooDeep)};
            ondemand::array array;
            refuseOnError(value.get_array().get(array));
            for (auto element : array) {
                ondemand::value inner;
                refuseOnError(element.get(inner));
                checkValue(inner, depth + 1);
            }
            return;
        }
        case ondemand::json_type::object: {
            if (depth + 1 > maximumDepth) throw JsonRefusal{std::string(tooDeep)};
            ondemand::object object;
            refuseOnError(value.get_object().get(object));
            for (auto member : object) {
                ondemand::field field;
                refuseOnError(std::move(member).get(field));
                // Repeated keys are not compared here; each key and each value is checked by
                // itself.
                checkKey(field);
                checkValue(field.value(), depth + 1);
            }
            return;
        }
        case ondemand::json_type::number: numberToken(value); return;
        case ondemand::json_type::string: checkString(value); return;
        case ondemand::json_type::boolean: {
            bool boolean = false;
            refuseOnError(value.get_bool().get(boolean));
            return;
        }
        case ondemand::json_type::null: {
            bool null = false;
            refuseOnError(value.is_null().get(null));
            // type() judges by the first character, so a token that merely begins with n can get
            // this far.
            if (!null) throw JsonRefusal{"Invalid value."};
            return;
        }
    }
    throw JsonRefusal{"Invalid value."};
}

}  // namespace brivel::jsoncheck
