#include "BrivelCore/Foundation/Calendar.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/ICUStatus.hpp"

namespace brivel {
namespace {

constexpr std::string_view unknownZone = "Etc/Unknown";

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string identifierOf(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

UDate udate(Date date) {
    double seconds = date.timeIntervalSince1970();
    if (!std::isfinite(seconds)) throw std::domain_error("a calendar cannot place a date that is not finite");
    return seconds * 1000.0;
}

Date fromUDate(UDate milliseconds) { return Date::fromUnix(milliseconds / 1000.0); }

Date timeOf(const icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    UDate time = calendar.getTime(status);
    throwIfFailed(status, "calendar time");
    return fromUDate(time);
}

void setTime(icu::Calendar& calendar, Date date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(udate(date), status);
    throwIfFailed(status, "calendar time");
}

int field(const icu::Calendar& calendar, UCalendarDateFields name) {
    UErrorCode status = U_ZERO_ERROR;
    int value = calendar.get(name, status);
    throwIfFailed(status, "calendar field");
    return value;
}

// How a wall time that a daylight-saving change skips or repeats is read (see Calendar.hpp).
void readWallTimes(icu::Calendar& calendar, UCalendarWallTimeOption skipped) {
    calendar.setSkippedWallTimeOption(skipped);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
}

// Sets the time of day of the calendar's current day, midnight by default.
void setTimeOfDay(icu::Calendar& calendar, int hour = 0, int minute = 0, int second = 0) {
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, minute);
    calendar.set(UCAL_SECOND, second);
    calendar.set(UCAL_MILLISECOND, 0);
}

// The date moved by `amount` of `unit` (days or months); a wall time the move lands in a gap is
// moved on by the gap's length.
Date adding(icu::Calendar& calendar, Date date, UCalendarDateFields unit, int amount) {
    setTime(calendar, date);
    readWallTimes(calendar, UCAL_WALLTIME_LAST);
    UErrorCode status = U_ZERO_ERROR;
    calendar.add(unit, amount, status);
    throwIfFailed(status, "calendar addition");
    return timeOf(calendar);
}

// What names the machine's zone: TZ, or else the /etc/localtime link or file, and /etc/timezone
// beside it. A change of either means the zone moved (the machine travelled, or the user picked
// another zone).
struct HostZoneSource {
    std::optional<std::string> tz;
    std::string files;  // each file's link target, or the identity and change time of a plain file

