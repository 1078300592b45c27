#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/Estimate.hpp"
#include "BrivelCore/Workspace/PhasePlan.hpp"
#include "BrivelCore/Workspace/ProjectTrial.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

class Calendar;

// One project of the team from the user's goal to its release. A plain value: every operation
// changes the caller's copy, and one whose guard does not hold changes nothing.
struct Initiative {
    // Stored as the text shown to the user.
    enum class Stage { preparing, deciding, running, parked, release, done, dropped };
    static constexpr RawValues<Stage, 7> stageTexts{"Stage",
                                                    {{Stage::preparing, "准备立项"},
                                                     {Stage::deciding, "等你立项"},
                                                     {Stage::running, "执行中"},
                                                     {Stage::parked, "阶段已收尾"},
                                                     {Stage::release, "上线评审"},
                                                     {Stage::done, "已完成"},
                                                     {Stage::dropped, "不做"}}};
    friend constexpr const auto& rawValues(Stage) { return stageTexts; }

    enum class Status { waiting, running, asking, done, failed, absent };
    static constexpr RawValues<Status, 6> statusTexts{"Status",
                                                      {{Status::waiting, "waiting"},
                                                       {Status::running, "running"},
                                                       {Status::asking, "asking"},
                                                       {Status::done, "done"},
                                                       {Status::failed, "failed"},
                                                       {Status::absent, "absent"}}};
    friend constexpr const auto& rawValues(Status) { return statusTexts; }

    // A kind of work: one of the fifteen standard works, or the job at `index` of the phase plan.
    struct Work {
        enum class Kind {
            research, plan, tech, supply, market, sales, cost, proposal,
            build, content, leads, operations, acceptance, purchaseCheck, actualCost,
            package,
        };

        Kind kind = Kind::research;
        std::uint64_t index = 0;  // package only; 0 for every other kind

        constexpr Work() = default;
        constexpr Work(Kind kind) : kind(kind) {}  // implicit: a standard work
        static constexpr Work package(std::uint64_t index) {
            Work work(Kind::package);
            work.index = index;
            return work;
        }

        // "research" ... "actualCost"; "task" and index + 1 for a package.
        std::string rawValue() const;
        // The fifteen standard texts exactly, or "task" and a decimal k >= 1 (optional sign)
        // giving package(k - 1). A number too large for 64 bits names no work.
        static std::optional<Work> fromRawValue(std::string_view text);

        std::string name() const;       // "找需求" ... "任务 3"
        std::string_view duty() const;  // the duty text of the member who does it
        bool required() const { return duty() == "产品"; }
        ProjectTrial::Right trialRight() const;
        // The risk-check instruction of the work (Workspace/Initiative+RiskCheck.cpp).
        std::string riskCheck() const;

        // The fifteen standard works in table order.
        static const std::vector<Work>& standard();

        bool operator==(const Work&) const = default;
    };

    struct Step {
        // Declared, so that std::optional<Step> inside this class can see it before the class
        // is complete (clang checks constructibility there).
        Step() {}

        Work work;
        Status status = Status::waiting;
        std::optional<std::string> member;
        std::optional<UUID> run;
        std::optional<UUID> question;
        std::string result;
        std::optional<std::string> archivedTitle;

        const Work& id() const { return work; }
        // The estimate read from `result`.
        std::optional<Estimate> estimate() const { return Estimate::from(result); }

        bool operator==(const Step&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("work", self.work);
            field("status", self.status);
            field("member", self.member);
            field("run", self.run);
            field("question", self.question);
            field("result", self.result);
            field("archivedTitle", self.archivedTitle);
        }
    };

    struct Post {
        UUID id;
        std::string platform;
        std::string link;
        std::optional<std::int64_t> views;

        Post() = default;
        Post(std::string platform, std::string link, std::optional<std::int64_t> views = std::nullopt)
            : platform(std::move(platform)), link(std::move(link)), views(views) {}

