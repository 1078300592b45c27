/*
 * Appends notes from outside agent tools to a live workspace's memories, one item for each note id
 * not yet present. A repeated text is stored too, only hidden, because the kept `outside` id is
 * what stops the same note from coming in again.
 */
#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>

#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Memory/OutsideNote.hpp"
#include "BrivelCore/Workspace/TimelineEntry.hpp"

namespace brivel {

void Workspace::receive(const std::vector<OutsideNote>& notes) {
    if (!live_) return;
    for (const auto& note : notes) {
        // Hidden items count here, so a note the user has forgotten does not return.
        bool received = std::any_of(memories.begin(), memories.end(),
                                    [&](const ProjectMemory& item) { return item.outside == note.id; });
        if (received) continue;
        // A note written before the memory tool refused credentials comes in masked.
        std::string text = SessionCatalog::clean(note.text);
        // Compares the cleaned text, the form in which items are stored. Items added earlier in
        // this loop count as well, so of two equal notes in one batch the second is hidden.
        bool duplicate = std::any_of(memories.begin(), memories.end(), [&](const ProjectMemory& item) {
            return !item.hidden && item.project == note.project && item.kind == note.kind && item.text == text;
        });
        ProjectMemory item;
        item.seq = memories.empty() ? 1 : memories.back().seq + 1;
        item.project = note.project;
        item.kind = note.kind;
        item.text = std::move(text);
        item.employee = directTalkName;
        item.engine = note.engine;
        item.created = note.created;
        item.outside = note.id;
        item.hidden = duplicate;
        memories.push_back(std::move(item));
    }
}

}  // namespace brivel
