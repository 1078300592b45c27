/*
 * Chooses the member who keeps the team's machines and writes the prompt paragraph about the
 * device cards. The choice is worked out anew on each call, so it follows changes to the active
 * members. An empty paragraph means that the cards don't concern this member or task.
 */
#include <algorithm>
#include <filesystem>

#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/Devices/DeviceCard.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

using Topic = TeamResource::Topic;

bool mentions(std::string_view text, std::initializer_list<Topic> wanted) {
    const std::vector<Topic> topics = TeamResource::matches(text);
    return std::any_of(topics.begin(), topics.end(),
                       [&](Topic topic) { return std::find(wanted.begin(), wanted.end(), topic) != wanted.end(); });
}

}  // namespace

// Among active members whose title, responsibility or keywords touch computing or networks, a
// title with "运维" wins, then a lead, then the first in `active()` order. None matching gives
// nothing.
std::optional<Role> Workspace::deviceKeeper() const {
    std::vector<Role> candidates;
    for (const Role& member : active()) {
        std::string profile = member.title + " " + member.responsibility;
        for (const std::string& keyword : member.keywords) profile += " " + keyword;
        // Devices alone (robots, sensors) are not enough: the keeper runs machines and networks.
        if (mentions(profile, {Topic::compute, Topic::network})) candidates.push_back(member);
    }
    if (candidates.empty()) return std::nullopt;
    for (const Role& candidate : candidates) {
        if (candidate.title.find("运维") != std::string::npos) return candidate;
    }
    for (const Role& candidate : candidates) {
        if (lead(candidate)) return candidate;
    }
    return candidates.front();
}

std::string Workspace::deviceBackground(const Role& member, std::string_view task) const {
    const std::optional<Role> keeper = deviceKeeper();
    if (!keeper) return {};
    const auto keeperState = roles.find(*keeper);
    const auto memberState = roles.find(member);
    if (keeperState == roles.end() || memberState == roles.end()) return {};
    const std::optional<std::string>& folder = keeperState->second.directory;
    // The cards sit in the keeper's folder, so a member with another folder, or none, is not
    // pointed to them.
    if (!folder || !memberState->second.directory || *folder != *memberState->second.directory) return {};
    const bool keeps = member == *keeper;
    // The keeper and the keeper's lead qualify for any task, others only by its topic. Here
    // devices alone are enough, unlike in the choice of keeper.
    const bool qualifies = keeps || lead(*keeper) == member ||
                           mentions(task, {Topic::compute, Topic::device, Topic::network});
    if (!qualifies) return {};
    // With the error code, a folder that can't be checked counts as absent instead of throwing.
    std::error_code error;
    if (!std::filesystem::exists(*folder + "/" + std::string(DeviceCard::folder), error)) return {};

    std::string paragraph = "\n【设备运维卡片】设备资料在项目的「" + std::string(DeviceCard::folder) +
                            "」文件夹，每台一个文件，用到设备时先读对应的卡片。";
    paragraph += keeps ? "你负责维护这些卡片：设备有变化时更新用途、状态、配置和运维记录，格式见其中的「说明.md」。"
                       : "卡片由" + keeper->title + "维护，需要改动时告诉 TA。";
    paragraph += "密码和私钥加密存在 Brivel 里，你看不到，也不要向用户索要、猜测或写进文件；"
                 "需要登录时，技术员工可在通知中申请用户批准一次设备检查。\n";
    return paragraph;
}

}  // namespace brivel
