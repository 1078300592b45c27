#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

struct Role;

// A daily routine: one member carries out a fixed task from a set minute of the day on, every day
// or on chosen weekdays. The fields from `day` on are the run state that starts and settlements
// keep.
struct Routine {
    UUID id;
    std::string title;                  // at most 40 characters; part of result file names
    std::string task;                   // at most 6000 characters
    std::optional<std::string> member;  // the member's role identifier
    std::int64_t at = 510;              // minute of the day from which it is due (08:30)
    std::vector<std::int64_t> days;     // weekdays, 1 = Sunday ... 7 = Saturday; empty: every day
    bool web = false;
    std::string folder;  // absolute folder of the result files
    bool paused = false;

    std::optional<std::string> day;      // day key of the day started or marked done
    std::optional<UUID> run;             // the run in flight
    std::optional<std::string> file;     // the last result file
    std::optional<std::string> fileDay;  // the day key that file belongs to
    std::optional<std::string> problem;  // the last failure
    std::optional<Date> began;           // the last start
    std::optional<std::int64_t> offset;  // whole hours of the zone's offset from UTC at the last start
    std::optional<Date> since;           // start of the last successful run
    std::optional<std::int64_t> tries;   // failed tries while retries are under way (1 or 2)
    std::optional<Date> retry;           // from when a retry is due

    // The fields a user edits; throws ClientError with the first failing rule's sentence.
    void validate() const;

    // "08:30".
    std::string time() const;
    // "每天", "工作日" or "每周一、三、五" (Sunday last).
    std::string rhythm() const;

    // The name a routine goes by when its request or title leaves nothing usable.
    static constexpr std::string_view untitled = "每日任务";
    // "Brivel资料" in the Documents folder: the folder that holds the default result folders.
    static std::string shelves();
    // The default result folder of a routine title: "Brivel资料" in the Documents folder, then the
    // title with "/", ":", "\\" and control characters made "-" and spaces and full stops trimmed
    // ("每日任务" when nothing is left), cut to fit one folder name.
    static std::string shelf(std::string_view title);

    // The title as result file names carry it after their day key: made safe as in shelf() and
    // cut between characters so that "<day> <title> 99.md" fits one file name. A title of 40
    // emoji sequences can be longer than a file name may be.
    static std::string fileTitle(std::string_view title);
    // The instruction each of the routine's runs carries: "每日任务「<title>」", a line feed, the task.
    std::string instruction() const;

    // The member's weekly skill review: "岗位技能周评", Mondays at 09:00, with the public web.
    static Routine skillWatch(const Role& member);

    // The day key "%04d-%02d-%02d" of the date in the calendar's zone: it marks a routine's day,
    // names result files and groups results by day.
    static std::string dayKey(Date date, const Calendar& calendar);

    // The start of the day a day key names, in the current calendar; none unless the text is
    // exactly the key of an existing day ("2025-3-7" and "2025-02-30" give none).
    static std::optional<Date> calendarDate(std::string_view day);
    // The day of the saved result file: its recorded day, else the start of the run that made
    // it, else the day key its name begins with; none without a file.
    std::optional<Date> savedDay() const;

    // Whether the routine should be started now.
    bool due(Date now, const Calendar& calendar) const;
    // Marks today as done, without a run, when the routine would be due but for today's mark.
    void settle(Date now, const Calendar& calendar);
    // After a failed try: the next try 10, then 30 minutes later, or giving up for the day.
    void again(Date now);

    // Result files. The last result, cut to 6000 characters and
    // marked "（后文略）" when longer; none when there is no file or it cannot be read as UTF-8.
    // Only a regular file at the name itself is read (a link there is not followed), no more of
    // it than the cut needs, and its credentials are masked as the transcripts' are: the text
    // goes into the next run's prompt. (Defined in History, beside the mask.)
    std::optional<std::string> previous() const;
    // The prompt context of an unattended run: the day, the rules of a run without the user, the
    // window to check since the last run (else the last 7 days) and the previous result as data.
    std::string background(Date now, const std::optional<std::string>& previous) const;
    // Saves a result as "<day> <title>[ n].md" in `folder` (made with its parents), never over an
    // existing file, and returns its path. Throws ClientError: a sentence naming the folder when
    // it cannot be made or written to, or when the names up to " 99" are taken.
    std::string write(std::string_view text, Date now) const;
    // The saved result file when it belongs to the day of `date` (current calendar).
    std::optional<std::string> reportFile(Date date) const;

    bool operator==(const Routine&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("title", self.title);
        field("task", self.task);
        field("member", self.member);
        field("at", self.at);
        field("days", self.days);
        field("web", self.web);
        field("folder", self.folder);
        field("paused", self.paused);
        field("day", self.day);
        field("run", self.run);
        field("file", self.file);
        field("fileDay", self.fileDay);
        field("problem", self.problem);
        field("began", self.began);
        field("offset", self.offset);
        field("since", self.since);
        field("tries", self.tries);
        field("retry", self.retry);
    }
};

}  // namespace brivel
