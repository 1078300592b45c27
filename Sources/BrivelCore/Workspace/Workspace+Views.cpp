#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace brivel {

namespace {

constexpr std::string_view secretaryID = "secretary";

}  // namespace

std::vector<MemberTurn> Workspace::turns(const Role& role, std::string_view folder, bool everything) const {
    return std::move(turns(std::vector<Role>{role}, folder, everything).front());
}

std::vector<std::vector<MemberTurn>> Workspace::turns(const std::vector<Role>& members, std::string_view folder,
                                                      bool everything) const {
    // The members by identifier; a member listed twice gets the same turns in both places. The
    // log is walked once for all of them, each event's role looked up once.
    std::unordered_map<std::string_view, std::size_t> owners;  // identifier -> first place
    std::vector<std::size_t> places(members.size());
    for (std::size_t index = 0; index < members.size(); ++index) {
        places[index] = owners.emplace(members[index].rawValue, index).first->second;
    }
    const auto owner = [&](std::string_view id) -> const std::size_t* {
        const auto found = owners.find(id);
        return found == owners.end() ? nullptr : &found->second;
    };

    struct Member {
        std::size_t start = 0;
        std::unordered_map<UUID, const RunRecord*> records;  // by id; a later record with the same id wins
        // Instructions handed to the member and not yet answered, oldest first. Events before the
        // start still feed and drain it, so later reports pair with the right instruction.
        std::deque<const std::string*> queue;
        std::vector<MemberTurn> found;
    };
    std::vector<Member> state(members.size());
    if (!everything) {
        for (const auto& [place, index] : owners) {
            const auto entry = roles.find(members[index]);
            if (entry == roles.end() || !entry->second.freshStart) continue;
            const auto& marks = *entry->second.freshStart;
            const auto mark = marks.find(std::string(folder));
            if (mark != marks.end()) state[index].start = static_cast<std::size_t>(std::max<std::int64_t>(mark->second, 0));
        }
    }
    for (const auto& record : runs) {
        if (const std::size_t* index = owner(record.employeeID)) state[*index].records.insert_or_assign(record.id, &record);
    }

    for (std::size_t position = 0; position < events.size(); ++position) {
        const GroupEvent& event = events[position];
        if (event.branchID) continue;
        if (const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value)) {
            for (const auto& order : dispatch->orders) {
                if (const std::size_t* index = owner(order.role.rawValue)) state[*index].queue.push_back(&order.instruction);
            }
            continue;
        }
        const auto* report = std::get_if<GroupEvent::Kind::Report>(&event.kind.value);
        if (report == nullptr) continue;
        const std::size_t* index = owner(report->role.rawValue);
        if (index == nullptr) continue;
        Member& member = state[*index];
        const bool shown = position >= member.start;

        if (event.run) {
            const auto record = member.records.find(*event.run);
            if (shown && record != member.records.end() && record->second->directory == folder) {
                member.found.push_back(MemberTurn{record->second->instruction, report->text, *record->second});
            }
        } else if (event.routing) {
            if (member.queue.empty()) continue;
            const std::string& instruction = *member.queue.front();
            member.queue.pop_front();
            if (shown && event.routing->directory == folder) member.found.push_back(MemberTurn{instruction, report->text, std::nullopt});
        } else if (report->artifact) {
            // An old-style report carries its task and folder in the file itself.
            auto exchange = report->artifact->exchange(folder, report->text);
            if (!exchange) continue;
            std::string instruction = std::move(exchange->task);
            if (!member.queue.empty()) {
                instruction = *member.queue.front();
                member.queue.pop_front();
            }
            if (shown) member.found.push_back(MemberTurn{std::move(instruction), std::move(exchange->reply), std::nullopt});
        }
    }

    std::vector<std::vector<MemberTurn>> found(members.size());
    for (std::size_t index = members.size(); index-- > 0;) {
        found[index] = places[index] == index ? std::move(state[index].found) : found[places[index]];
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
                        if (event.direct != true) mine = kind.orders;
                    } else {
                        std::copy_if(kind.orders.begin(), kind.orders.end(), std::back_inserter(mine),
                                     [&](const Assignment& order) { return order.role == *role; });
                    }
                    if (mine.empty()) return;

                    const bool whole = mine.size() == kind.orders.size();
                    if (message && whole) {
                        seen.push_back(*message);
                    } else if (message) {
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

                    GroupEvent share;
                    share.id = event.id;
                    share.direct = event.direct;
                    share.automatic = event.automatic;
                    share.by = event.by;
                    share.parent = event.parent;
                    // Run k belongs to order k; the pairing holds only when the lists line up.
                    if (event.runs && event.runs->size() == kind.orders.size()) {
                        std::vector<UUID> started;
                        for (std::size_t k = 0; k < kind.orders.size(); ++k) {
                            if (whole || std::find(mine.begin(), mine.end(), kind.orders[k]) != mine.end()) {
                                started.push_back((*event.runs)[k]);
                            }
                        }
                        share.runs = std::move(started);
                    }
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
        if (member != members.end() && placed.insert(id).second) ordered.push_back(*member);
    }
    for (const auto& member : members) {
        if (!placed.contains(member.rawValue)) ordered.push_back(member);
    }
    return ordered;
}

}  // namespace brivel
