#include "BrivelCore/Foundation/DateFormatter.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "BrivelCore/Foundation/ICUStatus.hpp"

namespace brivel {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

DateFormatter::DateFormatter(std::string_view pattern, const TimeZone& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    format_ = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icu::Locale("en_US_POSIX"), status);
    throwIfFailed(status, "date format");
    format_->setLenient(false);
    // Fixed zones are identified as "GMT+0800", which ICU reads back as the same offset.
    format_->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(timeZone.identifier())));
}

DateFormatter::~DateFormatter() = default;

std::optional<Date> DateFormatter::date(std::string_view text) const {
    const icu::UnicodeString input = unicode(text);
    icu::ParsePosition position(0);
    std::lock_guard lock(mutex_);
    const UDate parsed = format_->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date::fromUnix(parsed / 1000.0);
}

}  // namespace brivel
