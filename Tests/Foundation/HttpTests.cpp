/*
 * Runs an HTTP client against servers that the tests start themselves on 127.0.0.1. The fixture
 * owns an HTTPS server and a scoped transport taken from it; a test registers replies by path,
 * sends a request, then compares the response or the thrown error with the requests the server
 * recorded. Answers that break off or are not HTTP come from a small TCP server that writes fixed
 * bytes over plain HTTP. The last tests call the encoding, decoding and address functions directly
 * and need no network.
 */
#include "BrivelCore/Foundation/Http.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <tuple>

#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/HttpsServer.hpp"

namespace brivel {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;

class HttpTest : public ::testing::Test {
protected:
    // Declared before routing, whose initialiser calls server.transport(). Members are destroyed
    // in reverse, so the transport's scope also ends before the server it points to.
    HttpsServer server{{"api.example.test"}};
    Http::ScopedTransport routing{server.transport()};

    // Sets the URL alone and leaves every other field at its default, which a test then overrides.
    // The path may already carry a query, as in "/echo?q=a%20b".
    Http::Request get(std::string path) const {
        Http::Request request;
        request.url = server.url(path);
        return request;
    }

    // Sends the request and expects it to throw. The check runs inside the catch block, on the
    // error as caught, and a copy goes back to the caller. When the send succeeds, check is not
    // run and the test is marked as failed. An exception of another type passes through to the
    // test framework.
    template <class Body>
    Http::Error failure(const Http::Request& request, Body&& check) {
        try {
            Http::send(request);
        } catch (const Http::Error& error) {
            check(error);
            return error;
        }
        ADD_FAILURE() << "no error for " << request.url;
        // The function has to return something here. A caller that expects a transfer error would
        // match this placeholder, so it is the failure recorded above that exposes the missing
        // error.
        return Http::Error(Http::Error::Kind::transfer, "none");
    }

    // For tests that need the kind alone: the empty check accepts whichever error arrives, and the
    // caller compares the result.
    Http::Error::Kind failureKind(const Http::Request& request) {
        return failure(request, [](const Http::Error&) {}).kind();
    }
};

TEST_F(HttpTest, SendsHeadersAndBodyAndReadsTheAnswer) {
    server.route("/echo", HttpsServer::Reply(201, "你好").with("X-Answer", "yes").with("Content-Type", "text/plain"));
    Http::Request request = get("/echo?q=a%20b");
    request.method = "POST";
    request.headers = {{"User-Agent", "Brivel test"}, {"X-Key", "k1"}};
    request.body = R"({"a":1})";
    const Http::Response response = Http::send(request);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "你好");
    // The server sent "X-Answer"; asking for it in lower case shows that the lookup ignores case.
    EXPECT_EQ(response.header("x-answer"), "yes");
    EXPECT_EQ(response.url, request.url);

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    // The escape must arrive as it was written: neither decoded to a blank nor escaped again to
    // %2520.
    EXPECT_EQ(received[0].url, "/echo?q=a%20b");
    EXPECT_EQ(received[0].header("user-agent"), "Brivel test");
    EXPECT_EQ(received[0].header("x-key"), "k1");
    EXPECT_EQ(received[0].body, R"({"a":1})");
}

TEST_F(HttpTest, ErrorStatusesAreResponses) {
    // Each pass registers the same path again and relies on the newest reply taking the place of
    // the one before. A send that threw for one of these statuses would end the test.
    for (const int status : {401, 403, 404, 429, 500}) {
        server.route("/status", HttpsServer::Reply(status, "no"));
        EXPECT_EQ(Http::send(get("/status")).status, status);
    }
}

TEST_F(HttpTest, KeepsNoCookies) {
    // Path=/ covers the second request too, so a client that stored cookies would send this one
    // back.
    server.route("/login", HttpsServer::Reply("ok").with("Set-Cookie", "session=secret; Path=/"));
    Http::send(get("/login"));
    Http::send(get("/login"));
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_FALSE(received[1].header("cookie"));
}

