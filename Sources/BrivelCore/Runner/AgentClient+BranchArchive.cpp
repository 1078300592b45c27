/*
 * Answers yes only when the memory tool is installed and executable; Claude also needs the offline
 * fixture, and Cursor needs the tool both connected and allowed in its setup.
 */
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"

namespace brivel {

bool AgentClient::supportsBranchArchive(Engine engine) {
    if (engine == Engine::claude && !offlineFixture()) return false;
    const std::filesystem::path program = ToolSetup::installedMemoryTool();
    if (!Files::isExecutableFile(program)) return false;
    if (engine != Engine::cursor) return true;
    const ToolSetup setup(Paths::home(), program);
    return setup.isConnected(Engine::cursor) && setup.isAllowed(Engine::cursor);
}

}  // namespace brivel
