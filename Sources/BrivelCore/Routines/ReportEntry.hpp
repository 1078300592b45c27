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

    ReportEntry(Role role, RunRecord record, Date day, std::string title, bool isReport)
        : role_(std::move(role)), record_(std::move(record)), day_(day), title_(std::move(title)), isReport_(isReport) {}

    const UUID& id() const { return record_.id; }
    // The run with its work order: the role of the report and the record's instruction, every
    // other field absent. Made when asked for, so that a long list holds only the role and the
    // record (under half the size of a task, with one copy of the instruction) and is quicker to
    // build and to free.
    DailyAgenda::Task task() const { return DailyAgenda::Task{record_.id, Assignment(role_, record_.instruction), record_}; }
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

    Role role_;
    RunRecord record_;
    Date day_;
    std::string title_;
    bool isReport_;
};

}  // namespace brivel
