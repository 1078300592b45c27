#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace brivel
