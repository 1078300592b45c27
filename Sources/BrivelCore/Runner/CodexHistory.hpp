#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/HistoryMessage.hpp"
#include "BrivelCore/Workspace/HistoryThread.hpp"

namespace brivel {

struct CodexDelta;
struct OriginHistory;

// The messages of a page of turns, oldest first, and the cursor of the next, older page.
struct HistoryPage {
    std::vector<HistoryMessage> messages;
    std::optional<std::string> next;

    // From the result of one "thread/turns/list" answer, whose turns come newest first. With
    // `finalOnly` only the agent's final answers stay (and messages without a phase). An agent
    // message keeps its visible text (ToolHistory::replyText). A result without a list of objects in
    // "data" throws ClientError "无法解析会话记录".
    static HistoryPage make(const JsonObject& result, bool finalOnly);

    bool operator==(const HistoryPage&) const = default;
};

// A thread record of the app server as a HistoryThread, or none when it is not usable: an id
// that is a UUID, an absolute "cwd", a source of "cli", "vscode" or "exec", not ephemeral and
// not attached to another thread.
std::optional<HistoryThread> historyThread(const JsonObject& record);

// The user's Codex threads read through the app server. Every operation starts its own client
// for `executable` (the located Codex program; none fails with "未找到本机 Codex CLI") and
// closes it on every path.
namespace CodexHistory {

// Every usable thread, newest first (a stable sort by `updated`). Pages are read until a cursor
// is missing or repeats, and at most 100 of them.
std::vector<HistoryThread> list(const std::optional<std::filesystem::path>& executable,
                                const Cancellation& cancellation = {});

// The messages of the 10 newest turns before `cursor`, every agent message kept.
HistoryPage read(const std::optional<std::filesystem::path>& executable, const UUID& thread,
                 const std::optional<std::string>& cursor, const Cancellation& cancellation = {});

// The bound thread's record; a thread the app server does not know as usable fails with
// ClientError "未找到绑定的原对话，未派单。请检查 Codex 会话。".
HistoryThread reference(const std::optional<std::filesystem::path>& executable, const UUID& thread,
                        const Cancellation& cancellation = {});

// The origin's completed turns since the branch's checkpoint (found when not given), checked to
// be a whole, fitting delta. Defined with CodexDelta.
CodexDelta delta(const std::optional<std::filesystem::path>& executable, const UUID& source, const UUID& branch,
                 const std::optional<std::string>& checkpoint, const Cancellation& cancellation = {});

// The origin's newer turns for a hand-over, within its page limit and size budget; none when no
// message was found.
std::optional<OriginHistory> origin(const std::optional<std::filesystem::path>& executable, const UUID& source,
                                    const std::optional<std::string>& checkpoint, const Cancellation& cancellation = {});

}  // namespace CodexHistory

}  // namespace brivel
