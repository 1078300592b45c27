// What the user sees of a reply in the tools' own session logs: the agents' blocks are the memory
// notes' to take apart.
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"

namespace brivel {

std::string ToolHistory::replyText(std::string reply) {
    // Every block the splitter takes opens with this fence and its tag's "brivel-".
    if (reply.find("```brivel-") == std::string::npos) return reply;
    return MemoryNotes::split(reply).text;
}

}  // namespace brivel
