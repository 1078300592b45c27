/*
 * Rebuilds from the event log what members were asked and answered in one folder, and which part
 * of the group chat a member sees; a few small lookups on the roster, decisions and queues follow.
 * For turns, a TurnGathering takes the events in log order: a dispatch queues its instructions per
 * member, and a report finds its instruction through its run, the queue or its artifact. When the
 * runs are to be fetched later, reports that name one sit in the turn lists without an instruction
 * until the runs arrive. Finishing comes last and moves the lists out.
 */
#include "BrivelCore/Workspace/TurnGathering.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>
#include <deque>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace brivel {

namespace {

constexpr std::string_view secretaryID = "secretary";

}  // namespace

std::vector<MemberTurn> Workspace::turns(const Role& role, std::string_view folder, bool everything) const {
    // One list comes back per member asked for, so `front()` exists.
    return std::move(turns(std::vector<Role>{role}, folder, everything).front());
}

std::vector<std::vector<MemberTurn>> Workspace::turns(const std::vector<Role>& members, std::string_view folder,
                                                      bool everything) const {
    TurnGathering gathering(*this, members, folder, everything);
    for (const GroupEvent& event : events) gathering.add(event);
    return gathering.finish();
}

TurnGathering::TurnGathering(const Workspace& workspace, const std::vector<Role>& members, std::string_view folder,
                             bool everything)
    : TurnGathering(workspace, members, folder, everything, nullptr) {
    // With the runs taken before the first event and no callback set, a report that names a run is
    // settled as soon as it is added.
    takeRuns(workspace.runs);
}

TurnGathering::TurnGathering(const Workspace& workspace, const std::vector<Role>& members, std::string_view folder,
                             bool everything, Runs runs)
    : folder_(folder), places_(members.size()), members_(members.size()), runs_(std::move(runs)) {
    // The members by identifier, so that each event's role is looked up once.
    for (std::size_t index = 0; index < members.size(); ++index) {
        // `emplace` keeps an existing entry, so a repeated member points to its first place: A, B,
        // A gives 0, 1, 0, and events are gathered at places 0 and 1 only.
        places_[index] = owners_.emplace(members[index].rawValue, index).first->second;
    }
    if (!everything) {
        for (const auto& [place, index] : owners_) {
            const auto entry = workspace.roles.find(members[index]);
            if (entry == workspace.roles.end() || !entry->second.freshStart) continue;
            const auto& marks = *entry->second.freshStart;
            const auto mark = marks.find(folder_);
            if (mark != marks.end()) {
                // The mark is a position in the whole log: 12 hides the reports at 0 to 11. A
                // negative mark counts as 0, since the cast would otherwise make it a huge
                // position that hides everything.
                members_[index].start = static_cast<std::size_t>(std::max<std::int64_t>(mark->second, 0));
            }
        }
    }
}

void TurnGathering::takeRuns(const std::vector<RunRecord>& runs) {
    for (const auto& record : runs) {
        if (const std::size_t* index = owner(record.employeeID)) {
            // Only a pointer is kept, so the records must stay where they are until the turns are
            // finished. Of two records with the same identifier, the later one counts.
            members_[*index].records.insert_or_assign(record.id, &record);
        }
    }
}

// Asks for the runs and places each report kept aside as it would have been placed had they
// been known when it was added; the others leave the turns, which keep their order.
void TurnGathering::placeWaiting() {
    // The callback is emptied before it is called, so it runs at most once, and reports added
    // later look up their run directly.
    takeRuns(std::exchange(runs_, nullptr)());
    std::vector<std::vector<std::size_t>> dropped(members_.size());
    for (const Waiting& waiting : waiting_) {
        Member& member = members_[waiting.member];
        const auto record = member.records.find(waiting.run);
        if (record != member.records.end() && record->second->directory == folder_) {
            // The place is still right because turns are removed only after this loop.
            MemberTurn& turn = member.found[waiting.place];
            turn.instruction = record->second->instruction;
            turn.run = *record->second;
        } else {
            dropped[waiting.member].push_back(waiting.place);
        }
    }
    waiting_.clear();
    for (std::size_t index = 0; index < members_.size(); ++index) {
        if (dropped[index].empty()) continue;
        std::vector<MemberTurn>& found = members_[index].found;
        std::size_t next = 0, kept = 0;  // dropped places are in order
        // Closes the gaps in one pass: with five turns and places 1 and 3 dropped, turns 0, 2 and
        // 4 move to 0, 1 and 2, and the list is cut to three.
        for (std::size_t place = 0; place < found.size(); ++place) {
            if (next < dropped[index].size() && dropped[index][next] == place) {
                ++next;
                continue;
            }
            // Until the first drop both indexes are equal, and the test keeps a turn from being
            // moved onto itself.
            if (kept != place) found[kept] = std::move(found[place]);
            ++kept;
        }
        found.resize(kept);
    }
}

