#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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

// The root of GitHub's raw-content host; a source's document is this followed by its path.
inline constexpr std::string_view rawContentRoot = "https://raw.githubusercontent.com/";
inline constexpr std::chrono::seconds downloadTimeout{18};  // the whole transfer
inline constexpr std::size_t documentLimit = 180'000;       // bytes of a downloaded document

// Takes a document's address and returns its text; the review may be given another in place of
// `fetch`.
using Downloader = std::function<std::string(std::string_view address, const Cancellation& cancellation)>;

// Downloads one tracked skill document with a plain GET, no cookies, no redirect and an 18-second
// limit. An address that does not read throws ClientError "技能地址错误"; a transport failure is
// thrown unchanged (Http::Error, CancellationError); an answer that is not the document asked
// for (another final address, a status other than 200, over 180,000 bytes, not UTF-8, no
// "description:") throws ClientError "未取得有效的 SKILL.md".
std::string fetch(std::string_view address, const Cancellation& cancellation = {});

// The text unchanged when it may go into a prompt or the report: not empty, no code fence, no
// end marker of the method section, nothing that looks like a credential. Otherwise ClientError
// "评测输出为空、含控制块或疑似凭据，已拦截。".
std::string checked(std::string_view text);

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
