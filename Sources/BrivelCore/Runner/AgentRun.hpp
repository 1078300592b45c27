#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Workspace/Assignment.hpp"
#include "BrivelCore/Dispatch/ChatFile.hpp"
#include "BrivelCore/Dispatch/Handoff.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Memory/DirectTalk.hpp"
#include "BrivelCore/Workspace/MemoryBrief.hpp"
#include "BrivelCore/Runner/AgentRequest.hpp"
#include "BrivelCore/Workspace/AgentStep.hpp"
#include "BrivelCore/Business/MemoryUsage.hpp"
#include "BrivelCore/Workspace/CodexDelta.hpp"
#include "BrivelCore/Secretary/SecretaryHistory.hpp"
#include "BrivelCore/Workspace/Capability.hpp"
#include "BrivelCore/Workspace/HistoryThread.hpp"
#include "BrivelCore/Workspace/EmployeeAccess.hpp"

namespace brivel {

// Everything one employee task through an agent tool is given; every field is the caller's
// choice, none has a meaning of its own default.
struct AgentRun {
    Assignment assignment;
    std::string directory;                // absolute project folder
    std::optional<UUID> thread;           // the employee's own tool session to resume
    std::optional<HistoryThread> source;  // the linked origin conversation
    EmployeeAccess access = EmployeeAccess::readOnly;
    std::vector<ChatFile> files;          // in the order of the assignment's attachments
    std::optional<CodexDelta> sync;
    std::optional<MemoryBrief> memory;
    std::optional<Handoff> handoff;
    std::optional<DirectTalk> direct;
    std::vector<Capability> capabilities;
    std::optional<std::string> handbook;
    std::optional<std::string> company;
    std::optional<std::string> records;
    bool lead = false;
    std::vector<Role> team;
    std::chrono::milliseconds timeout{0};  // overall deadline
    std::chrono::milliseconds silence{0};  // longest wait without progress (Codex)
    std::filesystem::path referenceDatabase;
    bool discoverConversations = false;
    std::optional<SecretaryHistory> secretaryLookup;
    std::optional<std::string> model;
    bool summaryOnly = false;
    std::function<void(const std::vector<AgentStep>&)> progress;  // may be empty
};

struct AgentClient;
struct AgentReply;
struct KilnRuntime;
class MemberSpeech;
class ProjectWriteLock;

// What the prepared run hands to the launch: the run folder holds "input", "events" and
// "errors"; the request and the argument list are final.
struct WatchedRun {
    const AgentRun& run;
    bool kiln;
    const KilnRuntime* runtime;  // exactly for a Kiln run
    std::filesystem::path folder;
    const std::vector<std::string>& references;
    const std::string& referenceJson;
    MemberSpeech* speech;  // may be null
    MemoryUsage usage;     // characters already counted
    const AgentRequest& request;
    const std::vector<std::string>& arguments;
    const ProjectWriteLock* lock;  // held for a write run, else null
};

// Opens a file of the run folder (created with mode 0600); a failure is the run folder's
// sentence (`RunEnding::runFolderError`).
FileDescriptor openRunFile(const std::filesystem::path& file, int flags);

// Launches the client's program and watches it to its reply (the second half of `run`).
AgentReply watch(const AgentClient& client, const WatchedRun& prepared, const Cancellation& cancellation);

}  // namespace brivel
