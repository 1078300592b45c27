/*
 * Pins the SSH command line a desktop profile produces, the targets it refuses, its JSON form, the
 * byte layout of pointer and key messages, and a slot that hands the newest value between threads.
 * The profile cases draw on usable() for a valid host and user, and on failure(), which turns the
 * outcome of sshArguments() into a string so that success and refusal are compared alike.
 */
#include <gtest/gtest.h>

#include <thread>

#include "BrivelCore/Devices/DesktopProfile.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

using namespace brivel;

namespace {

const std::string badTarget = "请检查主机名、SSH 用户名和端口（1–65535）。";
const std::string badVideoPort = "极速模式要求 Windows 的 VNC 服务使用 5900 端口。";

DesktopProfile usable() {
    DesktopProfile profile;
    profile.host = "desk.example";
    profile.user = "ops";
    return profile;
}

// An empty string means the arguments were built. Only ClientError is caught, so another exception
// type still fails the test.
std::string failure(const DesktopProfile& profile, bool video) {
    try {
        profile.sshArguments(video);
    } catch (const ClientError& error) {
        return error.message();
    }
    return "";
}

}  // namespace

TEST(DesktopProfile, TunnelArguments) {
    DesktopProfile profile = usable();
    profile.sshPort = 2222;
    const std::vector<std::string> expected{
        "-F", "/dev/null", "-T", "-o", "StrictHostKeyChecking=yes", "-o", "UpdateHostKeys=no", "-o",
        "ConnectTimeout=8", "-o", "ServerAliveInterval=10", "-o", "ServerAliveCountMax=2", "-o",
        "NumberOfPasswordPrompts=1", "-o", "PreferredAuthentications=publickey,password", "-p", "2222", "-l",
        "ops", "-W", "127.0.0.1:5900", "desk.example"};
    EXPECT_EQ(profile.sshArguments(false), expected);
    auto video = profile.sshArguments(true);
    // Index 22 is the operand of -W. The video flag moves the target from the default 5900 to
    // 5901.
    EXPECT_EQ(video[22], "127.0.0.1:5901");
    profile.vncPort = 5901;
    EXPECT_EQ(profile.sshArguments(false)[22], "127.0.0.1:5901");
    EXPECT_EQ(failure(profile, true), badVideoPort);
}

TEST(DesktopProfile, HostUserAndPortsAreChecked) {
    EXPECT_EQ(failure(DesktopProfile(), false), badTarget);
    // Limits are tried on both sides: 253 and 254 characters for the host, 64 and 65 for the user.
    // A leading hyphen is refused in both, as ssh would read such a word as an option.
    struct Case {
        std::string host, user;
        std::int64_t sshPort, vncPort;
        bool passes;
    } cases[] = {
        {"a_b", "ops", 22, 5900, true},
        {"_ab", "ops", 22, 5900, false},
        {"-ab", "ops", 22, 5900, false},
        {"a b", "ops", 22, 5900, false},
        {std::string(253, 'h'), "ops", 22, 5900, true},
        {std::string(254, 'h'), "ops", 22, 5900, false},
        {"h", "first.last", 22, 5900, true},
        {"h", "_svc", 22, 5900, true},
        {"h", ".svc", 22, 5900, false},
        {"h", std::string(64, 'u'), 22, 5900, true},
        {"h", std::string(65, 'u'), 22, 5900, false},
        {"h", "-oProxyCommand=x", 22, 5900, false},
        {"h", "u", 0, 5900, false},
        {"h", "u", 65536, 5900, false},
        {"h", "u", 65535, 1, true},
        {"h", "u", 22, 0, false},
    };
    for (const Case& c : cases) {
        DesktopProfile profile;
        profile.host = c.host;
        profile.user = c.user;
        profile.sshPort = c.sshPort;
        profile.vncPort = c.vncPort;
        EXPECT_EQ(failure(profile, false), c.passes ? "" : badTarget) << c.host << " " << c.user;
    }
}

TEST(DesktopProfile, JsonForm) {
    DesktopProfile profile = usable();
    profile.member = "小李";
    Json json = toJson(profile);
    DesktopProfile back;
    fromJson(json, back);
    EXPECT_EQ(back, profile);

    Json withoutMember = Json::parse(R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"n","host":"h","user":"u","sshPort":22,"vncPort":0})");
    // back still holds the member from the round trip, so a missing key has to clear the old
    // value.
    fromJson(withoutMember, back);
    EXPECT_FALSE(back.member.has_value());
    EXPECT_EQ(back.vncPort, 0);  // out of range loads; only the arguments refuse it
    Json withoutPort = Json::parse(R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","name":"n","host":"h","user":"u","sshPort":22})");
    EXPECT_THROW(fromJson(withoutPort, back), DecodingError);
}

TEST(RemoteInput, PointerAndKeyMessages) {
    // Coordinates go high byte first: 300 is 1 × 256 + 44. The button mask, the last argument, is
    // sent before them.
    EXPECT_EQ(RemoteInput::pointer(300, 2, 1), (Data{5, 1, 1, 44, 0, 2}));
    // Only the low 16 bits are kept, so 65536 becomes 0 and 65537 becomes 1.
    EXPECT_EQ(RemoteInput::pointer(65536, 65537, 0), (Data{5, 0, 0, 0, 0, 1}));
    EXPECT_EQ(RemoteInput::key(65293, true), (Data{4, 1, 0, 0, 0, 0, 255, 13}));
    EXPECT_EQ(RemoteInput::key(0x01020304, false), (Data{4, 0, 0, 0, 1, 2, 3, 4}));
}

TEST(DesktopPresentationSlot, NewestValueIsTakenOnce) {
    DesktopPresentationSlot<int> slot;
    EXPECT_FALSE(slot.take().has_value());
    EXPECT_TRUE(slot.offer(1));
    // False reports that an untaken value was replaced; the 1 is lost.
    EXPECT_FALSE(slot.offer(2));
    EXPECT_EQ(slot.take(), 2);
    EXPECT_FALSE(slot.take().has_value());

    // Across threads every taken value is whole and values only move forward.
    DesktopPresentationSlot<std::vector<int>> frames;
    std::jthread producer([&] {
        for (int k = 1; k <= 2000; ++k) frames.offer(std::vector<int>(64, k));
    });
    int last = 0;
    // Values may be skipped, so the check is "greater" and not "next". The loop still ends,
    // because nothing replaces the final 2000.
    while (last < 2000) {
        if (auto frame = frames.take()) {
            EXPECT_EQ(std::count(frame->begin(), frame->end(), frame->front()), 64);
            EXPECT_GT(frame->front(), last);
            last = frame->front();
        }
    }
}
