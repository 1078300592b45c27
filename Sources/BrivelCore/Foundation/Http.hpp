#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel::Http {

// Header fields in the order given or received; names compare without letter case.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Which redirects a request may follow. Every hop's target, and so the final address, must use
// https and name one of `hosts` exactly (compared without letter case); any other target ends the
// request with Error::Kind::redirectRefused before it is requested.
struct RedirectRule {
    std::vector<std::string> hosts;
    int maxHops = 5;  // one more ends the request with redirectRefused too
};

// One exchange. Every request runs on handles of its own: no cookies are sent or kept, nothing is
// cached, no connection or credential is shared with another request.
struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;   // sent as given, in order; nothing is added but what libcurl must send
    std::string body;  // sent when not empty (or whenever the method is POST)
    // A body read from this file as it is sent, in place of `body`, so that an upload of any size
    // holds only a small buffer in memory. The file is opened when the request starts; one that
    // cannot be opened or read ends the request with Error::Kind::file.
    std::optional<std::filesystem::path> bodyFile;
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(10);
    // The whole exchange, every redirect hop and the whole body included.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // The largest body read; reading stops at the first byte beyond it (Error::Kind::tooLarge).
    std::size_t maxBytes = 10'000'000;
    // Without a rule a redirect is never followed: the 3xx answer itself is the response.
    std::optional<RedirectRule> redirects;
    bool allowPlainHttp = false;  // https only unless the caller allows http
};

struct Response {
    long status = 0;
    Headers headers;    // of the final answer
    std::string body;
    std::string url;    // the final address: the request's own unless a redirect was followed

    // The last value of the header `name` (any letter case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

// A failed exchange. `what()` is one Chinese sentence that can be shown to the user; `detail()`
// is libcurl's own text for logs.
class Error : public std::runtime_error {
public:
    enum class Kind {
        invalidAddress,   // not an absolute http(s) address, or a scheme the request does not allow
        connection,       // no such host, refused or broken connection, before any answer came
        tls,              // the certificate did not verify or the secure handshake failed
        timeout,          // the connect or the whole-exchange time-out passed
        tooLarge,         // the body went past Request::maxBytes
        redirectRefused,  // a redirect target that the rule does not allow (or too many hops)
        file,             // the body file could not be opened or read
        // Any other failure of the exchange, also one after the answer began: an answer cut off
        // inside its header block, or a reply that is not HTTP at all.
        transfer,
    };

    Error(Kind kind, std::string detail, long status = 0, std::string body = {});

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // For tooLarge and redirectRefused: the status of the answer that was refused.
    long status() const { return status_; }
    // For tooLarge: the first maxBytes + 1 bytes of the body.
    const std::string& body() const { return body_; }

private:
    Kind kind_;
    std::string detail_;
    long status_;
    std::string body_;
};

// Performs the request on the calling thread. A cancellation stops the transfer at once and
// throws CancellationError. Any status is a response, 4xx and 5xx included.
Response send(const Request& request, const Cancellation& cancellation = {});

// Where requests connect and which authorities they trust besides the system's. Production uses
// the empty default; tests route public host names to a loopback server and trust its test
// authority, with certificate checks left on.
struct Transport {
    // A PEM file of authorities trusted in addition to the system's.
    std::optional<std::filesystem::path> extraAuthorities;
    // libcurl CONNECT_TO entries, "host:port:connect-host:connect-port": the address keeps its
    // host (for the certificate check and the Host header) while the connection goes elsewhere.
    std::vector<std::string> connectTo;
    // Connect directly, ignoring any proxy of the environment.
    bool direct = false;
};

Transport transport();
void setTransport(Transport transport);

// Replaces the process-wide transport for one scope and puts the earlier one back.
class ScopedTransport {
public:
    explicit ScopedTransport(Transport transport);
    ~ScopedTransport();
    ScopedTransport(const ScopedTransport&) = delete;
    ScopedTransport& operator=(const ScopedTransport&) = delete;

private:
    Transport saved_;
};

// `text` percent-encoded as one URL query value (form style is not used: a blank is "%20" and
// "+" is "%2B"); only ASCII letters, digits and "-._~" stay as they are.
std::string queryEncoded(std::string_view text);
// `text` with every "%" and two hex digits turned into that byte; every other byte as it is.
std::string percentDecoded(std::string_view text);

// The parts of an absolute address; none when libcurl cannot read it as one.
struct Address {
    std::string scheme;  // lower case
    std::string host;    // lower case, without brackets for IPv6
    std::string path;    // "/" when the address has none
    std::optional<std::string> query;
    std::optional<std::string> port;  // only when the address names one
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> fragment;
};
std::optional<Address> parseAddress(std::string_view text);

}  // namespace brivel::Http
