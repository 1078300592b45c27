#include "BrivelCore/Business/Business.hpp"

namespace brivel {

Json toJson(const Business& business) {
    return JsonObjectEncoder()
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
}

}  // namespace brivel
