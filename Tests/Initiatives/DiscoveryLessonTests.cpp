/*
 * Tests adding one learned lesson to the method text of the product discovery capability. The
 * fixture is a capability that accepts a lesson, and each refusal case changes one thing about it
 * or passes an unsuitable lesson.
 */
#include "BrivelCore/Initiatives/DiscoveryLesson.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using testing::clientError;

Capability discovery() {
    Capability capability;
    capability.id = "product-discovery";
    capability.name = "产品发现";
    capability.duty = "产品";
    capability.purpose = "找到真实需求";
    capability.stage = Capability::Stage::ready;
    capability.effects = {Capability::Effect::analyse};
    capability.triggers = {"找需求", "调研"};
    capability.needs = {"访谈记录"};
    capability.guide = "1. 先找两家竞品\n2. 访谈用户";
    return capability;
}

constexpr std::string_view refusal = "请填写一条新的通用经验，限一行、300 字以内。";

TEST(DiscoveryLesson, AddsTheLessonAsTheLastLineOfTheMethod) {
    const CapabilityRequest request = addingDiscoveryLesson(discovery(), "  先确认付费意愿再开发\n");
    EXPECT_EQ(request.name, "产品发现");
    EXPECT_EQ(request.duty, "产品");
    EXPECT_EQ(request.triggers, (std::vector<std::string>{"找需求", "调研"}));
    // The surrounding spaces and the final line break are trimmed first, so that break does not
    // count as a second line.
    EXPECT_EQ(request.guide, "1. 先找两家竞品\n2. 访谈用户\n· 先确认付费意愿再开发");
}

TEST(DiscoveryLesson, Refusals) {
    Capability other = discovery();
    other.id = "local-projects";
    EXPECT_EQ(clientError([&] { addingDiscoveryLesson(other, "先确认付费意愿"); }), refusal);
    Capability drafting = discovery();
    drafting.effects = {Capability::Effect::analyse, Capability::Effect::draft};
    EXPECT_EQ(clientError([&] { addingDiscoveryLesson(drafting, "先确认付费意愿"); }), refusal);
    // In turn: a break inside the lesson, words the method already contains, nothing but a space,
    // and 301 characters.
    for (const std::string& lesson : std::vector<std::string>{"先确认\n付费意愿", "访谈用户", " ", std::string(301, 'a')})
        EXPECT_EQ(clientError([&] { addingDiscoveryLesson(discovery(), lesson); }), refusal) << lesson;
    Capability full = discovery();
    // The lesson itself is valid, but its line adds 34 bytes and brings the method to 4024.
    full.guide = std::string(3990, 'a');
    EXPECT_EQ(clientError([&] { addingDiscoveryLesson(full, "先确认付费意愿再开发"); }),
              "工作方法不能为空，也不能超过约 1300 个汉字。");
}

}  // namespace
}  // namespace brivel
