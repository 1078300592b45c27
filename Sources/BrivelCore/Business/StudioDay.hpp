#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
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

    // "%04d-%02d-%02d" of the date in the current calendar's time zone.
    static std::string key(Date date);
    // Each figure summed over the days when every day has it (and the list is not empty), else
    // absent; the memo is empty. Count sums that leave the 64-bit range saturate.
    static StudioDay total(const std::vector<StudioDay>& days);

    bool operator==(const StudioDay&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("views", self.views);
        field("interactions", self.interactions);
        field("leads", self.leads);
        field("qualified", self.qualified);
        field("cost", self.cost);
        field("memo", self.memo);
    }
};

}  // namespace brivel
