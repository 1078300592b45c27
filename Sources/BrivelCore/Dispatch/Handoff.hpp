#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/MemberTurn.hpp"
#include "BrivelCore/Workspace/OriginHistory.hpp"

namespace brivel {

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
