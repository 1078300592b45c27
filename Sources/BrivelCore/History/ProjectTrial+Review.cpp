// A trial step's review is read with the memory notes' block reader, so it stands in History/.
#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/Workspace/ProjectTrial.hpp"

namespace brivel {

bool ProjectTrial::needsReview(std::string_view reply) { return MemoryNotes::split(reply).ask.has_value(); }

}  // namespace brivel
