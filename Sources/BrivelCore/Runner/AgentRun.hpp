#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Data.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/AgentStep.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"
#include "BrivelCore/Workspace/Capability.hpp"
#include "BrivelCore/Workspace/CodexDelta.hpp"
#include "BrivelCore/Workspace/EmployeeAccess.hpp"
#include "BrivelCore/Workspace/HistoryThread.hpp"
#include "BrivelCore/Workspace/MemoryBrief.hpp"

namespace brivel {

// The conversations a secretary turn may page through with the memory tool, as the caller's
// look-up offers them.
struct ConversationOffer {
    std::string reference;    // the memory tool's reference to them (a discovery token)
    bool restricted = false;  // only the ones the user chose may be read

    bool operator==(const ConversationOffer&) const = default;
};

// An attachment as a run sends it. The one still picture the model is shown is made only when the
// run sends the file (a GIF's first frame or a video's cover takes time and may fail); a file
// without a picture maker is read by the model as text.
struct RunFile {
    ChatAttachment ref;
    Data bytes;  // the file's own bytes, or a document's text as UTF-8
    std::function<std::optional<Data>(const Cancellation&)> picture;  // may be empty
};

// A member's own earlier conversations that a run may offer when its order needs them, as the
// caller found them before the run.
struct ConversationDiscovery {
    bool history = false;   // the order asks about earlier work
    std::string reference;  // the memory tool's reference to them (a discovery token)
    std::string hint;       // the prompt's block naming the best match; empty unless asked
    bool found = false;     // the hint names a session

    bool operator==(const ConversationDiscovery&) const = default;
};

// Everything one employee task through an agent tool is given; every field is the caller's
// choice, none has a meaning of its own default.
struct AgentRun {
    Assignment assignment;
    std::string directory;                // absolute project folder
    std::optional<UUID> thread;           // the employee's own tool session to resume
    std::optional<HistoryThread> source;  // the linked origin conversation
    EmployeeAccess access = EmployeeAccess::readOnly;
    std::vector<RunFile> files;           // in the order of the assignment's attachments
    std::optional<CodexDelta> sync;
    std::optional<MemoryBrief> memory;
    std::optional<std::string> handoff;  // the hand-off's prompt section (Handoff::background)
    std::optional<std::string> direct;   // the direct talk's prompt section (DirectTalk::background)
    std::vector<Capability> capabilities;
    std::optional<std::string> handbook;
    std::optional<std::string> company;
    std::optional<std::string> records;
    std::optional<std::string> squad;  // the offer of assistant agents, for a lead
    std::vector<Role> team;
    std::chrono::milliseconds timeout{0};  // overall deadline
    std::chrono::milliseconds silence{0};  // longest wait without progress (Codex)
    std::filesystem::path referenceDatabase;
    std::optional<ConversationDiscovery> discoverConversations;  // none: the run offers none
    std::optional<ConversationOffer> secretaryLookup;
    std::optional<std::string> model;
    bool summaryOnly = false;
    std::function<void(const std::vector<AgentStep>&)> progress;  // may be empty
    // How long the tool may do nothing but retry the model service before the run is given up.
    std::chrono::milliseconds retrySpan{60'000};
};

}  // namespace brivel
