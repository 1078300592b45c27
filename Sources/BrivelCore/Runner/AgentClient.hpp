#pragma once

#include <filesystem>

#include "BrivelCore/Runner/Engine.hpp"

namespace brivel {

// The value on which agent runs are operations: which tool, which program starts it (for Claude
// Code the Kiln program), and the memory tool wired into its runs.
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
