#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Memory/OutsideNote.hpp"
#include "BrivelCore/Persistence/Archive.hpp"
#include "BrivelCore/Persistence/StoredTable.hpp"
#include "BrivelCore/Skills/CapabilityShelf.hpp"
#include "BrivelCore/Workspace/Artifact.hpp"
#include "BrivelCore/Workspace/ChatAttachment.hpp"
#include "BrivelCore/Workspace/ConversationReference.hpp"
#include "BrivelCore/Workspace/Decision.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"
#include "BrivelCore/Workspace/Operations.hpp"
#include "BrivelCore/Workspace/ParkedSession.hpp"
#include "BrivelCore/Workspace/ProjectMemory.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/RoleState.hpp"
#include "BrivelCore/Workspace/RunRecord.hpp"

// The tables of the team database that the save writes and the load reads, each described once.
// The logs (runs, decisions, artifacts, events) store an item's place in its list as `seq`.
namespace brivel::StoredTables {

const StoredTable<RunRecord>& runs();          // agent_runs
const StoredTable<Decision>& decisions();      // member_decisions
const StoredTable<ProjectMemory>& memories();  // project_memories: a memory's own seq
// artifacts: the member's id is read into `role.rawValue` alone; the reader puts the member's
// role in its place.
const StoredTable<Artifact>& artifacts();
const StoredTable<CapabilityVersion>& capabilityVersions();  // capability_versions
// group_events: the event's id and JSON under its place as `seq`; the JSON alone is read back.
const StoredTable<GroupEvent>& groupEvents();

// The settings row (`id` 1): the stored revision and the archive's flag, drafts, selected
// conversation and demonstration team. A demonstration that is no sample team is CorruptFileError.
template <class A>
struct SettingsOf {
    std::int64_t revision;
    A& archive;
};
const StoredTable<SettingsOf<Archive>, SettingsOf<const Archive>>& settings();

// employees: a member's role and the state its row holds. The name key is not read back; the
// avatar column holds 0 for a picture of employee_avatars, which the reader puts in its place.
template <class R, class S>
struct MemberOf {
    R& role;
    S& state;
};
const StoredTable<MemberOf<Role, RoleState>, MemberOf<const Role, const RoleState>>& members();

// A row of a table of numbers under a text key.
using NumberEntry = std::pair<std::string, std::int64_t>;
const StoredTable<NumberEntry>& avatars();  // employee_avatars: the member's id and picture
// employee_units: the member's id and department; an unknown department reads as none
using UnitEntry = std::pair<std::string, std::optional<Department>>;
const StoredTable<UnitEntry>& units();
// employee_write_access: the folder and tool for which a member may write; an unknown tool reads
// as none, which fits no member.
struct StoredWriteAccess {
    std::string employeeID;
    std::string project;
    std::optional<Engine> engine;
};
const StoredTable<StoredWriteAccess>& writeAccess();

// A member's parked session, keyed by the member, its tool and its folder: employee_sessions
// holds the session, owed_memories the numbers it still owes (written only when there are any).
struct StoredSession {
    std::string employeeID;
    ParkedSession session;
};
const StoredTable<StoredSession>& sessions();
const StoredTable<StoredSession>& owedMemories();

// outside_memories: a note of the memory tool (its `id` given by SQLite), with the number of the
// project memory that took it in and that memory's hidden flag.
struct StoredNote {
    std::int64_t id = 0;
    std::string project;
    ProjectMemory::Kind kind = ProjectMemory::Kind::decision;
    std::string text;
    Engine engine = Engine::codex;
    Date created;
    std::optional<std::int64_t> seq;
    bool hidden = false;

    OutsideNote note() const { return OutsideNote{id, project, kind, text, engine, created}; }
};
const StoredTable<StoredNote>& outsideNotes();

// memory_marks: the readers and retired flag of a memory, keyed by its number and kind (`outside`
// for an adopted note's).
struct StoredMark {
    std::int64_t seq = 0;
    std::vector<std::string> readers;
    bool retired = false;
    bool outside = false;
};
const StoredTable<StoredMark>& marks();

// active_capabilities: a capability and its version in force.
const StoredTable<NumberEntry>& activeCapabilities();

// A row of a table of texts under a text key.
using TextEntry = std::pair<std::string, std::string>;
const StoredTable<TextEntry>& briefChoices();  // brief_choices: item and choice
const StoredTable<TextEntry>& handbooks();     // employee_handbooks: the member's id and the text
const StoredTable<TextEntry>& leads();         // employee_leads: the member's id and the lead's
// employee_history: the member's id and a line, stored with the line's place as `seq`
const StoredTable<TextEntry>& history();

// A row of employee_backups: a member's backup engine, stored with its place in the member's list
// as `position` and with the folder the member had; its write flag counts only for that folder.
struct StoredBackup {
    std::string employeeID;
    Engine engine = Engine::codex;
    std::optional<std::string> project;
    bool writes = false;
};
const StoredTable<StoredBackup>& backups();

// customers: the id, the place in the list as `position` and the customer's JSON; the JSON alone
// is read back.
const StoredTable<Customer>& customers();

// operating_months: the period and the month's JSON, where a JSON null stands for no figures.
using MonthEntry = std::pair<std::string, std::optional<OperatingMonth>>;
const StoredTable<MonthEntry>& operatingMonths();

// Tables of one row (`id` 1), read with select(" WHERE id=1").
const StoredTable<std::optional<std::string>>& chatRecipient();  // chat_recipient: the member's id
// secretary_profile: the secretary's name and avatar number, each absent when unusable
struct StoredSecretary {
    std::optional<std::string> name;
    std::optional<std::int64_t> avatar;
};
const StoredTable<StoredSecretary>& secretary();
const StoredTable<std::optional<std::vector<ChatAttachment>>>& chatDraft();  // chat_draft: the files' JSON
// conversation_draft: the references' JSON
const StoredTable<std::optional<std::vector<ConversationReference>>>& conversationDraft();
const StoredTable<std::optional<Business>>& business();  // business_records: the document's JSON

}  // namespace brivel::StoredTables
