#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/HistoryMessage.hpp"

namespace brivel {

// The turns the user completed in a Codex origin thread since a member's branch of it last
// caught up, as prompt data for the member's next task. Refused, never truncated, when it cannot
// be made whole. Its code is Runner/CodexDelta+Make.cpp, beside the Codex logs it reads.
struct CodexDelta {
    static constexpr std::size_t byteBudget = 120'000;
    // The refusal of a thread given as its own branch, by the delta and by its Codex reading.
    static constexpr std::string_view selfSync = "不能将会话同步到自身。";

    UUID source;          // the origin thread
    UUID branch;          // the member's fork of it
    std::string through;  // the newest origin turn covered; the checkpoint when nothing is new
    std::vector<HistoryMessage> messages;  // oldest first, final answers only, secrets masked
    bool unfinished = false;               // the origin's newest turn had not finished

    // From the origin's turn records newest first, back to the boundary: the completed turn
    // `checkpoint`, or without one the first completed turn the branch `inherited`. ClientError
    // `selfSync`, "原对话轮次无效，未派单。", "原对话内容不完整，未派单。",
    // "未找到共同记录或原对话已回退，未派单。请核对关联。" or, above 120,000 bytes of text,
    // "待同步记录过长，未静默截断或派单。请核对原会话后重新关联。".
    static CodexDelta make(const UUID& source, const UUID& branch, const std::optional<std::string>& checkpoint,
                           const std::set<std::string>& inherited, const std::vector<JsonObject>& newestFirst);

    // The prompt block: a header that marks the JSON as data, the messages as one JSON array, the
    // end line; empty without messages.
    std::string background() const;

    bool operator==(const CodexDelta&) const = default;
};

}  // namespace brivel
