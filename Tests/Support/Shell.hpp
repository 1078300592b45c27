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

// runShell() for a command the test cannot go on without: throws std::runtime_error with the
// command, its status and its output when it does not exit with status 0. Test helpers use it in
// place of ASSERT_*, which would only leave the helper and let the test run on; GoogleTest
// reports the exception as a failure of the test and ends it, running the fixture's destructors.
ShellResult runChecked(const std::string& command);

// `text` as one shell word, in single quotes.
std::string shellQuoted(std::string_view text);

}  // namespace brivel::testing
