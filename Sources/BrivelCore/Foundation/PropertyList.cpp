/*
 * Parses a property list from memory with libplist and copies out one string of its top-level
 * dictionary, giving nullopt when a step fails.
 */
#include "BrivelCore/Foundation/PropertyList.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace brivel::PropertyList {

std::optional<std::string> topLevelString(std::string_view bytes, const std::string& key) {
    // The parser takes a 32-bit length; without this check the cast would turn 4294967297 bytes
    // into 1.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    // Frees the whole tree on every return, including `value`, which is borrowed from it.
    const std::unique_ptr<void, void (*)(plist_t)> owned(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    plist_t value = plist_dict_get_item(root, key.c_str());
    if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    if (!text) return std::nullopt;
    std::string result(text);
    // libplist allocated this copy for the caller, so the tree's owner does not free it.
    std::free(text);
    return result;
}

}  // namespace brivel::PropertyList
