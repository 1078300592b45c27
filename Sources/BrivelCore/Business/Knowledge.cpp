/*
 * Gives each knowledge topic its hint for the user and stamps new entries with the current time.
 */
#include "BrivelCore/Business/Knowledge.hpp"

namespace brivel {

std::string_view Knowledge::hint(Topic topic) {
    switch (topic) {
        case Topic::company: return "我们是谁、卖什么、现在能做到什么";
        case Topic::goals: return "这个阶段最重要的目标和截止时间";
        case Topic::market: return "主要客户是谁、解决什么问题、怎么收费";
        case Topic::rules: return "哪些事必须先问你，哪些事不能做";
        case Topic::decisions: return "你拍过板、影响多个岗位的决定";
    }
    // Reached only by a value outside the five topics, such as one cast from a number.
    return {};
}

Knowledge::Knowledge(Topic topic, std::string text, std::optional<std::string> author, bool approved)
    : topic(topic), text(std::move(text)), author(std::move(author)), approved(approved), updated(Date::now()) {}

}  // namespace brivel
