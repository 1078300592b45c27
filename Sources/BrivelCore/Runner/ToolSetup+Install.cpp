#include <mutex>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Http.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"

namespace brivel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The vendors' installers. The Codex script may send the download on to the vendor's release
// host; the Cursor one stays on its own host. Claude Code comes with the Kiln app.
std::map<Engine, ToolSetup::Installer> configuredInstallers() {
    return {
        {Engine::codex, {"https://chatgpt.com/codex/install.sh", {"chatgpt.com", "releases.openai.com"}}},
        {Engine::cursor, {"https://cursor.com/install", {"cursor.com"}}},
        {Engine::claude, {"https://kiln.app/download", {}}},
    };
}

std::mutex installersLock;
std::map<Engine, ToolSetup::Installer>& installers() {
    static std::map<Engine, ToolSetup::Installer> table = configuredInstallers();
    return table;
}

// An installer script is a few kilobytes; anything near this is not one.
constexpr std::size_t scriptLimit = 4'000'000;

}  // namespace

ToolSetup::Installer ToolSetup::installer(Engine engine) {
    const std::lock_guard lock(installersLock);
    return installers().at(engine);
}

ToolSetup::Installers::Installers(std::map<Engine, Installer> replacements) {
    const std::lock_guard lock(installersLock);
    previous_ = installers();
    for (auto& [engine, entry] : replacements) installers()[engine] = std::move(entry);
}

ToolSetup::Installers::~Installers() {
    const std::lock_guard lock(installersLock);
    installers() = std::move(previous_);
}

std::string ToolSetup::source(Engine engine) {
    const auto address = Http::parseAddress(installer(engine).address);
    return address ? address->host : "";
}

void ToolSetup::install(Engine engine, const Cancellation& cancellation) const {
    if (engine == Engine::claude) throw ClientError("请在电脑页安装 Kiln。");
    const Installer entry = installer(engine);
    const ClientError refusal("没能从 " + source(engine) + " 下载 " + std::string(rawValue(engine)) + "，请检查网络后再试。");

    // Only HTTPS, only the allowed hosts, redirects included: each hop is checked before it is
    // requested, and the final address once more below.
    Http::Request request;
    request.url = entry.address;
    request.redirects = Http::RedirectRule{std::vector<std::string>(entry.hosts.begin(), entry.hosts.end())};
    request.timeout = 300s;
    request.maxBytes = scriptLimit;
    Http::Response response;
    try {
        response = Http::send(request, cancellation);
    } catch (const Http::Error& error) {
        switch (error.kind()) {
        case Http::Error::Kind::invalidAddress:
        case Http::Error::Kind::redirectRefused:
        case Http::Error::Kind::tooLarge: throw refusal;
        default: throw;  // the network's own failure
        }
    }
    if (response.status != 200) throw refusal;
    const auto final = Http::parseAddress(response.url);
    if (!final || final->scheme != "https" || !entry.hosts.contains(final->host)) throw refusal;
    install(engine, response.body, cancellation);
}

void ToolSetup::install(Engine engine, std::string_view script, const Cancellation& cancellation) const {
    const std::string tool(rawValue(engine));
    if (!script.starts_with("#!")) throw ClientError("下载到的不是 " + tool + " 的安装程序，已停止。");
    // Removed with everything in it however the run ends.
    const TemporaryFolder folder("brivel-install-");
    const fs::path file = folder.path() / "install.sh";
    Files::writeFileAtomically(file, script);
    try {
        run("/bin/bash", {file.string()}, 900s, cancellation);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        throw ClientError(tool + " 没有装好，请检查网络后再试。");
    }
}

}  // namespace brivel
