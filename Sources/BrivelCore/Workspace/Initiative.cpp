/*
 * Translates works to and from their stored texts and gives their names and duties, along with a
 * few small readings of the record. Standard works are looked up in one table, while packages are
 * built from their index, numbered one higher in text. JSON decoding goes through fromRawValue, so
 * what rawValue writes must stay readable there.
 */
#include "BrivelCore/Workspace/Initiative.hpp"

#include <array>
#include <charconv>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

struct WorkRow {
    Initiative::Work::Kind kind;
    std::string_view rawValue;
    std::string_view name;
    std::string_view duty;
};

using Kind = Initiative::Work::Kind;

// Every kind except package needs a row, since rawValue, name and duty use the lookup result
// without a null check. The second column is what JSON stores, so changing it makes saved records
// unreadable. The duty text also decides Work::required, and the row order is that of standard().
constexpr std::array<WorkRow, 15> workTable{{
    {Kind::research, "research", "找需求", "产品"},
    {Kind::plan, "plan", "产品计划", "产品"},
    {Kind::tech, "tech", "评估方案和工期", "研发"},
    {Kind::supply, "supply", "评估物料和交期", "采购"},
    {Kind::market, "market", "评估获客", "市场"},
    {Kind::sales, "sales", "评估成交", "销售"},
    {Kind::cost, "cost", "核算成本", "财务"},
    {Kind::proposal, "proposal", "写立项书", "产品"},
    {Kind::build, "build", "带队开发", "研发"},
    {Kind::content, "content", "准备发布内容", "市场"},
    {Kind::leads, "leads", "准备线索跟踪", "销售"},
    {Kind::operations, "operations", "验证部署与运维", "运维"},
    {Kind::acceptance, "acceptance", "验收与汇总", "产品"},
    {Kind::purchaseCheck, "purchaseCheck", "采购成品复核", "采购"},
    {Kind::actualCost, "actualCost", "核对实际投入", "财务"},
}};

const WorkRow* row(Kind kind) {
    for (const WorkRow& candidate : workTable)
        if (candidate.kind == kind) return &candidate;
    // Reached for package, which the callers handle before they look up a row.
    return nullptr;
}

constexpr std::string_view packagePrefix = "task";

}  // namespace

std::string Initiative::Work::rawValue() const {
    if (kind == Kind::package) return std::string(packagePrefix) + std::to_string(index + 1);
    return std::string(row(kind)->rawValue);
}

std::optional<Initiative::Work> Initiative::Work::fromRawValue(std::string_view text) {
    for (const WorkRow& candidate : workTable)
        if (candidate.rawValue == text) return Work(candidate.kind);
    if (!text.starts_with(packagePrefix)) return std::nullopt;
    std::string_view number = text.substr(packagePrefix.size());
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts none for an unsigned type. "task+3"
    // gives package(2), while "task+-3" fails to parse.
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A digit run beyond 64 bits is out of range here and names no work, rather than wrapping.
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    // Refusing zero keeps value - 1 from wrapping round to the largest index.
    if (negative || value < 1) return std::nullopt;
    return package(value - 1);
}

std::string Initiative::Work::name() const {
    if (kind == Kind::package) return "任务 " + std::to_string(index + 1);
    return std::string(row(kind)->name);
}

std::string_view Initiative::Work::duty() const {
    if (kind == Kind::package) return "指定员工";
    return row(kind)->duty;
}

const std::vector<Initiative::Work>& Initiative::Work::standard() {
    static const std::vector<Work> works = [] {
        std::vector<Work> list;
        for (const WorkRow& candidate : workTable) list.emplace_back(candidate.kind);
        return list;
    }();
    return works;
}

const std::vector<std::string>& Initiative::MaterialReview::items() {
    // These names are the keys of the records map, so a renamed item no longer matches reviews
    // saved earlier.
    static const std::vector<std::string> names{"竞品与用户证据",     "定价与回本依据",   "宣发渠道与停止条件",
                                                "产品版本和实际流程", "网站与移动端预览", "演示视频和文案",
                                                "测试数据及复测结果"};
    return names;
}

Initiative::Step freshStep(const Initiative::Work& work) {
    Initiative::Step step;
    step.work = work;
    return step;
}

std::string Initiative::title() const {
    const auto pieces = Text::lines(goal, Text::EmptyLines::omit);
    // The fallback avoids calling front on an empty list when the goal has no usable line.
    const std::string_view line = pieces.empty() ? std::string_view(goal) : pieces.front();
    constexpr std::size_t limit = 24;
    // The limit counts characters, not bytes; a line of 30 becomes its first 24 and the ellipsis.
    if (Text::characterCount(line) > limit) return Text::characterPrefix(line, limit) + "…";
    return std::string(line);
}

bool Initiative::searchesPublicSources() const {
    return stage == Stage::preparing && !trial && publicResearch.value_or(false);
}

std::optional<PhasePlan::Job> Initiative::job(const Work& work) const {
    // A package index can lie beyond the current plan, since any stored number from 1 up decodes
    // to a work.
    if (work.kind != Work::Kind::package || !phase || work.index >= phase->jobs.size()) return std::nullopt;
    return phase->jobs[work.index];
}

// JSON forms.

Json toJson(const Initiative::Work& work) { return Json(work.rawValue()); }

void fromJson(const Json& json, Initiative::Work& work) {
    const auto found = Initiative::Work::fromRawValue(detail::expectString(json));
    // Thrown before the assignment, so the caller's work keeps its old value.
    if (!found) throw DecodingError::dataCorrupted("未知项目步骤");
    work = *found;
}

}  // namespace brivel
