/*
 * Runs a node HTTPS server as a child process and talks to it through files in one temporary
 * folder. The constructor makes the certificates, starts the process and waits for its port file,
 * so a constructed object is ready for requests. After that, route rewrites the route file the
 * server answers from, and requests reads back the log it writes. The transport from this object
 * makes a client trust the test authority and sends the given hosts here.
 */
#include "Support/HttpsServer.hpp"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "Support/Shell.hpp"

namespace brivel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Compares exactly and returns the first match, so a repeated header yields its earliest value.
std::optional<std::string> HttpsServer::Received::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// The folder is declared before the process, so members are destroyed with the process first and
// the files it uses last.
HttpsServer::HttpsServer(std::vector<std::string> hosts) : folder_("brivel-https-"), hosts_(std::move(hosts)) {
    const fs::path root = folder_.path();
    authority_ = root / "authority.pem";
    std::string names = "DNS:localhost,IP:127.0.0.1";
    for (const std::string& host : hosts_) names += ",DNS:" + host;
    Files::writeFileAtomically(root / "server.ext", "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                                    "extendedKeyUsage=serverAuth\nsubjectAltName=" + names + "\n");
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Each command runs in a shell of its own, so each has to change into the folder again for the
    // relative file names to work.
    const std::string in = "cd " + shellQuoted(root.string()) + " && ";
    // The authority must exist before it can sign the server's request below. The keys carry no
    // passphrase, so openssl never stops to ask for one.
    runChecked(in + "openssl req -x509 " + key + " -keyout authority.key -out authority.pem -days 2"
                    " -subj /CN=Brivel-Test-Authority 2>&1");
    runChecked(in + "openssl req " + key + " -keyout server.key -out server.csr -subj /CN=localhost 2>&1");
    runChecked(in + "openssl x509 -req -in server.csr -CA authority.pem -CAkey authority.key -CAcreateserial"
                    " -days 2 -extfile server.ext -out server.pem 2>&1");
    Files::writeFileAtomically(root / "routes.json", "{}");

    // PATH is passed on because env looks node up in it.
    Process::Environment environment{{"PATH", Process::currentEnvironment()["PATH"]},
                                     {"HTTPS_TEST_CERT", (root / "server.pem").string()},
                                     {"HTTPS_TEST_KEY", (root / "server.key").string()},
                                     {"HTTPS_TEST_ROUTES", (root / "routes.json").string()},
                                     {"HTTPS_TEST_LOG", (root / "requests.log").string()},
                                     {"HTTPS_TEST_PORT_FILE", (root / "port").string()}};
    Process::Launch launch("/usr/bin/env", {"node", (fs::path(BRIVEL_PEERS) / "https-test-server.mjs").string()});
    launch.environment = std::move(environment);
    launch.error = Process::Output::capture(100'000);
    process_.emplace(std::move(launch));
    // Waits at most 400 × 25 ms = 10 s, and stops early when the process has already ended.
    for (int attempt = 0; attempt < 400 && !fs::exists(root / "port"); ++attempt) {
        if (!process_->running()) break;
        std::this_thread::sleep_for(25ms);
    }
    // Both a timeout and an early end arrive here; the port file alone decides whether the start
    // succeeded.
    if (!fs::exists(root / "port")) {
        process_.reset();
        throw std::runtime_error("the HTTPS test server did not start");
    }
    port_ = std::stoi(Text::trimmed(Files::readFile(root / "port")));
}

HttpsServer::~HttpsServer() = default;

// Earlier routes stay in routes_, and the whole table is written each time. The atomic write keeps
// the server from reading half a table, and Base64 lets a body hold bytes that JSON text cannot.
void HttpsServer::route(const std::string& path, Reply reply) {
    Json::Object headers;
    for (const auto& [name, value] : reply.headers) headers.set(name, value);
    Json::Object answer{{"status", reply.status},
                        {"headers", std::move(headers)},
                        {"body", base64Encoded(reply.body)},
                        {"delayMs", reply.delayMs},
                        {"endless", reply.endless}};
    routes_.objectValue().set(path, std::move(answer));
    Files::writeFileAtomically(folder_.path() / "routes.json", routes_.write(JsonStyle::serializer));
}

std::string HttpsServer::url(std::string_view path) const { return url("127.0.0.1", path); }

// The path is appended as it is, so it has to begin with a slash.
std::string HttpsServer::url(std::string_view host, std::string_view path) const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

Http::Transport HttpsServer::transport() const {
    Http::Transport transport;
    transport.extraAuthorities = authority_;
    transport.direct = true;
    for (const std::string& host : hosts_) transport.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
    return transport;
}

std::vector<HttpsServer::Received> HttpsServer::requests() const {
    std::vector<Received> result;
    const fs::path log = folder_.path() / "requests.log";
    // No log yet means no requests, not an error.
    if (!fs::exists(log)) return result;
    std::istringstream lines(Files::readFile(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const Json entry = Json::parse(line);
        const Json::Object& object = entry.objectValue();
        Received received;
        // The lookups below rely on every log line holding all of the members they name.
        received.method = object.find("method")->stringValue();
        received.url = object.find("url")->stringValue();
        for (const auto& member : object.find("headers")->objectValue()) {
            if (member.value.isString()) received.headers.emplace_back(member.key, member.value.stringValue());
        }
        const std::optional<Data> body = base64Decoded(object.find("body")->stringValue());
        // A body that does not decode stays empty, while the length and hash are still filled from
        // the log.
        if (body) received.body.assign(body->begin(), body->end());
        received.bodyLength = static_cast<std::size_t>(std::stoull(std::string(object.find("bodyLength")->numberText())));
        received.bodySha256 = object.find("bodySha256")->stringValue();
        result.push_back(std::move(received));
    }
    return result;
}

}  // namespace brivel::testing
