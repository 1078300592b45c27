/*
 * Checks a month's operating figures and the members' goal metrics, and derives profit, remaining
 * gap, cost items and a review request from them. A missing figure makes `balance` and `gap`
 * absent, while `validate` reads it as zero in its comparisons. `OperatingMonth::validate` runs
 * each contribution's own check, and the first broken rule ends it with a ClientError. The
 * deriving methods do not validate first and store nothing, so they work on half-filled months as
 * well.
 */
#include "BrivelCore/Workspace/Operations.hpp"

#include <set>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

const Decimal zero;
const Decimal hundred(100);

// Text made only of whitespace counts as missing in the checks below.
bool blank(std::string_view text) { return Text::trimmed(text).empty(); }

Decimal sum(const std::vector<CostItem>& items) {
    Decimal total;
    for (const auto& item : items) total += item.amount;
    return total;
}

}  // namespace

void Contribution::validate() const {
    const bool targetFits = target && *target >= zero && (lowerIsBetter || *target > zero);
    if (blank(metric) || blank(unit) || blank(impact) || !targetFits) {
        throw ClientError("请填写指标、单位、经营贡献和目标值。上限目标可设为零。");
    }
    if (actual && (*actual < zero || blank(evidence))) throw ClientError("实际值必须非负，并附上依据和截至日期。");
    // Reading `*target` relies on the first check, which has already thrown when it is absent. A
    // missing actual counts as zero and passes.
    if (unit == "%" && (*target > hundred || actual.value_or(zero) > hundred)) throw ClientError("百分比不能超过 100。");
}

std::optional<bool> Contribution::attained() const {
    if (!target || !actual) return std::nullopt;
    // Meeting the target exactly counts either way: a cap of 5 with an actual of 5 is attained.
    return lowerIsBetter ? *actual <= *target : *actual >= *target;
}

// The last value of each row is `lowerIsBetter`, so true marks a cap. The rows carry no target, so
// a suggestion fails `validate` until one is entered.
std::vector<Contribution> Contribution::suggestions(Department department) {
    switch (department) {
        case Department::hr:
            return {
                {"关键岗位到岗并独立交付", "人", "按本月首次独立交付验收去重，补齐付费项目的交付能力", false},
                {"Skill 实际净节省工时", "小时", "同任务前后耗时差 × 真实使用次数，扣除配置与维护时间；不直接折算利润", false},
            };
        case Department::engineering:
            return {
                {"付费需求验收金额", "元", "按客户签收的需求去重，推动合同履约，不重复计入团队收入", false},
                {"故障阻断客户使用时长", "小时", "按事件记录合并重叠时段，降低退款与流失风险", true},
                {"新版本付费客户采用率", "%", "已使用新版核心功能的客户 ÷ 可升级付费客户；无适用客户时留空", false},
            };
        case Department::marketing:
            return {
                {"宣发带来的首次付费客户", "家", "按约定归因窗口和首笔付款记录去重，剔除全额退款，不按曝光或发帖数计", false},
                {"新增付费客户获客成本", "元/家", "同口径宣发投入 ÷ 新增付费客户数；无新增客户时留空", true},
            };
        case Department::other: break;
    }
    return {};
}

std::optional<Decimal> OperatingMonth::balance() const {
    if (!revenue || !costs) return std::nullopt;
    return *revenue - *costs;
}

// With revenue 100, costs 60 and a target of 50, the balance is 40 and the gap 10.
std::optional<Decimal> OperatingMonth::gap() const {
    const auto profit = balance();
    if (!profit || !target) return std::nullopt;
    return *target - *profit;
}