        bool operator==(const Post&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("id", self.id);
            field("platform", self.platform);
            field("link", self.link);
            field("views", self.views);
        }
    };

    // The release registration of a reviewed trial round.
    struct ReleaseRecord {
        UUID review;  // the acceptance run of the released round
        std::string version;
        std::string target;
        std::string rollback;
        std::string receipt;
        Date recorded;

        bool operator==(const ReleaseRecord&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("review", self.review);
            field("version", self.version);
            field("target", self.target);
            field("rollback", self.rollback);
            field("receipt", self.receipt);
            field("recorded", self.recorded);
        }
    };

    // The user's approval of the launch materials of one acceptance run.
    struct MaterialReview {
        UUID run;
        std::map<std::string, std::string> records;  // item name → trimmed text
        Date approvedAt;

        static const std::vector<std::string>& items();

        bool operator==(const MaterialReview&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("run", self.run);
            field("records", self.records);
            field("approvedAt", self.approvedAt);
        }
    };

    // What still blocks approval and the product lead's decision.
    struct Strategy {
        std::vector<std::string> gaps;
        std::string decision;  // "开发", "验证", "停止", or "待补证"

        Strategy(std::string_view research, std::string_view proposal);
        bool allowsBuild() const { return decision == "开发" && gaps.empty(); }

        bool operator==(const Strategy&) const = default;
    };

    UUID id;
    Date created;
    std::optional<std::string> ownerID;
    std::optional<UUID> sourceRun;
    std::string goal;
    Stage stage = Stage::preparing;
    std::vector<Step> steps;
    std::string note;
    std::optional<Date> approved;
    std::optional<ProjectTrial> trial;
    std::optional<std::string> correction;
    std::optional<Step> correctionReview;
    std::optional<std::vector<std::vector<Step>>> previousRounds;
    std::optional<PhasePlan> phase;
    std::optional<PhasePlan> remainingPhase;
    std::optional<UUID> dismissedPhase;
    std::optional<std::string> evidence;
    std::optional<std::vector<Step>> priorReviews;
    std::optional<ReleaseRecord> release;
    std::optional<MaterialReview> materials;
    std::optional<std::string> researchNotes;
    std::optional<bool> publicResearch;
    std::vector<Post> posts;

    // An empty record, for decoding.
    Initiative() = default;

    // --- Intake -------------------------------------------------------------------------------

    // A new preparing initiative with the thirteen intake steps; throws ClientError unless the
    // trimmed goal has 5 to 2000 characters.
    Initiative(std::string_view goal, Date created, std::optional<std::string> ownerID = std::nullopt,
               std::optional<UUID> sourceRun = std::nullopt, bool publicResearch = false);
    // The goal of a chat message that asks to start a project.
    static std::optional<std::string> requestedGoal(std::string_view text);
    // The goal of an imported file; throws ClientError.
    static std::string importedGoal(std::string_view data, const std::vector<Initiative>& existing);

    // --- Record -------------------------------------------------------------------------------

    std::string title() const;
    bool searchesPublicSources() const;
    // The phase job of a package work, when the plan has it.
    std::optional<PhasePlan::Job> job(const Work& work) const;

    // --- Rounds and steps ---------------------------------------------------------------------

    static const std::vector<std::vector<Work>>& preparing();
    std::vector<Work> execution() const;
    // The first step of the work; nullptr when there is none.
    const Step* step(const Work& work) const;
    std::vector<Work> ready() const;
    void started(const Work& work, const Role& by, const UUID& run);
    void asked(const UUID& run, const UUID& question);
    void answered(const UUID& question, const UUID& run);
    void finished(const UUID& run, const std::string& result);
    void lost(const std::set<UUID>& alive, const std::set<UUID>& questions);
    void absent(const Work& work);
    void retry(const Work& work);
    void supplementResearch(std::string_view notes, bool publicResearch);
    std::vector<std::string> absentDuties() const;
    std::optional<UUID> reviewID() const;

