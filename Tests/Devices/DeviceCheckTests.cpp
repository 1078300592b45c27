/*
 * Runs DeviceRequest checks over real SSH connections to an sshd started on a loopback port, and
 * compares the outcomes and the refusal sentences. SetUp starts the server and records its host
 * key in the private folder; the tests then build a check with request() and run it directly or
 * through refusal(). The port settled in SetUp is shared state: the server's arguments, the
 * known_hosts entry and the endpoint all take it, so trust() and request() make sense only after
 * it is final. Without root the tests are skipped.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "BrivelCore/Devices/DeviceRequest.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Environment.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view login = "brivelcheck";
// A shell that expanded this text would change the quotes and the $(...), so a successful login
// also shows that the password passes through as plain text.
constexpr std::string_view secret = "Sesame 12 \"$(reboot)\"";

// A port of 127.0.0.1 that was free a moment ago.
int freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Value-initialised, so sin_port stays 0 and bind lets the kernel pick an unused port;
    // getsockname then writes the picked port into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket);
    if (!bound) throw std::runtime_error("no free loopback port");
    // The port is stored in network byte order: 2222 lies in memory as the bytes 0x08 0xAE, and
    // ntohs makes the number of it again.
    return ntohs(address.sin_port);
}

// Tells whether anything listens on the port, by completing a TCP connection and closing it
// without sending a byte. It cannot tell which program answers, which is why SetUp also asks
// whether its own process still runs.
bool accepts(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// A real sshd of Tests/Peers/loopback-sshd on a loopback port, with its own host key and a
// login that exists only for it; the client is run through the wrapper the script writes.
class DeviceCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp and keeps the test body from running, so nothing below
        // happens without root.
        if (::getuid() != 0) GTEST_SKIP() << "the loopback sshd needs root for its own login (CI runs as root)";
        ASSERT_TRUE(fs::exists("/usr/sbin/sshd")) << "scripts/setup installs openssh-server";
        Files::writeNewFile(folder.path() / "password", secret);
        // A port taken between choosing it and sshd binding it ends the server: try another.
        for (int attempt = 0; attempt < 3 && !server; ++attempt) {
            port = freePort();
            Process::Launch launch(fs::path(BRIVEL_PEERS) / "loopback-sshd",
                                   {folder.path().string(), std::to_string(port), std::string(login)});
            // O_APPEND lets a second or third attempt add to the same file, so the assertion after
            // the loop prints what every attempt wrote.
            log = std::make_unique<FileDescriptor>(::open((folder.path() / "sshd.log").c_str(),
                                                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
            launch.error = Process::Output::descriptor(log->get());
            auto started = std::make_unique<Process>(std::move(launch));
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            // The wait ends when the process exits, when the port answers or after 20 seconds;
            // polling every 20 ms keeps the usual start short.
            while (started->running() && !accepts(port) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            // Both conditions are asked again because the loop does not say why it ended. If
            // another program took the port, the connection succeeds while our process has exited,
            // so server stays null and the next attempt picks a new port.
            if (started->running() && accepts(port)) server = std::move(started);
        }
        ASSERT_TRUE(server) << Files::readFile(folder.path() / "sshd.log");
        trust(Files::readFile(folder.path() / "host_ed25519.pub"));
    }

    // The client's known hosts: the given key for the server's address and port, or none.
    void trust(const std::optional<std::string>& key) {
        Files::writeFileAtomically(folder.path() / "home/.ssh/known_hosts",
                                   key ? "[127.0.0.1]:" + std::to_string(port) + " " + *key : "");
    }

    DeviceRequest request(DeviceRequest::Check check) const {
        return *DeviceRequest::fromEndpoint(std::string(login) + "@127.0.0.1:" + std::to_string(port), check);
    }

    fs::path client() const { return folder.path() / "ssh"; }

    // Turns the ClientError of a failed run into its message. A run that succeeds gives "no
    // error", which equals none of the expected sentences, and an exception of another type passes
    // through and fails the test.
    std::string refusal(const DeviceRequest& check, std::string_view password) const {
        try {
            check.run(password, client());
        } catch (const ClientError& error) {
            return error.message();
        }
        return "no error";
    }

    // Members are destroyed in reverse order: the server first, then its log descriptor, and last
    // the folder that holds the keys and the log.
    TemporaryFolder folder{"brivel-test-"};
    int port = 0;
    std::unique_ptr<FileDescriptor> log;
    std::unique_ptr<Process> server;
};

TEST_F(DeviceCheckTest, RunsTheFixedCheckWithThePasswordFromTheHelper) {
    // The helper's private folder goes into TMPDIR and is gone afterwards.
    const TemporaryFolder temporary("brivel-test-");
    const testing::ScopedEnvironment environment{{"TMPDIR", temporary.path().string()}};

    const DeviceRequest::Outcome whoami = request(DeviceRequest::Check::login).run(secret, client());
    EXPECT_EQ(whoami, (DeviceRequest::Outcome{0, std::string(login) + "\n", ""}));
    const DeviceRequest::Outcome load = request(DeviceRequest::Check::load).run(secret, client());
    EXPECT_EQ(load.status, 0);
    EXPECT_NE(load.output.find("load average"), std::string::npos) << load.output;
    // A machine without the graphics card tool: the remote failure comes back as it is.
    const DeviceRequest::Outcome gpu = request(DeviceRequest::Check::gpu).run(secret, client());
    // 127 is the status a shell gives for a command it cannot find.
    EXPECT_EQ(gpu.status, 127);
    EXPECT_NE(gpu.error.find("nvidia-smi"), std::string::npos) << gpu.error;
    // TMPDIR was pointed at a folder of this test alone, so a leftover from any of the three runs
    // would show here.
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}

TEST_F(DeviceCheckTest, RefusesAWrongPasswordAndAnUnknownOrChangedHostKey) {
    const DeviceRequest check = request(DeviceRequest::Check::login);
    EXPECT_EQ(refusal(check, "Sesame 13"), "设备拒绝了 brivelcheck 的登录，请核对用户名和保存的密码。");
    EXPECT_EQ(refusal(check, "line\nbreak"), "这个密码含有换行，无法交给 ssh，检查没有执行。");

    // The new key has the same type, and trust() writes it for the same address and port, so the
    // key itself is the only thing that differs from the server's entry.
    testing::runChecked("ssh-keygen -q -t ed25519 -N '' -f " + testing::shellQuoted((folder.path() / "other").string()));
    trust(Files::readFile(folder.path() / "other.pub"));
    // From here on the right password is given, so the host key is the only reason left for a
    // refusal.
    EXPECT_EQ(refusal(check, secret), "设备 127.0.0.1 的主机密钥与本机记录的不一致，可能不是原来的机器，检查已停止。");
    trust(std::nullopt);
    EXPECT_EQ(refusal(check, secret),
              "本机还没有记录设备 127.0.0.1 的主机密钥，请先在终端用 ssh 登录一次并核对指纹，再申请检查。");
}

TEST_F(DeviceCheckTest, ReportsAPortWithoutServer) {
    server.reset();  // the server's port is free again
    const std::string message = refusal(request(DeviceRequest::Check::login), secret);
    EXPECT_TRUE(message.starts_with("连接不上设备 127.0.0.1:" + std::to_string(port) + "（")) << message;
    EXPECT_NE(message.find("Connection refused"), std::string::npos) << message;
}

}  // namespace
}  // namespace brivel
