#include "BrivelCore/Initiatives/DiscoveryLesson.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/MarkerCells.hpp"

namespace brivel {

CapabilityRequest addingDiscoveryLesson(const Capability& capability, std::string_view lesson) {
    const std::string line = Text::trimmed(lesson);
    const std::u32string points = Text::codePoints(line);
    const std::size_t count = Text::characterCount(line);
    const bool oneLine = std::none_of(points.begin(), points.end(), Text::isLineBreak);
    if (capability.id != "product-discovery" || capability.duty != "产品" ||
        capability.effects != std::vector<Capability::Effect>{Capability::Effect::analyse} || count < 1 ||
        count > 300 || !oneLine || capability.guide.find(line) != std::string::npos)
        throw ClientError("请填写一条新的通用经验，限一行、300 字以内。");
    const std::string block = "名称：" + capability.name + "\n岗位：" + capability.duty + "\n用途：" + capability.purpose +
                              "\n作用：分析资料\n触发词：" + Text::joined(capability.triggers, "、") + "\n需要资料：" +
                              Text::joined(capability.needs, "；") + "\n示例任务：" + capability.example.value_or("无") +
                              "\n工作方法：\n" + capability.guide + "\n· " + line;
    return CapabilityRequest::fromBlock(block);
}

}  // namespace brivel
