#pragma once

// A connector folder for the local upload tool in a temporary data folder: the stub tool of
// Tests/Peers/sau-connector run by the real /usr/bin/python3, plus a check that a test leaves no
// process of its own behind.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/ProcessTree.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Publishing/ChannelSession.hpp"
#include "BrivelCore/Publishing/SocialUpload.hpp"
#include "Support/Environment.hpp"
#include "Support/Failure.hpp"

namespace brivel::testing {

namespace fs = std::filesystem;

inline Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }
inline std::string textOf(const Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::set<pid_t> children() {
    const std::vector<pid_t> found = ProcessTree::descendants(::getpid());
    return {found.begin(), found.end()};
}

// A fresh connector folder with the stubs, and the home and data folders around it. The
// connector's place is computed once per process, so every suite's folders lie in one place
// that lives as long as the test process; each instance starts it anew.
class ConnectorFolder {
public:
    ConnectorFolder() {
        const fs::path connector = SocialUpload::root();
        EXPECT_TRUE(connector.string().starts_with(root_.path().string())) << connector;
        fs::remove_all(root_.path() / "data");
        fs::remove_all(home_);
        Files::createFolder(connector / "venv/bin");
        fs::create_symlink("/usr/bin/python3", connector / "venv/bin/python");
        fs::copy(fs::path(BRIVEL_PEERS) / "sau-connector/source", source(), fs::copy_options::recursive);
    }

    void install() {
        Files::writeFileAtomically(SocialUpload::root() / "venv/bin/sau", "#!/bin/sh\n",
                                   static_cast<fs::perms>(0755));
        Files::writeFileAtomically(SocialUpload::root() / "ready", "");
    }
    fs::path source() const { return SocialUpload::root() / "source"; }
    void behave(const std::string& json) { Files::writeFileAtomically(source() / "behaviour.json", json); }
    void forgetSeen() { fs::remove(source() / "seen.jsonl"); }
    // What the stubs recorded, one object a line.
    std::vector<JsonObject> seen() const {
        std::vector<JsonObject> lines;
        if (!fs::exists(source() / "seen.jsonl")) return lines;
        const std::string text = Files::readFile(source() / "seen.jsonl");
        for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) {
            lines.push_back(Json::parse(line).objectValue());
        }
        return lines;
    }
    // The first recorded object holding `key`.
    std::optional<JsonObject> seenWith(std::string_view key) const {
        for (const JsonObject& line : seen()) {
            if (line.contains(key)) return line;
        }
        return std::nullopt;
    }
    const fs::path& home() const { return home_; }

private:
    static const TemporaryFolder& place() {
        static const TemporaryFolder folder("brivel-connector-test-", "/tmp");
        return folder;
    }

    const TemporaryFolder& root_ = place();
    fs::path home_ = root_.path() / "home";
    ScopedEnvironment environment_{{"XDG_DATA_HOME", (root_.path() / "data").string()},
                                   {"HOME", home_.string()},
                                   {"TMPDIR", root_.path().string()}};
};

// Fails the test when processes it started are still there after a few seconds.
class NoProcessLeft {
public:
    NoProcessLeft() : before_(children()) {}
    ~NoProcessLeft() {
        std::vector<pid_t> left;
        for (int attempt = 0; attempt < 60; ++attempt) {
            left.clear();
            const std::set<pid_t> now = children();
            std::set_difference(now.begin(), now.end(), before_.begin(), before_.end(), std::back_inserter(left));
            if (left.empty() && ChannelSession::lingering() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << left.size() << " process(es) left behind, " << ChannelSession::lingering() << " lingering";
    }

private:
    std::set<pid_t> before_;
};

}  // namespace brivel::testing