TEST_F(HttpTest, RoutedHostNameIsCheckedAgainstTheCertificate) {
    server.route("/", "routed");
    Http::Request request;
    // No port is given, so the client means 443, and the fixture's transport has to lead that to
    // the port the server really listens on.
    request.url = "https://api.example.test/";
    EXPECT_EQ(Http::send(request).body, "routed");
    // The Host header carries the name that was asked for, not the loopback address the connection
    // went to.
    EXPECT_EQ(server.requests().at(0).header("host"), "api.example.test");

    // A name the certificate does not carry fails the check, though it reaches the same server.
    Http::Transport other = server.transport();
    other.connectTo.push_back("other.example.test:443:127.0.0.1:" + std::to_string(server.port()));
    // Built from a copy of the server's own transport, so the test authority stays trusted and the
    // name is the one thing left to fail. As a local it ends before the fixture's transport does.
    Http::ScopedTransport scoped(other);
    request.url = "https://other.example.test/";
    EXPECT_EQ(failureKind(request), Http::Error::Kind::tls);
}

// Uses no fixture, since the fixture's transport would make the client trust the test authority.
// The try block is written out because failure() belongs to the fixture.
TEST(HttpTrustTest, TestAuthorityIsNotTrustedWithoutTheTransport) {
    HttpsServer server;
    server.route("/", "hi");
    Http::Request request;
    request.url = server.url("/");
    try {
        Http::send(request);
        ADD_FAILURE() << "an unknown authority was trusted";
    } catch (const Http::Error& error) {
        EXPECT_EQ(error.kind(), Http::Error::Kind::tls) << error.detail();
        EXPECT_STREQ(error.what(), "无法建立安全连接。");
    }
    // The handshake fails before a request is sent, so the server has nothing to record.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, RefusesAddressesItMayNotUse) {
    // The last address names the running server, so something does listen there: plain http has to
    // be refused for its scheme, before a connection or TLS error could arise.
    for (const std::string& url : std::vector<std::string>{"", "not an address", "ftp://127.0.0.1/x", "file:///etc/passwd",
                                                         "http://127.0.0.1:" + std::to_string(server.port()) + "/"}) {
        Http::Request request;
        request.url = url;
        EXPECT_EQ(failureKind(request), Http::Error::Kind::invalidAddress) << url;
    }
}

TEST_F(HttpTest, ClosedPortIsAConnectionError) {
    // The port is read while the inner server lives and used after the block has destroyed it,
    // which gives a number that was valid a moment ago and now has no listener.
    int closedPort = 0;
    {
        HttpsServer gone;
        closedPort = gone.port();
    }
    Http::Request request;
    request.url = "https://127.0.0.1:" + std::to_string(closedPort) + "/";
    EXPECT_EQ(failureKind(request), Http::Error::Kind::connection);
}

TEST_F(HttpTest, RedirectIsNotFollowedWithoutARule) {
    server.route("/from", HttpsServer::Reply(302).with("Location", "/to"));
    server.route("/to", "target");
    const Http::Response response = Http::send(get("/from"));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.url, server.url("/from"));
    // One recorded request shows that /to was never asked for: with no redirect rule set, the 302
    // itself is the answer.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpTest, RedirectRuleIsCheckedOnEveryHop) {
    // The allowed chain is /one (301, relative target), /two (307, absolute target), /three (200).
    // A relative target is resolved against the address that sent it, and the response reports the
    // last address, not the first.
    server.route("/one", HttpsServer::Reply(301).with("Location", "/two"));
    server.route("/two", HttpsServer::Reply(307).with("Location", server.url("/three")));
    server.route("/three", "arrived");
    // This target leads to the same server, but under the name localhost, which is not in the list
    // of allowed hosts.
    server.route("/away", HttpsServer::Reply(302).with("Location", server.url("localhost", "/three")));
    // The host is allowed here, so the refusal has to come from the plain http scheme.
    server.route("/plain", HttpsServer::Reply(302).with("Location", "http://127.0.0.1/three"));
    // Every hop of this one satisfies the host rule, so only a limit on the number of hops can end
    // it.
    server.route("/loop", HttpsServer::Reply(302).with("Location", "/loop"));

    Http::Request request = get("/one");
    request.redirects.emplace();
    request.redirects->hosts = {"127.0.0.1"};
    const Http::Response response = Http::send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived");
    EXPECT_EQ(response.url, server.url("/three"));

    for (const std::string path : {"/away", "/plain", "/loop"}) {
        request.url = server.url(path);
        // The server keeps recording across requests, so the count is taken as a baseline. A
        // refused target may add just one request, the one that received the 302; /loop is left
        // out because its hops are requested.
        const std::size_t before = server.requests().size();
        failure(request, [&](const Http::Error& error) {
            EXPECT_EQ(error.kind(), Http::Error::Kind::redirectRefused) << path;
            EXPECT_EQ(error.status(), 302) << path;
        });
        if (path != "/loop") {
            EXPECT_EQ(server.requests().size(), before + 1) << "the refused target was requested";
        }
    }
}

