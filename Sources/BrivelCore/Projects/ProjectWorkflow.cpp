/*
 * Links team projects to stored product files and decides when a project may start, be reviewed or
 * enter a phase. Refusals raised in the Business methods come before anything stored is changed.
 * occupied is the shared guard that keeps running projects from sharing a directory; the trial,
 * review and phase methods ask it with their own project left out. beginReadyWork then starts the
 * work, and refreshInitiatives writes refreshed projects back.
 */
#include <algorithm>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProductFinding.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/Archive.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

using Work = Initiative::Work;
using Kind = Initiative::Work::Kind;

// Product files are held as their stored JSON; linking reads and writes these members only.
std::optional<UUID> uuidMember(const Json& file, std::string_view key) {
    if (!file.isObject()) return std::nullopt;
    const Json* value = file.objectValue().find(key);
    if (!value || !value->isString()) return std::nullopt;
    return UUID::parse(value->stringValue());
}

std::string nameMember(const Json& file) {
    if (!file.isObject()) return {};
    const Json* value = file.objectValue().find("name");
    return value && value->isString() ? value->stringValue() : std::string();
}

// A missing or null member means the file is free; any other value blocks linking, even one that
// is not a readable id.
bool linked(const Json& file) {
    if (!file.isObject()) return false;
    const Json* value = file.objectValue().find("initiative");
    return value && !value->isNull();
}

}  // namespace

void Business::addInitiative(const Initiative& initiative, const std::optional<UUID>& fileID) {
    for (const Initiative& existing : initiatives.value_or(std::vector<Initiative>())) {
        // A dropped project does not block its goal from being taken up again, but one from the
        // same source run blocks at any stage.
        const bool sameGoal = existing.stage != Initiative::Stage::dropped && existing.goal == initiative.goal;
        const bool sameSource = initiative.sourceRun && existing.sourceRun == initiative.sourceRun;
        if (sameGoal || sameSource) throw ClientError("该项目已存在，请从项目列表查看。");
    }
    const std::string key = ProductFinding::key(initiative.title());
    Json* file = nullptr;
    if (projectFiles) {
        for (Json& candidate : *projectFiles) {
            // A given fileID is the only test, with no fallback to names, and a file without a
            // readable id never matches it. With no match at all, the project is added unlinked.
            const bool chosen = fileID ? uuidMember(candidate, "id") == *fileID : ProductFinding::key(nameMember(candidate)) == key;
            if (chosen) {
                file = &candidate;
                break;
            }
        }
    }
    // Both refusals come before the first write, so a refused project leaves no half-made link.
    if (file && linked(*file)) throw ClientError("该产品已关联团队项目。");
    if (file) file->objectValue().set("initiative", toJson(initiative.id));
    if (!initiatives) initiatives.emplace();
    initiatives->insert(initiatives->begin(), initiative);
}

void Business::removeInitiative(const UUID& id) {
    if (initiatives) std::erase_if(*initiatives, [&](const Initiative& initiative) { return initiative.id == id; });
    // Every file that names it, not only the first: records written before a file could be
    // linked twice still hold such pairs, and a file left pointing here would refuse every
    // later link.
    if (!projectFiles) return;
    for (Json& file : *projectFiles)
        if (uuidMember(file, "initiative") == id) file.objectValue().remove("initiative");
}

// Directories are compared as exact text. A running project that can be repeated does not hold its
// directory.
bool Business::occupied(const std::string& folder, const UUID& excluding) const {
    for (const Initiative& initiative : initiatives.value_or(std::vector<Initiative>()))
        if (initiative.id != excluding && initiative.stage == Initiative::Stage::running && initiative.trial &&
            initiative.trial->directory == folder && !initiative.canRepeat())
            return true;
    return false;
}

