/*
 * Reads figures and evidence out of what members reported. days() and cost() derive the totals
 * from the estimates of the review steps, and researchGap() judges whether a research result is
 * complete enough to count as finished. An unknown figure stays unknown here instead of becoming
 * zero.
 */
#include <algorithm>
#include <set>
#include <stdexcept>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"
#include "BrivelCore/Workspace/MarkerCells.hpp"
#include "BrivelCore/Workspace/WebLink.hpp"

namespace brivel {

namespace {

using Kind = Initiative::Work::Kind;

std::string trimmedOfSpacesAndTabs(std::string_view text) { return Text::trimming(text, U" \t"); }

}  // namespace

std::optional<Decimal> Initiative::days() const {
    const Step* tech = step(Kind::tech);
    if (tech == nullptr) return std::nullopt;
    const auto estimate = tech->estimate();
    return estimate ? estimate->days : std::nullopt;
}

std::optional<Decimal> Initiative::cost() const {
    // Once the cost work is done its figure stands alone; if it gives none, the reviews are not
    // added up in its place.
    if (const Step* costStep = step(Kind::cost); costStep != nullptr && costStep->status == Status::done) {
        const auto estimate = costStep->estimate();
        return estimate ? estimate->cost : std::nullopt;
    }
    bool any = false;
    Decimal sum;
    for (const Step& candidate : steps) {
        const Kind kind = candidate.work.kind;
        if (kind != Kind::tech && kind != Kind::supply && kind != Kind::market && kind != Kind::sales) continue;
        // Unfinished reviews are left out, so tech 3000 and market 2000 give 5000 while sales is
        // waiting.
        if (candidate.status != Status::done) continue;
        const auto estimate = candidate.estimate();
        // One finished review without a cost makes the sum unknown.
        if (!estimate || !estimate->cost) return std::nullopt;
        try {
            sum += *estimate->cost;
        } catch (const std::overflow_error&) {
            // Figures beyond the range of a Decimal are no estimate worth showing.
            return std::nullopt;
        }
        any = true;
    }
    // Tells no finished review from a true total of 0.
    if (!any) return std::nullopt;
    return sum;
}

// Returns the first gap as text for the user, or nothing when the research suffices.
std::optional<std::string> Initiative::researchGap(std::string_view text) {
    std::vector<std::string> trimmedLines;
    for (std::string_view line : Text::lines(text)) trimmedLines.push_back(trimmedOfSpacesAndTabs(line));

    constexpr std::string_view competitor = "【竞品】";
    std::set<std::string> sites;
    std::set<std::string> names;
    for (const std::string& line : trimmedLines) {
        if (!std::string_view(line).starts_with(competitor)) continue;
        auto cells = splitAt(std::string_view(line).substr(competitor.size()), '|');
        for (std::string& cell : cells) cell = trimmedOfSpacesAndTabs(cell);
        // A line with another | in its text has four cells and is ignored.
        if (cells.size() != 3 || cells[0].empty() || cells[2].empty()) continue;
        const auto link = WebLink::parse(cells[1]);
        if (!link || !link->isSecureWebAddress()) continue;
        sites.insert(link->siteName());
        names.insert(Text::lowercased(cells[0]));
    }
    // Both counts are needed: two products on one site fail, and so does one product on two sites.
    if (sites.size() < 2 || names.size() < 2)
        return "待补两家不同来源的竞品，每项单独一行，格式为【竞品】名称 | https://原始页面 | 操作及局限。";

    // The marker alone is not enough; text must follow on the same line.
    for (std::string_view marker : {std::string_view("【用户证据】"), std::string_view("【差异】")}) {
        const bool present = std::any_of(trimmedLines.begin(), trimmedLines.end(), [&](const std::string& line) {
            return std::string_view(line).starts_with(marker) &&
                   !trimmedOfSpacesAndTabs(std::string_view(line).substr(marker.size())).empty();
        });
        if (!present) return "调研缺少单独一行的" + std::string(marker) + "及其依据。";
    }
    return std::nullopt;
}

}  // namespace brivel
