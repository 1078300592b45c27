// The stream against real VNC servers on loopback: TigerVNC's Xvnc, and x11vnc sharing an Xvfb
// display (its drawn cursor off, as xwd does not show it). A decoded frame must equal the
// server's screen as `xwd` dumps it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "BrivelCore/Devices/DesktopProfile.hpp"
#include "BrivelCore/Devices/DesktopStream.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Devices/DesktopServerScript.hpp"

using namespace brivel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Eight characters, the longest password the stream accepts.
constexpr const char* password = "Tunnel7!";

// Returns a connected loopback socket that the caller must close, or -1 when nothing accepts on
// the port.
int connectTo(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Owns one socket to a loopback port. The stream's callbacks capture this object's address, so it
// must stay in place and outlive the stream. The readiness checks also use it as a bare probe:
// connect, look at the socket, close.
struct Connection {
    int socket;
    explicit Connection(int port) : socket(connectTo(port)) {}
    ~Connection() {
        if (socket >= 0) ::close(socket);
    }
    DesktopStream stream() {
        return DesktopStream(
            [this] {
                Data chunk(65536);
                const ssize_t n = ::read(socket, chunk.data(), chunk.size());
                // End of input and a read error both become an empty chunk, which the stream
                // reports as a closed connection.
                chunk.resize(n > 0 ? std::size_t(n) : 0);
                return chunk;
            },
            [this](std::span<const std::uint8_t> bytes) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it
                // SIGPIPE would end the whole test program. A partial send counts as a failure
                // too, since the rest of the message would be missing.
                if (::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
                    throw std::runtime_error("send failed");
            });
    }
};

// Reads and writes a tunnel process through two pipes.
struct Pipes {
    // -1 marks an end that is not open, which the destructor skips.
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    Pipes() {
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }
    ~Pipes() {
        for (int d : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
            if (d >= 0) ::close(d);
    }
    // Call this once the child has started and holds its own copies. While the parent keeps the
    // write end of fromChild open, a read never sees end of input after the child exits. Storing
    // -1 keeps the destructor from closing the same number twice, when it might already belong to
    // another file.
    void closeChildEnds() {
        ::close(std::exchange(toChild[0], -1));
        ::close(std::exchange(fromChild[1], -1));
    }
    DesktopStream stream() {
        return DesktopStream(
            [this] {
                Data chunk(65536);
                const ssize_t n = ::read(fromChild[0], chunk.data(), chunk.size());
                chunk.resize(n > 0 ? std::size_t(n) : 0);
                return chunk;
            },
            [this](std::span<const std::uint8_t> bytes) {
                if (::write(toChild[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) throw std::runtime_error("write");
            });
    }
};

// The 24-bit pixels of an `xwd -root` dump (32 bits per pixel, TrueColor), as 0xRRGGBB.
std::vector<std::uint32_t> xwdPixels(const std::string& dump, int& width, int& height) {
    // Header fields are 32-bit, high byte first, whatever order the pixels use. Field 19, for
    // example, is bytes 76 to 79. at() throws on a dump that is too short, such as the empty
    // output of a failed xwd.
    auto field = [&](int index) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | std::uint8_t(dump.at(std::size_t(index) * 4 + k));
        return v;
    };
    const std::uint32_t headerSize = field(0), byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12),
                        colours = field(19);
    width = int(field(4));
    height = int(field(5));
    EXPECT_EQ(bitsPerPixel, 32u);
    // The colour map sits between header and pixels, 12 bytes an entry, and is present even for
    // TrueColor.
    const std::size_t start = headerSize + std::size_t(colours) * 12;
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stepped by bytesPerLine and not by width × 4, because a row may end in
            // padding.
            const auto* p = reinterpret_cast<const std::uint8_t*>(dump.data() + start + std::size_t(y) * bytesPerLine + x * 4);
            // Byte order 0 means the least significant byte comes first.
            const std::uint32_t v = byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24)
                                                   : (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
            // The top byte carries no colour and may differ between dump and frame, so it is
            // dropped here and in framePixels().
            pixels.push_back(v & 0xFFFFFF);
        }
    return pixels;
}

// Gives the same 0xRRGGBB form as xwdPixels(), row by row without padding, so the two vectors can
// be compared by index.
std::vector<std::uint32_t> framePixels(const DesktopFrame& frame) {
    std::vector<std::uint32_t> pixels(std::size_t(frame.width) * frame.height);
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        std::uint32_t v;
        std::memcpy(&v, frame.pixels.data() + k * 4, 4);
        pixels[k] = v & 0xFFFFFF;
    }
    return pixels;
}

