/*
 * Stands in for real work: waits the member's delay through a pause that takes the cancellation,
 * then answers with a canned sentence picked by role.
 */
#include "BrivelCore/Workspace/RoleRunner.hpp"

#include "BrivelCore/Foundation/Concurrency.hpp"

namespace brivel {

std::chrono::seconds SimulatedRunner::delay(const Role& member) {
    return std::chrono::seconds(member == Role::tutor() ? 2 : 4);
}

std::string SimulatedRunner::report(const Role& member) {
    // Roles compare by identifier alone, so a renamed tutor still gets this line.
    if (member == Role::tutor()) return "样例训练指标未发现异常波动。";
    if (member == Role::probe()) return "样例回归结果：通过 24 项，剩余 3 项。";
    return "已生成 " + member.title + " 的样例任务回报。";
}

std::string SimulatedRunner::run(const Run& run, const Cancellation& cancellation) const {
    const Role& member = run.assignment.role;
    pause(delay(member), cancellation);
    return report(member);
}

}  // namespace brivel