    bool operator==(const HostZoneSource&) const = default;
};

std::optional<std::string> tzVariable() {
    const char* value = std::getenv("TZ");
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string fileIdentity(const char* file) {
    struct stat status {};
    if (::lstat(file, &status) != 0) return "none";
    if (S_ISLNK(status.st_mode)) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(file, target, sizeof target);
        return length < 0 ? std::string("link") : "link " + std::string(target, static_cast<std::size_t>(length));
    }
    return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + ":" +
           std::to_string(status.st_size);
}

std::string zoneFilesIdentity() { return fileIdentity("/etc/localtime") + "\n" + fileIdentity("/etc/timezone"); }

// The bytes of a zone file; nullopt when it cannot be read or is too large to be one.
std::optional<std::string> zoneBytes(const std::filesystem::path& file) {
    try {
        return Files::readFile(file, 1 << 20);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

// Whether ICU knows the zone under that name as its own canonical one (Asia/Shanghai, not its
// aliases PRC or Asia/Chongqing).
bool canonicalZone(const std::string& name) {
    icu::UnicodeString canonical;
    UBool system = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(unicode(name), canonical, system, status);
    if (U_FAILURE(status) || !system) return false;
    std::string text;
    canonical.toUTF8String(text);
    return text == name;
}

// The zone file under `zoneinfo` with exactly these bytes: ICU's canonical name when one of the
// equal files has it, else the first equal one in name order.
std::optional<std::string> zoneWithBytes(const std::filesystem::path& zoneinfo, const std::string& bytes) {
    std::vector<std::string> equal;
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(zoneinfo, std::filesystem::directory_options::none, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        const std::string name = walk->path().lexically_relative(zoneinfo).generic_string();
        std::error_code typeError;
        if (walk->is_directory(typeError)) {
            if (name == "posix" || name == "right") walk.disable_recursion_pending();
            continue;
        }
        std::error_code sizeError;
        if (!walk->is_regular_file(sizeError) || walk->file_size(sizeError) != bytes.size() || sizeError) continue;
        if (zoneBytes(walk->path()) == bytes) equal.push_back(name);
    }
    std::sort(equal.begin(), equal.end());
    for (const std::string& name : equal)
        if (canonicalZone(name)) return name;
    if (!equal.empty()) return equal.front();
    return std::nullopt;
}

// The offset east of GMT that the closing rule of a zone file (its last line, a POSIX TZ string
// such as "CST-8" or "<+0530>-5:30") gives, when the rule has no daylight saving.
std::optional<int> fixedOffsetOfRule(std::string_view bytes) {
    if (!bytes.starts_with("TZif") || !bytes.ends_with("\n")) return std::nullopt;
    bytes.remove_suffix(1);
    const std::size_t feed = bytes.rfind('\n');
    if (feed == std::string_view::npos) return std::nullopt;
    std::string_view rule = bytes.substr(feed + 1);
    // The zone's abbreviation: letters, or any text in angle brackets.
    if (rule.starts_with("<")) {
        const std::size_t close = rule.find('>');
        if (close == std::string_view::npos) return std::nullopt;
        rule.remove_prefix(close + 1);
    } else {
        std::size_t letters = 0;
        while (letters < rule.size() && std::isalpha(static_cast<unsigned char>(rule[letters]))) ++letters;
        if (letters < 3) return std::nullopt;
        rule.remove_prefix(letters);
    }
    int sign = 1;  // POSIX offsets count west of GMT
    if (!rule.empty() && (rule.front() == '+' || rule.front() == '-')) {
        sign = rule.front() == '-' ? -1 : 1;
        rule.remove_prefix(1);
    }
    int seconds = 0;
    for (int part = 0, scale = 3600; part < 3 && !rule.empty(); ++part, scale /= 60) {
        if (part > 0) {
            if (rule.front() != ':') break;
            rule.remove_prefix(1);
        }
        int value = 0;
        std::size_t digits = 0;
        while (digits < rule.size() && digits < 2 && std::isdigit(static_cast<unsigned char>(rule[digits])))
            value = value * 10 + (rule[digits++] - '0');
        if (digits == 0) return std::nullopt;
        rule.remove_prefix(digits);
        seconds += value * scale;
    }
    if (!rule.empty()) return std::nullopt;  // a daylight-saving part follows
    return -sign * seconds;
}

struct CurrentCalendar {
    std::mutex mutex;
    std::optional<Calendar> installed;  // the innermost live override
    std::optional<Calendar> host;       // the machine's zone as last seen
    HostZoneSource source;
    std::chrono::steady_clock::time_point fileChecked;
};

CurrentCalendar& currentCalendar() {
    static CurrentCalendar current;
    return current;
}

}  // namespace

// --- TimeZone ------------------------------------------------------------------------------

TimeZone::TimeZone(std::shared_ptr<const icu::TimeZone> zone, std::string identifier)
    : zone_(std::move(zone)), identifier_(std::move(identifier)) {}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(identifier)));
    std::string id = identifierOf(*zone);
    if (id == unknownZone) return std::nullopt;
    return TimeZone(std::move(zone), std::move(id));
}

TimeZone TimeZone::utc() {
    static const TimeZone zone = *named("UTC");
    return zone;
}

std::optional<TimeZone> TimeZone::fixed(int secondsFromGMT) {
    if (std::abs(secondsFromGMT) > 18 * 3600) return std::nullopt;
    std::string id = "GMT";
    if (secondsFromGMT != 0) {
        int minutes = std::abs(secondsFromGMT) / 60;
        char text[16];
        std::snprintf(text, sizeof text, "%c%02d%02d", secondsFromGMT < 0 ? '-' : '+', minutes / 60, minutes % 60);
        id += text;
    }
    auto zone = std::make_shared<const icu::SimpleTimeZone>(secondsFromGMT * 1000, unicode(id));
    return TimeZone(std::move(zone), std::move(id));
}

