#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel::testing {

// Starts the fake model server (Tests/Peers/fake-model-server.mjs) on loopback with `settings`,
// its port file in `folder`, into `server`, and returns its port once it listens.
inline std::string startModelServer(std::optional<Process>& server, const std::filesystem::path& folder,
                                    Process::Environment settings = {}) {
    settings["PATH"] = Process::currentEnvironment()["PATH"];
    settings["FAKE_MODEL_PORT_FILE"] = (folder / "port").string();
    Process::Launch launch("/usr/bin/env", {"node", (std::filesystem::path(BRIVEL_PEERS) / "fake-model-server.mjs").string()});
    launch.environment = std::move(settings);
    server.emplace(std::move(launch));
    for (int attempt = 0; attempt < 600 && !std::filesystem::exists(folder / "port"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Text::trimmed(Files::readFile(folder / "port"));
}

}  // namespace brivel::testing
