#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Department.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// One itemised cost of a month.
struct CostItem {
    UUID id;
    std::string name;
    Decimal amount;

    CostItem() = default;
    CostItem(std::string name, Decimal amount) : name(std::move(name)), amount(amount) {}

    bool operator==(const CostItem&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("name", self.name);
        field("amount", self.amount);
    }
};

// One goal metric of a member for a month: what is measured, how it serves the business, its
// target and what was reached.
struct Contribution {
    UUID id;
    std::string metric;
    std::string unit;  // "%" caps target and actual at 100
    std::string impact;
    bool lowerIsBetter = false;  // a cap: the actual must stay at or below the target
    std::optional<Decimal> target;
    std::optional<Decimal> actual;
    std::string evidence;  // the basis of the actual value and its as-of date

    Contribution() = default;
    Contribution(std::string metric, std::string unit, std::string impact, bool lower)
        : metric(std::move(metric)), unit(std::move(unit)), impact(std::move(impact)), lowerIsBetter(lower) {}

    // Throws ClientError with the first rule broken: the texts and the target must be given (a
    // cap may be 0, any other target must be above 0), an actual must be non-negative and come with
    // evidence, and percentages may not exceed 100.
    void validate() const;
    // Whether the target was reached; absent while target or actual is missing.
    std::optional<bool> attained() const;

    // The suggested metrics of a department, new and unfilled; none for `other`.
    static std::vector<Contribution> suggestions(Department department);

    bool operator==(const Contribution&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("metric", self.metric);
        field("unit", self.unit);
        field("impact", self.impact);
        field("lowerIsBetter", self.lowerIsBetter);
        field("target", self.target);
        field("actual", self.actual);
        field("evidence", self.evidence);
    }
};

// A month's operating figures: revenue, costs and profit target, where they come from, the
// itemised costs when kept, and each member's goal metrics. Amounts are exact decimals.
struct OperatingMonth {
    std::optional<Decimal> revenue;
    std::optional<Decimal> costs;
    std::optional<Decimal> target;  // the profit target
    std::string source;             // where the figures come from and up to which date
    std::map<std::string, std::vector<Contribution>> goals;  // by member identifier
    std::optional<std::vector<CostItem>> costItems;

    // Revenue minus costs; absent when either is.
    std::optional<Decimal> balance() const;
    // The profit still missing to the target (negative when exceeded); absent when any is.
    std::optional<Decimal> gap() const;
    // The kept items; else the "name amount元" lines of `source` when at least two of them add up
    // exactly to the costs; else none. Items read from the source get new ids on every call.
    std::vector<CostItem> costBreakdown() const;
    // Throws ClientError with the first rule broken, the contributions' own rules included.
    void validate() const;
    // The request that asks the member to review its month `period`; absent when it has no goals.
    std::optional<std::string> reviewDraft(const Role& role, std::string_view period) const;

    bool operator==(const OperatingMonth&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("revenue", self.revenue);
        field("costs", self.costs);
        field("target", self.target);
        field("source", self.source);
        field("goals", self.goals);
        field("costItems", self.costItems);
    }
};

}  // namespace brivel
