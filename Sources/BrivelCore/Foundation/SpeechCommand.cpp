/*
 * Holds the synthesiser's path, which threads may read and replace under one lock, and builds its
 * command line.
 */
#include "BrivelCore/Foundation/SpeechCommand.hpp"

#include <array>
#include <mutex>
#include <utility>

namespace brivel::SpeechCommand {

namespace {

std::mutex lock;
std::filesystem::path current = "/usr/bin/espeak-ng";

// Each system voice by the synthesiser's language and voice variant.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> voices{{
    {"Reed (Chinese (China mainland))", "cmn"},
    {"Eddy (Chinese (China mainland))", "cmn+m3"},
    {"Tingting", "cmn+f4"},
    {"Samantha", "en-us+f2"},
}};

}  // namespace

// Returns a copy, so the caller's path stays unchanged when setProgram runs later.
std::filesystem::path program() {
    const std::lock_guard guard(lock);
    return current;
}

void setProgram(std::filesystem::path program) {
    const std::lock_guard guard(lock);
    current = std::move(program);
}

// Names must match exactly; otherwise the first entry stays chosen. "Tingting" at rate 180 into
// a.wav gives -v cmn+f4 -s 180 -b 1 -w a.wav --stdin.
std::vector<std::string> arguments(std::string_view voice, int rate, const std::filesystem::path& output) {
    std::string_view chosen = voices.front().second;
    for (const auto& [name, synthesiser] : voices) {
        if (name == voice) chosen = synthesiser;
    }
    return {"-v", std::string(chosen), "-s", std::to_string(rate), "-b", "1", "-w", output.string(), "--stdin"};
}

}  // namespace brivel::SpeechCommand
