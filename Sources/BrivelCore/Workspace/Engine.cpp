/*
 * Answers what an engine is called and what it can do. Each function reads one column of a
 * constant table through traits(), so no state changes between calls.
 */
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

namespace {

struct EngineTraits {
    std::string_view displayName;
    bool supportsImages;
    bool supportsLinkedHistory;
    bool runsCommands;
    bool searchesWeb;
};

// In case order: codex, cursor, claude.
constexpr std::array<EngineTraits, 3> engineTraits = {{
    {"Codex", true, true, true, true},
    {"Cursor", false, false, true, false},
    {"Claude · Kiln", true, false, false, true},
}};

// The enum value is the row number: Engine::cursor is 1 and gets the second row. A new case needs
// its row at the same position.
const EngineTraits& traits(Engine engine) { return engineTraits[static_cast<std::size_t>(engine)]; }

}  // namespace

std::string_view displayName(Engine engine) { return traits(engine).displayName; }
bool supportsImages(Engine engine) { return traits(engine).supportsImages; }
bool supportsLinkedHistory(Engine engine) { return traits(engine).supportsLinkedHistory; }
bool runsCommands(Engine engine) { return traits(engine).runsCommands; }
bool searchesWeb(Engine engine) { return traits(engine).searchesWeb; }

}  // namespace brivel
