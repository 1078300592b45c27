/*
 * Runs shell commands through popen, collecting their output and exit status, and quotes text for
 * use in them.
 */
#include "Support/Shell.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace brivel::testing {

ShellResult runShell(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
    ShellResult result;
    char buffer[4096];
    // Reads to the end before pclose, so a command with much output cannot block on a full pipe.
    // Appending by count keeps zero bytes.
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, count);
    const int status = ::pclose(pipe);
    // A shell killed by a signal leaves the status at -1.
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

ShellResult runChecked(const std::string& command) {
    ShellResult result = runShell(command);
    if (result.status != 0) {
        throw std::runtime_error("command failed with status " + std::to_string(result.status) + ": " + command +
                                 (result.output.empty() ? "" : "\n" + result.output));
    }
    return result;
}

std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char character : text) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        if (character == '\'') quoted += "'\\''";
        else quoted += character;
    }
    quoted += '\'';
    return quoted;
}

}  // namespace brivel::testing
