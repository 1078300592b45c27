#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/AgentReply.hpp"
#include "BrivelCore/Runner/Engine.hpp"

namespace brivel {

// The value on which agent runs are operations: which tool, which program starts it (for Claude
// Code the Kiln program), and the memory tool wired into its runs.
struct AgentRun;
struct Assignment;
struct Initiative;
struct SkillRun;
class Workspace;
namespace SkillReview {
struct Result;
}

struct AgentClient {
    AgentClient(Engine engine, std::filesystem::path executable, bool trusted, std::filesystem::path memoryProgram,
                std::filesystem::path memoryHome)
        : fixture_(offlineFixture()),
          engine(engine),
          executable(std::move(executable)),
          trusted(trusted),
          memoryProgram(std::move(memoryProgram)),
          memoryHome(std::move(memoryHome)) {}

    // While bound, a client made on this thread runs Claude Code by starting `executable` itself
    // instead of through the Kiln app. False unless a scope binds it; a thread started from that
    // scope binds it again itself (`OfflineFixture` with the parent's value).
    static bool offlineFixture() { return boundFixture(); }

    class OfflineFixture {
    public:
        explicit OfflineFixture(bool value = true) : saved_(boundFixture()) { boundFixture() = value; }
        ~OfflineFixture() { boundFixture() = saved_; }
        OfflineFixture(const OfflineFixture&) = delete;
        OfflineFixture& operator=(const OfflineFixture&) = delete;

    private:
        bool saved_;
    };

    // Whether the engine can be offered for branch archiving, which needs the memory tool
    // installed under the team's folder ("bin/brivel-memory"), and for the Cursor agent
    // registered and allowed in its files. Claude Code only under the offline fixture.
    static bool supportsBranchArchive(Engine engine);

    // The fixture as it was when this client was made, wherever it is used later.
    bool fixture() const { return fixture_; }

    // One employee task with the tool: the checks, the write lock for a write run, a private run
    // folder, the memory tool wired in for reference sessions, the task prompt, then the tool
    // under its deadlines and log caps, stopped with its whole tree on any failure. Refusals are
    // ClientError sentences; Stalled for a time limit; the run folder is gone afterwards.
    AgentReply run(const AgentRun& run, const Cancellation& cancellation = {}) const;

    // One HR skill review of the order, every prompt an isolated reply on the order's model, with
    // the review's duration in front of its report (Secretary/AgentClient+SkillReview.cpp).
    SkillReview::Result reviewSkills(const Assignment& order, const Workspace& workspace,
                                     const std::vector<SkillRun>& history, const std::vector<Initiative>& projects,
                                     const Cancellation& cancellation = {}) const;

private:
    static bool& boundFixture() {
        thread_local bool bound = false;
        return bound;
    }

    bool fixture_;

public:
    Engine engine;
    std::filesystem::path executable;
    bool trusted;
    std::filesystem::path memoryProgram;
    std::filesystem::path memoryHome;
};

}  // namespace brivel
