#pragma once

#include <memory>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Environment.hpp"

namespace brivel::testing {

// A Secret Service of the test's own: gnome-keyring-daemon with a fresh login keyring in a
// temporary folder, unlocked with a test password, on a private session bus (dbus-daemon with a
// configuration that activates nothing) that all keyrings of the test process share, since the
// keyring client keeps its first connection. DBUS_SESSION_BUS_ADDRESS points at the bus while
// the object lives, so the user's own keyring is never reached. One at a time.
class SecretService {
public:
    SecretService();
    ~SecretService();
    SecretService(const SecretService&) = delete;
    SecretService& operator=(const SecretService&) = delete;

    // Locks the login collection through the service itself, as the desktop does on a lock.
    void lock();
    // Stops the keyring daemon: the bus stays, the service is gone.
    void stopKeyring();
    // An item of the schema, written without going through the store, e.g. with an account
    // the store would not accept.
    void storeRaw(const std::string& service, const std::string& account, const std::string& value);

private:
    TemporaryFolder folder_;
    std::string address_;
    std::optional<Process> keyring_;
    std::unique_ptr<ScopedEnvironment> environment_;
};

}  // namespace brivel::testing
