/*
 * Builds the lead's prompt section: the member list, the rules for handing out work and a sample
 * block. Titles must be copied exactly because replies are matched to members by name.
 */
#include "BrivelCore/Workspace/Delegation.hpp"

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

std::string Delegation::instruction(const std::vector<Role>& team) {
    std::vector<std::string> members;
    for (const Role& role : team) members.push_back("- " + role.title + "：" + Text::characterPrefix(role.responsibility, 160));
    return "【你的下属】你是部门负责人，用户只和你说话。下属是固定成员，各有自己的岗位、会话和记忆：\n" +
           ReplyBlocks::listValue(members, "\n") +
           "\n属于下属岗位的工作交给他们，你负责拆分、验收和汇总。小事和不属于他们岗位的工作自己做，不要为了分工而分工。"
           "花钱、招人、改变方向仍由用户决定。\n需要派活时，回复只写一句说明，并以下面的代码块结尾，不附其他代码块。"
           "每行一位，姓名完全照抄，每位最多一行；任务写清目标、范围、交付物和验收标准，下属看不到你的对话：\n```" +
           std::string(ReplyBlocks::delegateTag) + "\n" + (team.empty() ? std::string() : team.front().title) +
           "：完整任务\n```";
}

}  // namespace brivel
