#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Business/Outlet.hpp"

namespace brivel {

// One outlet's title and body, cut out of a generated copy text.
struct ChannelCopy {
    std::string title;
    std::string body;

    // Reads the first block of the outlet's shape:
    //     【<outlet title>】
    //     标题：<title>
    //     正文：<first body line>
    //     <more body lines>
    //     【完】
    // Absent when there is no such header, when the block after the first header is malformed
    // (no later header is tried), or when the title or the body comes out empty.
    static std::optional<ChannelCopy> extract(std::string_view text, Outlet outlet);

    bool operator==(const ChannelCopy&) const = default;
};

}  // namespace brivel
