#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"
#include "Support/Environment.hpp"

namespace brivel::testing {

namespace fs = std::filesystem;

inline const fs::path kilnFixtures = fs::path(BRIVEL_FIXTURES) / "Kiln";

// The message of the ClientError that `body` fails with.
template <class Body>
std::string refusal(Body body) {
    try {
        body();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "(no refusal)";
}

inline std::string kilnFixture(const std::string& name) { return Files::readFile(kilnFixtures / name); }

// A home, an Application Support folder and a temporary folder for one test, with a fake Kiln
// app installed under Application Support whose program is Tests/Peers/fake-kiln, answering with
// the recorded reports. The folder sits in the build tree: the system's temporary folder is
// writable by everyone, so nothing below it passes the ownership check.
class FakeKilnTest : public ::testing::Test {
protected:
    FakeKilnTest() {
        Files::createFolder(home);
        Files::createFolder(data);
        Files::createFolder(temporary);
        Files::createFolder(bundle / "Contents/Resources/fake");
        fs::create_symlink(fs::path(BRIVEL_PEERS) / "fake-kiln", bundle / "Contents/Resources/kiln");
        for (const char* name : {"capabilities", "doctor", "initialization", "auth"})
            answer(name, kilnFixture(std::string(name) + ".json"));
    }

    // What the fake answers to a command: NAME.json, or NAME.exit, NAME.sleep, ….
    void answer(const std::string& name, const std::string& json) { put(name + ".json", json); }
    void put(const std::string& file, const std::string& content) { Files::writeFileAtomically(state / file, content); }
    // The record of the command's last call: its words, working folder, then its environment.
    std::string seen(const std::string& name) const { return Files::readFile(state / (name + ".seen")); }

    TemporaryFolder root{"kiln-test-", fs::path(BRIVEL_TOOLS).parent_path()};
    fs::path home = root.path() / "home";
    fs::path data = root.path() / "data";
    fs::path temporary = root.path() / "tmp";
    fs::path bundle = data / "Brivel/Tools/Kiln.app";
    fs::path state = bundle / "Contents/Resources/fake";
    KilnRuntime kiln{bundle};
    ScopedEnvironment environment{{"HOME", home.string()},   {"XDG_DATA_HOME", data.string()},
                                  {"TMPDIR", temporary.string()}, {"PATH", "/opt/private/bin:/usr/bin:/bin"},
                                  {"LC_ALL", std::nullopt},        {"ANTHROPIC_API_KEY", "host-secret"}};
};

// `json` with the JSON value at the member path `keys` replaced by `value` (or removed, for none).
inline std::string edited(const std::string& json, std::initializer_list<std::string> keys, std::optional<Json> value) {
    Json document = Json::parse(json);
    Json* current = &document;
    std::vector<std::string> path(keys);
    for (std::size_t index = 0; index + 1 < path.size(); ++index) current = current->objectValue().find(path[index]);
    if (value) {
        current->objectValue().set(path.back(), *value);
    } else {
        current->objectValue().remove(path.back());
    }
    return document.write(JsonStyle::serializer);
}

}  // namespace brivel::testing
