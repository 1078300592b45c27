/*
 * Builds a film plan either from a planner's free-form reply or from the brief itself. reply()
 * refuses what cannot be used and returns the rest as decoded, so the pace and order still need
 * checking by whoever uses them. local() accepts every brief, and an empty one yields no cards.
 */
#include "BrivelCore/Studio/StudioPlan.hpp"

#include <algorithm>
#include <array>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

constexpr std::array<std::string_view, 4> fastWords{"快剪", "快节奏", "卡点", "动感"};
constexpr std::array<std::string_view, 3> slowWords{"慢节奏", "舒缓", "慢剪"};
constexpr std::array<std::string_view, 5> separators{"。", "！", "？", "\n", "；"};

bool containsAny(std::string_view text, const auto& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

}  // namespace

std::optional<StudioPlan> StudioPlan::reply(std::string_view text, bool hasSources) {
    const std::size_t open = text.find('{');
    const std::size_t close = text.rfind('}');
    // Text around the braces is ignored, but a reply like "} {" has its last closing brace before
    // the first opening one and is refused.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    StudioPlan plan;
    try {
        plan = decodeJson<StudioPlan>(text.substr(open, close - open + 1));
    } catch (const std::exception&) {
        // Any unreadable plan is the same refusal to the user; the caller words it.
        return std::nullopt;
    }
    if (plan.title.empty()) return std::nullopt;
    if (!hasSources && std::none_of(plan.cards.begin(), plan.cards.end(), [](const std::string& card) { return !card.empty(); })) {
        return std::nullopt;
    }
    return plan;
}

StudioPlan StudioPlan::local(std::string_view brief) {
    StudioPlan plan;
    plan.title = brief.empty() ? "新作品" : Text::characterPrefix(brief, 25);
    std::size_t start = 0;
    while (start <= brief.size()) {
        std::size_t end = brief.size();
        std::size_t length = 0;
        // Finds the nearest separator of any kind; npos is never below end, so an absent one is
        // passed over. "A。B！！C" gives the cards A, B and C, as the empty piece between the two
        // marks is dropped.
        for (std::string_view separator : separators) {
            const std::size_t at = brief.find(separator, start);
            if (at < end) {
                end = at;
                length = separator.size();
            }
        }
        if (end > start) plan.cards.emplace_back(brief.substr(start, end - start));
        if (end == brief.size()) break;
        start = end + length;
    }
    // Fast words are tested first, so a brief with both kinds gets 1.5.
    plan.pace = containsAny(brief, fastWords) ? 1.5 : containsAny(brief, slowWords) ? 6 : 4;
    return plan;
}

}  // namespace brivel