std::optional<TimeZone> TimeZone::localtime(const std::filesystem::path& root) {
    const std::filesystem::path zoneinfo = root / "usr/share/zoneinfo";
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(root / "etc/localtime", error);
    if (error) return std::nullopt;
    // A link into the zone files names the zone (ICU reads that link once per process and would
    // keep a zone the machine has left).
    const std::string path = file.generic_string();
    if (const std::size_t at = path.rfind("/zoneinfo/"); at != std::string::npos) {
        std::string_view name = std::string_view(path).substr(at + 10);
        for (std::string_view variant : {"posix/", "right/"})
            if (name.starts_with(variant)) name.remove_prefix(variant.size());
        if (std::optional<TimeZone> zone = named(name)) return zone;
    }
    // A copy: the zone file with the same bytes, first the one etc/timezone names, which may be
    // stale.
    const std::optional<std::string> bytes = zoneBytes(file);
    if (!bytes) return std::nullopt;
    std::ifstream timezoneFile(root / "etc/timezone");
    std::string listed;
    if (timezoneFile && std::getline(timezoneFile, listed) && !listed.empty() && !listed.starts_with(".") &&
        listed.find("..") == std::string::npos && zoneBytes(zoneinfo / listed) == bytes) {
        if (std::optional<TimeZone> zone = named(listed)) return zone;
    }
    if (const std::optional<std::string> name = zoneWithBytes(zoneinfo, *bytes)) {
        if (std::optional<TimeZone> zone = named(*name)) return zone;
    }
    if (const std::optional<int> offset = fixedOffsetOfRule(*bytes)) return fixed(*offset);
    return std::nullopt;
}

TimeZone TimeZone::host() {
    const std::optional<std::string> tz = tzVariable();
    if (!tz || tz->empty()) {
        if (std::optional<TimeZone> zone = localtime()) return std::move(*zone);
    }
    // ICU reads TZ afresh on every detection.
    std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    std::string id = identifierOf(*zone);
    if (id == unknownZone) return utc();
    return TimeZone(std::move(zone), std::move(id));
}

TimeZone TimeZone::current() { return Calendar::current().timeZone(); }

int TimeZone::secondsFromGMT(Date date) const {
    int32_t raw = 0;
    int32_t daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->getOffset(udate(date), false, raw, daylight, status);
    throwIfFailed(status, "time zone offset");
    return (raw + daylight) / 1000;
}

// --- Calendar ------------------------------------------------------------------------------

Calendar::Calendar(TimeZone timeZone, int firstWeekday) : timeZone_(std::move(timeZone)), firstWeekday_(firstWeekday) {
    if (firstWeekday < 1 || firstWeekday > 7) throw std::invalid_argument("firstWeekday must lie in 1...7");
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_shared<icu::GregorianCalendar>(*timeZone_.zone_, icu::Locale("en_US_POSIX"), status);
    throwIfFailed(status, "Gregorian calendar");
    calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
    prototype_ = std::move(calendar);
}

icu::Calendar& Calendar::working() const {
    // ICU calendars keep mutable state, so each thread works on a copy of the prototype; the
    // copy is kept while the thread goes on using the same calendar value.
    thread_local std::shared_ptr<const icu::Calendar> source;
    thread_local std::unique_ptr<icu::Calendar> copy;
    if (source != prototype_) {
        copy.reset(prototype_->clone());
        source = prototype_;
    }
    return *copy;
}

Calendar Calendar::current() {
    CurrentCalendar& current = currentCalendar();
    std::lock_guard lock(current.mutex);
    if (current.installed) return *current.installed;
    // TZ is read on every call; /etc/localtime and /etc/timezone at most once a second, so that a
    // caller asking for the calendar in a loop pays for two system calls a second.
    HostZoneSource seen{tzVariable(), current.source.files};
    const auto now = std::chrono::steady_clock::now();
    if (!current.host || now - current.fileChecked >= std::chrono::seconds(1)) {
        seen.files = zoneFilesIdentity();
        current.fileChecked = now;
    }
    if (!current.host || seen != current.source) {
        current.host.emplace(TimeZone::host());
        current.source = std::move(seen);
    }
    return *current.host;
}

