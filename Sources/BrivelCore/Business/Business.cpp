#include "BrivelCore/Business/Business.hpp"

#include <algorithm>
#include <array>

namespace brivel {

namespace {

// Every key the encoder below may write; any other top-level key is kept as it was read.
constexpr std::array<std::string_view, 20> knownKeys{
    "products",       "issues",      "purchases",      "batches",           "initiatives",
    "projectFiles",   "ignoredProjects", "campaigns",  "todos",             "secretaryTurns",
    "routines",       "memoryRuns",  "skillRuns",      "resultFeedback",    "routineNotices",
    "resources",      "conversationGuides", "excludedSessions", "knowledge", "access"};

}  // namespace

Json toJson(const Business& business) {
    Json json = JsonObjectEncoder()
        .field("products", business.products)
        .field("issues", business.issues)
        .field("purchases", business.purchases)
        .field("batches", business.batches)
        .field("initiatives", business.initiatives)
        .field("projectFiles", business.projectFiles)
        .field("ignoredProjects", business.ignoredProjects)
        .field("campaigns", business.campaigns)
        .field("todos", business.todos)
        .field("secretaryTurns", business.secretaryTurns)
        .field("routines", business.routines)
        .field("memoryRuns", business.memoryRuns)
        .field("skillRuns", business.skillRuns)
        .field("resultFeedback", business.resultFeedback)
        .field("routineNotices", business.routineNotices)
        .field("resources", business.resources)
        .field("conversationGuides", business.conversationGuides)
        .field("excludedSessions", business.excludedSessions)
        .field("knowledge", business.knowledge)
        .field("access", business.access)
        .take();
    // After the known keys, so that a known key is never written twice.
    JsonObject& object = json.objectValue();
    for (const auto& [key, value] : business.unknownKeys)
        if (!object.contains(key)) object.append(key, value);
    return json;
}

void fromJson(const Json& json, Business& business) {
    const JsonObjectDecoder decoder(json);
    decoder.required("products", business.products);
    decoder.required("issues", business.issues);
    decoder.required("purchases", business.purchases);
    decoder.required("batches", business.batches);
    decoder.optional("initiatives", business.initiatives);
    decoder.optional("projectFiles", business.projectFiles);
    decoder.optional("ignoredProjects", business.ignoredProjects);
    decoder.optional("campaigns", business.campaigns);
    decoder.optional("todos", business.todos);
    decoder.optional("secretaryTurns", business.secretaryTurns);
    decoder.optional("routines", business.routines);
    decoder.optional("memoryRuns", business.memoryRuns);
    decoder.optional("skillRuns", business.skillRuns);
    decoder.optional("resultFeedback", business.resultFeedback);
    decoder.optional("routineNotices", business.routineNotices);
    decoder.optional("resources", business.resources);
    decoder.optional("conversationGuides", business.conversationGuides);
    decoder.optional("excludedSessions", business.excludedSessions);
    decoder.optional("knowledge", business.knowledge);
    decoder.optional("access", business.access);
    business.unknownKeys = JsonObject();
    for (const auto& [key, value] : json.objectValue())
        if (std::find(knownKeys.begin(), knownKeys.end(), key) == knownKeys.end())
            business.unknownKeys.append(key, value);
}

}  // namespace brivel
