/*
 * Pulls the task table of a plan out of Markdown text and words a short recommendation from a
 * plan's jobs. The table reader walks the trimmed lines once, tracking whether it is inside a code
 * fence and under a next-phase heading, and settles the answer at the first matching header: all
 * the rows, or nothing if one of them breaks a rule. The recommendation rests on the jobs marked
 * P0 and changes nothing.
 */
#include "BrivelCore/Initiatives/PhasePlan.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Initiatives/MarkerCells.hpp"

namespace brivel {

namespace {

constexpr std::size_t taskLimit = 500;

bool isStar(char32_t c) { return c == U'*'; }

// The cells of a table line; none unless it starts and ends with "|".
std::vector<std::string> cells(const std::string& line) {
    // The length check refuses a lone "|", which both starts and ends with the bar, and keeps
    // size() - 2 from wrapping around.
    if (line.size() < 2 || !line.starts_with('|') || !line.ends_with('|')) return {};
    std::vector<std::string> result;
    for (const std::string& piece : splitAt(std::string_view(line).substr(1, line.size() - 2), '|'))
        result.push_back(Text::trimming(Text::trimmedOfWhitespace(piece), isStar));
    return result;
}

// A row's cells hashed together, so that a long table finds its repeated rows in one pass.
struct RowHash {
    // The multiplication comes before the xor, so the same cells in another order usually hash
    // differently. Equal hashes prove nothing; the set still compares the rows themselves.
    std::size_t operator()(const std::vector<std::string>& row) const {
        std::size_t hash = row.size();
        for (const std::string& cell : row) hash = hash * 1'000'003 ^ std::hash<std::string>()(cell);
        return hash;
    }
};

// At least one dash and nothing but dashes and colons: ":--:" and "-" pass, ":" and an empty cell
// do not.
bool separatorCell(const std::string& cell) {
    return cell.find('-') != cell.npos && cell.find_first_not_of("-:") == cell.npos;
}

}  // namespace

std::optional<std::vector<std::vector<std::string>>> PhasePlan::rows(std::string_view text) {
    std::vector<std::string> lines;
    for (const std::string& line : splitAt(text, '\n')) lines.push_back(Text::trimmed(line));
    bool fenced = false;
    bool section = false;
    const std::vector<std::string> header{"优先级", "负责人", "任务"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("```") || line.starts_with("~~~")) {
            fenced = !fenced;
            continue;
        }
        if (fenced || line.empty()) continue;
        if (line.starts_with('#')) {
            // Each heading outside a fence sets the flag anew, whatever its level, so a subheading
            // without these words ends the section.
            section = line.find("下一阶段") != line.npos || line.find("下一轮") != line.npos;
            continue;
        }
        // A header needs two more lines, its separator and one row, so one on the last two lines
        // is passed over.
        if (!section || i + 2 >= lines.size() || cells(line) != header) continue;

        const std::vector<std::string> separator = cells(lines[i + 1]);
        if (separator.size() != 3 || !std::all_of(separator.begin(), separator.end(), separatorCell)) return std::nullopt;
        std::vector<std::vector<std::string>> body;
        // The rows seen so far, by their place in `body`, so that none is copied to be found.
        const auto hash = [&](std::size_t at) { return RowHash()(body[at]); };
        const auto same = [&](std::size_t a, std::size_t b) { return body[a] == body[b]; };
        std::unordered_set<std::size_t, decltype(hash), decltype(same)> seen(16, hash, same);
        // The first line that does not start with "|", a blank one included, ends the table. A
        // line that starts with the bar but does not end with it has no cells and refuses the
        // whole table.
        for (std::size_t k = i + 2; k < lines.size() && lines[k].starts_with('|'); ++k) {
            std::vector<std::string> row = cells(lines[k]);
            if (row.size() != 3) return std::nullopt;
            if (row[0] != "P0" && row[0] != "P1" && row[0] != "P2") return std::nullopt;
            const std::size_t taskLength = Text::characterCount(row[2]);
            if (row[1].empty() || taskLength < 1 || taskLength > taskLimit) return std::nullopt;
            body.push_back(std::move(row));
            // The row must already be in `body`, because the set hashes and compares rows through
            // their index. Indices also stay good when `body` reallocates.
            if (!seen.insert(body.size() - 1).second) return std::nullopt;
        }
        if (body.empty()) return std::nullopt;
        return body;
    }
    return std::nullopt;
}

std::vector<PhasePlan::Job> PhasePlan::urgent() const {
    std::vector<Job> result;
    for (const Job& job : jobs)
        if (job.priority == "P0") result.push_back(job);
    return result;
}

std::string PhasePlan::recommendation() const {
    const std::size_t count = urgent().size();
    if (count == 0) return "这 " + std::to_string(jobs.size()) + " 项均为后续建议。建议先收尾，条件具备后再安排。";
    std::string text = "有 " + std::to_string(count) + " 项 P0 建议，请先核对已有成果，只补缺口。";
    // With 5 jobs of which 2 are P0, the text names 2 and then the other 3; when all are P0, this
    // sentence is left out.
    if (count != jobs.size()) text += "通过验收后再安排其余 " + std::to_string(jobs.size() - count) + " 项。";
    return text;
}

}  // namespace brivel
