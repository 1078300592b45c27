/*
 * Extends a work method with one lesson: the lesson is trimmed and checked, appended to the guide
 * as a bulleted line, and the whole method is returned as a request read back from its own text
 * block. The given capability is not changed.
 */
#include "BrivelCore/Initiatives/DiscoveryLesson.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/MarkerCells.hpp"

namespace brivel {

CapabilityRequest addingDiscoveryLesson(const Capability& capability, std::string_view lesson) {
    const std::string line = Text::trimmed(lesson);
    const std::u32string points = Text::codePoints(line);
    const std::size_t count = Text::characterCount(line);
    const bool oneLine = std::none_of(points.begin(), points.end(), Text::isLineBreak);
    // The checks see the trimmed text, so a blank lesson fails with a count of 0. The search of
    // the guide is by substring: a lesson that is merely part of an existing line is refused as
    // well.
    if (capability.id != "product-discovery" || capability.duty != "产品" ||
        capability.effects != std::vector<Capability::Effect>{Capability::Effect::analyse} || count < 1 ||
        count > 300 || !oneLine || capability.guide.find(line) != std::string::npos)
        throw ClientError("请填写一条新的通用经验，限一行、300 字以内。");
    // Written out and read back, so that the longer method passes every check of a new request.
    const CapabilityRequest draft{capability.name,     capability.duty,  capability.purpose,
                                  capability.effects,  capability.triggers, capability.needs,
                                  capability.example,  capability.guide + "\n· " + line};
    return CapabilityRequest::fromBlock(draft.block());
}

}  // namespace brivel
