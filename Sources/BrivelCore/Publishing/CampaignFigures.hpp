#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "BrivelCore/Business/Campaign.hpp"
#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// The figures of one outlet across campaigns and customers, computed on demand. A sum is absent
// when any of its terms is (or when it leaves the range of its type).
struct CampaignFigures {
    std::int64_t posts = 0;  // published releases on the outlet
    std::optional<std::int64_t> views;
    std::optional<std::int64_t> interactions;
    std::optional<Decimal> spend;
    std::int64_t leads = 0;   // customers who came from the outlet
    std::int64_t paying = 0;  // those of them who paid
    std::optional<Decimal> received;

    CampaignFigures() = default;
    // With a project, only its campaigns and customers count.
    CampaignFigures(Outlet outlet, const std::optional<UUID>& project, const std::vector<Campaign>& campaigns,
                    const std::vector<Customer>& customers);

    // Customer acquisition cost: spend per paying customer; absent without spend or payers.
    std::optional<Decimal> cac() const;

    bool operator==(const CampaignFigures&) const = default;
};

}  // namespace brivel