std::vector<CostItem> OperatingMonth::costBreakdown() const {
    // A kept list wins even when it is empty; `source` is then not read.
    if (costItems) return *costItems;
    if (!costs || *costs <= zero) return {};

    // Matches a name that starts with a Chinese or Latin letter, an amount with at most two
    // decimals, then 元. With costs of 300, "服务器 100 元，域名 200 元" yields two items; with costs of
    // 350 the same text yields none.
    static const Regex line(R"(([\p{Han}A-Za-z][\p{Han}A-Za-z ]*?)\s*([0-9]+(?:\.[0-9]{1,2})?)\s*元)");
    constexpr std::u32string_view spaces = U" \t";
    constexpr std::string_view monthly = "月费";
    std::vector<CostItem> items;
    for (const auto& match : line.allMatches(source)) {
        std::string name = Text::trimming(match.text(1), spaces);
        // "月费 服务器 100 元" names the server, not the monthly fee.
        if (name.starts_with(monthly) && name.size() > monthly.size()) {
            // A bare "月费" is no longer than the prefix and so keeps its name instead of becoming
            // empty.
            name = Text::trimming(std::string_view(name).substr(monthly.size()), spaces);
        }
        const auto amount = Decimal::parse(match.text(2));
        if (!amount || *amount <= zero) continue;
        // Revenue and target figures may stand in the same text and would spoil the sum if taken
        // as costs.
        if (name.find("收入") != std::string::npos || name.find("目标") != std::string::npos) continue;
        items.emplace_back(std::move(name), *amount);
    }
    // The comparison is exact, so one unmatched or extra amount discards the whole list rather
    // than returning part of it.
    if (items.size() < 2 || sum(items) != *costs) return {};
    return items;
}

void OperatingMonth::validate() const {
    if (target && *target <= zero) throw ClientError("利润目标应大于 0。");
    if (revenue.value_or(zero) < zero || costs.value_or(zero) < zero) throw ClientError("收入和成本不能为负。");
    // Tests presence, not value: a recorded revenue of 0 needs a source too.
    if ((revenue || costs) && blank(source)) throw ClientError("请标明经营数据的来源和截至日期。");
    if (costItems) {
        for (const auto& item : *costItems) {
            if (item.amount <= zero || blank(item.name)) throw ClientError("每条成本都要有名称和大于 0 的金额。");
        }
        // Absent costs count as zero here, so an empty list passes without them but a list with
        // items does not.
        if (sum(*costItems) != costs.value_or(zero)) throw ClientError("成本明细与总成本不一致。");
    }
    for (const auto& [member, contributions] : goals) {
        // Created anew for each member, so two members may share a metric name.
        std::set<std::string> metrics;
        for (const auto& contribution : contributions) {
            contribution.validate();
            // Names are compared trimmed and in lower case, so "Leads " and "leads" are
            // duplicates.
            if (!metrics.insert(Text::lowercased(Text::trimmed(contribution.metric))).second) {
                throw ClientError("该员工本月已有同名指标，请直接点击原指标更新。");
            }
        }
    }
}

std::optional<std::string> OperatingMonth::reviewDraft(const Role& role, std::string_view period) const {
    const auto entry = goals.find(role.rawValue);
    if (entry == goals.end() || entry->second.empty()) return std::nullopt;
    std::string lines;
    for (const auto& contribution : entry->second) {
        if (!lines.empty()) lines += "；";
        // A cap of 5 小时 reads "≤5小时"; other targets get "≥".
        const std::string target = contribution.target ? std::string(contribution.lowerIsBetter ? "≤" : "≥") +
                                                             contribution.target->text() + contribution.unit
                                                       : "未设定";
        const std::string actual = contribution.actual ? contribution.actual->text() + contribution.unit : "未录入";
        lines += "「" + contribution.metric + "」目标" + target + "，实际" + actual;
    }
    return "@" + role.title + " 请复盘 " + std::string(period) + "：" + lines +
           "。说明给客户带来的变化、对收入或成本的影响和依据。缺数据就指出缺口，不估算利润。提出下一步最值得做的一件事和验收标准，"
           "先不要执行。";
}

}  // namespace brivel
