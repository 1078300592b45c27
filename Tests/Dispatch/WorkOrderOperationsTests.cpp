/*
 * Checks how a plain order sentence becomes a list of Transfer values and how an Assignment
 * presents them. Transfer::orders matches the message against a roster and gives all moves or
 * nullopt, transferGuide turns the stored moves into instructions for the HR member, and adding
 * extends the background text on a copy.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Workspace/Assignment.hpp"
#include "BrivelCore/Workspace/Transfer.hpp"

namespace brivel {
namespace {

using Orders = std::optional<std::vector<Transfer>>;

// The part after the hyphen is the short name, so an order may say 小李 or 研发-小李.
const Role li{"li", "研发-小李", "后端开发", {"接口"}, 1, Department::engineering};
// Without a hyphen the whole title serves as the short name: 老赵 moved to 市场专员 becomes 市场专员-老赵.
const Role zhao{"zhao", "老赵", "销售", {"报价"}, 2, Department::other};
const Role plainLi{"pli", "小李", "测试", {}, 3, Department::engineering};

TEST(TransferOrders, ReadsEveryPieceOrNothing) {
    const std::vector<Role> roster = {li, zhao};
    const Transfer toProduct{"li", "研发-小李", "产品经理-小李"};
    const Transfer toMarket{"zhao", "老赵", "市场专员-老赵"};
    // Moves come back in the order of the message, not of the roster. One piece that cannot be
    // read voids the rest as well, so a caller never gets part of a message. A new job of 12
    // letters is accepted and one of 13 is not.
    const std::vector<std::pair<std::string, Orders>> cases = {
        {"把小李调为产品经理，老赵改成市场专员", std::vector{toProduct, toMarket}},
        {"请帮我将 研发-小李 调 为 产品 经理！", std::vector{toProduct}},  // white space is ignored
        {"老赵改成市场专员\n小李调为产品经理。", std::vector{toMarket, toProduct}},
        {"把小李调为产品经理，老赵改成市场专员，写周报", std::nullopt},
        {"把小李调为产品经理，", std::nullopt},  // the empty piece after the comma
        {"把小李调为产品经理吗", std::nullopt},
        {"老赵改成市场专员可以吗", std::nullopt},
        {"把小李调为产品经理，小李改成市场专员", std::nullopt},  // one member twice
        {"把小王调为产品经理", std::nullopt},
        {"把小李调为A", std::nullopt},
        {"把小李调为一二三四五六七八九十甲乙丙", std::nullopt},  // 13 letters
        {"把小李调为一二三四五六七八九十甲乙", std::vector{Transfer{"li", "研发-小李", "一二三四五六七八九十甲乙-小李"}}},
        {"把小李调岗到市场", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [message, expected] : cases) EXPECT_EQ(Transfer::orders(message, roster), expected) << message;

    // 小李 is one member's title and another's short name.
    EXPECT_EQ(Transfer::orders("把小李调为产品经理", {li, plainLi}), std::nullopt);
}

TEST(TransferOrders, GuideListsTheOrdersAndTheBlock) {
    Assignment order(zhao, "把小李调为产品经理");
    EXPECT_EQ(order.transferGuide(), std::nullopt);
    // The guide has to list the moves in the order of this vector, original on the left of the
    // arrow and new title on the right.
    order.transfers = std::vector<Transfer>{{"li", "研发-小李", "产品经理-小李"}, {"zhao", "老赵", "市场专员-老赵"}};
    EXPECT_EQ(order.transferGuide(),
              "你负责给已有员工调岗。以下原名和新名由本次用户指令确定。\n"
              "研发-小李 → 产品经理-小李\n"
              "老赵 → 市场专员-老赵\n"
              "一次提交所有人的完整新档案。彻底替换旧职责、关键词、配置，不接管权限或账号。\n"
              "产品职能填其他，研发填技术，市场填市场，人事填HR。配置用 Markdown，写清目标、步骤、职责边界、协作和验收。\n"
              "仅回复一个 brivel-transfer 代码块，内容是 JSON 数组，original 必须是箭头左侧完整原名。\n"
              "不要输出招聘、提问或记忆块。由应用执行并报告结果。\n"
              "```brivel-transfer\n"
              R"([{"original":"完整原名","unit":"其他","job":"新职责","keywords":["关键词"],"handbook":"# 身份\n完整新配置"}])"
              "\n```");
    // An empty list counts as no orders, just like an absent one.
    order.transfers = std::vector<Transfer>{};
    EXPECT_EQ(order.transferGuide(), std::nullopt);
}

TEST(AssignmentAdding, JoinsBackgroundWithABlankLine) {
    Assignment order(zhao, "写周报");
    order.web = true;
    const Assignment once = order.adding("团队说明");
    // With no earlier context the text stands alone, without a leading blank line.
    EXPECT_EQ(once.context, "团队说明");
    EXPECT_EQ(once.adding("下属名单").context, "团队说明\n\n下属名单");
    Assignment expected = order;
    expected.context = "团队说明";
    EXPECT_EQ(once, expected);  // every other field is copied
}

}  // namespace
}  // namespace brivel
