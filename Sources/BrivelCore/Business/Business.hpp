#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/Batch.hpp"
#include "BrivelCore/Business/Campaign.hpp"
#include "BrivelCore/Business/DataSet.hpp"
#include "BrivelCore/Business/Issue.hpp"
#include "BrivelCore/Business/Knowledge.hpp"
#include "BrivelCore/Business/MemoryRun.hpp"
#include "BrivelCore/Business/Product.hpp"
#include "BrivelCore/Business/Purchase.hpp"
#include "BrivelCore/Business/ResultFeedback.hpp"
#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Business/RoutineNotice.hpp"
#include "BrivelCore/Business/SkillRun.hpp"
#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/Business/Todo.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/Run.hpp"

namespace brivel {

class Workspace;
struct LocalProject;
struct ProductFile;

// The company's records in one value, together with the lists other subsystems keep beside them.
// The team database stores it as one JSON document. An absent list is a state of its own,
// different from an empty one.
//
// The lists whose records belong to later subsystems (product files, secretary turns) are held as the JSON values read and written back unchanged, until those records have
// types of their own.
struct Business {
    std::vector<Product> products;
    std::vector<Issue> issues;
    std::vector<Purchase> purchases;
    std::vector<Batch> batches;
    std::optional<std::vector<Initiative>> initiatives;  // read as one whole list
    std::optional<std::vector<Json>> projectFiles;
    std::optional<std::vector<std::string>> ignoredProjects;  // product-name keys the user dismissed
    std::optional<std::vector<Campaign>> campaigns;  // newest put first
    std::optional<std::vector<Todo>> todos;
    std::optional<std::vector<Json>> secretaryTurns;
    std::optional<std::vector<Routine>> routines;
    std::optional<std::vector<MemoryRun>> memoryRuns;  // the latest runs' memory use, oldest first
    std::optional<std::vector<SkillRun>> skillRuns;  // every recorded use of a duty's methods
    std::optional<std::vector<ResultFeedback>> resultFeedback;  // oldest first, never reordered
    std::optional<std::vector<RoutineNotice>> routineNotices;
    std::optional<std::vector<TeamResource>> resources;
    // The user's note on a catalogued conversation, keyed "Codex:<id>", "Cursor:<id>", ...
    std::optional<std::map<std::string, std::string>> conversationGuides;
    // Conversations the user excluded from discovery, same key form.
    std::optional<std::set<std::string>> excludedSessions;
    std::optional<std::vector<Knowledge>> knowledge;
    // Stored overrides: data-set label → duty → level.
    std::optional<std::map<std::string, std::map<std::string, DataSet::Level>>> access;
    // Top-level keys this build does not know (lists of a newer build), written back unchanged.
    JsonObject unknownKeys;

    // The content check before every save; throws ClientError at the first record that breaks a
    // rule, in a fixed order of record kinds. Changes nothing.
    void validate() const;

    // Stores an edited campaign at the front of `campaigns`, in place of every stored one with its
    // id, after mirroring its published releases into the posts of the initiative it serves.
    // Never fails; a missing initiative only skips the mirroring.
    void put(const Campaign& campaign);

    // The approved and the suggested entries of `knowledge`, in stored order.
    std::vector<Knowledge> approvedKnowledge() const;
    std::vector<Knowledge> suggestedKnowledge() const;
    // Characters of all approved texts; capped by Knowledge::limit.
    std::size_t knowledgeSize() const;

    // Shares resource notes: each must be shareable and, when it comes from a conversation, its
    // duty must be allowed to read direct conversations (else ClientError, and nothing changes).
    // A note whose content was archived is skipped; a shared note replaces the stored one with the
    // same id or delivery.
    void shareResource(const TeamResource& note);
    void shareResources(const std::vector<TeamResource>& notes);
    // Sets or clears the archived flag of every note with that content.
    void archiveResource(const TeamResource::Key& key, bool archived);
    // The notes a reader may see, most recently shared first, at most `limit` (none: no limit);
    // with `topics`, only notes sharing one of them.
    std::vector<TeamResource> resourcesFor(const std::string& project, const std::string& duty,
                                           const std::optional<std::string>& team,
                                           const std::optional<std::string>& roleID,
                                           const std::vector<TeamResource::Topic>& topics,
                                           std::optional<std::size_t> limit) const;
    // Keeps one run's memory use (a second record for the same run is dropped), the latest 1000.
    void trackMemory(const Run& run, const MemoryUsage& usage, const std::optional<TokenUsage>& tokens,
                     const std::optional<UUID>& project);
    // One two-line entry per employee with records of the last 28 days (optionally of one duty
    // and one project), in the order of the employee identifiers.
    std::vector<std::string> memoryReport(const std::vector<Role>& members, const std::string& duty,
                                          const std::optional<UUID>& project, Date now) const;

    // The block of shared resource notes for a task prompt, or empty text.
    std::string resourceBackground(const std::string& project, const std::string& duty,
                                   const std::optional<std::string>& team, const std::optional<std::string>& roleID,
                                   std::string_view task) const;

