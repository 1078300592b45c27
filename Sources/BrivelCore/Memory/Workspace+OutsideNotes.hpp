#pragma once

#include <vector>

#include "BrivelCore/Memory/OutsideNote.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

// Takes the notes that outside agent tools left through the memory tool into a live workspace's
// memory: each note not received before becomes an item numbered after the last one, written by
// "直接对话", hidden when a shown item of the same project already says the same. The demo team
// takes nothing.
void receive(Workspace& workspace, const std::vector<OutsideNote>& notes);

}  // namespace brivel