TEST_F(HttpTest, StopsReadingOneByteBeyondTheCap) {
    server.route("/exact", std::string(1000, 'a'));
    server.route("/over", std::string(1001, 'a'));
    // This reply has no end, so the cap has to stop the read while data is still arriving, not
    // after the whole body is in.
    server.route("/endless", HttpsServer::Reply("start").endlessly());
    Http::Request request = get("/exact");
    request.maxBytes = 1000;
    EXPECT_EQ(Http::send(request).body.size(), 1000u);

    for (const std::string path : {"/over", "/endless"}) {
        request.url = server.url(path);
        // Twice the 10 s allowed below, so a read that ended only at the time-out would fail the
        // elapsed check.
        request.timeout = 20s;
        const auto start = std::chrono::steady_clock::now();
        failure(request, [&](const Http::Error& error) {
            EXPECT_EQ(error.kind(), Http::Error::Kind::tooLarge) << path;
            EXPECT_EQ(error.status(), 200);
            // The error keeps what was read: the 1000 allowed bytes and the one that proved the
            // body too long.
            EXPECT_EQ(error.body().size(), 1001u);
        });
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "read on until the time-out";
    }
}

// An answer whose headers pass libcurl's cap: many headers (300 KiB in all), or one of 100 KiB.
HttpsServer::Reply crowdedHeaders(int count, std::size_t size) {
    HttpsServer::Reply reply("{}");
    // Numbered names keep the headers distinct, so each adds its full size to the total.
    for (int i = 0; i < count; ++i) reply.headers.emplace_back("X-Pad-" + std::to_string(i), std::string(size, 'h'));
    return reply;
}

