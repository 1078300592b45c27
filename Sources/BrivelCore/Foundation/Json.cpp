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
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), scientific.data() + scientific.size(),
                    exponent);

    std::string text;
    text.reserve(32);
    if (negative) text += '-';
    const int pointPosition = exponent + 1;  // the value is 0.<digits> times ten to this power
    const auto digitCount = static_cast<int>(digits.size());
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
        text += "0.";
        text.append(static_cast<std::size_t>(-pointPosition), '0');
        text += digits;
    } else if (pointPosition >= digitCount) {
        text += digits;
        text.append(static_cast<std::size_t>(pointPosition - digitCount), '0');
    } else {
        text.append(digits, 0, static_cast<std::size_t>(pointPosition));
        text += '.';
        text.append(digits, static_cast<std::size_t>(pointPosition));
    }
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Json::integerText(long long value) {
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string Json::integerText(unsigned long long value) {
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

Json::Json(double value) : value_(Number{doubleText(value)}) {}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? and nothing else: the platform refuses leading
// zeros, a bare point, "+1", NaN and infinities.
bool Json::isNumberText(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-') ++i;
    if (i == n) return false;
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
    return Json(NumberTag{}, std::move(text));
}

const Json* JsonObject::find(std::string_view key) const {
    for (const auto& member : members_)
        if (member.key == key) return &member.value;
    return nullptr;
}

Json* JsonObject::find(std::string_view key) {
    return const_cast<Json*>(std::as_const(*this).find(key));
}

void JsonObject::set(std::string key, Json value) {
    if (Json* existing = find(key)) {
        *existing = std::move(value);
    } else {
        members_.push_back({std::move(key), std::move(value)});
    }
}

void JsonObject::append(std::string key, Json value) { members_.push_back({std::move(key), std::move(value)}); }

bool JsonObject::remove(std::string_view key) {
    const auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.key == key; });
    if (it == members_.end()) return false;
    members_.erase(it);
    return true;
}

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
