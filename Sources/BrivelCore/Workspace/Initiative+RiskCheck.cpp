/*
 * Words the risk question for each work: acceptance weighs the risks others raised, the rest name
 * their own.
 */
#include "BrivelCore/Workspace/Initiative.hpp"

namespace brivel {

std::string Initiative::Work::riskCheck() const {
    if (kind == Kind::acceptance) {
        return "核对各岗提出的失败风险及验证依据。只将影响本轮验收的未解决项列为阻塞，其他风险标明观察条件，不自动追加任务。"
               "保留约定的验收末行。";
    }
    return "假设本轮交付失败，只在确有风险时指出本岗最关键的一项，区分事实与假设，说明谁在何时用什么证据排除阻塞。"
           "融入原交付，不增加派单，不改变规定格式。";
}

}  // namespace brivel
