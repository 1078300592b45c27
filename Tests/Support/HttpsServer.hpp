#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Http.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace brivel::testing {

// An HTTPS server on 127.0.0.1 (Tests/Peers/https-test-server.mjs under node) with a certificate
// of its own test authority, made by the openssl tool for this server alone. The certificate
// names localhost, 127.0.0.1 and every host given, so a test can route public host names to it:
//
//     HttpsServer server({"api.github.com"});
//     server.route("/search/issues", R"({"items": []})");
//     Http::ScopedTransport routing(server.transport());  // api.github.com:443 now reaches it
//     Http::Request request;
//     request.url = "https://api.github.com/search/issues?q=x";
//     Http::Response response = Http::send(request);
//     EXPECT_EQ(server.requests().at(0).url, "/search/issues?q=x");
//
// Certificate checks stay on: the test authority is trusted in addition to the system's, and
// only through the transport. The server stops when the object ends.
class HttpsServer {
public:
    // One answer: Reply("text"), Reply(404), Reply(302).with("Location", "/b"), Reply("").delayed(5000).
    struct Reply {
        Reply(std::string body = {}) : body(std::move(body)) {}
        Reply(const char* body) : body(body) {}
        Reply(int status, std::string body = {}) : status(status), body(std::move(body)) {}

        Reply&& with(std::string name, std::string value) && {
            headers.emplace_back(std::move(name), std::move(value));
            return std::move(*this);
        }
        Reply&& delayed(int milliseconds) && {
            delayMs = milliseconds;
            return std::move(*this);
        }
        Reply&& endlessly() && {
            endless = true;
            return std::move(*this);
        }

        int status = 200;
        std::string body;
        Http::Headers headers;
        int delayMs = 0;       // wait before the answer begins
        bool endless = false;  // after the body, "x" bytes without end
    };

    struct Received {
        std::string method;
        std::string url;  // the path with its query, as sent
        Http::Headers headers;  // names in lower case
        std::string body;  // empty past 16 MiB
        std::size_t bodyLength = 0;
        std::string bodySha256;  // lower-case hexadecimal, of the whole body

        std::optional<std::string> header(std::string_view name) const;  // name in lower case
    };

    explicit HttpsServer(std::vector<std::string> hosts = {});
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // The answer for a path (without the query); "*" answers every path without a route of its
    // own. Paths without any route answer 404. Takes effect for the next request.
    void route(const std::string& path, Reply reply);

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;
    // "https://<host>:<port>" followed by `path`: the certificate names localhost too, so this
    // is a second host name for the same server (to test redirects between hosts).
    std::string url(std::string_view host, std::string_view path) const;
    // The PEM file of the test authority.
    const std::filesystem::path& authority() const { return authority_; }
    // Trusts the test authority and connects each given host's port 443 to this server.
    Http::Transport transport() const;

    // Every request received so far, in order.
    std::vector<Received> requests() const;

private:
    TemporaryFolder folder_;
    std::vector<std::string> hosts_;
    std::filesystem::path authority_;
    Json routes_ = Json::Object();
    std::optional<Process> process_;
    int port_ = 0;
};

}  // namespace brivel::testing
