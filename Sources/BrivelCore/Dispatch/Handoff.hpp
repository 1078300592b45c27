#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Dispatch/MemberTurn.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Tools/HistoryPage.hpp"

namespace brivel {

// The mark that ends every text a budget cut short.
inline constexpr std::string_view excerptMark = "……（此处有节选）";

// The newer part of the outside Codex conversation a chat branch started from, handed to an
// engine that cannot read that conversation itself.
struct OriginHistory {
    std::string through;                   // the newest origin turn included
    std::vector<HistoryMessage> messages;  // oldest first
    bool complete = false;                 // nothing older than the included turns is missing

    // Reads the turn objects of a Codex thread, newest first, down to `checkpoint` (the newest
    // turn already passed on) within 60000 bytes of text; the newest completed turn is always
    // taken. `reachedStart` tells whether the turns reach the thread's start. Nothing when no
    // turn or no message was taken. Throws what reading a turn's messages throws.
    static std::optional<OriginHistory> make(const std::vector<Json>& newestFirst,
                                             const std::optional<std::string>& checkpoint, bool reachedStart);

    bool operator==(const OriginHistory&) const = default;
};

// What a member's earlier conversation in the project folder tells an engine whose own session
// does not hold it: the newest exchanges in full, older ones in brief, within fixed budgets.
struct Handoff {
    struct Row {
        std::string tool;  // the answering run's engine, or "未记录"
        std::string user;
        std::string reply;
        bool completed = true;
        std::optional<std::vector<std::string>> files;

        bool operator==(const Row&) const = default;
    };
    struct Line {
        std::string user;
        std::string reply;

        bool operator==(const Line&) const = default;
    };

    std::vector<Row> rows;      // the most recent exchanges, oldest first
    std::vector<Line> earlier;  // older exchanges in brief, oldest first
    std::optional<Engine> interrupted;  // the engine this very task was just interrupted on
    std::optional<OriginHistory> origin;
    std::int64_t omitted = 0;  // exchanges in neither list

    // `turns` oldest first; `continuing` is the instruction of the task being continued. Nothing
    // when there are no turns and no origin.
    static std::optional<Handoff> make(const std::vector<MemberTurn>& turns, const std::optional<std::string>& continuing,
                                       const std::optional<OriginHistory>& origin);

    std::size_t count() const { return rows.size() + earlier.size(); }

    // The prompt section.
    std::string background() const;

    bool operator==(const Handoff&) const = default;
};

// {"tool", "user", "reply", "completed", "files" (left out when absent)} and {"user", "reply"}.
Json toJson(const Handoff::Row& row);
Json toJson(const Handoff::Line& line);

}  // namespace brivel