// Starts real servers and compares what the stream decodes with what the X display shows. A test
// picks a display, launches a server on it, draws a logo so that the picture has content, and then
// runs the expect helpers, which open a new connection per call when given a port.
class DesktopServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so a missing tool is
        // reported by name and not as a server that did not start.
        for (const char* tool : {"/usr/bin/Xvnc", "/usr/bin/x11vnc", "/usr/bin/Xvfb", "/usr/bin/xwd", "/usr/bin/xlogo"})
            ASSERT_TRUE(fs::exists(tool)) << tool << ": scripts/setup installs it";
        // The shell receives the password as $0 and the target path as $1, so neither has to be
        // quoted inside the command text. printf %s adds no newline to the password.
        auto made = Process::run("/bin/sh", {"-c", "printf %s \"$0\" | /usr/bin/vncpasswd -f > \"$1\"", password,
                                             (folder.path() / "passwd").string()});
        ASSERT_TRUE(made.succeeded());
    }

    // Starts a program that serves display `display` or port `port`, waiting until `ready` holds.
    std::unique_ptr<Process> launch(const std::string& program, std::vector<std::string> arguments,
                                    const std::function<bool()>& ready) {
        Process::Launch launch(program, std::move(arguments));
        // With HOME in the temporary folder, the servers do not pick up settings from the home of
        // whoever runs the tests.
        launch.environment = Process::Environment{{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
        auto process = std::make_unique<Process>(std::move(launch));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (process->running() && !ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        // Null means the program exited or was not ready within 20 seconds. The running() check
        // matters when the port is taken: the program gives up, yet the probe would still reach
        // the other listener.
        if (!process->running() || !ready()) return nullptr;
        return process;
    }

    // TigerVNC's server on display `display`, asking for the VNC password.
    std::unique_ptr<Process> xvnc(int display, int port, const std::string& geometry) {
        return launch("/usr/bin/Xvnc",
                      {":" + std::to_string(display), "-rfbport", std::to_string(port), "-localhost", "-geometry", geometry,
                       "-depth", "24", "-SecurityTypes", "VncAuth", "-PasswordFile", (folder.path() / "passwd").string(),
                       "-nolisten", "tcp"},
                      [&] {
                          Connection probe(port);
                          return probe.socket >= 0;
                      });
    }

    std::string dump(int display) {
        auto result = Process::run("/usr/bin/xwd", {"-root", "-silent", "-display", ":" + std::to_string(display)});
        EXPECT_TRUE(result.succeeded()) << result.error;
        return result.output;
    }

    // The window spans x 20 to 110 and y 15 to 85, which fits the smallest screen used, 200 × 120,
    // and leaves the corner pixel as background. Callers hold the returned process while screens
    // are compared.
    std::unique_ptr<Process> drawLogo(int display) {
        Process::Launch launch("/usr/bin/xlogo", {"-display", ":" + std::to_string(display), "-geometry", "90x70+20+15"});
        auto logo = std::make_unique<Process>(std::move(launch));
        // xlogo gives no sign that it has drawn. The dump and the decoded frame are taken one
        // after the other, so a window appearing between them would make them differ.
        std::this_thread::sleep_for(700ms);
        return logo;
    }

    void expectScreen(int port, int display, bool compact) {
        Connection connection(port);
        ASSERT_GE(connection.socket, 0);
        auto stream = connection.stream();
        expectScreen(stream, display, compact);
    }

    // Works on a stream that has not been started, whatever carries it, so the socket and the SSH
    // tunnel share one comparison. The screen must stand still from the dump until the frame has
    // arrived.
    void expectScreen(DesktopStream& stream, int display, bool compact) {
        const std::string screen = dump(display);
        int width = 0, height = 0;
        const auto expected = xwdPixels(screen, width, height);
        stream.start(password, compact, false, false);
        const DesktopFrame frame = stream.nextFrame();
        // The sizes must agree before the loop, which indexes expected by the positions of
        // decoded. A fatal failure leaves only this helper; the calling test goes on.
        ASSERT_EQ(frame.width, width);
        ASSERT_EQ(frame.height, height);
        const auto decoded = framePixels(frame);
        std::size_t differing = 0;
        // Differences are counted, so a wholly wrong picture gives one failure and not one per
        // pixel.
        for (std::size_t k = 0; k < decoded.size(); ++k) differing += decoded[k] != expected[k];
        EXPECT_EQ(differing, 0u) << "compact " << compact;
        // The picture is not empty: the logo is there.
        EXPECT_NE(std::count(decoded.begin(), decoded.end(), decoded[0]), std::ptrdiff_t(decoded.size()));
    }

    void expectRefusal(int port) {
        Connection connection(port);
        ASSERT_GE(connection.socket, 0);
        auto stream = connection.stream();
        try {
            // This password has a valid form, so it passes the stream's own check and the refusal
            // comes from the server.
            stream.start("wrong", false, false, false);
            ADD_FAILURE() << "a wrong password was accepted";
        } catch (const ClientError& error) {
            EXPECT_EQ(error.message(), "VNC 验证失败，请检查独立桌面密码。");
        }
    }

    // An ordinary server reached with the fast video flag: no link, and no frame to ask for.
    void expectNoVideo(int port) {
        Connection connection(port);
        ASSERT_GE(connection.socket, 0);
        auto stream = connection.stream();
        // The video flag does not make the opening itself fail. The difference shows afterwards,
        // in link() and nextFrame().
        stream.start(password, false, true, false);
        EXPECT_FALSE(stream.link().has_value());
        brivel::testing::expectSentence([&] { stream.nextFrame(); }, "这条连接是快速视频模式，没有普通画面。请关闭快速视频后重新连接。");
    }

    // As a fixture member it outlives the process handles local to a test body, whose password
    // files lie in it.
    TemporaryFolder folder{"brivel-test-"};
};

// Starts between 40 and 439 depending on the process id, so that parallel runs seldom meet, and
// goes up past displays that have a socket or a lock file. A process id of 1234 gives display 74
// and, in the tests below, port 5974.
int freeDisplay() {
    for (int display = 40 + int(::getpid() % 400);; ++display)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) && !fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
            return display;
}

}  // namespace

