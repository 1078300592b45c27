#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::SpeechCommand {

// The offline speech synthesiser, espeak-ng: it writes 16-bit mono WAV at 22050 Hz and reads the
// text, in UTF-8, from its standard input. A setting, so another program of the same calling
// form can take its place.
std::filesystem::path program();
void setProgram(std::filesystem::path program);

// The synthesiser's arguments for one of the system's voice names ("Reed (Chinese (China
// mainland))", "Eddy (Chinese (China mainland))", "Tingting", "Samantha"), a rate in words per
// minute and the WAV file to write; an unknown voice name speaks with the first voice.
std::vector<std::string> arguments(std::string_view voice, int rate, const std::filesystem::path& output);

}  // namespace brivel::SpeechCommand
