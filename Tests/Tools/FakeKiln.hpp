#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Tools/CodeSignature.hpp"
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

// A folder under which the ownership check can pass: the build tree when no one else can write
// to any folder above it, else the user's own cache folder (a checkout under the system's
// temporary folder, which everyone may write to, has no trusted place of its own).
inline fs::path trustedParent() {
    const fs::path tree = fs::path(BRIVEL_TOOLS).parent_path();
    if (CodeSignature::trusted(tree, CodeSignature::Kind::bundle)) return tree;
    const passwd* user = getpwuid(getuid());
    const fs::path cache = fs::path(user && user->pw_dir ? user->pw_dir : "/") / ".cache";
    fs::create_directories(cache);
    return cache;
}

// A home, an Application Support folder and a temporary folder for one test, with a fake Kiln
// app installed under Application Support whose program is Tests/Peers/fake-kiln, answering with
// the recorded reports. The folder sits in a trusted place (see trustedParent): the system's
// temporary folder is writable by everyone, so nothing below it passes the ownership check.
class FakeKilnTest : public ::testing::Test {
protected:
    FakeKilnTest() {
        Files::createFolder(home);
        Files::createFolder(data);
        Files::createFolder(temporary);
        Files::createFolder(bundle / "Contents/Resources/fake");
        // A copy, not a link: the checkout itself may lie where everyone can write.
        fs::copy_file(fs::path(BRIVEL_PEERS) / "fake-kiln", bundle / "Contents/Resources/kiln");
        Files::setMode(bundle / "Contents/Resources/kiln", static_cast<fs::perms>(0755));
        for (const char* name : {"capabilities", "doctor", "initialization", "auth"})
            answer(name, kilnFixture(std::string(name) + ".json"));
    }

    // What the fake answers to a command: NAME.json, or NAME.exit, NAME.sleep, ….
    void answer(const std::string& name, const std::string& json) { put(name + ".json", json); }
    void put(const std::string& file, const std::string& content) { Files::writeFileAtomically(state / file, content); }
    // The record of the command's last call: its words, working folder, then its environment.
    std::string seen(const std::string& name) const { return Files::readFile(state / (name + ".seen")); }

    TemporaryFolder root{"kiln-test-", trustedParent()};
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
