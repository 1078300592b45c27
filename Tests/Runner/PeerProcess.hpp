#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Process.hpp"

namespace brivel::testing {

// One run of a real agent tool (or its stand-in) in `folder`: `input` on standard input, both
// outputs captured, two minutes at most (a run that takes longer fails the test).
inline Process::Result runPeer(const std::filesystem::path& executable, std::vector<std::string> arguments,
                               Process::Environment environment, const std::filesystem::path& folder, std::string input) {
    Process::Launch launch(executable, std::move(arguments));
    launch.environment = std::move(environment);
    launch.folder = folder;
    launch.input = Process::Input::bytes(std::move(input));
    launch.output = Process::Output::capture();
    launch.error = Process::Output::capture(1'000'000);
    Process process(std::move(launch));
    Process::Result result = process.wait(Process::Clock::now() + std::chrono::seconds(120), std::chrono::milliseconds(50));
    EXPECT_FALSE(result.timedOut) << executable;
    return result;
}

}  // namespace brivel::testing
