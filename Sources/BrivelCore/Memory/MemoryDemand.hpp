#pragma once

#include <string_view>

namespace brivel {

struct Assignment;

// How much past context a run needs, judged from its instruction alone.
enum class MemoryDemand {
    continuation,  // a bare go-ahead: the current work goes on
    onRequest,     // memory only when the agent asks for it
    history,       // the instruction asks about earlier work
};

MemoryDemand memoryDemand(std::string_view instruction);
// The instruction's demand; a go-ahead that comes with context, attachments, references or
// material (even empty lists) is `onRequest`.
MemoryDemand memoryDemand(const Assignment& assignment);

}  // namespace brivel
