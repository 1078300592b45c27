#pragma once

#include <string>
#include <vector>

#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Tools/HistoryPage.hpp"

namespace brivel {

// The turns an origin Codex thread gained since a checkpoint, for a member's branch of it. The
// run finisher keeps `through` as the branch's next checkpoint.
struct CodexDelta {
    UUID source;          // the origin thread
    UUID branch;          // the member's branch thread, a fork of `source`
    std::string through;  // the newest origin turn covered; the checkpoint itself when nothing is new
    std::vector<HistoryMessage> messages;  // oldest first, final answers only
    bool unfinished = false;  // the origin's newest turn had not finished when read

    bool operator==(const CodexDelta&) const = default;
};

}  // namespace brivel