    // --- Stage decisions ----------------------------------------------------------------------

    void approve(Date date);
    void revise(std::string note);
    void drop();
    bool canComplete() const;
    void complete();

    // --- Review lines -------------------------------------------------------------------------

    std::optional<Decimal> days() const;
    std::optional<Decimal> cost() const;
    // The message naming the first missing piece of research evidence; absent when complete.
    static std::optional<std::string> researchGap(std::string_view text);

    // --- Product strategy ---------------------------------------------------------------------

    Strategy strategy() const;
    void reassessDemand(std::string_view notes, bool publicResearch);
    std::optional<std::string> proposedLesson() const;

    // --- Step prompts -------------------------------------------------------------------------

    // The message of the work's order: the "项目「title」· " head, then what to do.
    std::string instruction(const Work& work) const;
    // The context of the work's order: the goal, the round's rules and earlier results, as data.
    std::string background(const Work& work) const;
    // The approval date plus the tech review's whole days; absent without either.
    std::optional<Date> due(const Calendar& calendar) const;

    // --- Material review ----------------------------------------------------------------------

    bool materialsApproved() const;
    // Records the seven trimmed item texts for the acceptance run; false, and nothing changes,
    // when a check fails.
    bool approveMaterials(const UUID& run, const std::map<std::string, std::string>& records);

    // --- Phase plans and trial rounds ---------------------------------------------------------

    void dismissPhase(const UUID& source);
    // The round is finished and idle, so another may start.
    bool canRepeat() const;
    // Moves the execution steps into `previousRounds`.
    void archiveExecution();
    // Installs a trial round when the initiative qualifies; otherwise changes nothing.
    void startTrial(const ProjectTrial& trial);

    // --- Release review -----------------------------------------------------------------------

    std::string reviewStatus() const;
    bool needsCloseout() const;
    void parkRound(const UUID& review);
    void resumeReview(const UUID& review);
    bool requestReview(std::string_view evidence);
    void enterReleaseReview(const UUID& review);
    bool recordRelease(const UUID& review, std::string_view version, std::string_view target,
                       std::string_view rollback, std::string_view receipt);

    bool operator==(const Initiative&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("created", self.created);
        field("ownerID", self.ownerID);
        field("sourceRun", self.sourceRun);
        field("goal", self.goal);
        field("stage", self.stage);
        field("steps", self.steps);
        field("note", self.note);
        field("approved", self.approved);
        field("trial", self.trial);
        field("correction", self.correction);
        field("correctionReview", self.correctionReview);
        field("previousRounds", self.previousRounds);
        field("phase", self.phase);
        field("remainingPhase", self.remainingPhase);
        field("dismissedPhase", self.dismissedPhase);
        field("evidence", self.evidence);
        field("priorReviews", self.priorReviews);
        field("release", self.release);
        field("materials", self.materials);
        field("researchNotes", self.researchNotes);
        field("publicResearch", self.publicResearch);
        field("posts", self.posts);
    }

private:
    // The task paragraph of a work.
    static std::string brief(const Work& work);
    Step* mutableStep(const Work& work);
    std::vector<std::vector<Work>> running() const;
    std::vector<std::vector<Work>> rounds() const;
    void settle();
    // Whether a finished acceptance report asks for a rework, and if so, applies it.
    bool acceptRework(const Step& acceptance, const std::string& report);
};

// The step made for a work at intake: waiting, nothing else set.
Initiative::Step freshStep(const Initiative::Work& work);

// One text; a text that names no work fails with "未知项目步骤".
Json toJson(const Initiative::Work& work);
void fromJson(const Json& json, Initiative::Work& work);

}  // namespace brivel

template <>
struct std::hash<brivel::Initiative::Work> {
    std::size_t operator()(const brivel::Initiative::Work& work) const noexcept {
        return std::hash<std::uint64_t>()(work.index) * 31 + static_cast<std::size_t>(work.kind);
    }
};
