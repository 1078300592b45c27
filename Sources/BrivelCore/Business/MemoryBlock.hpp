#pragma once

#include <string>

namespace brivel {

// What an agent is taught of the memory block that ends its reply. The paragraph names the duties
// a note may also go to and the topics of company-wide knowledge, so it stands with them, below
// the prompt that carries it (TaskPrompt) and the notes that read the block (MemoryNotes).
namespace MemoryBlock {

// The prompt paragraph that teaches agents the memory block; built once.
const std::string& instruction();

}  // namespace MemoryBlock

}  // namespace brivel
