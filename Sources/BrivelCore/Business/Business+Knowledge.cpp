/*
 * Splits the knowledge list by its approved flag and measures the approved part in characters. An
 * absent list behaves like an empty one.
 */
#include "BrivelCore/Business/Business.hpp"

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// Returns copies in stored order, so changing them does not alter the business.
std::vector<Knowledge> entries(const std::optional<std::vector<Knowledge>>& knowledge, bool approved) {
    std::vector<Knowledge> result;
    if (!knowledge) return result;
    for (const Knowledge& entry : *knowledge) {
        if (entry.approved == approved) result.push_back(entry);
    }
    return result;
}

}  // namespace

std::vector<Knowledge> Business::approvedKnowledge() const { return entries(knowledge, true); }

std::vector<Knowledge> Business::suggestedKnowledge() const { return entries(knowledge, false); }

std::size_t Business::knowledgeSize() const {
    std::size_t size = 0;
    if (!knowledge) return size;
    for (const Knowledge& entry : *knowledge) {
        // Suggested entries do not count towards the size until they are approved.
        if (entry.approved) size += Text::characterCount(entry.text);
    }
    return size;
}

}  // namespace brivel
