/*
 * Runs one keyring daemon per object on a session bus that starts on first use and then serves the
 * whole process. The constructor obtains the bus address, points this process at it, launches the
 * daemon and polls until the service name is taken. Both gdbus and libsecret find the bus through
 * DBUS_SESSION_BUS_ADDRESS, so the variable is set before the first poll and stays set until the
 * destructor has stopped the daemon. A start, lock or store that fails ends in std::runtime_error.
 */
#include "Support/SecretService.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "BrivelCore/Foundation/Files.hpp"

namespace brivel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool serviceOnBus() {
    // NameHasOwner is answered by the bus itself, so asking does not call on the keyring, which
    // may still be starting.
    const Process::Result result =
        Process::run("/usr/bin/gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                        "org.freedesktop.secrets"});
    // gdbus prints the reply as a tuple, "(true,)" or "(false,)", so looking for the word is
    // enough. A failed call counts as "not there yet", and the caller polls again.
    return result.succeeded() && result.output.find("true") != std::string::npos;
}

// The session bus of this whole test process, started by the first keyring. The keyring client
// reads the bus address once per process and keeps its connection to it, so every keyring that
// a test starts serves on this one bus. The bus ends with the process: it is stopped once a pipe
// whose writing end only this process holds reaches its end.
const std::string& sharedBus() {
    static const std::string address = [] {
        // Under /tmp itself: a test's own TMPDIR may go before the process does.
        static const TemporaryFolder folder("brivel-bus-", "/tmp");
        const fs::path root = folder.path();
        // The same string is the listen address in the configuration and the address that clients
        // connect to.
        const std::string listen = "unix:path=" + (root / "bus").string();
        Files::writeFileAtomically(root / "bus.conf",
                                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                   "<busconfig><type>session</type><listen>" + listen + "</listen><auth>EXTERNAL</auth>"
                                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        int ends[2];
        // Without O_CLOEXEC, programs started later would inherit the writing end, and cat below
        // would not see the end of input while one of them lived.
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the test session bus");
        // The word "sh" fills $0, so the configuration path arrives as $1. The daemon runs in the
        // background while cat blocks on the pipe; once cat returns, the shell kills the daemon by
        // its saved process id.
        Process::Launch bus("/bin/sh", {"-c", "/usr/bin/dbus-daemon --nofork --config-file=\"$1\" & bus=$!; cat >/dev/null; kill $bus",
                                        "sh", (root / "bus.conf").string()});
        bus.environment = Process::Environment{{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
        bus.input = Process::Input::descriptor(ends[0]);
        // Never destroyed, so never stopped from here: the pipe's end stops it.
        static Process* const watcher = new Process(std::move(bus));
        (void)watcher;
        ::close(ends[0]);
        // The socket file shows that the daemon has bound its address. The wait is bounded: 400
        // tries of 10 ms, about 4 seconds.
        for (int attempt = 0; attempt < 400 && !fs::exists(root / "bus"); ++attempt) std::this_thread::sleep_for(10ms);
        if (!fs::exists(root / "bus")) throw std::runtime_error("the test session bus did not start");
        return listen;
    }();
    return address;
}

}  // namespace

SecretService::SecretService() : folder_("brivel-keyring-") {
    const fs::path root = folder_.path();
    for (const char* name : {"home", "data", "config", "runtime"}) Files::createFolder(root / name);
    // XDG_RUNTIME_DIR is meant to be accessible to its owner alone, so the mode is set before the
    // daemon is pointed at it.
    Files::setMode(root / "runtime", Files::privateFolderMode);
    address_ = sharedBus();
    Process::Environment environment{{"PATH", "/usr/bin:/bin"},
                                      {"HOME", (root / "home").string()},
                                      {"XDG_DATA_HOME", (root / "data").string()},
                                      {"XDG_CONFIG_HOME", (root / "config").string()},
                                      {"XDG_RUNTIME_DIR", (root / "runtime").string()},
                                      {"DBUS_SESSION_BUS_ADDRESS", address_},
                                      {"LANG", "C.UTF-8"}};
    // This changes the test process itself, whereas the map above is for the daemon alone.
    // serviceOnBus() below already depends on it.
    environment_ = std::make_unique<ScopedEnvironment>(
        std::initializer_list<ScopedEnvironment::Change>{{"DBUS_SESSION_BUS_ADDRESS", address_}});

    Process::Launch keyring("/usr/bin/gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    keyring.environment = environment;
    // With --unlock the daemon reads the password from standard input up to its end, and creates
    // the login keyring with it if there is none.
    keyring.input = Process::Input::bytes("brivel-test-password");
    keyring.output = Process::Output::capture(100'000);
    keyring.error = Process::Output::capture(100'000);
    keyring_.emplace(std::move(keyring));
    // Up to 200 rounds with 25 ms pauses, so at least 5 seconds before giving up. Checking the
    // process first reports a daemon that died at once instead of after the full wait.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (!keyring_->running()) throw std::runtime_error("gnome-keyring-daemon ended at start");
        if (serviceOnBus()) return;
        std::this_thread::sleep_for(25ms);
    }
    throw std::runtime_error("gnome-keyring-daemon did not appear on the test bus");
}

SecretService::~SecretService() {
    // The keyring client keeps the service it found, with its session in this keyring: the next
    // test's keyring must be looked up afresh.
    secret_service_disconnect();
    // Does nothing if stopKeyring() has already emptied it. Left to the members' own destruction,
    // the environment would go before the keyring, as it is declared later.
    keyring_.reset();
    environment_.reset();
}

void SecretService::lock() {
    // The argument is an array of object paths in GVariant text form, here holding just the login
    // collection.
    const Process::Result result = Process::run(
        "/usr/bin/gdbus", {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                           "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                           "['/org/freedesktop/secrets/collection/login']"});
    if (!result.succeeded()) throw std::runtime_error("the test keyring could not be locked");
}

void SecretService::stopKeyring() { keyring_.reset(); }

void SecretService::storeRaw(const std::string& service, const std::string& account, const std::string& value) {
    // The entry with a null name ends the attribute list.
    static const SecretSchema schema = {"local.brivel.staff.channel",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GError* error = nullptr;
    // The attribute name and value pairs are variadic, so the closing nullptr is what ends them.
    const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", value.c_str(), nullptr,
                                                       &error, "service", service.c_str(), "account", account.c_str(),
                                                       nullptr);
    // Freed before the throw below, which would otherwise leak it.
    if (error) g_error_free(error);
    if (!stored) throw std::runtime_error("the raw item could not be stored");
}

}  // namespace brivel::testing
