#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Routines/DailyAgenda.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

// One result of a finished run in the report list: the run, the day it belongs to, a one-line
// title and whether it reads like a report. Made only by `Workspace::reportEntries`.
struct Workspace::ReportEntry {
    // Where the documents a reply names may lie: the team's result and project folders, and the
    // folder a relative reference is read in (the run's project folder), itself allowed too.
    struct Places {
        std::vector<std::string> folders;
        std::optional<std::string> base;
    };

    ReportEntry(DailyAgenda::Task task, Date day, std::string title, bool isReport)
        : task_(std::move(task)), day_(day), title_(std::move(title)), isReport_(isReport) {}

    const UUID& id() const { return task_.id; }
    const DailyAgenda::Task& task() const { return task_; }
    Date day() const { return day_; }
    const std::string& title() const { return title_; }
    bool isReport() const { return isReport_; }

    // The documents a reply names (Markdown link targets, names after 附件 or 已生成/已保存/已导出,
    // a file name alone on a line), in order of appearance and each once, as links to open:
    // "file://" links of files inside one of the places, and http or https links. A reference
    // to anywhere else, by another scheme or outside the places, is dropped: the text is an
    // agent's, and what the interface opens must be the user's own results.
    static std::vector<std::string> documents(std::string_view text, const Places& places);
    // Whether the reply opens with a report heading (level one to three, among its first eight
    // lines, holding a report word such as 日报 or 市场分析, or the word canvas) or names a
    // document.
    static bool structured(std::string_view text, const Places& places);

    bool operator==(const ReportEntry&) const = default;

private:
    friend class Workspace;  // gives an entry its routine day when the scan meets the mark

    DailyAgenda::Task task_;
    Date day_;
    std::string title_;
    bool isReport_;
};

}  // namespace brivel
