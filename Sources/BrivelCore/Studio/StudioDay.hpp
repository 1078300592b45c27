#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"

namespace brivel {

// One day's channel figures of a release; an absent figure was never given.
struct StudioDay {
    std::optional<std::int64_t> views;
    std::optional<std::int64_t> interactions;
    std::optional<std::int64_t> leads;
    std::optional<std::int64_t> qualified;  // never more than `leads`
    std::optional<Decimal> cost;
    std::string memo;

    // Counts within 0 to 999,999,999,999, no negative cost, qualified leads only beside at least as
    // many new leads; throws ClientError.
    void validate() const;

    bool operator==(const StudioDay&) const = default;
};

// "memo" is always written and required; absent figures are left out.
Json toJson(const StudioDay& day);
void fromJson(const Json& json, StudioDay& day);

}  // namespace brivel
