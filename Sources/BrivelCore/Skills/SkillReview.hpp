#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "BrivelCore/Business/SkillRun.hpp"
#include "BrivelCore/Business/TokenUsage.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/AgentReply.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"

namespace brivel {
class Workspace;
}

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

// The text split at each line feed, empty pieces dropped.
std::vector<std::string> feedLines(std::string_view text);
// The tracked sources a review method's guide lists, in line order; other lines are skipped.
std::vector<Source> sources(const Capability& method);
// The first 10 bytes of the SHA-256 of the text, as 20 lower-case hexadecimal digits.
std::string digest(std::string_view text);
// The mark a review writes into the purpose of a method it distilled from the skill with this
// key, ahead of the document's digest; the plans look for it to know the method's origin.
std::string distilledMarker(std::string_view key);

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

// The agent's distilled method: every key required, other keys ignored.
struct Proposal {
    std::string name;
    std::string purpose;
    std::string guide;
    std::vector<std::string> triggers;
    std::vector<std::string> cases;
};
void fromJson(const Json& json, Proposal& proposal);

// The blind judge's marks: per answer one row of four 0/1 marks per case, and its reasons.
struct Grade {
    std::vector<std::vector<std::int64_t>> a;
    std::vector<std::vector<std::int64_t>> b;
    std::string reason;
};
void fromJson(const Json& json, Grade& grade);

// --- Choosing the skill to review (SkillReview+Choice.cpp) ----------------------------------

// The tracked sources (duties moved to the active member whose title names them) and those of
// them the order points at whose duty a member on staff holds. Throws ClientError
// "当前跟踪目录没有匹配的在岗岗位。" when there is no candidate.
struct Candidates {
    std::vector<Source> tracked;
    std::vector<Source> candidates;
};
Candidates candidates(const Capability& method, std::string_view instruction, const Workspace& workspace);

enum class Reason { yield, project, rotation };

// The source a review takes up, with what it needs of earlier reviews.
struct Chosen {
    Chosen(Source source, Reason reason, std::string digest) : source(std::move(source)), reason(reason), digest(std::move(digest)) {}

    Source source;
    Reason reason;
    std::string digest;
    std::optional<Capability> adopted;         // the approved module an earlier review of the key made
    std::optional<SkillComparison> previous;  // the latest comparison of the key
};

struct Choice {
    std::vector<std::string> unverified;  // candidates' keys without contents, in candidate order
    std::vector<std::string> recorded;    // the context lines recording candidates' keys
    std::vector<Source> order;            // fresh, changed and due sources in review order
    std::optional<Chosen> chosen;
};

// Picks one new, changed or due source: by the duties' yield priorities, then by the duties
// running projects need, else by rotation away from the duty reviewed last.
Choice choose(const Candidates& candidates, const std::map<std::string, std::string>& contents,
              const std::optional<std::string>& context, const std::vector<SkillRun>& history,
              const std::vector<Initiative>& projects, Date now, const Workspace& workspace);

// --- One review (SkillReview+Conduct.cpp, SkillReview+Blind.cpp) -----------------------------

// One agent run for a prompt; it should give up when the cancellation is requested.
using Asker = std::function<AgentReply(const std::string& prompt, const Cancellation& cancellation)>;

// One HR skill review: chooses a tracked skill, distils a candidate method from it with the
// agent, screens it and tries it blind against the current methods on two fictional cases. An
// empty `download` means `fetch`. Nothing is stored; every refusal is a ClientError sentence.
Result conduct(const Assignment& order, const Workspace& workspace, bool swap, const Downloader& download,
               const std::vector<SkillRun>& history, const std::vector<Initiative>& projects, Date now, const Asker& ask,
               const Cancellation& cancellation = {});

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
