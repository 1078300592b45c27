#pragma once

#include <string>

namespace brivel {

// A number written for people in the current locale: ICU's default locale, which ICU takes from
// the environment (LC_ALL, LC_MESSAGES, LANG) and which tests pin with icu::Locale::setDefault.
// It carries the locale's grouping separators and minus sign, at most `maximumFractionDigits`
// fraction digits and no trailing zeros, rounded to the nearest value with ties to even. A new
// formatter serves each call, so a change of the locale shows at once. Plain digits when ICU has
// no formatter for the locale.
std::string localizedNumber(double value, int maximumFractionDigits);

}  // namespace brivel
