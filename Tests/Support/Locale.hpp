#pragma once

#include <unicode/locid.h>

namespace brivel::testing {

// Pins ICU's default locale, the "current locale" of texts written for people, for one scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    icu::Locale previous_;
};

}  // namespace brivel::testing
