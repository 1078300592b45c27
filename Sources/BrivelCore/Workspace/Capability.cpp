/*
 * Supplies the display texts of capabilities, the prompt section that carries their guides, and
 * their JSON decoding.
 */
#include "BrivelCore/Workspace/Capability.hpp"

namespace brivel {

std::string_view label(Capability::Effect effect) {
    switch (effect) {
        case Capability::Effect::analyse: return "分析资料";
        case Capability::Effect::draft: return "起草";
        case Capability::Effect::code: return "改代码";
        case Capability::Effect::collect: return "读取外部平台";
        case Capability::Effect::contact: return "联系外部的人";
        case Capability::Effect::spend: return "花钱";
        case Capability::Effect::device: return "操作硬件";
    }
    return {};
}

bool external(Capability::Effect effect) {
    // Written as an exclusion, so an effect added to the enum counts as external until it is
    // listed here.
    return effect != Capability::Effect::analyse && effect != Capability::Effect::draft &&
           effect != Capability::Effect::code;
}

std::string Capability::versionLabel() const {
    return name + (version ? " v" + std::to_string(*version) : "（内置）");
}

std::string Capability::background(const std::vector<Capability>& modules) {
    if (modules.empty()) return {};
    std::string text = "【本岗位的工作方法 · 本次任务适用】\n";
    for (std::size_t index = 0; index < modules.size(); ++index) {
        if (index > 0) text += "\n\n";
        text += "## " + modules[index].name + "\n" + modules[index].guide;
    }
    // The closing marker follows the last guide on a line of its own, showing where the methods
    // stop and the rest of the prompt begins.
    return text + "\n" + std::string(backgroundEnd);
}

void fromJson(const Json& json, Capability& capability) {
    const JsonObjectDecoder decoder(json);
    // The reset also clears the guide and version, which are not among the decoded fields and
    // would otherwise survive from the earlier value.
    capability = Capability();
    decodeFields(decoder, capability);
}

}  // namespace brivel
