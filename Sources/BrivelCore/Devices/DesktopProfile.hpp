#pragma once

// A saved remote desktop connection, the `ssh` arguments of its tunnel, the two input messages
// sent to the remote desktop, and the slot that hands the newest frame from the stream's thread to
// the display.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BrivelCore/Foundation/Data.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

struct DesktopProfile {
    UUID id;
    std::string name;
    std::string host;
    std::string user;
    std::int64_t sshPort = 22;
    std::int64_t vncPort = 5900;
    std::optional<std::string> member;

    bool operator==(const DesktopProfile&) const = default;

    // The tunnel's argument list, without the program name; with `video`, to the fast video
    // service on port 5901.
    std::vector<std::string> sshArguments(bool video) const;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("name", self.name);
        field("host", self.host);
        field("user", self.user);
        field("sshPort", self.sshPort);
        field("vncPort", self.vncPort);
        field("member", self.member);
    }
};

namespace RemoteInput {

Data pointer(std::int64_t x, std::int64_t y, std::uint8_t mask);  // x and y keep their low 16 bits
Data key(std::uint32_t symbol, bool down);

}  // namespace RemoteInput

// Passes the newest value from one thread to another; a value not yet taken is replaced.
template <class Value>
class DesktopPresentationSlot {
public:
    // True when the slot was empty before.
    bool offer(Value value) {
        std::lock_guard guard(lock_);
        const bool wasEmpty = !latest_.has_value();
        latest_ = std::move(value);
        return wasEmpty;
    }

    std::optional<Value> take() {
        std::lock_guard guard(lock_);
        std::optional<Value> value = std::move(latest_);
        latest_.reset();
        return value;
    }

private:
    std::mutex lock_;
    std::optional<Value> latest_;
};

}  // namespace brivel
