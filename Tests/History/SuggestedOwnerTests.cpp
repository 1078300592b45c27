#include <gtest/gtest.h>

#include "BrivelCore/Business/ToolSession.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "Memory/MemoryMembers.hpp"

namespace brivel {
namespace {

using Topic = TeamResource::Topic;

class SuggestedOwner : public ::testing::Test {
protected:
    SuggestedOwner() : workspace(true) {
        add(ops, "ops", "运维", "管理 GPU 服务器和集群", {}, Department::other);
        add(robot, "robot", "机器人工程师", "相机 传感器 调试", {"机械臂"}, Department::other);
        add(helper, "helper", "助理", "设备 GPU", {}, Department::other);
        add(dev, "dev", "后端开发", "接口", {}, Department::engineering);
        workspace.roles[helper].lead = "robot";
    }

    void add(Role& role, const std::string& id, const std::string& title, const std::string& duty,
             std::vector<std::string> keywords, Department unit) {
        role = testing::member(id, title);
        role.responsibility = duty;
        role.keywords = std::move(keywords);
        role.unit = unit;
        testing::seat(workspace, role, "/w/app").position = static_cast<std::int64_t>(workspace.roles.size());
    }

    std::optional<std::string> owner(std::vector<Topic> topics) const {
        ToolSession session;
        session.topics = std::move(topics);
        const auto role = workspace.suggestedOwner(session);
        return role ? std::optional(role->rawValue) : std::nullopt;
    }

    Workspace workspace;
    Role ops, robot, helper, dev;
};

TEST_F(SuggestedOwner, RanksByLeadNamedTopicAndBreadth) {
    // A member with a lead goes first; a network session falls back to whoever runs the machines.
    EXPECT_EQ(owner({Topic::device}), "helper");
    EXPECT_EQ(owner({Topic::network}), "helper");
    EXPECT_EQ(owner({Topic::training, Topic::compute}), "helper");
    workspace.roles[helper].lead.reset();
    // Then a topic named in the title or keywords, then fewer topics, then roster order.
    EXPECT_EQ(owner({Topic::device}), "robot");
    EXPECT_EQ(owner({Topic::network}), "ops");
    // No topic matches: the first engineer without a lead; without one, nobody.
    EXPECT_EQ(owner({}), "dev");
    EXPECT_EQ(owner({Topic::training}), "dev");
    workspace.roles[dev].cached = true;
    EXPECT_EQ(owner({Topic::data}), std::nullopt);
}

}  // namespace
}  // namespace brivel
