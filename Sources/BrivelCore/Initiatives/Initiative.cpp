/*
 * Holds the fixed table of project work kinds, the texts derived from it, a few questions asked of
 * an initiative, and the JSON forms of the initiative and its parts. A work is stored as one short
 * text: a table kind by its raw value, a package by a numbered one. Reading an initiative
 * therefore passes each stored work through the same parser that other callers use, and a text
 * that names no work stops the read.
 */
#include "BrivelCore/Initiatives/Initiative.hpp"

#include <array>
#include <charconv>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// The views point at string literals, which is why duty() can hand one out without tying it to a
// Work's lifetime.
struct WorkRow {
    Initiative::Work::Kind kind;
    std::string_view rawValue;
    std::string_view name;
    std::string_view duty;
};

using Kind = Initiative::Work::Kind;

// The row order is the order of standard(), and the raw values are what the JSON holds, so
// changing one makes stored steps unreadable. Package has no row because its texts carry a number.
// The array size must equal the number of rows: a larger one would add blank rows, and an empty
// text would then match one of them.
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

// Gives null for a kind without a row. The callers below dereference the result unchecked, so they
// must deal with package first, and another kind added without a row would break them.
const WorkRow* row(Kind kind) {
    for (const WorkRow& candidate : workTable)
        if (candidate.kind == kind) return &candidate;
    return nullptr;
}

// No raw value in the table begins with this prefix, so a package text cannot be taken for a table
// kind.
constexpr std::string_view packagePrefix = "task";

}  // namespace

// The index counts from zero and the text from one: index 0 is written "task1". fromRawValue
// subtracts the one again.
std::string Initiative::Work::rawValue() const {
    if (kind == Kind::package) return std::string(packagePrefix) + std::to_string(index + 1);
    return std::string(row(kind)->rawValue);
}

// Tries the table for an exact match, then a prefix followed by a number. "task3" gives the
// package with index 2, while "task", "task0", "task-1" and "task2x" give nothing. "task+3" and
// "task03" are accepted too and are written back as "task3".
std::optional<Initiative::Work> Initiative::Work::fromRawValue(std::string_view text) {
    for (const WorkRow& candidate : workTable)
        if (candidate.rawValue == text) return Work(candidate.kind);
    if (!text.starts_with(packagePrefix)) return std::nullopt;
    std::string_view number = text.substr(packagePrefix.size());
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading plus, nor a
    // minus for an unsigned value. A second sign, as in "+-3", still fails in the parse.
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A digit run beyond 64 bits is out of range here and names no work, rather than wrapping.
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    // Zero has to be refused before the subtraction below, which would otherwise wrap to the
    // largest index.
    if (negative || value < 1) return std::nullopt;
    return package(value - 1);
}

// Shows the same one-based number as rawValue(), so "task3" and the displayed name agree.
std::string Initiative::Work::name() const {
    if (kind == Kind::package) return "任务 " + std::to_string(index + 1);
    return std::string(row(kind)->name);
}

std::string_view Initiative::Work::duty() const {
    if (kind == Kind::package) return "指定员工";
    return row(kind)->duty;
}

// Built once, on the first call, and shared afterwards, so the reference stays valid. Packages are
// not in the list, as their number depends on the phase.
const std::vector<Initiative::Work>& Initiative::Work::standard() {
    static const std::vector<Work> works = [] {
        std::vector<Work> list;
        for (const WorkRow& candidate : workTable) list.emplace_back(candidate.kind);
        return list;
    }();
    return works;
}

const std::vector<std::string>& Initiative::MaterialReview::items() {
    static const std::vector<std::string> names{"竞品与用户证据",     "定价与回本依据",   "宣发渠道与停止条件",
                                                "产品版本和实际流程", "网站与移动端预览", "演示视频和文案",
                                                "测试数据及复测结果"};
    return names;
}

// Everything but the work keeps the defaults that Step declares.
Initiative::Step freshStep(const Initiative::Work& work) {
    Initiative::Step step;
    step.work = work;
    return step;
}

// Uses the first line of the goal that is not empty, or the goal itself if there is none. A line
// of 24 characters is kept whole; one of 25 becomes its first 24 and an ellipsis. Characters are
// counted, not bytes, so a Chinese goal is not cut inside a character.
std::string Initiative::title() const {
    const auto pieces = Text::lines(goal, Text::EmptyLines::omit);
    const std::string_view line = pieces.empty() ? std::string_view(goal) : pieces.front();
    constexpr std::size_t limit = 24;
    if (Text::characterCount(line) > limit) return Text::characterPrefix(line, limit) + "…";
    return std::string(line);
}

// An unset publicResearch counts as no.
bool Initiative::searchesPublicSources() const {
    return stage == Stage::preparing && !trial && publicResearch.value_or(false);
}

// The index is checked against the current phase because a parsed work can carry any number:
// "task9" in a phase of three jobs gives nothing. The job is returned as a copy, so changing it
// leaves the phase as it was.
std::optional<PhasePlan::Job> Initiative::job(const Work& work) const {
    if (work.kind != Work::Kind::package || !phase || work.index >= phase->jobs.size()) return std::nullopt;
    return phase->jobs[work.index];
}

// JSON forms.

Json toJson(const Initiative::Stage& stage) { return Initiative::stageTexts.encode(stage); }
// Each enum uses one text table for both directions, so a value added there is covered for writing
// and reading alike.
void fromJson(const Json& json, Initiative::Stage& stage) { Initiative::stageTexts.decode(json, stage); }
Json toJson(const Initiative::Status& status) { return Initiative::statusTexts.encode(status); }
void fromJson(const Json& json, Initiative::Status& status) { Initiative::statusTexts.decode(json, status); }

