#pragma once

#include <string_view>

namespace brivel {

// An event of a tool's JSON-lines output that can carry progress steps: its "type", and the
// "type" of its "item" object where the tool nests one (empty: any).
struct StepEvent {
    std::string_view type;
    std::string_view item;
};

}  // namespace brivel