TEST_F(DesktopServerTest, TigerVncScreenDecodesExactly) {
    const int display = freeDisplay();
    const int port = 5900 + display;
    auto server = xvnc(display, port, "320x200");
    ASSERT_TRUE(server) << "Xvnc did not start";
    auto logo = drawLogo(display);
    // Each mode gets its own connection, so no decoder state carries over from one to the other.
    expectScreen(port, display, false);
    expectScreen(port, display, true);
    expectRefusal(port);
    expectNoVideo(port);
}

TEST_F(DesktopServerTest, X11vncOnXvfbDecodesExactly) {
    const int display = freeDisplay();
    // Xvfb has no VNC port to probe, so its display socket tells when it is ready.
    auto screen = launch("/usr/bin/Xvfb", {":" + std::to_string(display), "-screen", "0", "300x180x24", "-nolisten", "tcp"},
                         [&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(display)); });
    ASSERT_TRUE(screen) << "Xvfb did not start";
    auto logo = drawLogo(display);
    const int port = 5900 + display;
    // Without -forever x11vnc would exit when its first client leaves, and the readiness probe is
    // already such a client.
    auto server = launch("/usr/bin/x11vnc",
                         {"-display", ":" + std::to_string(display), "-rfbport", std::to_string(port), "-localhost",
                          "-rfbauth", (folder.path() / "passwd").string(), "-forever", "-shared", "-quiet", "-nocursor"},
                         [&] {
                             Connection probe(port);
                             return probe.socket >= 0;
                         });
    ASSERT_TRUE(server) << "x11vnc did not start";
    expectScreen(port, display, false);
    expectScreen(port, display, true);
    expectRefusal(port);
}