TEST_F(HttpTest, HeadersPastTheCapAreAFailedTransferNotAnUnreachableServer) {
    // 320 values of 1000 bytes make 320,000 bytes, over 300 KiB (307,200), while each header alone
    // stays small. The reply below does the reverse: one header of 110,000 bytes, over 100 KiB
    // (102,400).
    server.route("/many", crowdedHeaders(320, 1000));
    server.route("/long", crowdedHeaders(1, 110'000));
    for (const std::string path : {"/many", "/long"}) {
        failure(get(path), [&](const Http::Error& error) {
            EXPECT_EQ(error.kind(), Http::Error::Kind::transfer) << path << ": " << error.detail();
            EXPECT_STREQ(error.what(), "网络传输失败。") << path;
        });
    }
}

TEST_F(HttpTest, SlowServerEndsAtTheTimeout) {
    server.route("/slow", HttpsServer::Reply("late").delayed(5000));
    Http::Request request = get("/slow");
    request.timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureKind(request), Http::Error::Kind::timeout);
    // Far above the 300 ms allowed, to leave room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(HttpTest, CancellationStopsTheTransferAtOnce) {
    server.route("/slow", HttpsServer::Reply("late").delayed(10'000));
    std::stop_source stop;
    // The send blocks the test's own thread, so the stop has to come from another. Declared after
    // stop, this thread is joined before the stop source is destroyed.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    // Cancellation has an exception type of its own, so a caller can tell it from a time-out or a
    // lost connection.
    EXPECT_THROW(Http::send(get("/slow"), stop.get_token()), CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(HttpTest, StreamsTheBodyFromAFile) {
    TemporaryFolder folder("brivel-http-");
    const auto file = folder.path() / "body.bin";
    // The odd 17 bytes keep the size, 3,145,745, from being a multiple of a power-of-two buffer,
    // so the last piece is a short one.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, a prime, so blocks of 4096 bytes that were swapped or
    // sent twice would change the hash.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    Files::writeFileAtomically(file, bytes);
    server.route("/upload", "ok");
    Http::Request request = get("/upload");
    request.method = "POST";
    // Set together with bodyFile to show that the file wins.
    request.body = "ignored";
    request.bodyFile = file;
    request.headers = {{"Content-Type", "application/octet-stream"}};
    EXPECT_EQ(Http::send(request).body, "ok");
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].header("content-length"), std::to_string(bytes.size()));
    EXPECT_EQ(received[0].bodySha256, Crypto::hexadecimal(Crypto::sha256(bytes)));

    request.bodyFile = folder.path() / "missing.bin";
    EXPECT_EQ(failureKind(request), Http::Error::Kind::file);
    // Still the one earlier request: a file that cannot be read fails the send before the server
    // sees anything.
    EXPECT_EQ(server.requests().size(), 1u);
}

// A plain TCP server on 127.0.0.1 that answers one connection with fixed bytes and closes it:
// it reads the request's head, sends the bytes, ends its side and waits for the client to close,
// so the client sees an orderly end rather than a reset.
class RawServer {
public:
    // Port 0 in the zeroed address lets the system choose a free port, which getsockname then
    // reports. The socket already listens when the constructor returns, so a client may connect
    // before the thread reaches accept. If the set-up fails, no thread is started and port_ stays
    // 0.
    explicit RawServer(std::string answer) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket_, 1) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback socket";
            return;
        }
        port_ = ntohs(address.sin_port);
        // So that a client that never comes (or never closes) cannot hold the test for ever.
        const timeval patience{30, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        // The answer and the time limit are captured by value because the constructor's own
        // variables are gone by the time the thread uses them. The captured this ties the thread
        // to this object, which must outlive it.
        thread_ = std::jthread([this, patience, answer = std::move(answer)] {
            const int connection = ::accept(socket_, nullptr, nullptr);
            if (connection < 0) return;
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            std::string request;
            char buffer[4096];
            // The head may arrive in several pieces, so the search covers all that has been
            // gathered. A closed connection, an error or the 30 s limit ends the loop too, and the
            // answer is then sent all the same.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t count = ::read(connection, buffer, sizeof buffer);
                if (count <= 0) break;
                request.append(buffer, std::size_t(count));
            }
            [[maybe_unused]] const ssize_t sent = ::write(connection, answer.data(), answer.size());
            ::shutdown(connection, SHUT_WR);
            while (::read(connection, buffer, sizeof buffer) > 0) {
            }
            ::close(connection);
        });
    }
    // The join has to come first, since the thread still uses socket_ in accept. Left to the
    // jthread member, it would happen only after this body had closed the socket.
    ~RawServer() {
        if (thread_.joinable()) thread_.join();
        ::close(socket_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int socket_ = -1;
    int port_ = 0;
    std::jthread thread_;
};

// Plain http is refused unless a request allows it. The 20 s limit is shorter than the server's 30
// s, so the client gives up first.
Http::Request plainRequest(const RawServer& server) {
    Http::Request request;
    request.url = server.url();
    request.allowPlainHttp = true;
    request.timeout = 20s;
    return request;
}

TEST(HttpRawReplyTest, AnAnswerCutInItsHeadersOrNotHttpIsAFailedTransfer) {
    for (const std::string answer : {"HTTP/1.1 200 OK\r\nX-A: b", "HTTP/1.1 200 OK\r\nX-A: b\r\n",
                                     "HTTP/1.1 200 OK\r\n", "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n"}) {
        // A new server for each answer, as one serves a single connection.
        RawServer server(answer);
        try {
            const Http::Response response = Http::send(plainRequest(server));
            ADD_FAILURE() << "status " << response.status << " for " << answer;
        } catch (const Http::Error& error) {
            EXPECT_EQ(error.kind(), Http::Error::Kind::transfer) << answer << ": " << error.detail();
            EXPECT_STREQ(error.what(), "网络传输失败。") << answer;
        }
    }
    // A whole header block, with or without a body, is an answer.
    for (const auto& [answer, status, body] : {std::tuple<std::string, long, std::string>{
                                                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
                                               {"HTTP/1.1 204 No Content\r\nX-A: b\r\n\r\n", 204, ""},
                                               {"HTTP/1.1 200 OK\r\n\r\nuntil the end", 200, "until the end"}}) {
        // The third answer gives no length, so its body runs until the server ends its side; that
        // end must count as complete, unlike an end inside the headers.
        RawServer server(answer);
        const Http::Response response = Http::send(plainRequest(server));
        EXPECT_EQ(response.status, status) << answer;
        EXPECT_EQ(response.body, body) << answer;
    }
}

TEST(HttpQueryTest, EncodesOneQueryValue) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // Letters, digits and - _ . ~ stay as they are; other characters are escaped byte by byte from
    // their UTF-8 form, in upper-case hex. So 数 becomes %E6%95%B0, a blank becomes %20 rather than
    // +, and a real plus becomes %2B.
    for (const Case& c : {Case{"swift concurrency", "swift%20concurrency"}, Case{"c++", "c%2B%2B"}, Case{"a&b=c", "a%26b%3Dc"},
                          Case{"created:>2025-01-01", "created%3A%3E2025-01-01"}, Case{"a-b_c.d~e", "a-b_c.d~e"},
                          Case{"数据", "%E6%95%B0%E6%8D%AE"}, Case{"#?/%", "%23%3F%2F%25"}}) {
        EXPECT_EQ(Http::queryEncoded(c.text), c.encoded) << c.text;
    }
}

TEST(HttpQueryTest, DecodesPercentEscapesOnly) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    // A percent sign without two hex digits after it stays, and reading goes on at the next
    // character: in "%%41" the first % is kept and %41 gives A. Signs are not digits, so %-1 and
    // %+1 stay whole. The case with %00 gives its length because a NUL would otherwise end the
    // expected text.
    for (const Case& c : {Case{"a%20b", "a b"}, Case{"%E6%95%B0", "数"}, Case{"end%41", "endA"}, Case{"%2f%2F", "//"},
                          Case{"%%41", "%A"}, Case{"%4", "%4"}, Case{"%", "%"}, Case{"%zz%4g%-1%+1", "%zz%4g%-1%+1"},
                          Case{"%00x", std::string("\0x", 2)}, Case{"plain", "plain"}}) {
        EXPECT_EQ(Http::percentDecoded(c.text), c.decoded) << c.text;
    }
}

TEST(HttpAddressTest, ReadsTheParts) {
    const auto address = Http::parseAddress("HTTPS://Raw.Example.COM/a/b.md?x=1");
    ASSERT_TRUE(address);
    // Scheme and host come back in lower case, while the path keeps its spelling. Query and
    // fragment are stored without their ? and #.
    EXPECT_EQ(address->scheme, "https");
    EXPECT_EQ(address->host, "raw.example.com");
    EXPECT_EQ(address->path, "/a/b.md");
    EXPECT_EQ(address->query, "x=1");
    // Parts that are absent stay empty; in particular, the port is not filled in with the default
    // for https.
    EXPECT_FALSE(address->port || address->user || address->password || address->fragment);

    const auto full = Http::parseAddress("https://me:pw@host.test:8443/p?q#frag");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->port, "8443");
    EXPECT_EQ(full->user, "me");
    EXPECT_EQ(full->password, "pw");
    EXPECT_EQ(full->fragment, "frag");
    EXPECT_FALSE(Http::parseAddress(""));
    EXPECT_FALSE(Http::parseAddress("no scheme"));
    EXPECT_FALSE(Http::parseAddress("https://"));
}

}  // namespace
}  // namespace brivel
