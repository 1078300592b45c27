#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

// One "name：text" line of a work block ("brivel-delegate", "brivel-squad"): the line without
// the `strip` characters at both ends, split at its first "：" or ":", both sides trimmed of
// white space.
struct BlockLine {
    std::string key;
    std::string value;
};

// The lines of a block body that hold a colon, in order; empty lines and lines without a colon
// give nothing.
std::vector<BlockLine> blockLines(std::string_view body, std::u32string_view strip);

// The items of the work block `tag` at the reply's end (or just before a final memory block), one
// a line, in order: `read` makes a line into an item or passes it over (none), an item `same` as
// one taken before is passed over too, and reading stops at `limit` items. None without a block
// or without an item.
template <class Item, class Read, class Same>
std::optional<std::vector<Item>> blockItems(std::string_view reply, std::string_view tag, std::u32string_view strip,
                                            std::size_t limit, Read read, Same same) {
    const auto block = ReplyBlocks::cutBeforeMemory(reply, tag);
    if (!block) return std::nullopt;
    std::vector<Item> items;
    for (const BlockLine& line : blockLines(block->inner, strip)) {
        if (items.size() >= limit) break;
        std::optional<Item> item = read(line);
        if (!item) continue;
        if (std::ranges::any_of(items, [&](const Item& taken) { return same(taken, *item); })) continue;
        items.push_back(std::move(*item));
    }
    if (items.empty()) return std::nullopt;
    return items;
}

}  // namespace brivel