Calendar::Override::Override(Calendar calendar) {
    CurrentCalendar& current = currentCalendar();
    std::lock_guard lock(current.mutex);
    if (current.installed) previous_ = std::make_unique<Calendar>(std::move(*current.installed));
    current.installed = std::move(calendar);
}

Calendar::Override::~Override() {
    CurrentCalendar& current = currentCalendar();
    std::lock_guard lock(current.mutex);
    if (previous_) {
        current.installed = std::move(*previous_);
    } else {
        current.installed.reset();
    }
}

Date Calendar::startOfDay(Date date) const {
    icu::Calendar& calendar = working();
    setTime(calendar, date);
    readWallTimes(calendar, UCAL_WALLTIME_NEXT_VALID);
    setTimeOfDay(calendar);
    return timeOf(calendar);
}

DateInterval Calendar::dayInterval(Date date) const {
    Date start = startOfDay(date);
    icu::Calendar& calendar = working();
    setTime(calendar, start);
    readWallTimes(calendar, UCAL_WALLTIME_NEXT_VALID);
    UErrorCode status = U_ZERO_ERROR;
    calendar.add(UCAL_DATE, 1, status);
    throwIfFailed(status, "calendar addition");
    setTimeOfDay(calendar);
    return DateInterval{start, timeOf(calendar)};
}

bool Calendar::isSameDay(Date a, Date b) const { return startOfDay(a) == startOfDay(b); }

std::string Calendar::dayKey(Date date) const {
    DateComponents parts = components(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
    return text;
}

int Calendar::weekday(Date date) const {
    icu::Calendar& calendar = working();
    setTime(calendar, date);
    return field(calendar, UCAL_DAY_OF_WEEK);
}

DateComponents Calendar::components(Date date) const {
    icu::Calendar& calendar = working();
    setTime(calendar, date);
    return DateComponents{field(calendar, UCAL_YEAR),   field(calendar, UCAL_MONTH) + 1, field(calendar, UCAL_DATE),
                          field(calendar, UCAL_HOUR_OF_DAY), field(calendar, UCAL_MINUTE), field(calendar, UCAL_SECOND)};
}

std::optional<Date> Calendar::date(const DateComponents& components) const {
    icu::Calendar& calendar = working();
    calendar.clear();
    readWallTimes(calendar, UCAL_WALLTIME_LAST);
    calendar.set(components.year, components.month - 1, components.day, components.hour, components.minute, components.second);
    UErrorCode status = U_ZERO_ERROR;
    UDate time = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(time);
}

std::optional<Date> Calendar::dateBySetting(Date date, int hour, int minute, int second) const {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    icu::Calendar& calendar = working();
    setTime(calendar, date);
    readWallTimes(calendar, UCAL_WALLTIME_NEXT_VALID);
    setTimeOfDay(calendar, hour, minute, second);
    return timeOf(calendar);
}

Date Calendar::addingDays(Date date, int days) const { return adding(working(), date, UCAL_DATE, days); }

Date Calendar::addingMonths(Date date, int months) const { return adding(working(), date, UCAL_MONTH, months); }

namespace {

std::unique_ptr<icu::SimpleDateFormat> dateFormat(std::string_view pattern, const icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icu::Locale("en_US_POSIX"), status);
    throwIfFailed(status, "date format");
    format->setCalendar(calendar);
    return format;
}

}  // namespace

std::string Calendar::format(Date date, std::string_view pattern) const {
    auto formatter = dateFormat(pattern, working());
    icu::UnicodeString text;
    formatter->format(udate(date), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<Date> Calendar::parse(std::string_view text, std::string_view pattern) const {
    icu::Calendar& calendar = working();
    readWallTimes(calendar, UCAL_WALLTIME_LAST);
    auto formatter = dateFormat(pattern, calendar);
    formatter->setLenient(false);
    icu::UnicodeString input = unicode(text);
    icu::ParsePosition position(0);
    UDate time = formatter->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return fromUDate(time);
}

}  // namespace brivel