std::string_view TurnGathering::queued(std::string_view instruction) {
    // Blocks start at 262144 characters. Only the last one is tried: with 144 characters free, a
    // text of 200 opens a new block and the free rest stays unused.
    constexpr std::size_t blockSize = 256 << 10;
    if (instructions_.empty() || instructions_.back().capacity() - instructions_.back().size() < instruction.size()) {
        // A text longer than a block has a block of its own.
        instructions_.emplace_back().reserve(std::max(blockSize, instruction.size()));
    }
    std::string& block = instructions_.back();
    const std::size_t start = block.size();
    block.append(instruction);  // within its capacity, so the block's texts stay where they are
    // The new text is the end of the block, so the view from `start` covers just that text; an
    // empty one gives an empty view.
    return std::string_view(block).substr(start);
}

// Null means the role is not among the members being gathered, and callers then skip the record,
// order or event.
const std::size_t* TurnGathering::owner(std::string_view id) const {
    const auto found = owners_.find(id);
    return found == owners_.end() ? nullptr : &found->second;
}

// `Event` is a const event, whose texts are copied, or one that may be taken from.
template <class Event>
void TurnGathering::take(Event& event) {
    const auto kept = [](auto& text) -> std::string {
        if constexpr (std::is_const_v<Event>) {
            return text;
        } else {
            return std::move(text);
        }
    };
    // Counted before any return, branch events included, because the fresh-start marks count
    // positions in the whole log.
    const std::size_t position = position_++;
    if (event.branchID) return;
    if (auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value)) {
        for (const auto& order : dispatch->orders) {
            // Queued even before the member's start mark and for whatever folder, since only the
            // report tells whether the exchange belongs here.
            if (const std::size_t* index = owner(order.role.rawValue))
                members_[*index].queue.push_back(queued(order.instruction));
        }
        return;
    }
    auto* report = std::get_if<GroupEvent::Kind::Report>(&event.kind.value);
    if (report == nullptr) return;
    const std::size_t* index = owner(report->role.rawValue);
    if (index == nullptr) return;
    Member& member = members_[*index];
    const bool shown = position >= member.start;

    if (event.run && runs_) {
        if (!shown) return;
        // Copied: many belong to other projects' runs and are dropped, and a text is freed fastest
        // by the thread that made it.
        waiting_.push_back(Waiting{*index, member.found.size(), *event.run});
        member.found.push_back(MemberTurn{{}, report->text, std::nullopt});
        // At the limit the runs are fetched early. That empties `runs_`, so later reports take the
        // branch below and nothing waits any more.
        if (waiting_.size() >= waitingLimit) placeWaiting();
    } else if (event.run) {
        // The records searched are this member's own, so a run that is unknown or recorded for
        // someone else gives no turn, just like one in another folder.
        const auto record = member.records.find(*event.run);
        if (shown && record != member.records.end() && record->second->directory == folder_) {
            member.found.push_back(MemberTurn{record->second->instruction, kept(report->text), *record->second});
        }
    } else if (event.routing) {
        if (member.queue.empty()) return;
        const std::string_view instruction = member.queue.front();
        // Taken off before the folder and the start mark are checked. If a report from another
        // folder left its instruction in the queue, the member's next report would be paired with
        // the wrong one.
        member.queue.pop_front();
        if (shown && event.routing->directory == folder_) {
            member.found.push_back(MemberTurn{std::string(instruction), kept(report->text), std::nullopt});
        }
    } else if (report->artifact) {
        // An old-style report carries its task and folder in the file itself.
        auto exchange = report->artifact->exchange(folder_, report->text);
        // A report that yields no exchange leaves the queue alone.
        if (!exchange) return;
        std::string instruction = std::move(exchange->task);
        // A queued instruction is preferred to the task read from the artifact, which serves only
        // when nothing is queued.
        if (!member.queue.empty()) {
            instruction = member.queue.front();
            member.queue.pop_front();
        }
        if (shown) member.found.push_back(MemberTurn{std::move(instruction), std::move(exchange->reply), std::nullopt});
    }
}

void TurnGathering::add(const GroupEvent& event) { take(event); }

// A named rvalue reference is an lvalue, so `Event` is deduced as non-const and the reply text can
// be moved out. The caller must not rely on the event's text afterwards.
void TurnGathering::add(GroupEvent&& event) { take(event); }

std::vector<std::vector<MemberTurn>> TurnGathering::finish() {
    // Reports still waiting have to be filled in or dropped before the lists are moved out.
    if (runs_) placeWaiting();
    std::vector<std::vector<MemberTurn>> found(members_.size());
    for (std::size_t index = members_.size(); index-- > 0;) {
        found[index] = places_[index] == index ? std::move(members_[index].found) : found[places_[index]];
    }
    return found;
}