// The same server reached only through a real sshd on loopback, with the tunnel's own arguments.
TEST_F(DesktopServerTest, TigerVncThroughTheSshTunnel) {
    if (::getuid() != 0) GTEST_SKIP() << "the loopback sshd needs root for its own login (CI runs as root)";
    const int display = freeDisplay();
    const int vncPort = 5900 + display;
    auto server = xvnc(display, vncPort, "200x120");
    ASSERT_TRUE(server) << "Xvnc did not start";
    auto logo = drawLogo(display);

    const fs::path sshFolder = folder.path() / "sshd";
    fs::create_directories(sshFolder);
    const std::string login = "brivelvnc", loginPassword = "Desk pass 9";
    Files::writeNewFile(sshFolder / "password", loginPassword);
    std::unique_ptr<Process> sshd;
    int sshPort = 0;
    for (int attempt = 0; attempt < 3 && !sshd; ++attempt) {
        // Ports fall between 20000 and 39999, and each retry moves on by 131: process id 1000
        // tries 27000, 27131 and 27262. A port already in use makes launch() return null, which
        // leads to the next attempt.
        sshPort = 20000 + int((::getpid() * 7 + attempt * 131) % 20000);
        sshd = launch((fs::path(BRIVEL_PEERS) / "loopback-sshd").string(),
                      {sshFolder.string(), std::to_string(sshPort), login, "127.0.0.1:" + std::to_string(vncPort)}, [&] {
                          Connection probe(sshPort);
                          return probe.socket >= 0;
                      });
    }
    ASSERT_TRUE(sshd) << "sshd did not start";
    // The tunnel runs with StrictHostKeyChecking=yes, so an unknown host key ends it without a
    // question. The entry must exist before ssh starts, and a port other than 22 needs the
    // bracketed form.
    Files::writeFileAtomically(sshFolder / "home/.ssh/known_hosts",
                               "[127.0.0.1]:" + std::to_string(sshPort) + " " + Files::readFile(sshFolder / "host_ed25519.pub"));
    // ssh executes this script to obtain the password, hence the owner's execute right. It holds
    // only the name of a variable that points to the password file.
    Files::writeNewFile(folder.path() / "askpass", "#!/bin/sh\nexec /bin/cat -- \"$BRIVEL_ASKPASS_FILE\"\n",
                        fs::perms::owner_all);

    DesktopProfile profile;
    profile.host = "127.0.0.1";
    profile.user = login;
    profile.sshPort = sshPort;
    profile.vncPort = vncPort;
    // Declared before ssh and stream, and therefore destroyed after both, which use its
    // descriptors.
    Pipes pipes;
    Process::Launch tunnel(sshFolder / "ssh", profile.sshArguments(false));
    // Standard input carries the VNC bytes, so the password has to come another way. "force" makes
    // ssh use the askpass program even where a terminal is available.
    tunnel.environment = Process::Environment{{"PATH", "/usr/bin:/bin"},
                                              {"SSH_ASKPASS", (folder.path() / "askpass").string()},
                                              {"SSH_ASKPASS_REQUIRE", "force"},
                                              {"BRIVEL_ASKPASS_FILE", (sshFolder / "password").string()}};
    // With -W, ssh joins its standard input and output to the forwarded port, so the two pipes
    // carry plain VNC traffic.
    tunnel.input = Process::Input::descriptor(pipes.toChild[0]);
    tunnel.output = Process::Output::descriptor(pipes.fromChild[1]);
    Process ssh(std::move(tunnel));
    pipes.closeChildEnds();
    auto stream = pipes.stream();
    expectScreen(stream, display, true);
}
