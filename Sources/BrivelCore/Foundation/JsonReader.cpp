#include <simdjson.h>
#include <sys/mman.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/JsonShape.hpp"
#include "BrivelCore/Foundation/JsonSurrogates.hpp"

namespace brivel {

// The on-demand front end is compiled here for any x86-64 processor, but its first pass and its
// string unescaping are calls into the library's kernel picked for this processor at run time (the
// parser gets its implementation from get_active_implementation()). Compiling the readers for AVX2
// as well left their instruction counts and times unchanged, so there is one build of them.
namespace ondemand = simdjson::ondemand;

namespace {

// The platform's decoder refuses deeper nesting; the limit also bounds this reader's recursion.
constexpr int maximumDepth = 512;
// Larger texts (a legacy archive) get a reader of their own, so no thread keeps their buffers.
constexpr std::size_t reusedReaderLimit = 1 << 20;
// Up to this many members, a duplicate key is found faster by comparing than by hashing.
constexpr std::size_t linearKeySearchLimit = 16;

struct Invalid {
    std::string reason;
};

struct BoundPassed {};

void check(simdjson::error_code error) {
    if (error != simdjson::SUCCESS) throw Invalid{simdjson::error_message(error)};
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The items of one array or object while it is read. The first ones go into a list kept from
// text to text; past it, into blocks mapped from the system for this list alone and unmapped as
// their items move out into the value. Freed to the allocator instead, the blocks of a long
// array would stay with the process beside the array itself and double what reading it costs.
template <class Item>
class Gathered {
public:
    Gathered() = default;
    Gathered(Gathered&& other) noexcept
        : near_(std::move(other.near_)), blocks_(std::exchange(other.blocks_, {})), filled_(std::exchange(other.filled_, 0)) {}
    Gathered& operator=(Gathered&&) = delete;
    ~Gathered() { clear(); }

    // The item pushed `index`-th since the list was last emptied.
    Item& operator[](std::size_t index) {
        if (index < near_.size()) return near_[index];
        index -= near_.size();
        return blocks_[index / blockCount][index % blockCount];
    }

    void push(Item item) {
        if (near_.size() < nearCount) {
            near_.push_back(std::move(item));
            return;
        }
        if (blocks_.empty() || filled_ == blockCount) {
            blocks_.push_back(map());
            filled_ = 0;
        }
        new (blocks_.back() + filled_) Item(std::move(item));
        ++filled_;
    }

    // Everything gathered, in order; the list is empty afterwards.
    std::vector<Item> take() {
        std::vector<Item> result;
        result.reserve(near_.size() + (blocks_.empty() ? 0 : (blocks_.size() - 1) * blockCount + filled_));
        std::move(near_.begin(), near_.end(), std::back_inserter(result));
        near_.clear();
        for (std::size_t block = 0; block < blocks_.size(); ++block) {
            Item* items = blocks_[block];
            const std::size_t count = block + 1 == blocks_.size() ? filled_ : blockCount;
            for (std::size_t i = 0; i < count; ++i) {
                result.push_back(std::move(items[i]));
                items[i].~Item();
            }
            unmap(items);
        }
        blocks_.clear();
        filled_ = 0;
        return result;
    }

    void clear() {
        near_.clear();
        for (std::size_t block = 0; block < blocks_.size(); ++block) {
            const std::size_t count = block + 1 == blocks_.size() ? filled_ : blockCount;
            for (std::size_t i = 0; i < count; ++i) blocks_[block][i].~Item();
            unmap(blocks_[block]);
        }
        blocks_.clear();
        filled_ = 0;
    }

private:
    static constexpr std::size_t nearCount = 4096;
    static constexpr std::size_t blockBytes = 1 << 20;
    static constexpr std::size_t blockCount = blockBytes / sizeof(Item);

    static Item* map() {
        void* block = ::mmap(nullptr, blockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return static_cast<Item*>(block);
    }
    static void unmap(Item* block) { ::munmap(block, blockBytes); }

    std::vector<Item> near_;
    std::vector<Item*> blocks_;
    std::size_t filled_ = 0;  // items in the last block
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at `at`, or nothing when none is there.
std::optional<int> escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

// A text cut inside a character is written with half of a surrogate pair ("\ud83d"), which the
// parser refuses. Each such escape inside a string becomes "\ufffd", of the same length, so the
// text reads with U+FFFD in its place. Whether anything changed.
bool replaceLoneSurrogates(std::span<char> text) {
    const std::string_view view(text.data(), text.size());
    bool inString = false, changed = false;
    for (std::size_t at = 0; at < view.size();) {
        const char c = view[at];
        if (!inString) {
            inString = c == '"';
            ++at;
        } else if (c == '"') {
            inString = false;
            ++at;
        } else if (c != '\\') {
            ++at;
        } else if (const auto unit = escapedUnit(view, at)) {
            const bool high = *unit >= 0xD800 && *unit <= 0xDBFF, low = *unit >= 0xDC00 && *unit <= 0xDFFF;
            const auto next = high ? escapedUnit(view, at + 6) : std::nullopt;
            if (high && next && *next >= 0xDC00 && *next <= 0xDFFF) {
                at += 12;
                continue;
            }
            if (high || low) {
                std::copy_n("\\ufffd", 6, text.data() + at);
                changed = true;
            }
            at += 6;
        } else {
            at += 2;
        }
    }
    return changed;
}

}  // namespace

// Builds the whole value before returning: the on-demand parser validates only what is visited,
// so every value is visited and a late syntax error fails the whole text.
class JsonReader {
public:
    Json read(std::string_view text, const JsonShape* shape, const JsonBounds& bounds, bool replacing) {
        constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
        if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
        // Room for the padding first: appended to a copy of exactly the text's size, it would move
        // the whole copy into a block twice as large.
        buffer_.clear();
        buffer_.reserve(text.size() + simdjson::SIMDJSON_PADDING);
        buffer_.append(text);
        buffer_.append(simdjson::SIMDJSON_PADDING, ' ');
        try {
            return attempt(text, shape, bounds);
        } catch (const Invalid&) {
            // Looked for only once the text is refused, so that texts that read pay nothing for it.
            if (!replacing || !replaceLoneSurrogates(std::span<char>(buffer_.data(), text.size()))) throw;
        }
        return attempt(text, shape, bounds);
    }

private:
    Json attempt(std::string_view text, const JsonShape* shape, const JsonBounds& bounds) {
        valuesLeft_ = bounds.values;
        repeatedKeys_ = bounds.repeatedKeys;
        try {
            ondemand::document document;
            check(parser_.iterate(buffer_.data(), text.size(), buffer_.size()).get(document));
            Json root = rootValue(document, text, shape);
            // A number or an atom at the top is checked whole by rootValue and is never consumed.
            if (!root.isNumber() && !root.isBool() && !root.isNull() &&
                document.current_location().error() != simdjson::OUT_OF_BOUNDS)
                throw Invalid{"Garbage at end."};
            return root;
        } catch (...) {
            for (auto& scratch : arrays_) scratch.clear();
            for (auto& scratch : objects_) scratch.clear();
            for (auto& scratch : keys_) scratch.clear();
            throw;
        }
    }

private:
    // Called before each value is built, so that a bounded read stops at the first value too many.
    void counted() {
        if (valuesLeft_ == 0) throw BoundPassed{};
        --valuesLeft_;
    }

    Json rootValue(ondemand::document& document, std::string_view text, const JsonShape* shape) {
        counted();
        ondemand::json_type type;
        check(document.type().get(type));
        switch (type) {
        case ondemand::json_type::array: {
            ondemand::array array;
            check(document.get_array().get(array));
            return arrayValue(array, 1, shape);
        }
        case ondemand::json_type::object: {
            ondemand::object object;
            check(document.get_object().get(object));
            return objectValue(object, 1, shape);
        }
        case ondemand::json_type::number:
            // A number alone is the whole text; reading its token would leave the document unconsumed.
            return number(trimmed(text));
        case ondemand::json_type::string: {
            std::string_view string;
            check(document.get_string().get(string));
            return Json(string);
        }
        // The on-demand parser misjudges an atom alone at the top: it takes "nulln" for null and
        // refuses "true" followed by a few blanks. The whole text must be the atom.
        case ondemand::json_type::boolean:
        case ondemand::json_type::null: {
            const std::string_view atom = trimmed(text);
            if (atom == "true") return Json(true);
            if (atom == "false") return Json(false);
            if (atom == "null") return Json();
            throw Invalid{"Invalid value."};
        }
        }
        throw Invalid{"Invalid value."};
    }

    Json value(ondemand::value value, int depth, const JsonShape* shape) {
        counted();
        ondemand::json_type type;
        check(value.type().get(type));
        switch (type) {
        case ondemand::json_type::array: {
            ondemand::array array;
            check(value.get_array().get(array));
            return arrayValue(array, depth + 1, shape);
        }
        case ondemand::json_type::object: {
            ondemand::object object;
            check(value.get_object().get(object));
            return objectValue(object, depth + 1, shape);
        }
        case ondemand::json_type::number:
            return number(trimmed(value.raw_json_token()));
        case ondemand::json_type::string: {
            std::string_view string;
            check(value.get_string().get(string));
            return Json(string);
        }
        case ondemand::json_type::boolean: {
            bool boolean = false;
            check(value.get_bool().get(boolean));
            return Json(boolean);
        }
        case ondemand::json_type::null: {
            bool null = false;
            check(value.is_null().get(null));
            if (!null) throw Invalid{"Invalid value."};
            return Json();
        }
        }
        throw Invalid{"Invalid value."};
    }

    static Json number(std::string_view token) {
        if (!Json::isNumberText(token)) throw Invalid{"Invalid number " + std::string(token) + "."};
        return Json(Json::NumberTag{}, token);
    }

    // Elements and members gather in scratch lists kept per depth and reused from text to text,
    // then move into a list of exactly their count: one allocation per array or object. A deque
    // keeps the outer levels' lists in place while deeper levels are added.
    template <class Level>
    static Level& scratch(std::deque<Level>& levels, int depth) {
        if (depth > maximumDepth) throw Invalid{"Too many nested arrays or dictionaries."};
        if (levels.size() <= static_cast<std::size_t>(depth)) levels.resize(static_cast<std::size_t>(depth) + 1);
        return levels[static_cast<std::size_t>(depth)];
    }

    Json arrayValue(ondemand::array& array, int depth, const JsonShape* shape) {
        auto& elements = scratch(arrays_, depth);
        for (auto element : array) {
            ondemand::value item;
            check(element.get(item));
            elements.push(value(item, depth, shape));
        }
        return Json(elements.take());
    }

    // A key given twice keeps its first value, as the platform's decoder does, unless the bounds
    // ask otherwise; the value not kept is still read, so it must be valid JSON too.
    Json objectValue(ondemand::object& object, int depth, const JsonShape* shape) {
        auto& members = scratch(objects_, depth);
        std::vector<std::string_view>& keys = scratch(keys_, depth);
        // Each key's place among the members; only for large objects.
        std::optional<std::unordered_map<std::string_view, std::size_t>> seen;
        for (auto field : object) {
            std::string_view key;
            check(field.unescaped_key().get(key));  // stays valid in the parser's buffer
            ondemand::value item;
            check(field.value().get(item));
            const JsonShape* inner = nullptr;
            if (shape) {
                const auto kept = std::find_if(shape->members.begin(), shape->members.end(),
                                               [&](const auto& member) { return member.first == key; });
                if (kept == shape->members.end()) {
                    skip(item, depth);
                    continue;
                }
                inner = kept->second;
            }
            std::optional<std::size_t> earlier;
            if (!seen && keys.size() < linearKeySearchLimit) {
                const auto found = std::find(keys.begin(), keys.end(), key);
                if (found != keys.end()) earlier = static_cast<std::size_t>(found - keys.begin());
            } else {
                if (!seen) {
                    seen.emplace();
                    for (std::size_t place = 0; place < keys.size(); ++place) seen->emplace(keys[place], place);
                }
                const auto [place, added] = seen->try_emplace(key, keys.size());
                if (!added) earlier = place->second;
            }
            Json member = value(item, depth, inner);
            if (earlier) {
                if (repeatedKeys_ == JsonBounds::RepeatedKeys::refuse) throw Invalid{"Duplicate key \"" + std::string(key) + "\"."};
                if (repeatedKeys_ == JsonBounds::RepeatedKeys::keepLast) members[*earlier].value = std::move(member);
                continue;
            }
            keys.push_back(key);
            members.push({std::string(key), std::move(member)});
        }
        keys.clear();
        JsonObject result;
        result.members_ = members.take();
        return Json(std::move(result));
    }

    // A value read and checked as strictly as by `value`, but not kept.
    void skip(ondemand::value item, int depth) {
        ondemand::json_type type{};
        check(item.type().get(type));
        switch (type) {
        case ondemand::json_type::array: {
            if (depth + 1 > maximumDepth) throw Invalid{"Too many nested arrays or dictionaries."};
            ondemand::array array;
            check(item.get_array().get(array));
            for (auto element : array) {
                ondemand::value inner;
                check(element.get(inner));
                skip(inner, depth + 1);
            }
            return;
        }
        case ondemand::json_type::object: {
            if (depth + 1 > maximumDepth) throw Invalid{"Too many nested arrays or dictionaries."};
            ondemand::object object;
            check(item.get_object().get(object));
            for (auto field : object) {
                std::string_view key;
                check(field.unescaped_key().get(key));
                ondemand::value inner;
                check(field.value().get(inner));
                skip(inner, depth + 1);
            }
            return;
        }
        case ondemand::json_type::string: {
            std::string_view string;
            check(item.get_string().get(string));
            return;
        }
        default:
            value(item, depth, nullptr);  // a number or an atom builds no more than it checks
            return;
        }
    }

    ondemand::parser parser_;
    std::string buffer_;
    std::size_t valuesLeft_ = 0;
    JsonBounds::RepeatedKeys repeatedKeys_ = JsonBounds::RepeatedKeys::keepFirst;
    std::deque<Gathered<Json>> arrays_;
    std::deque<Gathered<JsonMember>> objects_;
    std::deque<std::vector<std::string_view>> keys_;
};

namespace {

Json readText(std::string_view text, const JsonShape* shape, const JsonBounds& bounds = {}, bool replacing = false) {
    try {
        if (text.size() > reusedReaderLimit) return JsonReader().read(text, shape, bounds, replacing);
        thread_local JsonReader reader;
        return reader.read(text, shape, bounds, replacing);
    } catch (const Invalid& invalid) {
        throw DecodingError::dataCorrupted("The given data was not valid JSON.", invalid.reason);
    } catch (const BoundPassed&) {
        throw JsonBoundError("The JSON text holds more than " + std::to_string(bounds.values) + " values.");
    }
}

}  // namespace

Json Json::parse(std::string_view text) { return readText(text, nullptr); }

Json Json::parse(std::string_view text, const JsonBounds& bounds) { return readText(text, nullptr, bounds); }

Json parseShaped(std::string_view text, const JsonShape& shape) { return readText(text, &shape); }

Json parseReplacingLoneSurrogates(std::string_view text, const JsonBounds& bounds) {
    return readText(text, nullptr, bounds, true);
}

}  // namespace brivel
