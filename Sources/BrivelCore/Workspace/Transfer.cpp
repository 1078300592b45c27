#include "BrivelCore/Workspace/Transfer.hpp"

#include <array>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"

namespace brivel {

namespace {

constexpr std::array<std::string_view, 6> questionEndings = {"吗", "呢", "如何", "怎么样", "可否", "可以吗"};

// The message cut at every list mark and line feed; empty pieces are kept, so a trailing comma
// leaves a piece that cannot be an order.
std::vector<std::string_view> pieces(std::string_view message) {
    static const Regex cut("[、，,；;\\n]");
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (const auto& match : cut.allMatches(message)) {
        result.push_back(message.substr(start, match.start() - start));
        start = match.end();
    }
    result.push_back(message.substr(start));
    return result;
}

}  // namespace

std::optional<std::vector<Transfer>> Transfer::orders(std::string_view message, const std::vector<Role>& roster) {
    // Anchored at both ends: a piece must match as a whole (no white space is left to end a line).
    static const Regex order(
        R"(^(?:(?:请)?(?:帮我)?(?:把|将|让)?([\p{L}0-9-]{1,24}?)(?:变成|改成|转为|转任|调为|调任|调岗为|升为|改为|担任|调到)([\p{L}0-9]{2,12})[。！!]?)$)");
    std::vector<Transfer> result;
    for (std::string_view piece : pieces(message)) {
        auto points = Text::codePoints(piece);  // white space never counts in an order
        std::erase_if(points, Text::isWhitespaceOrLineBreak);
        const std::string compact = Text::utf8(points);
        const auto match = order.firstMatch(compact);
        if (!match) return std::nullopt;
        const std::string name(match->text(1));
        const std::string post(match->text(2));
        for (std::string_view ending : questionEndings) {
            if (post.ends_with(ending)) return std::nullopt;
        }
        const Role* member = nullptr;
        for (const Role& role : roster) {
            if (role.title != name && role.shortName() != name) continue;
            if (member) return std::nullopt;  // the name fits two members
            member = &role;
        }
        if (!member) return std::nullopt;
        for (const Transfer& earlier : result) {
            if (earlier.id == member->rawValue) return std::nullopt;
        }
        result.push_back(Transfer{member->rawValue, member->title, post + "-" + member->shortName()});
    }
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<std::string> Assignment::transferGuide() const {
    if (!transfers || transfers->empty()) return std::nullopt;
    std::string guide = "你负责给已有员工调岗。以下原名和新名由本次用户指令确定。\n";
    for (std::size_t i = 0; i < transfers->size(); ++i) {
        if (i > 0) guide += "\n";
        guide += (*transfers)[i].original + " → " + (*transfers)[i].title;
    }
    guide +=
        "\n一次提交所有人的完整新档案。彻底替换旧职责、关键词、配置，不接管权限或账号。"
        "\n产品职能填其他，研发填技术，市场填市场，人事填HR。配置用 Markdown，写清目标、步骤、职责边界、协作和验收。"
        "\n仅回复一个 brivel-transfer 代码块，内容是 JSON 数组，original 必须是箭头左侧完整原名。"
        "\n不要输出招聘、提问或记忆块。由应用执行并报告结果。"
        "\n```brivel-transfer"
        "\n[{\"original\":\"完整原名\",\"unit\":\"其他\",\"job\":\"新职责\",\"keywords\":[\"关键词\"],\"handbook\":\"# 身份\\n完整新配置\"}]"
        "\n```";
    return guide;
}

}  // namespace brivel
