#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrivelCore/Business/RecordRequest.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {
namespace {

TEST(RecordRequest, ReadsEntries) {
    auto entries = RecordRequest::parse(
        "\n来源：开头的行不属于任何条目\n"
        "登记：客户\n"
        "名称：旧名\n"
        "- **名称：** Acme\n"
        "来源：无\n"
        "需要：未知\n"
        "下一步：……\n"
        "链接：https://acme.example/a:b\n"
        "进展 没有冒号\n"
        "\r\n"
        "* 登记: 反馈\n"
        "内容：导出失败\n"
        "类型：Bug\n"
        "备注：password=hunter22\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].data, DataSet::customers);
    EXPECT_EQ(entries[0].fields, (std::map<std::string, std::string>{
                                     {"名称", "** Acme"},
                                     {"链接", "https://acme.example/a:b"},
                                 }));
    EXPECT_EQ(entries[1].data, DataSet::issues);
    EXPECT_EQ(entries[1].fields, (std::map<std::string, std::string>{{"内容", "导出失败"}, {"类型", "Bug"}}));
}

TEST(RecordRequest, StopsAtAnUnknownKindOrTheTwentyFirstEntry) {
    auto stopped = RecordRequest::parse("\n登记：客户\n名称：甲\n登记：订单\n登记：客户\n名称：乙\n");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].fields.at("名称"), "甲");

    std::string many;
    for (int i = 0; i < 25; ++i) many += "登记：客户\n名称：客户" + std::to_string(i) + "\n";
    auto capped = RecordRequest::parse(many);
    ASSERT_EQ(capped.size(), 20u);
    EXPECT_EQ(capped.back().fields.at("名称"), "客户19");

    // The entries after the twentieth are read too, to be named; an unknown kind still ends them.
    const RecordRequest::Block block = RecordRequest::read(many + "登记：订单\n登记：客户\n名称：不再读\n");
    EXPECT_EQ(block.entries, capped);
    ASSERT_EQ(block.left.size(), 5u);
    EXPECT_EQ(block.left.front().label(), "客户20");
    EXPECT_EQ(block.left.back().label(), "客户24");
}

TEST(RecordRequest, CutsLongValues) {
    std::string need;
    for (int i = 0; i < 400; ++i) need += "需";
    auto entries = RecordRequest::parse("登记：客户\n需求：" + need + "\n");
    ASSERT_EQ(entries.size(), 1u);
    const auto& value = entries[0].fields.at("需求");
    EXPECT_EQ(Text::characterCount(value), 301u);
    EXPECT_TRUE(value.ends_with("需…"));
}

}  // namespace
}  // namespace brivel
