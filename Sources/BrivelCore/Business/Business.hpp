#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/Batch.hpp"
#include "BrivelCore/Business/DataSet.hpp"
#include "BrivelCore/Business/Issue.hpp"
#include "BrivelCore/Business/Knowledge.hpp"
#include "BrivelCore/Business/Product.hpp"
#include "BrivelCore/Business/Purchase.hpp"
#include "BrivelCore/Business/RoutineNotice.hpp"
#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/Business/Todo.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Routines/Routine.hpp"

namespace brivel {

// The company's records in one value, together with the lists other subsystems keep beside them.
// The team database stores it as one JSON document. An absent list is a state of its own,
// different from an empty one.
//
// The lists whose records belong to later subsystems (initiatives, product files, campaigns,
// secretary turns, memory runs, skill runs, result notes) are held as the JSON values read and
// written back unchanged, until those records have types of their own.
struct Business {
    std::vector<Product> products;
    std::vector<Issue> issues;
    std::vector<Purchase> purchases;
    std::vector<Batch> batches;
    std::optional<std::vector<Json>> initiatives;
    std::optional<std::vector<Json>> projectFiles;
    std::optional<std::vector<std::string>> ignoredProjects;  // product-name keys the user dismissed
    std::optional<std::vector<Json>> campaigns;
    std::optional<std::vector<Todo>> todos;
    std::optional<std::vector<Json>> secretaryTurns;
    std::optional<std::vector<Routine>> routines;
    std::optional<std::vector<Json>> memoryRuns;
    std::optional<std::vector<Json>> skillRuns;
    std::optional<std::vector<Json>> resultFeedback;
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

    // The approved and the suggested entries of `knowledge`, in stored order.
    std::vector<Knowledge> approvedKnowledge() const;
    std::vector<Knowledge> suggestedKnowledge() const;
    // Characters of all approved texts; capped by Knowledge::limit.
    std::size_t knowledgeSize() const;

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

    bool operator==(const Business&) const = default;
};

// "products", "issues", "purchases" and "batches" are required; the other keys are written only
// when present and read as absent when missing or null.
Json toJson(const Business& business);
void fromJson(const Json& json, Business& business);

}  // namespace brivel
