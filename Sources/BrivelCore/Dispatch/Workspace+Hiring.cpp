/*
 * Turns an open hire draft into a member and describes the roster as text. Both build on the
 * stored roles: hire adds to them through upsert, and rosterText reads each member's state from
 * them.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

Role Workspace::hire(const EmployeeForm& form, const Decision& decision) {
    const auto stored = std::find_if(decisions.begin(), decisions.end(), [&](const Decision& d) {
        return d.id == decision.id && d.status == Decision::Status::open;
    });
    if (stored == decisions.end()) throw ClientError("这份档案已处理。");
    const Role member = upsert(form);  // a refused form leaves the decision open
    stored->status = Decision::Status::answered;
    // Marked only after upsert has returned, as the answer needs the new member's title.
    stored->answer = "已上岗：" + member.title;

    GroupEvent greeting;
    greeting.kind = GroupEvent::Kind::report(
        member, "我已上岗，负责：" + member.responsibility + "\n\n在群聊 @" + member.title + " 就能给我派活。");
    events.push_back(std::move(greeting));
    return member;
}

// One line per member, in the order of employees(), with line breaks only between lines; an empty
// roster gives an empty string. Each responsibility is cut to 120 characters.
std::string Workspace::rosterText() const {
    const std::vector<Role> roster = employees();
    std::string text;
    for (const auto& member : roster) {
        const RoleState& state = roles.at(member);
        std::string line = "- " + member.title + "（" + member.duty() + "，头像" + HireRequest::label(member.index);
        if (state.lead) {
            // The lead is stored as an identifier; one that matches nobody on the roster is left
            // out of the line.
            const auto lead = std::find_if(roster.begin(), roster.end(), [&](const Role& r) { return r.rawValue == *state.lead; });
            if (lead != roster.end()) line += "，上级 " + lead->title;
        }
        if (state.isCached()) line += "，缓存中";
        line += "）：" + Text::characterPrefix(member.responsibility, 120);
        if (!text.empty()) text += "\n";
        text += line;
    }
    return text;
}

}  // namespace brivel
