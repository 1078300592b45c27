#pragma once

// Shared pieces of the team database tests: a private folder per test, the real sqlite3 shell to
// read what was written, and small builders of members and records.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Support/Shell.hpp"

namespace brivel::testing {

// The message of the ClientError that `action` throws; empty when it throws none.
inline std::string clientError(const std::function<void()>& action) {
    try {
        action();
    } catch (const ClientError& error) {
        return error.message();
    }
    return {};
}

// While it lives, the Files layer sees a file system that makes no hard links: every link call
// fails as link(2) does there.
class NoHardLinks {
public:
    NoHardLinks() {
        Files::linkCall = [](const char*, const char*) {
            errno = EPERM;
            return -1;
        };
    }
    ~NoHardLinks() { Files::linkCall = saved_; }
    NoHardLinks(const NoHardLinks&) = delete;
    NoHardLinks& operator=(const NoHardLinks&) = delete;

private:
    decltype(Files::linkCall) saved_ = Files::linkCall;
};

class TeamFileTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"brivel-team-"};
    std::filesystem::path path = folder.path() / "team.sqlite3";

    // What the sqlite3 shell prints for `sql`: rows one a line, columns separated by "|". Both
    // throw when the shell fails, which ends the test (see runChecked).
    std::string query(const std::string& sql) const { return query(path, sql); }
    static std::string query(const std::filesystem::path& file, const std::string& sql) {
        return runChecked("sqlite3 " + shellQuoted(file.string()) + " " + shellQuoted(sql)).output;
    }
    void shell(const std::string& sql) const {
        runChecked("sqlite3 -bail " + shellQuoted(path.string()) + " " + shellQuoted(sql) + " 2>&1");
    }

    // A hired member with a fixed identifier and the avatar that also places it.
    static Role member(const std::string& id, const std::string& title, std::int64_t index) {
        return Role{id, title, title + "的工作", {"关键词"}, index, std::nullopt};
    }
    static RoleState seated(std::int64_t position) {
        RoleState state;
        state.position = position;
        return state;
    }
    static GroupEvent userMessage(const std::string& text) {
        GroupEvent event;
        event.kind = GroupEvent::Kind::user(text);
        return event;
    }
};

}  // namespace brivel::testing