Json toJson(const Initiative::Work& work) { return Json(work.rawValue()); }

// The work is assigned only after its text has been recognised; an unknown text throws and leaves
// the target untouched.
void fromJson(const Json& json, Initiative::Work& work) {
    const auto found = Initiative::Work::fromRawValue(detail::expectString(json));
    if (!found) throw DecodingError::dataCorrupted("未知项目步骤");
    work = *found;
}

Json toJson(const Initiative::Step& step) {
    return JsonObjectEncoder()
        .field("work", step.work)
        .field("status", step.status)
        .field("member", step.member)
        .field("run", step.run)
        .field("question", step.question)
        .field("result", step.result)
        .field("archivedTitle", step.archivedTitle)
        .take();
}

// Work, status and result must be present; a step without a member, run, question or archived
// title can still be read.
void fromJson(const Json& json, Initiative::Step& step) {
    const JsonObjectDecoder decoder(json);
    decoder.required("work", step.work);
    decoder.required("status", step.status);
    decoder.optional("member", step.member);
    decoder.optional("run", step.run);
    decoder.optional("question", step.question);
    decoder.required("result", step.result);
    decoder.optional("archivedTitle", step.archivedTitle);
}

Json toJson(const Initiative::Post& post) {
    return JsonObjectEncoder()
        .field("id", post.id)
        .field("platform", post.platform)
        .field("link", post.link)
        .field("views", post.views)
        .take();
}

void fromJson(const Json& json, Initiative::Post& post) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", post.id);
    decoder.required("platform", post.platform);
    decoder.required("link", post.link);
    // A post may come without a view count.
    decoder.optional("views", post.views);
}

Json toJson(const Initiative::ReleaseRecord& record) {
    return JsonObjectEncoder()
        .field("review", record.review)
        .field("version", record.version)
        .field("target", record.target)
        .field("rollback", record.rollback)
        .field("receipt", record.receipt)
        .field("recorded", record.recorded)
        .take();
}

// Every key is required here, so a partly filled release record is not accepted.
void fromJson(const Json& json, Initiative::ReleaseRecord& record) {
    const JsonObjectDecoder decoder(json);
    decoder.required("review", record.review);
    decoder.required("version", record.version);
    decoder.required("target", record.target);
    decoder.required("rollback", record.rollback);
    decoder.required("receipt", record.receipt);
    decoder.required("recorded", record.recorded);
}

Json toJson(const Initiative::MaterialReview& review) {
    return JsonObjectEncoder()
        .field("run", review.run)
        .field("records", review.records)
        .field("approvedAt", review.approvedAt)
        .take();
}

void fromJson(const Json& json, Initiative::MaterialReview& review) {
    const JsonObjectDecoder decoder(json);
    decoder.required("run", review.run);
    decoder.required("records", review.records);
    decoder.required("approvedAt", review.approvedAt);
}

// The keys must stay the same as those in the reader below; a field added to one side alone is
// lost on a round trip.
Json toJson(const Initiative& initiative) {
    return JsonObjectEncoder()
        .field("id", initiative.id)
        .field("created", initiative.created)
        .field("ownerID", initiative.ownerID)
        .field("sourceRun", initiative.sourceRun)
        .field("goal", initiative.goal)
        .field("stage", initiative.stage)
        .field("steps", initiative.steps)
        .field("note", initiative.note)
        .field("approved", initiative.approved)
        .field("trial", initiative.trial)
        .field("correction", initiative.correction)
        .field("correctionReview", initiative.correctionReview)
        .field("previousRounds", initiative.previousRounds)
        .field("phase", initiative.phase)
        .field("remainingPhase", initiative.remainingPhase)
        .field("dismissedPhase", initiative.dismissedPhase)
        .field("evidence", initiative.evidence)
        .field("priorReviews", initiative.priorReviews)
        .field("release", initiative.release)
        .field("materials", initiative.materials)
        .field("researchNotes", initiative.researchNotes)
        .field("publicResearch", initiative.publicResearch)
        .field("posts", initiative.posts)
        .take();
}

// Keys read as optional may be missing from a record, so a new field belongs with them if existing
// data is to stay readable. Fields are filled in one after another: when a later one throws, the
// earlier ones are already overwritten, so the target should not be used after a failure.
void fromJson(const Json& json, Initiative& initiative) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", initiative.id);
    decoder.required("created", initiative.created);
    decoder.optional("ownerID", initiative.ownerID);
    decoder.optional("sourceRun", initiative.sourceRun);
    decoder.required("goal", initiative.goal);
    decoder.required("stage", initiative.stage);
    decoder.required("steps", initiative.steps);
    decoder.required("note", initiative.note);
    decoder.optional("approved", initiative.approved);
    decoder.optional("trial", initiative.trial);
    decoder.optional("correction", initiative.correction);
    decoder.optional("correctionReview", initiative.correctionReview);
    decoder.optional("previousRounds", initiative.previousRounds);
    decoder.optional("phase", initiative.phase);
    decoder.optional("remainingPhase", initiative.remainingPhase);
    decoder.optional("dismissedPhase", initiative.dismissedPhase);
    decoder.optional("evidence", initiative.evidence);
    decoder.optional("priorReviews", initiative.priorReviews);
    decoder.optional("release", initiative.release);
    decoder.optional("materials", initiative.materials);
    decoder.optional("researchNotes", initiative.researchNotes);
    decoder.optional("publicResearch", initiative.publicResearch);
    decoder.required("posts", initiative.posts);
}

}  // namespace brivel