ProjectTrial Business::trialGrant(const UUID& id, const std::string& directory, std::string_view objective,
                                  const Workspace& team) const {
    const std::vector<Initiative> list = initiatives.value_or(std::vector<Initiative>());
    const auto found = std::find_if(list.begin(), list.end(), [&](const Initiative& i) { return i.id == id; });
    constexpr std::string_view unfinished = "请先完成本轮验收，缺少材料时仅提交新增证据。";
    if (found == list.end()) throw ClientError(std::string(unfinished));
    const bool deciding = found->stage == Initiative::Stage::deciding;
    // A project whose trial cannot be completed yet is not idle, even if it can repeat; only the
    // deciding stage lets it through, and then its strategy must allow building.
    const bool idle = found->canRepeat() && (!found->trial || found->canComplete());
    if (!idle && !deciding) throw ClientError(std::string(unfinished));
    if (deciding && !found->strategy().allowsBuild()) throw ClientError("先补充需求与商业依据，暂不启动开发。");
    ProjectTrial trial = team.trial(*found, directory, objective);
    if (occupied(directory, id)) throw ClientError("另一个项目正在这个目录中执行。");
    return trial;
}

void Business::reviewEvidence(const Initiative& initiative, std::string_view note, const Workspace& team) {
    const auto unavailable = [] { throw ClientError("请检查验收人在岗状态和项目目录是否空闲。"); };
    const auto review = initiative.reviewID();
    // Each call of unavailable throws, so the lines after this may dereference the trial and the
    // review.
    if (!initiative.trial || !review) unavailable();
    const auto member = team.projectMember(Kind::acceptance, &initiative, std::nullopt);
    if (!member || member->rawValue != initiative.ownerID) unavailable();
    const auto state = team.roles.find(*member);
    if (state == team.roles.end() || state->second.directory != initiative.trial->workspace) unavailable();
    if (occupied(initiative.trial->directory, initiative.id)) unavailable();
    initiative.trial->validate();

    const auto refused = [] { throw ClientError("请提供与上次不同的新增证据，并确认本轮尚待核验。"); };
    if (!initiatives) refused();
    const auto stored = std::find_if(initiatives->begin(), initiatives->end(),
                                     [&](const Initiative& i) { return i.id == initiative.id; });
    // The caller's initiative may be an older copy, so its review must still be the stored one.
    // The request is made on a copy, and a refusal leaves the stored project as it was.
    if (stored == initiatives->end() || stored->reviewID() != review) refused();
    Initiative changed = *stored;
    if (!changed.requestReview(note)) refused();
    *stored = std::move(changed);
}

void Business::approvePhase(const PhasePlan& plan, bool urgentOnly, const Workspace& team) {
    const auto unavailable = [] { throw ClientError("项目不可用或目录正在执行其他任务。"); };
    if (!initiatives) unavailable();
    const auto found = std::find_if(initiatives->begin(), initiatives->end(),
                                    [&](const Initiative& i) { return i.id == plan.project; });
    // approvedPhase finishes before its result is assigned, so an error thrown there leaves the
    // stored project untouched.
    if (found == initiatives->end() || occupied(plan.directory, plan.project)) unavailable();
    *found = team.approvedPhase(plan, *found, urgentOnly);
}

std::vector<Run> Workspace::beginReadyWork(Initiative& initiative) {
    std::vector<Run> created;
    // The ready list is asked for again after each pass, since starting or missing work can make
    // other work ready. The loop ends only when that list is empty, so begin and absent must each
    // take their work off it.
    for (std::vector<Work> ready = initiative.ready(); !ready.empty(); ready = initiative.ready()) {
        for (const Work& work : ready) {
            if (const auto member = projectMember(work, &initiative, std::nullopt)) {
                const std::vector<Run> started = begin(work, initiative, *member);
                created.insert(created.end(), started.begin(), started.end());
            } else {
                initiative.absent(work);
            }
        }
    }
    return created;
}

void Archive::refreshInitiatives() {
    if (!business || !business->initiatives) return;
    std::vector<Initiative> copy = *business->initiatives;
    projects.refresh(copy);
    // Assigned only on a difference, so a refresh that changes nothing leaves business unwritten.
    if (copy != *business->initiatives) business->initiatives = std::move(copy);
}

}  // namespace brivel
