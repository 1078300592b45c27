/*
 * Turns a reviewer's free-text reply into days, cost and a verdict. from() picks the marker line,
 * strips characters that would break the patterns, then reads each part on its own, so one bad
 * part does not spoil the others. The patterns are function-local statics, compiled on first use
 * and shared by later calls.
 */
#include "BrivelCore/Workspace/Estimate.hpp"

#include <algorithm>
#include <string>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

const Regex& number() {
    static const Regex pattern(R"([0-9]+(\.[0-9]+)?)");
    return pattern;
}

const Regex& daysAmount() {
    static const Regex pattern(R"(工期[：:]\s*¥?\s*[0-9]+(\.[0-9]+)?\s*天)");
    return pattern;
}

// The unit must follow the number: once commas are dropped, "成本：¥1,200元" gives 1200, while
// "成本：1.2万元" does not match and leaves the cost absent.
const Regex& costAmount() {
    static const Regex pattern(R"(成本[：:]\s*¥?\s*[0-9]+(\.[0-9]+)?\s*元)");
    return pattern;
}

const Regex& verdictLabel() {
    static const Regex pattern("结论[：:]");
    return pattern;
}

// The number of a labelled amount. A digit run of any length is read exactly up to 38 digits and
// as absent beyond the range of a Decimal, so a reply cannot make the figure overflow.
std::optional<Decimal> amount(const Regex& pattern, std::string_view line) {
    const auto match = pattern.firstMatch(line);
    if (!match) return std::nullopt;
    const auto digits = number().firstMatch(match->text());
    if (!digits) return std::nullopt;
    return Decimal::parse(digits->text());
}

}  // namespace

std::vector<std::string> Estimate::patterns() {
    return {number().pattern(), daysAmount().pattern(), costAmount().pattern(), verdictLabel().pattern()};
}

std::optional<Estimate> Estimate::from(std::string_view reply) {
    const auto replyLines = Text::lines(reply, Text::EmptyLines::omit);
    // Searched from the end, so when several lines carry the marker the last one counts.
    const auto found = std::find_if(replyLines.rbegin(), replyLines.rend(),
                                    [](std::string_view line) { return line.find("【评审】") != line.npos; });
    if (found == replyLines.rend()) return std::nullopt;
    std::string line;
    for (char c : *found)
        if (c != '*' && c != ',') line += c;

    Estimate estimate;
    estimate.days = amount(daysAmount(), line);
    estimate.cost = amount(costAmount(), line);
    std::string verdictText;
    if (const auto label = verdictLabel().firstMatch(line))
        verdictText = Text::trimmedOfWhitespace(std::string_view(line).substr(label->end()));
    // A full-width slash after the label leaves the verdict absent: "支持／有条件支持／反对" would otherwise
    // read as support, since only the start of the text is compared.
    if (verdictText.find("／") == std::string::npos) {
        for (const Verdict verdict : {Verdict::conditional, Verdict::support, Verdict::oppose}) {
            if (std::string_view(verdictText).starts_with(verdictTexts.rawValue(verdict))) {
                estimate.verdict = verdict;
                break;
            }
        }
    }
    return estimate;
}

}  // namespace brivel
