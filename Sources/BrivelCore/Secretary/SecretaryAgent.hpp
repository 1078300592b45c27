#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/Brief.hpp"
#include "BrivelCore/Business/Todo.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/AgentReply.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"
#include "BrivelCore/Secretary/SecretaryHistory.hpp"
#include "BrivelCore/Secretary/SecretaryTurn.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"
#include "BrivelCore/Workspace/ChatFile.hpp"

namespace brivel {

// The secretary's work through an agent tool: each request is one read-only run, in a private
// scratch folder that exists only for that run (a daily report resumes its source instead).
// Runs go through the agent client's `run`; a test may hand in its own runner in its place.
class SecretaryAgent {
public:
    using Runner = std::function<AgentReply(const AgentRun&, const Cancellation&)>;
    using Progress = std::function<void(const std::vector<AgentStep>&)>;

    explicit SecretaryAgent(AgentClient client);
    explicit SecretaryAgent(Runner runner) : runner_(std::move(runner)) {}

    // Answers a turn of the secretary chat (or, with `group`, of the group chat): the prompt,
    // one run, the answer read under the contract, and the turn's progress lines. Throws
    // ClientError "请选择秘书。" for another role before anything runs; the runner's and the
    // answer's errors pass through.
    SecretaryTurn routeSecretary(const SecretaryTurn& turn, const std::vector<SecretaryTurn>& history,
                                 const std::vector<Role>& candidates, const Role& role, const std::vector<ChatFile>& files,
                                 const std::optional<SecretaryHistory>& secretaryLookup, bool group,
                                 const Progress& progress = {}, const Cancellation& cancellation = {}) const;

    // One isolated run's reply text, trimmed (possibly empty).
    std::string secretaryReply(const Assignment& assignment, const std::optional<std::string>& model,
                               const std::vector<ChatFile>& files, const Progress& progress = {},
                               const Cancellation& cancellation = {}) const;

    // One isolated run: a fresh "brivel-agenda-" folder (mode 0700) in the resolved temporary
    // folder, removed again after success, failure and cancellation alike.
    AgentReply isolatedReply(const Assignment& assignment, const std::optional<std::string>& model,
                             const std::vector<ChatFile>& files, const std::optional<SecretaryHistory>& lookup,
                             const Progress& progress = {}, const Cancellation& cancellation = {}) const;

    // The Markdown briefing for one agenda item. Throws "日程信息不完整。" before any run, and
    // "没有收到准备材料。" for an empty reply.
    std::string prepare(const Todo& todo, const Role& role, const std::optional<std::string>& model,
                        const Cancellation& cancellation = {}) const;

    // A goal split into one task for each of several candidates; empty when the split is not
    // accepted as a whole. A reply that is no JSON array of {index, task} throws the reader's error.
    std::vector<Assignment> suggestTeam(std::string_view goal, const std::vector<Role>& candidates, const Role& role,
                                        const std::optional<std::string>& model,
                                        const Cancellation& cancellation = {}) const;

    // The one candidate the agent picks for a request, or none.
    std::optional<Role> suggestOwner(std::string_view request, const std::vector<Role>& candidates, const Role& role,
                                     const std::optional<std::string>& model,
                                     const Cancellation& cancellation = {}) const;

    // The daily report of one source, written by resuming its own conversation. Throws
    // "Agent 未续接原会话，日报已丢弃。" and "Agent 没有返回日报。".
    std::string dailyReport(const DailyAgentSource& source, Date day, const std::optional<std::string>& model,
                            const Progress& progress = {}, const Cancellation& cancellation = {}) const;

    // Which of the brief's reorderable project cards to push first today, with a reason and a next
    // step (Secretary/SecretaryAgent+Prioritize.cpp). Throws ClientError "缺少项目名称。" before
    // any run for a card without a project or not reorderable, and "秘书没有给出可用的建议，已保留
    // 本机排序。" for an answer that is not exactly the asked JSON object within its limits; the
    // run's own errors pass through.
    DailyBrief::Advice prioritize(const std::vector<DailyBrief::Focus>& focuses, const Role& role,
                                  const std::optional<std::string>& model, const Cancellation& cancellation = {}) const;

private:
    Runner runner_;
};

// The briefing work order for one agenda item.
Assignment briefing(const Todo& todo, const Role& role);
// The item's due day, time label and kind word that exist, joined by " · ".
std::string agendaLabel(const Todo& todo);

}  // namespace brivel
