/*
 * Stores notes on results in one optional list and picks them out by result identifier. annotate
 * checks and stamps a typed note, then hands it to addFeedback, which appends without checks.
 */
#include <algorithm>
#include <iterator>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

std::vector<ResultFeedback> Business::feedback(const UUID& result) const {
    std::vector<ResultFeedback> found;
    if (!resultFeedback) return found;
    // Matches keep the order in which they were added.
    std::copy_if(resultFeedback->begin(), resultFeedback->end(), std::back_inserter(found),
                 [&](const ResultFeedback& note) { return note.result == result; });
    return found;
}

void Business::addFeedback(ResultFeedback feedback) {
    if (!resultFeedback) resultFeedback.emplace();
    resultFeedback->push_back(std::move(feedback));
}

void Business::annotate(const UUID& result, std::string_view text) {
    std::string note = Text::trimmed(text);
    // Text of nothing but whitespace is refused before the list is touched.
    if (note.empty()) throw ClientError("请先填写内容。");
    addFeedback(ResultFeedback{UUID(), result, std::move(note), Date::now(), std::nullopt});
}

}  // namespace brivel
