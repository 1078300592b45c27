#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// Which of a fixed set of name keys a lowercased message names, by the mention rule:
//   - a key of fewer than 2 characters never matches, one of 2 ASCII characters neither;
//   - the message without "-", "_", blanks and tabs (its normalized form) holds the key;
//   - the key's characters appear in the message in order, with only runs of "-", "_", blanks
//     and tabs between them, and with no ASCII lower-case letter or digit right before or after.
// `mentions` is that rule for one key, as a regular expression built from the key. A KeyMatcher
// finds every key's places in the normalized message in one pass (an Aho-Corasick automaton over
// the key bytes) and checks each place against the message; the answer is the same.
class KeyMatcher {
public:
    explicit KeyMatcher(const std::vector<std::string>& keys);

    // The message with every run of "-", "_", blank and tab removed.
    static std::string normalized(std::string_view text);
    // The rule for one key, tested by building its expression.
    static bool mentions(std::string_view text, std::string_view normalized, std::string_view key);

    // The indices (into the keys given) of the keys the message names, ascending.
    std::vector<std::size_t> mentioned(std::string_view text) const;

private:
    struct Key {
        std::vector<std::size_t> indices;  // into the keys given (more than one for a key given twice)
        std::vector<bool> starts;  // per byte: a character of the key starts here
    };
    struct Node {
        std::vector<std::pair<unsigned char, std::uint32_t>> next;  // sorted by byte
        std::uint32_t fail = 0;
        std::uint32_t output = 0;  // the nearest node (this one or along the failure links) ending a key, 0: none
        std::int32_t key = -1;     // the key that ends here
        std::uint32_t depth = 0;
    };

    std::uint32_t child(std::uint32_t node, unsigned char byte) const;
    // Whether the key's bytes that end at normalized offset `end` stand for a mention in `text`.
    bool confirmed(std::string_view text, const std::vector<std::uint32_t>& places, std::size_t end,
                   std::size_t length, const Key& key) const;

    std::vector<Key> keys_;
    std::vector<Node> nodes_;
    std::uint32_t root_[256] = {};
};

}  // namespace brivel
