#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <unicode/uversion.h>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Date.hpp"

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace brivel {

// Reads dates written in one fixed pattern (ICU / Unicode TR35 syntax, such as
// "EEEE, MMM d, yyyy, h:mm a") in the POSIX locale "en_US_POSIX" and the Gregorian calendar, so
// that the result never depends on the machine's locale. Parsing is strict: the whole text must
// match the pattern. Safe to use from many threads; calls on one formatter run one at a time.
class DateFormatter {
public:
    DateFormatter(std::string_view pattern, const TimeZone& timeZone);
    ~DateFormatter();

    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The moment the text names, or nullopt when it does not read as the pattern.
    std::optional<Date> date(std::string_view text) const;

private:
    mutable std::mutex mutex_;  // ICU's formatter keeps a working calendar
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

}  // namespace brivel
