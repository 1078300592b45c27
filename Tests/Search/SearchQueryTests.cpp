#include <gtest/gtest.h>

#include "BrivelCore/Search/SearchQuery.hpp"

namespace brivel {
namespace {

TEST(SearchQueryTopic, BlanksFillerAndNamesLongestFirst) {
    const Role secretary = Role::secretary();
    // 项目的最新对话 goes whole before 最新对话, 对话 and 的 get a chance.
    EXPECT_EQ(SearchQuery::topic("  帮我看看项目的最新对话\n", secretary), "   ");
    EXPECT_EQ(SearchQuery::topic("关于支付接口的说过吗", secretary), " 支付接口   ");
    Role named = secretary;
    named.title = "小美";
    named.responsibility = "乙";
    EXPECT_EQ(SearchQuery::topic("小美，乙方的合同", named), " ，乙方 合同");
    EXPECT_EQ(SearchQuery::topic("Case 的 case", secretary), "Case   case");
    EXPECT_EQ(SearchQuery::filler().size(), 62u);
}

}  // namespace
}  // namespace brivel
