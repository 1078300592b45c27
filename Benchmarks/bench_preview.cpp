// Speed of previewing one group-chat message as the log grows: a team of 10 members whose log
// holds 10,000 or 100,000 events (user messages, dispatches, reports with runs, clarifications,
// automatic work and branch messages; one decision per 100 events, most of them answered, the
// newest report raising an open one). Eight kinds of messages are previewed in turn on both
// workspaces, each preview timed once per pass, so that a change of machine load hits both alike.
// Prints the median time per preview for each size; last line: the ratio of the 100,000-event
// median to the 10,000-event median (the preview reads the newest part of the log only).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BrivelCore/Workspace/Workspace.hpp"

namespace {

using brivel::Assignment;
using brivel::Decision;
using brivel::GroupEvent;
using brivel::Role;
using brivel::RoleState;
using brivel::UUID;
using brivel::Workspace;

constexpr int passes = 200;

const std::vector<std::string> names = {"研发-王明", "研发-李华", "市场-张芳", "销售-刘磊", "财务-陈静",
                                        "HR-杨强",  "产品-赵敏", "采购-黄洋", "研发-周明", "市场-吴华"};
const std::vector<std::vector<std::string>> keywords = {
    {"接口", "数据库", "后端"}, {"前端", "界面", "css"},   {"海报", "推文", "活动"}, {"报价", "合同", "线索"},
    {"报销", "发票", "对账"},   {"招聘", "面试", "培训"}, {"需求", "原型", "路线图"}, {"采购单", "供应商", "库存"},
    {"部署", "日志", "性能"},   {"品牌", "公众号", "文案"}};

std::vector<Role> members() {
    std::vector<Role> roles;
    for (std::size_t i = 0; i < names.size(); ++i) {
        roles.push_back(Role{"M" + std::to_string(i), names[i], "负责" + keywords[i][0] + "和" + keywords[i][1],
                             keywords[i], std::int64_t(i), std::nullopt});
    }
    return roles;
}

Workspace team(std::size_t size) {
    const std::vector<Role> roles = members();
    Workspace workspace(true);
    for (std::size_t i = 0; i < roles.size(); ++i) {
        RoleState state;
        state.position = std::int64_t(i);
        state.directory = "/p/app";
        state.setThread(UUID());
        workspace.roles.emplace(roles[i], state);
    }
    const UUID branch;
    for (std::size_t i = 0; workspace.events.size() < size; ++i) {
        const Role& member = roles[i % roles.size()];
        const std::string task = "处理" + keywords[i % roles.size()][i % 3] + "的第 " + std::to_string(i) + " 项工作";
        GroupEvent user;
        user.kind = GroupEvent::Kind::user("@" + member.title + " " + task);
        user.sentAt = brivel::Date{double(i)};
        GroupEvent dispatch;
        dispatch.kind = GroupEvent::Kind::dispatch({Assignment(member, task)});
        dispatch.runs = std::vector<UUID>{UUID()};
        if (i % 7 == 3) dispatch.automatic = true;
        if (i % 11 == 5) user.branchID = dispatch.branchID = branch;
        GroupEvent report;
        report.kind = GroupEvent::Kind::report(member, "已完成：" + task + "。结论和文件位置见下。");
        report.run = dispatch.runs->front();
        report.branchID = dispatch.branchID;
        for (GroupEvent* event : {&user, &dispatch, &report}) workspace.events.push_back(*event);
        if (i % 13 == 0) {
            GroupEvent clarify;
            clarify.kind = GroupEvent::Kind::clarify("请把 @ 姓名放在每项任务的开头。");
            workspace.events.push_back(clarify);
        }
        if (workspace.events.size() / 100 > workspace.decisions.size()) {
            workspace.decisions.push_back(Decision{UUID(), member.rawValue, member.title, "/p/app",
                                                   "要不要先做第 " + std::to_string(i) + " 项？", {"要", "不要"},
                                                   brivel::Date{double(i)}, Decision::Status::answered, "要"});
        }
    }
    // The newest report asks a question that is still open.
    const Role& asker = roles[0];
    workspace.decisions.push_back(Decision{UUID(), asker.rawValue, asker.title, "/p/app", "接口要不要改成分页？",
                                           {"要", "不要"}, brivel::Date{0}, Decision::Status::open, std::nullopt});
    GroupEvent dispatch;
    dispatch.kind = GroupEvent::Kind::dispatch({Assignment(asker, "看看接口")});
    GroupEvent report;
    report.kind = GroupEvent::Kind::report(asker, "需要你决定：接口要不要改成分页？");
    report.run = UUID();
    workspace.events.push_back(dispatch);
    workspace.events.push_back(report);
    workspace.recover();  // the finished topics, rebuilt from the log as after loading
    return workspace;
}

const std::vector<std::pair<std::string, bool>> messages = {
    {"@研发-王明 修复登录接口的 bug", false},
    {"请协调以下工作：@市场-张芳 做一张海报 @产品-赵敏 更新路线图", false},
    {"要，先改成分页", false},
    {"核对本月发票和报销", false},
    {"继续", false},
    {"招聘一个前端工程师", false},
    {"帮我整理一下需求文档", true},
    {"@HR-杨强 准备面试题", false},
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const Workspace small = team(10'000);
    const Workspace large = team(100'000);
    const Role direct = members()[6];
    std::vector<double> smallTimes, largeTimes;
    std::size_t ready = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto& [message, toOne] : messages) {
            for (const Workspace* workspace : {&small, &large}) {
                const auto start = std::chrono::steady_clock::now();
                const Workspace::Preview preview =
                    workspace->preview(message, {}, toOne ? std::optional<Role>(direct) : std::nullopt, std::nullopt);
                const double micros =
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
                ready += std::holds_alternative<Workspace::Preview::Ready>(preview.value) ? 1 : 0;
                (workspace == &small ? smallTimes : largeTimes).push_back(micros);
            }
        }
    }
    const double smallMedian = median(smallTimes);
    const double largeMedian = median(largeTimes);
    std::printf("previews per size: %zu (%zu ready)\n", smallTimes.size(), ready / 2);
    std::printf("10,000 events: median %.1f us\n", smallMedian);
    std::printf("100,000 events: median %.1f us\n", largeMedian);
    std::printf("ratio %.2f\n", largeMedian / smallMedian);
    return 0;
}
