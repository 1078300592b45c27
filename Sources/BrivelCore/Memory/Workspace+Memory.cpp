/*
 * Decides whom each project memory concerns, lists and edits the memories, and turns a run's notes
 * into new ones. Visibility goes through the predicate built by `concerns`, which visibleMemories,
 * withheld and store share. Rewriting, readdressing or un-retiring an item calls `renew`, which
 * puts its number on the owed list of each session so that it counts as unread again. Nothing is
 * erased here: items are hidden or retired by flags, and new ones are numbered after the last.
 */
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// The edits find their item by number alone; the rest of the passed value may be stale.
ProjectMemory* item(std::vector<ProjectMemory>& memories, std::int64_t seq) {
    // Null means that no item has the number. The pointer leads into the vector and is good only
    // until the vector grows.
    const auto found = std::find_if(memories.begin(), memories.end(),
                                    [&](const ProjectMemory& item) { return item.seq == seq; });
    return found == memories.end() ? nullptr : &*found;
}

// Keeps the list sorted and free of duplicates: {3, 7} owing 5 becomes {3, 5, 7}, and owing 7
// again changes nothing. An absent list starts with the one number.
void owe(std::optional<std::vector<std::int64_t>>& owed, std::int64_t seq) {
    std::vector<std::int64_t> numbers = owed.value_or(std::vector<std::int64_t>());
    numbers.push_back(seq);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    owed = std::move(numbers);
}

}  // namespace

// The words name the duties an item is meant for. An item without author and readers, or with the
// everyone word among its readers, is open to all. Otherwise the author's duty comes first and is
// not repeated: owner A with readers {A, B} gives {A, B}. The result is empty when the owner is
// unknown and there are no readers.
std::vector<std::string> Workspace::audience(const ProjectMemory& item, const std::optional<std::string>& owner) {
    const auto everyone = std::string(ProjectMemory::everyone);
    const bool open = std::find(item.readers.begin(), item.readers.end(), everyone) != item.readers.end();
    if ((item.employeeID.empty() && item.readers.empty()) || open) return {everyone};
    std::vector<std::string> words;
    if (owner) words.push_back(*owner);
    for (const auto& reader : item.readers) {
        if (!owner || reader != *owner) words.push_back(reader);
    }
    return words;
}

std::vector<std::string> Workspace::audience(const ProjectMemory& item) const {
    for (const auto& role : employees()) {
        if (role.rawValue == item.employeeID) return audience(item, role.duty());
    }
    // An author who is no longer among the employees contributes no duty.
    return audience(item, std::nullopt);
}

std::function<bool(const ProjectMemory&)> Workspace::concerns(const Role& role) const {
    std::map<std::string, std::string> duties;
    for (const auto& member : employees()) duties.try_emplace(member.rawValue, member.duty());
    std::unordered_set<std::string> team;
    for (const auto& member : this->team(role)) team.insert(member.rawValue);
    const auto state = roles.find(role);
    const std::optional<std::string> lead = state == roles.end() ? std::nullopt : state->second.lead;
    const std::string own = role.duty();
    const std::string id = role.rawValue;

    // The predicate owns copies of all it consults, so it does not depend on `role` staying alive,
    // but it also does not notice later changes to the roster.
    return [duties = std::move(duties), team = std::move(team), lead, own, id](const ProjectMemory& item) {
        if (team.contains(item.employeeID)) return true;  // a lead sees all its direct reports write
        // Of the lead's items only these two kinds pass outright; the others must still match by
        // audience below.
        if (lead && item.employeeID == *lead &&
            (item.kind == ProjectMemory::Kind::decision || item.kind == ProjectMemory::Kind::convention)) {
            return true;
        }
        if (item.employeeID == id) return true;
        const auto owner = duties.find(item.employeeID);
        const auto words = audience(item, owner == duties.end() ? std::nullopt : std::optional(owner->second));
        // No words means an author without a known duty and no readers; such an item is shown
        // rather than withheld from everybody.
        if (words.empty()) return true;
        return std::find(words.begin(), words.end(), ProjectMemory::everyone) != words.end() ||
               std::find(words.begin(), words.end(), own) != words.end();
    };
}

// Newest first, and retired items are included, unlike in visibleMemories.
std::vector<ProjectMemory> Workspace::memoriesIn(std::string_view project) const {
    std::vector<ProjectMemory> items;
    for (auto item = memories.rbegin(); item != memories.rend(); ++item) {
        if (item->project == project && !item->hidden) items.push_back(*item);
    }
    return items;
}

