#include "BrivelCore/Foundation/NumberFormat.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

#include "BrivelCore/Foundation/Date.hpp"

namespace brivel {

std::string localizedNumber(double value, int maximumFractionDigits) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return Date::decimalText(value);
    format->setMinimumFractionDigits(0);
    format->setMaximumFractionDigits(maximumFractionDigits);
    format->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
    format->setGroupingUsed(true);
    icu::UnicodeString formatted;
    format->format(value, formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

}  // namespace brivel