std::vector<GroupEvent> Workspace::groupEvents(const std::optional<Role>& role) const {
    std::vector<GroupEvent> seen;
    if (!role) {
        seen.reserve(events.size());
        std::copy_if(events.begin(), events.end(), std::back_inserter(seen),
                     [](const GroupEvent& event) { return !event.branchID; });
        return seen;
    }

    const bool isSecretary = role->rawValue == secretaryID;
    // The secretary sees nearly the whole log; growing the list step by step would move every
    // event several times.
    if (isSecretary) seen.reserve(events.size());
    // The user message waiting for the event that says whom it concerned.
    const GroupEvent* held = nullptr;
    for (const auto& event : events) {
        if (event.branchID) continue;
        // A message is held for just the next main-line event: that event either shows it or lets
        // it go. Branch events are skipped before this line, so they do not use it up.
        const GroupEvent* message = std::exchange(held, nullptr);
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, GroupEvent::Kind::User>) {
                    if (!event.secretaryReplyID) {
                        held = &event;
                    } else if (isSecretary) {
                        seen.push_back(event);
                    }
                } else if constexpr (std::is_same_v<Kind, GroupEvent::Kind::Dispatch>) {
                    std::vector<Assignment> mine;
                    if (isSecretary) {
                        // An unset `direct` counts as not direct; only dispatches marked true are
                        // kept from the secretary.
                        if (event.direct != true) mine = kind.orders;
                    } else {
                        std::copy_if(kind.orders.begin(), kind.orders.end(), std::back_inserter(mine),
                                     [&](const Assignment& order) { return order.role == *role; });
                    }
                    // A member without an order here sees neither the dispatch nor the message
                    // before it.
                    if (mine.empty()) return;

                    const bool whole = mine.size() == kind.orders.size();
                    if (message && whole) {
                        seen.push_back(*message);
                    } else if (message) {
                        // With orders "x" for A and "y" for B, A sees a message that reads just
                        // "x". It keeps the original id and time, and nothing else of the message
                        // is carried over.
                        std::string text;
                        for (const auto& order : mine) {
                            if (!text.empty()) text += '\n';
                            text += order.instruction;
                        }
                        GroupEvent narrowed;
                        narrowed.id = message->id;
                        narrowed.kind = GroupEvent::Kind::user(std::move(text));
                        narrowed.sentAt = message->sentAt;
                        seen.push_back(std::move(narrowed));
                    }

                    // Built field by field, so a field added to GroupEvent does not reach members
                    // until it is copied here.
                    GroupEvent share;
                    share.id = event.id;
                    share.direct = event.direct;
                    share.automatic = event.automatic;
                    share.by = event.by;
                    share.parent = event.parent;
                    // Run k belongs to order k; the pairing holds only when the lists line up.
                    if (event.runs && event.runs->size() == kind.orders.size()) {
                        // For orders A, B, A with runs r1, r2, r3, member A gets r1 and r3, in the
                        // same order as its own orders. When the sizes differ, the share names no
                        // runs.
                        std::vector<UUID> started;
                        for (std::size_t k = 0; k < kind.orders.size(); ++k) {
                            if (whole || std::find(mine.begin(), mine.end(), kind.orders[k]) != mine.end()) {
                                started.push_back((*event.runs)[k]);
                            }
                        }
                        share.runs = std::move(started);
                    }
                    // Moved only now, because the loop above still searches `mine`.
                    share.kind = GroupEvent::Kind::dispatch(std::move(mine));
                    seen.push_back(std::move(share));
                } else if constexpr (std::is_same_v<Kind, GroupEvent::Kind::Clarify>) {
                    if (!isSecretary) return;
                    if (message) seen.push_back(*message);
                    seen.push_back(event);
                } else {
                    if (kind.role == *role) seen.push_back(event);
                }
            },
            event.kind.value);
    }
    return seen;
}

std::vector<Role> Workspace::activeByConversation(const std::vector<std::string>& ids) const {
    const std::vector<Role> members = active();
    std::vector<Role> ordered;
    ordered.reserve(members.size());
    std::unordered_set<std::string> placed;
    for (const auto& id : ids) {
        const auto member = std::find_if(members.begin(), members.end(), [&](const Role& role) { return role.rawValue == id; });
        // Unknown or cached ids are passed over and repeats count once: with A, B and C active,
        // the ids C, X, C, A give C, A, B.
        if (member != members.end() && placed.insert(id).second) ordered.push_back(*member);
    }
    for (const auto& member : members) {
        if (!placed.contains(member.rawValue)) ordered.push_back(member);
    }
    return ordered;
}

std::vector<Decision> Workspace::openDecisions() const {
    std::vector<Decision> open;
    std::copy_if(decisions.begin(), decisions.end(), std::back_inserter(open),
                 [](const Decision& decision) { return decision.status == Decision::Status::open; });
    return open;
}

// Looks only at the given member, so none can mean an unknown member, a run that has ended or a
// run held by someone else.
std::optional<Workspace::Progress> Workspace::progress(const UUID& id, const Role& role) const {
    const auto entry = roles.find(role);
    if (entry == roles.end()) return std::nullopt;
    const RoleState& state = entry->second;
    if (state.current && state.current->id == id) return Progress::running;
    const bool queued = std::any_of(state.pending.begin(), state.pending.end(), [&](const Run& run) { return run.id == id; });
    if (queued) return Progress::queued;
    return std::nullopt;
}

}  // namespace brivel
