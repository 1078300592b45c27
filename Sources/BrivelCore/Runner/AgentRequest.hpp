#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/EmployeeAccess.hpp"

namespace brivel {

// What a run hands to its tool's adapter; each adapter turns it into its own command line.
struct AgentRequest {
    std::string directory;                // the project folder the tool works in
    std::optional<std::string> model;     // used only when present and not empty
    std::optional<UUID> thread;           // the tool session to resume
    std::optional<UUID> forkFrom;         // a session from which a new one is forked
    EmployeeAccess access = EmployeeAccess::readOnly;
    bool trusted = false;                 // the tool trusts the folder without asking
    std::vector<std::string> images;      // image files attached to the task
    std::filesystem::path replyFile;      // where the tool writes its final message

    bool web = false;        // public web search is allowed
    bool ephemeral = false;  // a one-off run: the tool keeps no session of it
    bool chatOnly = false;   // no project file tools
    std::optional<std::filesystem::path> referenceCommand;  // the memory tool, started by the tool
    std::vector<std::string> referenceArguments;
    std::optional<std::filesystem::path> referenceConfig;   // a tool-server file written for the run
};

}  // namespace brivel
