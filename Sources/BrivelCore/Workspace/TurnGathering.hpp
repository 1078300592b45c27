#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BrivelCore/Workspace/GroupEvent.hpp"
#include "BrivelCore/Workspace/MemberTurn.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/RunRecord.hpp"

namespace brivel {

class Workspace;

// Members' earlier exchanges in one project folder, gathered from the group-chat log as it is
// handed over one event at a time in log order, so that a reader can gather while the rest of the
// log is still coming; `Workspace::turns` is this over the workspace's own events. The roles and
// runs are taken from the workspace at the start. The workspace and the members must outlive the
// gathering; an event need last only while it is added, so a reader can free the log as it goes.
// Its code is Workspace+Views.cpp.
class TurnGathering {
public:
    TurnGathering(const Workspace& workspace, const std::vector<Role>& members, std::string_view folder,
                  bool everything);

    // The next event of the log; the second form takes the texts it keeps out of the event
    // instead of copying them.
    void add(const GroupEvent& event);
    void add(GroupEvent&& event);
    // `found[i]` is `Workspace::turns(members[i], folder, everything)` over the events added; a
    // member listed twice has the same turns in both places.
    std::vector<std::vector<MemberTurn>> finish();

private:
    struct Member {
        std::size_t start = 0;
        std::unordered_map<UUID, const RunRecord*> records;  // by id; a later record with the same id wins
        // Instructions handed to the member and not yet answered, oldest first. Events before the
        // start still feed and drain it, so later reports pair with the right instruction.
        std::deque<std::string> queue;
        std::vector<MemberTurn> found;
    };

    const std::size_t* owner(std::string_view id) const;
    template <class Event>
    void take(Event& event);

    std::string folder_;
    std::unordered_map<std::string_view, std::size_t> owners_;  // identifier -> first place
    std::vector<std::size_t> places_;                          // each member's first place
    std::vector<Member> members_;
    std::size_t position_ = 0;  // of the next event in the log
};

}  // namespace brivel