    // The stored override of the duty's cell when there is one (returned as stored, even a level
    // the data set does not offer), else the standard level.
    DataSet::Level level(DataSet set, std::string_view duty) const;
    // Stores an override, also one equal to the standard; a level the data set does not offer
    // changes nothing.
    void setLevel(DataSet::Level level, DataSet set, std::string_view duty);

    // The product a product file stands for: the one linked to the file by `fileID`, else the
    // first of the same name key that no existing product file claims.
    const Product* product(const UUID& fileID, std::string_view fileName) const;
    // Links (and, from 构想, starts) the product of an initiative that goes ahead, or appends a
    // new one in 研发中 named after the initiative's title.
    void registerProduct(const UUID& initiative, std::string_view title);
    // The todos the user wrote, not those of routines, in list order.
    std::vector<Todo> userTodos() const;
    void removeRoutineTodos();
    // Turns the todos that routines used to make into failure notices of routines that still
    // fail, and drops them. `now` is unused: a notice is dated with its todo.
    void migrateRoutineTodos(Date now);

    // Routine failure notices (Business/Business+RoutineNotices.cpp). Raises the routine's open
    // notice, or updates the first unhandled one in place, when the routine has a problem; the
    // notice reports `tries` failed tries when given, else the routine's own count (at least 1).
    void remind(const Routine& routine, Date now, std::optional<std::int64_t> tries = std::nullopt);
    // Removes the routine's unhandled notices; handled ones stay.
    void clearRoutineNotice(const UUID& routine);

    // Result notes (Business/Business+Feedback.cpp): the notes and questions on one result in
    // stored order; appending one; and adding the user's note (trimmed; ClientError
    // "请先填写内容。" and nothing changes when it is empty).
    std::vector<ResultFeedback> feedback(const UUID& result) const;
    void addFeedback(ResultFeedback feedback);
    void annotate(const UUID& result, std::string_view text);

    // The user's own guide line for a session: white space runs become one blank; an empty note
    // removes the session's note; more than 180 characters or a sensitive text throws ClientError
    // and changes nothing.
    void setGuide(std::string_view note, const std::string& session);
    // Adds the session to the excluded ones (making the set) or takes it out (an emptied set stays).
    void excludeSession(const std::string& session, bool excluded);

    // --- Product files (Business+ProductFiles.cpp) ---

    // Files a group of conversations under the product file of the name's key, made when there
    // is none, linked to the first initiative of that title that no other file carries. Returns
    // the file's identifier; throws ClientError and changes nothing when refused.
    UUID collectProject(std::string_view name, std::string_view summary, const std::vector<std::string>& keys);

    // --- Product links of local folders (Projects/Business+LocalProjects.cpp) ---

    // The first product file that lists the project's folder.
    std::optional<ProductFile> localFile(const LocalProject& project) const;
    // Files the project's folder under the product file of the name (made when none carries its
    // key) and returns the linked initiative's identifier, else the file's; a folder already
    // listed changes nothing. Throws ClientError and links nothing when the name is refused.
    UUID collectLocalProject(const LocalProject& project, std::string_view as);

    // --- Project actions (Projects/ProjectWorkflow.cpp); each throws ClientError and changes
    // nothing when refused ---

    // Puts a new initiative first, linking the chosen product file (or the one of its title).
    void addInitiative(const Initiative& initiative, const std::optional<UUID>& fileID);
    // Takes the initiative out and frees every product file that named it.
    void removeInitiative(const UUID& id);
    // The trial round to start in `directory`; changes nothing.
    ProjectTrial trialGrant(const UUID& id, const std::string& directory, std::string_view objective,
                            const Workspace& team) const;
    // Hands new evidence to the stored initiative's unpassed acceptance.
    void reviewEvidence(const Initiative& initiative, std::string_view note, const Workspace& team);
    // Makes the approved plan the next execution round of its initiative.
    void approvePhase(const PhasePlan& plan, bool urgentOnly, const Workspace& team);

    bool operator==(const Business&) const = default;

    // `unknownKeys` are written after these and read as every key not named here.
    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("products", self.products);
        field("issues", self.issues);
        field("purchases", self.purchases);
        field("batches", self.batches);
        field("initiatives", self.initiatives);
        field("projectFiles", self.projectFiles);
        field("ignoredProjects", self.ignoredProjects);
        field("campaigns", self.campaigns);
        field("todos", self.todos);
        field("secretaryTurns", self.secretaryTurns);
        field("routines", self.routines);
        field("memoryRuns", self.memoryRuns);
        field("skillRuns", self.skillRuns);
        field("resultFeedback", self.resultFeedback);
        field("routineNotices", self.routineNotices);
        field("resources", self.resources);
        field("conversationGuides", self.conversationGuides);
        field("excludedSessions", self.excludedSessions);
        field("knowledge", self.knowledge);
        field("access", self.access);
    }

private:
    // Whether another initiative's trial round is still under way in exactly this folder.
    bool occupied(const std::string& folder, const UUID& excluding) const;
};

// "products", "issues", "purchases" and "batches" are required; the other keys are written only
// when present and read as absent when missing or null.
Json toJson(const Business& business);
void fromJson(const Json& json, Business& business);

}  // namespace brivel
