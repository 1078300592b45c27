#include <simdjson.h>

#include <algorithm>

#include "BrivelCore/Foundation/Json.hpp"

namespace brivel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The platform sorts keys without regard to case and with digit runs compared by their value
// ("a9" before "a10"); keys that are still equivalent fall back to plain order.
int compareKeys(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t aEnd = i;
            std::size_t bEnd = j;
            while (aEnd < a.size() && isDigit(a[aEnd])) ++aEnd;
            while (bEnd < b.size() && isDigit(b[bEnd])) ++bEnd;
            while (i < aEnd && a[i] == '0') ++i;
            while (j < bEnd && b[j] == '0') ++j;
            if (aEnd - i != bEnd - j) return aEnd - i < bEnd - j ? -1 : 1;
            if (int order = a.substr(i, aEnd - i).compare(b.substr(j, bEnd - j)); order != 0) return order;
            i = aEnd;
            j = bEnd;
            continue;
        }
        const auto x = static_cast<unsigned char>(lowered(a[i]));
        const auto y = static_cast<unsigned char>(lowered(b[j]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool keyPrecedes(const JsonMember* a, const JsonMember* b) {
    const int order = compareKeys(a->key, b->key);
    return order != 0 ? order < 0 : a->key < b->key;
}

// Appends the code point at text[i...], or U+FFFD for a byte that starts no valid sequence.
std::size_t appendRepairedCharacter(std::string& out, std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    char32_t codePoint = 0;
    if (lead < 0x80) {
        length = 1, minimum = 0, codePoint = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
        valid = (byte(i + k) & 0xC0) == 0x80;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    if (!valid) {
        out += "\xEF\xBF\xBD";
        return 1;
    }
    out.append(text, i, length);
    return length;
}

class Writer {
public:
    Writer(std::string& out, JsonStyle style, bool pretty)
        : out_(out),
          escapeSlashes_(style == JsonStyle::encoder || style == JsonStyle::sortedEncoder),
          sortKeys_(style == JsonStyle::sortedEncoder || style == JsonStyle::sortedPlain),
          pretty_(pretty) {}

    void value(const Json& json, int depth) {
        switch (json.type()) {
        case JsonType::null:
            out_ += "null";
            break;
        case JsonType::boolean:
            out_ += json.boolValue() ? "true" : "false";
            break;
        case JsonType::number:
            out_ += json.numberText();
            break;
        case JsonType::string:
            string(json.stringValue());
            break;
        case JsonType::array:
            array(json.arrayValue(), depth);
            break;
        case JsonType::object:
            object(json.objectValue(), depth);
            break;
        }
    }

private:
    // Empty containers come out as "[\n\n]" and "{\n\n}" when pretty, as the platform writes them.
    void array(const Json::Array& array, int depth) {
        out_ += '[';
        open();
        bool first = true;
        for (const Json& element : array) {
            separate(first, depth + 1);
            value(element, depth + 1);
        }
        close(depth);
        out_ += ']';
    }

    void object(const JsonObject& object, int depth) {
        out_ += '{';
        open();
        bool first = true;
        const auto member = [&](const JsonMember& m) {
            separate(first, depth + 1);
            string(m.key);
            out_ += pretty_ ? " : " : ":";
            value(m.value, depth + 1);
        };
        if (sortKeys_ && object.size() > 1) {
            std::vector<const JsonMember*> sorted;
            sorted.reserve(object.size());
            for (const auto& m : object) sorted.push_back(&m);
            std::sort(sorted.begin(), sorted.end(), keyPrecedes);
            for (const JsonMember* m : sorted) member(*m);
        } else {
            for (const auto& m : object) member(m);
        }
        close(depth);
        out_ += '}';
    }

    void open() {
        if (pretty_) out_ += '\n';
    }

    void separate(bool& first, int depth) {
        if (!first) out_ += pretty_ ? ",\n" : ",";
        first = false;
        if (pretty_) indent(depth);
    }

    void close(int depth) {
        if (!pretty_) return;
        out_ += '\n';
        indent(depth);
    }

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }

    void string(std::string_view text) {
        out_ += '"';
        if (simdjson::validate_utf8(text.data(), text.size())) {
            escaped(text);
        } else {
            // Text from outside may hold broken UTF-8; the output must stay valid JSON.
            std::string repaired;
            repaired.reserve(text.size() + 8);
            for (std::size_t i = 0; i < text.size();) i += appendRepairedCharacter(repaired, text, i);
            escaped(repaired);
        }
        out_ += '"';
    }

    void escaped(std::string_view text) {
        static constexpr char hex[] = "0123456789abcdef";
        std::size_t run = 0;  // start of the characters not yet written
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\' && !(c == '/' && escapeSlashes_)) continue;
            out_.append(text, run, i - run);
            run = i + 1;
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '/': out_ += "\\/"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                out_ += "\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 0xF];
            }
        }
        out_.append(text, run, text.size() - run);
    }

    std::string& out_;
    const bool escapeSlashes_;
    const bool sortKeys_;
    const bool pretty_;
};

}  // namespace

std::string Json::write(JsonStyle style) const {
    std::string out;
    Writer(out, style, false).value(*this, 0);
    return out;
}

std::string Json::writePretty(JsonStyle style) const {
    std::string out;
    Writer(out, style, true).value(*this, 0);
    return out;
}

}  // namespace brivel
