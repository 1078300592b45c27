#pragma once

#include <cstddef>
#include <deque>
#include <functional>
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
    // The runs from `runs` instead, asked for only when they are needed, so that they can be read
    // while the log is gathered: until then a report of a run is kept aside with its text, and is
    // placed or dropped once they come, when a few reports wait or at the end. `runs` is called
    // at most once, from `add` or `finish`, and what it throws leaves them; the records must
    // outlive the gathering.
    using Runs = std::function<const std::vector<RunRecord>&()>;
    TurnGathering(const Workspace& workspace, const std::vector<Role>& members, std::string_view folder,
                  bool everything, Runs runs);

    // The next event of the log; the second form takes the report texts it shows out of the
    // event instead of copying them.
    void add(const GroupEvent& event);
    void add(GroupEvent&& event);
    // `found[i]` is `Workspace::turns(members[i], folder, everything)` over the events added; a
    // member listed twice has the same turns in both places.
    std::vector<std::vector<MemberTurn>> finish();

private:
    struct Member {
        std::size_t start = 0;
        std::unordered_map<UUID, const RunRecord*> records;  // by id; a later record with the same id wins
        // Instructions handed to the member and not yet answered, oldest first, as texts of
        // `instructions_`. Events before the start still feed and drain it, so later reports pair
        // with the right instruction.
        std::deque<std::string_view> queue;
        std::vector<MemberTurn> found;
    };

    // A report of a run kept aside until the runs are known: its place in the member's turns.
    struct Waiting {
        std::size_t member = 0, place = 0;
        UUID run;
    };
    // Reports kept aside at most before the runs are asked for.
    static constexpr std::size_t waitingLimit = 4096;

    const std::size_t* owner(std::string_view id) const;
    void takeRuns(const std::vector<RunRecord>& runs);
    void placeWaiting();
    std::string_view queued(std::string_view instruction);
    template <class Event>
    void take(Event& event);

    std::string folder_;
    std::unordered_map<std::string_view, std::size_t> owners_;  // identifier -> first place
    std::vector<std::size_t> places_;                          // each member's first place
    std::vector<Member> members_;
    // The queued instructions' texts, copied end to end into blocks that never move: most wait
    // for an answer that never comes, and texts of their own would each cost an allocation (and,
    // taken out of an event, a free on the walking thread of what another thread made).
    std::deque<std::string> instructions_;
    std::size_t position_ = 0;  // of the next event in the log
    Runs runs_;                 // until the runs are known
    std::vector<Waiting> waiting_;
};

}  // namespace brivel
