#include "BrivelCore/Workspace/PhasePlan.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/MarkerCells.hpp"

namespace brivel {

namespace {

constexpr std::size_t taskLimit = 500;

bool isStar(char32_t c) { return c == U'*'; }

// The cells of a table line; none unless it starts and ends with "|".
std::vector<std::string> cells(std::string_view line) {
    if (line.size() < 2 || !line.starts_with('|') || !line.ends_with('|')) return {};
    std::vector<std::string> result;
    for (const std::string& piece : splitAt(line.substr(1, line.size() - 2), '|'))
        result.push_back(Text::trimming(Text::trimmedOfWhitespace(piece), isStar));
    return result;
}

// A row's cells hashed together.
std::size_t rowHash(const std::vector<std::string>& row) {
    std::size_t hash = row.size();
    for (const std::string& cell : row) hash = hash * 1'000'003 ^ std::hash<std::string>()(cell);
    return hash;
}

// Whether a row of the table comes twice. The rows' hashes are laid side by side and sorted, rows
// of one hash by their cells, so that a long table is checked without a node per row and repeats
// meet as neighbours; cells are compared only where hashes are equal.
bool repeats(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::pair<std::size_t, std::size_t>> order;  // (hash, place in rows)
    order.reserve(rows.size());
    for (std::size_t at = 0; at < rows.size(); ++at) order.emplace_back(rowHash(rows[at]), at);
    const auto before = [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : rows[a.second] < rows[b.second];
    };
    std::sort(order.begin(), order.end(), before);
    for (std::size_t i = 1; i < order.size(); ++i)
        if (order[i].first == order[i - 1].first && rows[order[i].second] == rows[order[i - 1].second]) return true;
    return false;
}

bool separatorCell(const std::string& cell) {
    return cell.find('-') != cell.npos && cell.find_first_not_of("-:") == cell.npos;
}

// The text's pieces between line feeds (the one after the last line feed too), each trimmed as it
// is taken, so that a long text is never held as a list of its lines.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool more() const { return next_ != std::string_view::npos; }
    std::string take() {
        const std::size_t end = text_.find('\n', next_);
        const std::string_view piece = text_.substr(next_, end == text_.npos ? text_.npos : end - next_);
        next_ = end == text_.npos ? text_.npos : end + 1;
        return Text::trimmed(piece);
    }
    // Whether at least `count` pieces are still to be taken.
    bool left(std::size_t count) const {
        std::size_t at = next_;
        for (std::size_t seen = 0; seen < count; ++seen) {
            if (at == std::string_view::npos) return false;
            const std::size_t end = text_.find('\n', at);
            at = end == text_.npos ? text_.npos : end + 1;
        }
        return true;
    }

private:
    std::string_view text_;
    std::size_t next_ = 0;
};

}  // namespace

std::optional<std::vector<std::vector<std::string>>> PhasePlan::rows(std::string_view text) {
    Lines lines(text);
    bool fenced = false;
    bool section = false;
    const std::vector<std::string> header{"优先级", "负责人", "任务"};
    while (lines.more()) {
        const std::string line = lines.take();
        if (line.starts_with("```") || line.starts_with("~~~")) {
            fenced = !fenced;
            continue;
        }
        if (fenced || line.empty()) continue;
        if (line.starts_with('#')) {
            section = line.find("下一阶段") != line.npos || line.find("下一轮") != line.npos;
            continue;
        }
        // The header counts with a separator line and at least one more line after it.
        if (!section || !lines.left(2) || cells(line) != header) continue;

        const std::vector<std::string> separator = cells(lines.take());
        if (separator.size() != 3 || !std::all_of(separator.begin(), separator.end(), separatorCell)) return std::nullopt;
        std::vector<std::vector<std::string>> body;
        while (lines.more()) {
            const std::string line = lines.take();
            if (!line.starts_with('|')) break;
            std::vector<std::string> row = cells(line);
            if (row.size() != 3) return std::nullopt;
            if (row[0] != "P0" && row[0] != "P1" && row[0] != "P2") return std::nullopt;
            const std::size_t taskLength = Text::characterCount(row[2]);
            if (row[1].empty() || taskLength < 1 || taskLength > taskLimit) return std::nullopt;
            body.push_back(std::move(row));
        }
        if (body.empty() || repeats(body)) return std::nullopt;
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
    if (count != jobs.size()) text += "通过验收后再安排其余 " + std::to_string(jobs.size() - count) + " 项。";
    return text;
}

}  // namespace brivel
