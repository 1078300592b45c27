#pragma once

#include <string>
#include <string_view>

namespace brivel::testing {

struct ShellResult {
    int status = -1;     // the exit status; -1 when the shell did not exit normally
    std::string output;  // everything written to standard output
};

// Runs `command` with /bin/sh -c and waits for it. Standard error is not captured (it shows in
// the test's output); append "2>&1" to the command to read it too:
//     auto result = runShell("sqlite3 " + shellQuoted(file.string()) + " 'SELECT 1'");
ShellResult runShell(const std::string& command);

// `text` as one shell word, in single quotes.
std::string shellQuoted(std::string_view text);

}  // namespace brivel::testing
