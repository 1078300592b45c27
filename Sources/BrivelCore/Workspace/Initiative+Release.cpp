/*
 * Takes a finished trial from its acceptance to a registered release. The owner approves the
 * materials, enterReleaseReview() opens the release stage and recordRelease() closes it; on the
 * way the round can be parked, resumed or sent back for a new acceptance with more evidence. Each
 * step names the acceptance run it refers to, so a call about an outdated review changes nothing.
 */
#include <set>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"

namespace brivel {

namespace {

using Work = Initiative::Work;
using Kind = Initiative::Work::Kind;

constexpr std::size_t materialLimit = 1000;
constexpr std::size_t evidenceLimit = 2000;
constexpr std::size_t releaseLimit = 1000;

bool sized(const std::string& text, std::size_t limit) {
    const std::size_t count = Text::characterCount(text);
    return count >= 1 && count <= limit;
}

}  // namespace

// Approval holds only for the acceptance run it was given for, so a new acceptance voids it
// without clearing `materials`. It does not count while the initiative is parked either.
bool Initiative::materialsApproved() const {
    if (!materials) return false;
    const auto review = reviewID();
    if (!review || *review != materials->run) return false;
    if (stage != Stage::running && stage != Stage::release && stage != Stage::done) return false;
    for (const std::string& item : MaterialReview::items()) {
        const auto found = materials->records.find(item);
        if (found == materials->records.end() || found->second.empty()) return false;
    }
    return true;
}

bool Initiative::approveMaterials(const UUID& run, const std::map<std::string, std::string>& records) {
    std::map<std::string, std::string> trimmed;
    for (const auto& [item, text] : records) trimmed[item] = Text::trimmed(text);
    const auto review = reviewID();
    if (!review || *review != run || !canComplete() || remainingPhase) return false;
    const Step* acceptance = step(Kind::acceptance);
    // The acceptance must have been done by the owner, not by another member.
    if (acceptance == nullptr || !acceptance->member || !ownerID || *acceptance->member != *ownerID) return false;
    std::set<std::string> texts;
    for (const std::string& item : MaterialReview::items()) {
        const auto found = trimmed.find(item);
        if (found == trimmed.end() || !sized(found->second, materialLimit)) return false;
        texts.insert(found->second);
    }
    // Unknown items are refused, and so is one text used for two items, since the set then ends up
    // smaller than the map.
    if (trimmed.size() != MaterialReview::items().size() || texts.size() != trimmed.size()) return false;
    materials = MaterialReview{run, std::move(trimmed), Date::now()};
    return true;
}

bool Initiative::needsCloseout() const { return trial && canRepeat() && reviewID(); }

std::string Initiative::reviewStatus() const {
    // Comes first because recordRelease() also sets the stage to done, which would otherwise read
    // as an offline project.
    if (release) return "已登记上线";
    // A parked initiative and one in release review go by their stage's name.
    if (stage == Stage::parked) return std::string(stageTexts.rawValue(stage));
    if (stage == Stage::done) return "离线项目已完成";
    if (stage == Stage::release) return std::string(stageTexts.rawValue(stage));
    if (canComplete()) return "离线验收通过";
    return "待补证 · 已暂停派单";
}

void Initiative::parkRound(const UUID& review) {
    if (needsCloseout() && reviewID() == review) stage = Stage::parked;
}

void Initiative::resumeReview(const UUID& review) {
    if ((stage == Stage::parked || stage == Stage::release) && reviewID() == review) stage = Stage::running;
}

// Replaces the finished acceptance by a fresh step, so ready() can offer it again. Until that one
// is done reviewID() is empty and a materials approval no longer matches.
bool Initiative::requestReview(std::string_view text) {
    const std::string trimmed = Text::trimmed(text);
    if (!needsCloseout() || canComplete()) return false;
    // Repeating the evidence already held is refused.
    if (!sized(trimmed, evidenceLimit) || (evidence && *evidence == trimmed)) return false;
    Step* acceptance = mutableStep(Kind::acceptance);
    if (acceptance == nullptr || !acceptance->member || !ownerID || *acceptance->member != *ownerID) return false;
    if (!priorReviews) priorReviews.emplace();
    // The old review must be copied before its step is overwritten.
    priorReviews->push_back(*acceptance);
    *acceptance = freshStep(Kind::acceptance);
    evidence = trimmed;
    return true;
}

void Initiative::enterReleaseReview(const UUID& review) {
    if (!needsCloseout() || !materialsApproved() || reviewID() != review || !canComplete() || remainingPhase) return;
    const Step* acceptance = step(Kind::acceptance);
    // `ownerID` is tested first because two empty optionals would compare equal.
    if (!ownerID || acceptance == nullptr || acceptance->member != ownerID) return;
    stage = Stage::release;
}

bool Initiative::recordRelease(const UUID& review, std::string_view version, std::string_view target,
                               std::string_view rollback, std::string_view receipt) {
    ReleaseRecord record{review, Text::trimmed(version), Text::trimmed(target), Text::trimmed(rollback),
                         Text::trimmed(receipt), Date::now()};
    // A release is recorded once, and a refusal leaves the initiative unchanged.
    if (stage != Stage::release || !materialsApproved() || reviewID() != review || release) return false;
    for (const std::string* text : {&record.version, &record.target, &record.rollback, &record.receipt})
        if (!sized(*text, releaseLimit)) return false;
    release = std::move(record);
    stage = Stage::done;
    return true;
}

}  // namespace brivel
