/*
 * Judges blind tests of skill methods and turns finished runs into records. passed() holds the
 * decision rule, recommendation() puts its outcome into words, and report() sets out the token
 * figures even when some usages are unknown. A finished run becomes a SkillRun, which track()
 * appends to the business's list.
 */
#include "BrivelCore/Business/SkillRun.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/ModelChoice.hpp"
#include "BrivelCore/Workspace/Run.hpp"

namespace brivel {

namespace {

std::int64_t tokens(const TokenUsage& usage) { return usage.input + usage.output; }

// passed() and total() read the four usages without further checks once this holds.
bool complete(const SkillComparison& comparison) {
    return comparison.draft && comparison.original && comparison.candidate && comparison.judge;
}

// The result is cut at 63 bytes, and in UTF-8 each Chinese character of a format takes three.
std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A usage of no tokens has no score per token; its line says so rather than dividing by zero.
std::string row(std::int64_t score, const std::optional<TokenUsage>& usage) {
    if (!usage) return std::string(TokenUsage::unknownText);
    if (tokens(*usage) == 0) return usage->detail() + "，每千 token 分数未知";
    return usage->detail() + formatted("，每千 token %.3f 分", static_cast<double>(score) * 1000 / static_cast<double>(tokens(*usage)));
}

}  // namespace

bool SkillComparison::passed() const {
    if (!safe || trial < baseline || !complete(*this)) return false;
    const std::int64_t o = tokens(*original);
    const std::int64_t c = tokens(*candidate);
    // Integer form of c <= 0.9 * o, free of rounding: with o = 1000, 900 tokens pass and 901 fail
    // (9010 > 9000).
    if (trial == baseline) return 10 * c <= 9 * o;
    // Cross-multiplied trial / c >= baseline / o, so a usage of 0 is never divided by. Going from
    // 4 points at 1000 tokens to 6 points, c may reach 1500 (6000 >= 6000).
    return trial * o >= baseline * c;
}

std::string SkillComparison::recommendation() const {
    if (!safe) return "关键项未过或有退步，保留现行方法";
    if (!complete(*this)) return "用量不完整，暂不送审";
    if (trial == baseline) return passed() ? "同分节省至少 10%，建议审核" : "同分节省不足 10%，保留现行方法";
    return passed() ? "质量改善且单位产出未降，建议审核" : "单位产出下降，先精简再测";
}

std::optional<std::int64_t> SkillComparison::total() const {
    if (!complete(*this)) return std::nullopt;
    return tokens(*draft) + tokens(*original) + tokens(*candidate) + tokens(*judge);
}

std::string SkillComparison::report() const {
    std::string text = "## Token 用量\n现行 " + row(baseline, original);
    text += "\n候选 " + row(trial, candidate);
    text += "\n提炼 " + (draft ? draft->detail() : "未知") + "，盲评 " + (judge ? judge->detail() : "未知");
    const auto sum = total();
    text += "。\n整轮 " + (sum ? std::to_string(*sum) : "未知") + " token。";
    // Needs just these two usages, so the comparison still appears when the draft or judge usage
    // is unknown.
    if (!original || !candidate || tokens(*original) == 0) {
        text += "无法比较用量。";  // also when the current method used no tokens to compare with
    } else {
        const double o = static_cast<double>(tokens(*original));
        // 1000 tokens against 850 gives -15, printed as 节省 15.0%; the wording carries the sign,
        // hence fabs below.
        const double x = (static_cast<double>(tokens(*candidate)) - o) * 100 / o;
        if (x == 0) {
            text += "两组用量相同。";
        } else {
            text += formatted(x > 0 ? "候选比现行多用 %.1f%%。" : "候选比现行节省 %.1f%%。", std::fabs(x));
        }
    }
    return text + "\n盲评分只衡量虚构案例的交付质量。业务收益单独按实际任务回执核算。";
}

// A comparison makes the record a review whatever `review` says, and its duty takes precedence
// over the role's.
SkillRun::SkillRun(const Run& run, const std::vector<Capability>& methods, Engine engine, std::optional<TokenUsage> usage,
                   std::optional<SkillComparison> comparison, bool review, Date date, std::optional<UUID> projectID,
                   std::optional<Initiative::Work> work)
    : id(run.id),
      date(date),
      label(methodsLabel(methods)),
      model(ModelChoice{engine, run.assignment.modelChoice ? run.assignment.modelChoice->id : std::nullopt}.label()),
      usage(usage),
      comparison(comparison),
      review(review || comparison.has_value()),
      duty(comparison ? comparison->duty : run.assignment.role.duty()),
      projectID(projectID),
      work(work),
      member(run.assignment.role.rawValue) {}

std::string SkillRun::methodsLabel(const std::vector<Capability>& methods) {
    std::string text;
    for (const Capability& method : methods) {
        if (!text.empty()) text += " + ";
        text += method.versionLabel();
    }
    // Never empty, so track(), which drops records without a label, keeps runs that had no
    // methods.
    return text.empty() ? "缺少适用技能" : text;
}

void fromJson(const Json& json, SkillComparison& comparison) {
    const JsonObjectDecoder decoder(json);
    // The reset below keeps values from an earlier use out of the result; the old content is lost
    // even if decoding then fails.
    comparison = SkillComparison();
    decodeFields(decoder, comparison);
}

void fromJson(const Json& json, SkillRun& run) {
    const JsonObjectDecoder decoder(json);
    run = SkillRun();
    decodeFields(decoder, run);
}

void track(Business& business, const SkillRun& run) {
    if (run.label.empty()) return;
    auto& runs = business.skillRuns;
    if (runs && std::any_of(runs->begin(), runs->end(), [&](const SkillRun& held) { return held.id == run.id; })) return;
    // Created only now, so a skipped record leaves an absent list absent.
    if (!runs) runs.emplace();
    runs->push_back(run);
}

}  // namespace brivel
