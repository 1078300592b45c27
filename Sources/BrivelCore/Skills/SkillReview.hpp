#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/TokenUsage.hpp"
#include "BrivelCore/Skills/SkillRun.hpp"

namespace brivel::SkillReview {

// One tracked public skill: a guide line "duty|topic|summary|path" of the skill-review module.
struct Source {
    std::string duty;
    std::string topic;
    std::string summary;
    std::string path;  // owner/repository/main/<folders>/SKILL.md on the raw-content host

    // Reads one tracked-skill line; none when the line is not one. Fields are kept as they stand.
    static std::optional<Source> reading(std::string_view line);
    // The name of the folder that holds the document (the whole path when there is none).
    std::string key() const;

    bool operator==(const Source&) const = default;
};

// The outcome of one review.
struct Result {
    std::string text;  // the HR report; an offered candidate is a brivel-skill block at its end
    std::optional<SkillComparison> comparison;
    std::optional<TokenUsage> usage;
};

// Decodes one JSON answer of the agent from the unchanged text: a fenced or prefixed answer fails.
template <class T>
T read(std::string_view answer) {
    try {
        return decodeJson<T>(answer);
    } catch (const std::exception&) {
        // The decoder's own message means nothing to the user; the sentence says what happened.
        throw ClientError("评测没有返回有效的结构化结果，未提交草案。");
    }
}

}  // namespace brivel::SkillReview
