#pragma once

#include <optional>
#include <string>

#include "BrivelCore/Workspace/RunRecord.hpp"

namespace brivel {

// One earlier exchange of a member, as the conversation views hand it out.
struct MemberTurn {
    std::string instruction;
    std::string reply;
    std::optional<RunRecord> run;  // absent when the exchange has no run record

    bool operator==(const MemberTurn&) const = default;
};

}  // namespace brivel
