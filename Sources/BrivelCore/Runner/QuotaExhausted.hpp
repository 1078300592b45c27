#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// An engine's usage quota is used up; its message is the engine's name and " 额度已用完。".
class QuotaExhausted : public std::runtime_error {
public:
    QuotaExhausted(Engine engine, std::optional<Date> resets);

    Engine engine() const { return engine_; }
    // When the quota comes back, if the failure text told it and it lies within 31 days.
    const std::optional<Date>& resets() const { return resets_; }

    // The error for `engine` when a tool's failure text shows a used-up quota.
    static std::optional<QuotaExhausted> detect(std::string_view text, Engine engine, Date now);

    bool operator==(const QuotaExhausted& other) const {
        return engine_ == other.engine_ && resets_ == other.resets_;
    }

private:
    Engine engine_;
    std::optional<Date> resets_;
};

}  // namespace brivel
