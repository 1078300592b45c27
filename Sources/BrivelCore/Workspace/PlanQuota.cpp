/*
 * Turns usage percentages into short texts and judges whether a reading still counts. A warning
 * needs a fresh snapshot, then picks the most used meter and words its remaining share through the
 * shared label function.
 */
#include "BrivelCore/Workspace/PlanQuota.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace brivel {

std::string remainingShareLabel(double share) {
    // With one fraction digit 0.04 would round to "0%" and look used up. Zero and negative shares
    // go on to the formatter.
    if (share > 0 && share < 0.1) return "<0.1%";
    // A new formatter each time, so that a change of the locale shows at the next label.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    std::string text;
    if (U_SUCCESS(status) && format) {
        format->setMinimumFractionDigits(0);
        format->setMaximumFractionDigits(1);
        format->setGroupingUsed(true);
        icu::UnicodeString formatted;
        format->format(share, formatted);
        formatted.toUTF8String(text);
    } else {
        text = Date::decimalText(share);  // no formatter for the locale: plain digits still tell the share
    }
    return text + "%";
}

std::string PlanQuota::Meter::label() const { return remainingShareLabel(remaining()); }

bool PlanQuota::outdated(Date now) const {
    if (cached) return true;
    // A reading exactly 900 s old still counts as fresh.
    if (now.timeIntervalSince1970() - observed.timeIntervalSince1970() > 900) return true;
    for (const Meter& meter : meters) {
        // A meter without a reported reset counts as resetting in the distant future.
        if (meter.reset.value_or(Date::distantFuture()) <= now) return true;
    }
    return false;
}

std::optional<std::string> PlanQuota::warning(Date now) const {
    if (outdated(now) || meters.empty()) return std::nullopt;
    const Meter* most = &meters.front();
    for (const Meter& meter : meters) {
        if (meter.used > most->used) most = &meter;
    }
    // At 87.5 used the text ends in "剩 12.5%"; at 84.9 there is none.
    if (most->used < 85) return std::nullopt;
    return most->name + " 剩 " + most->label();
}

}  // namespace brivel
