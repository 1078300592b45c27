#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Workspace/Operations.hpp"
#include "BrivelCore/Workspace/ChatAttachment.hpp"
#include "BrivelCore/Workspace/ConversationReference.hpp"
#include "BrivelCore/Workspace/Decision.hpp"
#include "BrivelCore/Workspace/ProjectMemory.hpp"
#include "BrivelCore/Workspace/RunRecord.hpp"
#include "BrivelCore/Persistence/StoredTable.hpp"
#include "BrivelCore/Skills/CapabilityShelf.hpp"
#include "BrivelCore/Workspace/Artifact.hpp"

// The team database's tables of records stored column by column. The logs (runs, decisions,
// artifacts) store an item's place in its list as `seq`.
namespace brivel::StoredTables {

const StoredTable<RunRecord>& runs();          // agent_runs
const StoredTable<Decision>& decisions();      // member_decisions
const StoredTable<ProjectMemory>& memories();  // project_memories: a memory's own seq
// artifacts: the member's id is read into `role.rawValue` alone; the reader puts the member's
// role in its place.
const StoredTable<Artifact>& artifacts();
const StoredTable<CapabilityVersion>& capabilityVersions();  // capability_versions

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