// Keeps the stored order, oldest first, which memoryBrief relies on when it trims to the newest
// items.
std::vector<ProjectMemory> Workspace::visibleMemories(const Role& role) const {
    const auto state = roles.find(role);
    if (state == roles.end() || !state->second.directory) return {};
    const std::string& folder = *state->second.directory;
    const auto concerned = concerns(role);
    std::vector<ProjectMemory> items;
    for (const auto& item : memories) {
        if (item.project == folder && !item.hidden && !item.retired && concerned(item)) items.push_back(item);
    }
    return items;
}

// Counts what visibleMemories leaves out for lack of concern alone, so the other filters of the
// two must stay the same.
std::int64_t Workspace::withheld(const Role& role) const {
    const auto state = roles.find(role);
    if (state == roles.end() || !state->second.directory) return 0;
    const std::string& folder = *state->second.directory;
    const auto concerned = concerns(role);
    return std::count_if(memories.begin(), memories.end(), [&](const ProjectMemory& item) {
        return item.project == folder && !item.hidden && !item.retired && !concerned(item);
    });
}

std::vector<std::string> Workspace::memoryProjects() const {
    // Keyed by the composed form, as texts compare: a folder spelled in decomposed form is the
    // same project, listed once; UTF-8 byte order of the keys is code-point order.
    std::map<std::string, std::string> projects;
    for (const auto& item : memories) {
        if (!item.hidden) projects.try_emplace(Text::nfc(item.project), item.project);
    }
    std::vector<std::string> sorted;
    for (auto& [key, project] : projects) sorted.push_back(std::move(project));
    return sorted;
}

void Workspace::forget(const ProjectMemory& memory) {
    if (auto* found = item(memories, memory.seq)) found->hidden = true;
}

void Workspace::retire(const ProjectMemory& memory, bool retired) {
    if (auto* found = item(memories, memory.seq)) found->retired = retired;
    // Only an item brought back is owed to the sessions; a retired one no longer appears in
    // visibleMemories.
    if (!retired) renew(memory.seq);
}

void Workspace::address(const ProjectMemory& memory, const std::vector<std::string>& readers) {
    if (auto* found = item(memories, memory.seq)) found->readers = readers;
    renew(memory.seq);
}

void Workspace::rewrite(const ProjectMemory& memory, std::string_view text) {
    // Cleaning comes before any change, so a refused text leaves the item and the owed lists as
    // they were.
    const auto cleaned = MemoryNotes::clean(text);
    if (!cleaned) throw ClientError("内容为空，或像是密码、密钥，没有保存。");
    if (auto* found = item(memories, memory.seq)) found->text = *cleaned;
    renew(memory.seq);
}

void Workspace::renew(std::int64_t seq) {
    // Every session gets the number, concerned or not: the brief filters by visibility later.
    for (auto& [role, state] : roles) {
        if (state.thread()) owe(state.owedMemory, seq);
        auto parked = state.sessions();
        // With no parked thread there is nobody to owe, and `parked` stays as it is, absent
        // included.
        if (std::none_of(parked.begin(), parked.end(), [](const ParkedSession& session) { return session.thread; })) {
            continue;
        }
        for (auto& session : parked) {
            if (session.thread) owe(session.owedMemory, seq);
        }
        state.parked = parked.empty() ? std::nullopt : std::optional(std::move(parked));
    }
}

void Workspace::store(const std::vector<MemoryNotes::Note>& notes, const Run& run, const RoleState& state) {
    if (!state.directory || notes.empty()) return;
    const std::string& folder = *state.directory;
    const Role& role = run.assignment.role;
    const auto concerned = concerns(role);
    for (const auto& note : notes) {
        if (note.topic) continue;  // company knowledge goes to the business records, not here
        for (auto& item : memories) {
            // A note can retire only items of its own folder that concern its author; other
            // numbers are ignored. This precedes the duplicate check, so a note that replaces item
            // 4 with the same text retires 4 and is then stored as a new item.
            const bool replaced =
                std::find(note.replaces.begin(), note.replaces.end(), item.seq) != note.replaces.end();
            if (replaced && item.project == folder && concerned(item)) item.retired = true;
        }
        const bool known = std::any_of(memories.begin(), memories.end(), [&](const ProjectMemory& item) {
            return !item.hidden && !item.retired && item.project == folder && item.kind == note.kind &&
                   item.text == note.text;
        });
        if (known) continue;
        ProjectMemory item;
        // Items are appended in rising order, so the last one holds the highest number.
        item.seq = memories.empty() ? 1 : memories.back().seq + 1;
        item.project = folder;
        item.kind = note.kind;
        item.text = note.text;
        item.employeeID = role.rawValue;
        item.employee = role.title;
        item.engine = state.engine;
        item.thread = state.thread();
        item.run = run.id;
        item.created = Date::now();
        item.readers = note.readers;
        memories.push_back(std::move(item));
    }
}

}  // namespace brivel
