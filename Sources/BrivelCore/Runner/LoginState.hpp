#pragma once

#include <optional>
#include <string>

namespace brivel {

// What a sign-in probe found: "已登录", "未登录", "未确认" (or the probe's own labels), and for the
// Cursor agent a key naming the signed-in account under which notes about it may be kept.
struct LoginState {
    std::string label;
    std::optional<std::string> noteKey;

    bool operator==(const LoginState&) const = default;
};

}  // namespace brivel
