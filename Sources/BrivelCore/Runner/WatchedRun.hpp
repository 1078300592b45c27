#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/AgentReply.hpp"
#include "BrivelCore/Runner/AgentRequest.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"
#include "BrivelCore/Runner/ProjectWriteLock.hpp"
#include "BrivelCore/Runner/RunMark.hpp"
#include "BrivelCore/Studio/MemberSpeech.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"
#include "BrivelCore/Workspace/MemoryUsage.hpp"

// The steps of one run between `AgentClient::run` (Runner/AgentClient+Run.cpp) and `watch`
// (Runner/AgentClient+Watch.cpp), each reading what the one before it made.

namespace brivel {

struct AgentClient;

// The sessions a run may read through the memory tool, and the block of the prompt that says so.
struct RunReferences {
    std::vector<std::string> ids;
    std::string block;
    std::string json;  // `ids` as a JSON array
};

// What a run holds from its checks to its end, made in this order and given up in the reverse:
// the run folder goes before the mark, and the mark before the write lock.
struct RunSetup {
    std::optional<KilnRuntime> runtime;   // exactly for a Kiln run
    std::optional<ProjectWriteLock> lock;  // held for a write run
    std::optional<RunMark> mark;
    std::optional<TemporaryFolder> folder;  // "input", "events", "errors", the reply and the images
    RunReferences references;
    std::unique_ptr<MemberSpeech> speech;  // may be null
    MemoryUsage usage;                     // the discovery's suggestion, then the characters shown

    bool kiln() const { return runtime.has_value(); }
    // The run folder's path, once it is made.
    const std::filesystem::path& path() const { return folder->path(); }
};

// What the prepared run hands to the launch: the run folder holds "input", "events" and
// "errors"; the request and the argument list are final.
struct WatchedRun {
    const AgentRun& run;
    const RunSetup& setup;
    const AgentRequest& request;
    std::vector<std::string> arguments;  // the adapter's for the request; through Kiln, its Claude Code's

    // The launch of `request` with the client's tool.
    static WatchedRun of(const AgentClient& client, const AgentRun& run, const RunSetup& setup,
                         const AgentRequest& request);
};

// Opens a file of the run folder (created with mode 0600); a failure is the run folder's
// sentence (`RunEnding::runFolderError`).
FileDescriptor openRunFile(const std::filesystem::path& file, int flags);

// Launches the client's program and watches it to its reply (the second half of `run`).
AgentReply watch(const AgentClient& client, const WatchedRun& prepared, const Cancellation& cancellation);

}  // namespace brivel
