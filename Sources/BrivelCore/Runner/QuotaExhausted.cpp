#include "BrivelCore/Runner/QuotaExhausted.hpp"

#include <string>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Runner/RunEnding.hpp"

namespace brivel {

QuotaExhausted::QuotaExhausted(Engine engine, std::optional<Date> resets)
    : std::runtime_error(std::string(rawValue(engine)) + " 额度已用完。"), engine_(engine), resets_(resets) {}

std::optional<QuotaExhausted> QuotaExhausted::detect(std::string_view text, Engine engine, Date now) {
    static const Regex used(
        R"((?i)usage_limit_reached|usage limit reached|(hit|reached|exceeded) your [\w' -]{0,40}(limit|quota)|insufficient_quota|quota exceeded|credit balance is too low|out of (usage|extra usage|credits|usage credits)\b)");
    static const Regex reset(R"(reached\|\d{10}\b)");
    // A per-minute limit that the service words as "exceeded your … rate limit" passes in a
    // moment: no reason to hand the work to another engine.
    if (!used.firstMatch(text) || RunEnding::shortTermLimit(text)) return std::nullopt;

    std::optional<Date> resets;
    if (const auto match = reset.firstMatch(text)) {
        const std::string_view digits = match->text().substr(match->text().size() - 10);
        // \d also matches other decimal digits, which do not read as a number.
        double seconds = 0;
        bool plain = true;
        for (const char c : digits) {
            if (c < '0' || c > '9') plain = false;
            seconds = seconds * 10 + (c - '0');
        }
        const Date instant = Date::fromUnix(seconds);
        if (plain && instant > now && instant < now.adding(2678400)) resets = instant;
    }
    return QuotaExhausted(engine, resets);
}

}  // namespace brivel
