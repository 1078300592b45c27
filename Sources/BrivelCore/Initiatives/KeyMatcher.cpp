#include "BrivelCore/Initiatives/KeyMatcher.hpp"

#include <algorithm>
#include <deque>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

bool separator(char c) { return c == '-' || c == '_' || c == ' ' || c == '\t'; }
bool wordByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool ascii(const std::string& character) {
    return std::all_of(character.begin(), character.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the key can match at all: 2 characters or more, and not just 2 ASCII ones.
bool matchable(const std::vector<std::string>& characters) {
    if (characters.size() < 2) return false;
    return characters.size() > 2 || !ascii(characters[0]) || !ascii(characters[1]);
}

}  // namespace

std::string KeyMatcher::normalized(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (!separator(c)) result += c;
    return result;
}

bool KeyMatcher::mentions(std::string_view text, std::string_view normalized, std::string_view key) {
    const std::vector<std::string> characters = Text::characters(key);
    if (!matchable(characters)) return false;
    if (normalized.find(key) == std::string_view::npos) return false;
    // The neighbours are taken into the match rather than looked at around it: only whether
    // there is one counts.
    std::string pattern = "(?:^|[^a-z0-9])";
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i > 0) pattern += "[-_ \\t]*";
        pattern += Regex::escapedPattern(characters[i]);
    }
    pattern += "(?:$|[^a-z0-9])";
    return Regex(pattern).contains(text);
}

KeyMatcher::KeyMatcher(const std::vector<std::string>& keys) {
    nodes_.emplace_back();  // the root
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const std::string& key = keys[index];
        const std::vector<std::string> characters = Text::characters(key);
        if (!matchable(characters)) continue;
        std::uint32_t node = 0;
        for (char c : key) {
            const auto byte = static_cast<unsigned char>(c);
            std::uint32_t next = child(node, byte);
            if (next == 0) {
                next = static_cast<std::uint32_t>(nodes_.size());
                Node created;
                created.depth = nodes_[node].depth + 1;
                nodes_.push_back(std::move(created));
                if (node == 0) {
                    root_[byte] = next;
                } else {
                    auto& edges = nodes_[node].next;
                    edges.insert(std::lower_bound(edges.begin(), edges.end(), std::pair{byte, std::uint32_t(0)}),
                                 {byte, next});
                }
            }
            node = next;
        }
        if (nodes_[node].key >= 0) {
            // The same key twice: both indices are answered.
            keys_[static_cast<std::size_t>(nodes_[node].key)].indices.push_back(index);
            continue;
        }
        Key entry;
        entry.indices.push_back(index);
        entry.starts.assign(key.size(), false);
        std::size_t offset = 0;
        for (const std::string& character : characters) {
            entry.starts[offset] = true;
            offset += character.size();
        }
        nodes_[node].key = static_cast<std::int32_t>(keys_.size());
        keys_.push_back(std::move(entry));
    }

    // Failure links breadth first, so that a node's failure target is done before the node.
    std::deque<std::uint32_t> queue;
    for (std::uint32_t next : root_) {
        if (next == 0) continue;
        nodes_[next].fail = 0;
        nodes_[next].output = nodes_[next].key >= 0 ? next : 0;
        queue.push_back(next);
    }
    while (!queue.empty()) {
        const std::uint32_t node = queue.front();
        queue.pop_front();
        for (const auto& [byte, next] : nodes_[node].next) {
            std::uint32_t fail = nodes_[node].fail;
            std::uint32_t target = 0;
            while (true) {
                target = child(fail, byte);
                if (target != 0 || fail == 0) break;
                fail = nodes_[fail].fail;
            }
            nodes_[next].fail = target;
            nodes_[next].output = nodes_[next].key >= 0 ? next : nodes_[target].output;
            queue.push_back(next);
        }
    }
}

std::uint32_t KeyMatcher::child(std::uint32_t node, unsigned char byte) const {
    if (node == 0) return root_[byte];
    const auto& edges = nodes_[node].next;
    const auto found = std::lower_bound(edges.begin(), edges.end(), std::pair{byte, std::uint32_t(0)});
    return found != edges.end() && found->first == byte ? found->second : 0;
}

bool KeyMatcher::confirmed(std::string_view text, const std::vector<std::uint32_t>& places, std::size_t end,
                           std::size_t length, const Key& key) const {
    const std::size_t start = end - length;
    // Removed separators may stand between the key's characters, never inside one.
    for (std::size_t i = 1; i < length; ++i)
        if (places[start + i] != places[start + i - 1] + 1 && !key.starts[i]) return false;
    const std::size_t first = places[start];
    const std::size_t after = places[end - 1] + 1;
    if (first > 0 && wordByte(text[first - 1])) return false;
    return after >= text.size() || !wordByte(text[after]);
}

namespace {

// One stamp per key, kept from message to message on a thread: a key holds the current stamp once
// the current message has confirmed it.
struct Confirmations {
    std::vector<std::uint32_t> stamps;
    std::uint32_t current = 0;

    std::uint32_t next(std::size_t keys) {
        if (++current == 0) {  // the stamps came round: none of the old ones may match again
            std::fill(stamps.begin(), stamps.end(), 0);
            current = 1;
        }
        if (stamps.size() < keys) stamps.resize(keys, 0);
        return current;
    }
};

}  // namespace

std::vector<std::size_t> KeyMatcher::mentioned(std::string_view text) const {
    std::vector<std::size_t> result;
    if (keys_.empty()) return result;
    std::string normal;
    std::vector<std::uint32_t> places;  // the message's byte offset of each normalized byte
    normal.reserve(text.size());
    places.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (separator(text[i])) continue;
        normal += text[i];
        places.push_back(static_cast<std::uint32_t>(i));
    }
    // The keys confirmed so far, and a stamp per key that tells them apart: a table cleared for
    // every message would cost each message the size of the whole set, and a sorted list would
    // cost a message that names many keys the square of their number.
    std::vector<std::size_t> found;
    thread_local Confirmations confirmations;
    const std::uint32_t stamp = confirmations.next(keys_.size());
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < normal.size(); ++i) {
        const auto byte = static_cast<unsigned char>(normal[i]);
        while (true) {
            const std::uint32_t next = child(state, byte);
            if (next != 0 || state == 0) {
                state = next;
                break;
            }
            state = nodes_[state].fail;
        }
        for (std::uint32_t node = nodes_[state].output; node != 0; node = nodes_[nodes_[node].fail].output) {
            const auto index = static_cast<std::size_t>(nodes_[node].key);
            if (confirmations.stamps[index] == stamp) continue;
            if (confirmed(text, places, i + 1, nodes_[node].depth, keys_[index])) {
                confirmations.stamps[index] = stamp;
                found.push_back(index);
            }
        }
    }
    for (std::size_t index : found)
        result.insert(result.end(), keys_[index].indices.begin(), keys_[index].indices.end());
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace brivel
