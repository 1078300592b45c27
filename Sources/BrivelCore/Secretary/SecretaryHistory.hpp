#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

struct Business;
struct ConversationOffer;
struct SecretaryTurn;
class Workspace;

// One agent conversation that did work on a day and can be resumed for its daily report.
struct DailyAgentSource {
    std::string label;
    Engine engine = Engine::codex;
    Role role;              // the employee, or a stand-alone role for a tool conversation
    std::string directory;  // where to resume
    UUID thread;
    std::int64_t count = 0;  // turns of the day, or runs of the day in the thread

    bool operator==(const DailyAgentSource&) const = default;
};

// The day's resumable conversations, and one line with its reason for each one left out.
struct DailyAgentBatch {
    std::vector<DailyAgentSource> sources;
    std::vector<std::string> skipped;

    bool operator==(const DailyAgentBatch&) const = default;
};

// The secretary's look-up of earlier work for one turn: bounded evidence for the prompt, status
// lines for the user, and which conversations the agent may page through itself.
struct SecretaryHistory {
    std::optional<std::vector<std::string>> sessions;  // present: offer the conversation tool, from these
    bool restricted = false;  // the user chose conversations; only those may be read
    std::string content;      // the evidence text, the prompt's work context
    std::vector<std::string> activity;
    std::filesystem::path database;  // the team database that was read

    // Reads the evidence for the turn from the team database, read-only. Throws ClientError
    // "秘书的对话读取权限已关闭。" or "引用的会话已不可读，请核对共享范围。", the store's errors,
    // and CancellationError.
    static SecretaryHistory load(const SecretaryTurn& turn, const std::filesystem::path& database,
                                 const Workspace& workspace, bool allowed, const Calendar& calendar = Calendar::current(),
                                 const Cancellation& cancellation = {});

    // The tool conversations and employee threads of the day of `now` that a daily report can
    // resume, with a skip line for each that cannot. Throws ClientError when reading is not
    // allowed, and the store's errors.
    static DailyAgentBatch dailySources(const std::filesystem::path& database, const Workspace& workspace,
                                        const Business& policy, bool allowed, Date now = Date::now(),
                                        const Calendar& calendar = Calendar::current());

    // What a run is handed of the look-up: the memory tool's reference to the offered
    // conversations and whether only those may be read; none when it offers none.
    std::optional<ConversationOffer> offer() const;

    bool operator==(const SecretaryHistory&) const = default;
};

}  // namespace brivel
