#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/TokenUsage.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/Capability.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"

namespace brivel {

struct Run;
struct Business;

// The outcome of one blind test of a candidate method against the current one.
struct SkillComparison {
    std::string source;  // the reviewed source's key
    std::string digest;  // 20 lower-case hex digits of the SHA-256 of the reviewed text
    std::string duty;
    std::string name;
    std::string guide;
    std::vector<std::string> cases;
    std::vector<std::string> triggers;
    std::int64_t baseline = 0;  // blind score of the current method, 0 to 8
    std::int64_t trial = 0;     // blind score of the candidate, 0 to 8
    std::optional<TokenUsage> draft;
    std::optional<TokenUsage> original;
    std::optional<TokenUsage> candidate;
    std::optional<TokenUsage> judge;
    bool safe = false;
    Date date;

    // Whether the candidate may be offered to the user: safe, not worse, every usage known, and
    // at the same score 10% cheaper, at a higher one no lower score per token.
    bool passed() const;
    std::string recommendation() const;
    // The tokens of the whole review; none when a usage is unknown.
    std::optional<std::int64_t> total() const;
    // The token section of the review report.
    std::string report() const;

    bool operator==(const SkillComparison&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("source", self.source);
        field("digest", self.digest);
        field("duty", self.duty);
        field("name", self.name);
        field("guide", self.guide);
        field("cases", self.cases);
        field("triggers", self.triggers);
        field("baseline", self.baseline);
        field("trial", self.trial);
        field("draft", self.draft);
        field("original", self.original);
        field("candidate", self.candidate);
        field("judge", self.judge);
        field("safe", self.safe);
        field("date", self.date);
    }
};

// One recorded use of a duty's methods: a real task, or an HR review.
struct SkillRun {
    UUID id;
    Date date;
    std::string label;  // the methods with their version marks; "缺少适用技能" for none
    std::string model;
    std::optional<TokenUsage> usage;
    std::optional<SkillComparison> comparison;
    bool review = false;
    std::string duty;
    std::optional<UUID> projectID;
    std::optional<Initiative::Work> work;
    std::optional<std::string> member;
    std::optional<Decimal> yuan;          // confirmed business value, absent until confirmed
    std::optional<std::string> evidence;  // voucher number or accounting basis, ≤ 120 characters

    SkillRun() = default;
    // The record of a finished run.
    SkillRun(const Run& run, const std::vector<Capability>& methods, Engine engine, std::optional<TokenUsage> usage,
             std::optional<SkillComparison> comparison, bool review, Date date, std::optional<UUID> projectID,
             std::optional<Initiative::Work> work);

    // The label of a run given these methods: their version labels joined by " + ", or
    // "缺少适用技能" for none. A step's plan shows the same label before the run.
    static std::string methodsLabel(const std::vector<Capability>& methods);

    bool operator==(const SkillRun&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("date", self.date);
        field("label", self.label);
        field("model", self.model);
        field("usage", self.usage);
        field("comparison", self.comparison);
        field("review", self.review);
        field("duty", self.duty);
        field("projectID", self.projectID);
        field("work", self.work);
        field("member", self.member);
        field("yuan", self.yuan);
        field("evidence", self.evidence);
    }
};

void fromJson(const Json& json, SkillComparison& comparison);
void fromJson(const Json& json, SkillRun& run);

// Adds a record to the business's skill runs; a record without a label, or one whose id is
// already there, changes nothing.
void track(Business& business, const SkillRun& run);
// Confirms the value of a real task (not a review), or withdraws it with no value. Throws
// ClientError and changes nothing for an unknown task, unusable evidence or evidence already
// counted for another task (Skills/SkillYield.cpp).
void confirmYield(Business& business, const UUID& id, const std::optional<Decimal>& yuan, const std::string& evidence);

}  // namespace brivel
