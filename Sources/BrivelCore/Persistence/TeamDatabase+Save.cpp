/*
 * Saves an archive by comparing it with a snapshot of what was last stored. A save first refuses
 * an archive that has lost records, then checks inside one transaction that the stored revision is
 * still the expected one. The table writers follow, several of them writing only what differs from
 * the snapshot. Once the transaction has succeeded, the revision and the snapshot move forward
 * together, ready for the next comparison.
 */
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/ColumnText.hpp"
#include "BrivelCore/Persistence/StoredTables.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"

namespace brivel {

namespace {

constexpr const char* lossRefusal = "检测到记录缺失，拒绝覆盖。";
constexpr const char* staleRefusal = "另一窗口已更新数据，请重新打开工作台。";

}  // namespace

// Events, artifacts and runs are remembered by count alone, while decisions, memories and the
// other parts are copied whole so that their content can be compared.
TeamDatabase::Prior::Prior(const Archive& archive)
    : secretary(archive.projects.secretary),
      events(archive.projects.events.size()),
      artifacts(archive.projects.artifacts.size()),
      runs(archive.projects.runs.size()),
      decisions(archive.projects.decisions),
      memories(archive.projects.memories),
      projectRecipientID(archive.projectRecipientID),
      projectAttachments(archive.projectAttachments),
      projectReferences(archive.projectReferences),
      operations(archive.operations),
      customers(archive.customers),
      business(archive.business),
      shelf(archive.shelf),
      briefChoices(archive.briefChoices) {
    for (std::size_t i = 0; i < archive.projects.events.size(); ++i) {
        // Keyed by position in the log; events with none of these fields get no entry.
        if (auto fields = Late::of(archive.projects.events[i])) late.emplace(i, std::move(*fields));
    }
    for (const auto& [role, state] : archive.projects.roles) {
        // Name key and position come from the same functions writeMembers compares with, so a
        // difference means a real change. History is kept as a length, since writeMember only
        // appends lines past it.
        members.emplace(role.rawValue,
                        Member{role, ColumnText::nameKey(role), ColumnText::position(role, state), state.handbook,
                               state.sessions(), state.backups(), state.directory, state.lead, state.history.size()});
    }
}

std::optional<TeamDatabase::Prior::Late> TeamDatabase::Prior::Late::of(const GroupEvent& event) {
    if (!event.secretaryActivity && !event.secretaryReplyID && !event.secretaryFiles && !event.routineOccurrence &&
        !event.decisionIDs) {
        return std::nullopt;
    }
    return Late{event.secretaryActivity, event.secretaryReplyID, event.secretaryFiles, event.routineOccurrence,
                event.decisionIDs};
}

// Null means the member was not in the last snapshot, and writers then treat every earlier value
// as absent. The pointer leads into the snapshot and must not be kept past the save that replaces
// it.
const TeamDatabase::Prior::Member* TeamDatabase::Prior::member(const Role& role) const {
    const auto found = members.find(role.rawValue);
    return found == members.end() ? nullptr : &found->second;
}

void TeamDatabase::save(const Archive& archive, const std::vector<ChatFile>& adding) {
    connection_.locked([&] { saveLocked(archive, adding); });
}

void TeamDatabase::saveLocked(const Archive& archive, const std::vector<ChatFile>& adding) {
    const Workspace& projects = archive.projects;
    bool keepsEverything = projects.live() && !archive.demo.live();
    for (const auto& [id, member] : prior_.members)
        keepsEverything = keepsEverything && projects.roles.contains(member.role);
    // Lists may grow or keep their length but not shrink: 40 events before and 39 now refuses the
    // save before anything is written.
    keepsEverything = keepsEverything && projects.events.size() >= prior_.events &&
                      projects.artifacts.size() >= prior_.artifacts && projects.runs.size() >= prior_.runs &&
                      projects.memories.size() >= prior_.memories.size() &&
                      projects.decisions.size() >= prior_.decisions.size();
    if (!keepsEverything) throw ClientError(lossRefusal);

    // Made before the transaction, so that nothing can fail between the commit and taking it.
    Prior saved(archive);
    connection_.transaction([&] {
        checkRevision();
        writeSettings(archive);
        writeDrafts(archive, adding);
        writeSecretary(projects);
        writeMembers(projects);
        writeLeads(projects);
        // Runs must be stored before `index` is called below, because it finds a report's task
        // through `agent_runs`.
        writeRuns(projects);
        writeDecisions(projects);
        writeMemories(projects);
        writeOperations(archive);
        writeCustomers(archive);
        writeBusiness(archive);
        writeShelf(archive);
        writeBriefChoices(archive);
        writeEvents(projects);
        index(projects.events, projects);
        dropUnsentFiles(archive);
        writeArtifacts(projects);
    });
    // Reached only if the transaction did not throw. After a failure both members still describe
    // the stored state, so a later save compares correctly; after success the number matches the
    // one writeSettings stored.
    revision_ += 1;
    prior_ = std::move(saved);
}

// Has to run before writeSettings raises the number. If we last saw 7 and the file holds 8,
// another writer came between and the exception ends the transaction.
void TeamDatabase::checkRevision() {
    const auto stored = connection_.first("SELECT revision FROM settings WHERE id=1");
    // A file that was never saved has no settings row; any other file must hold what we last saw.
    const bool current = revision_ < 0 ? !stored : stored == ColumnText::integer(revision_);
    if (!current) throw ClientError(staleRefusal);
}

void TeamDatabase::writeSettings(const Archive& archive) {
    connection_.sql(StoredTables::settings().upsert(), StoredTables::settings().values({revision_ + 1, archive}));
}

}  // namespace brivel
