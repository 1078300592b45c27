#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"

namespace brivel {
namespace {

using Level = DataSet::Level;

// The standard grid as the user reads it, one row per data set, columns 产品 研发 市场 销售 采购 财务
// HR 成员 and then a duty of no column (the secretary's).
TEST(DataSet, StandardLevelsOfEveryDuty) {
    const std::vector<std::string> duties{"产品", "研发", "市场", "销售", "采购", "财务", "HR", "成员", "秘书"};
    const std::vector<std::pair<DataSet, std::string>> rows{
        {DataSet::customers, "可看 不可看 可登记 可登记 不可看 可看 不可看 不可看 不可看"},
        {DataSet::issues, "可登记 可登记 可登记 可登记 不可看 不可看 不可看 不可看 不可看"},
        {DataSet::products, "可看 可看 可看 可看 可看 可看 不可看 不可看 可看"},
        {DataSet::purchases, "不可看 不可看 不可看 不可看 可看 可看 不可看 不可看 不可看"},
        {DataSet::accounts, "不可看 不可看 不可看 不可看 不可看 可看 不可看 不可看 不可看"},
        {DataSet::talks, "可看 可看 可看 可看 可看 可看 可看 可看 可看"},
    };
    const Business business;
    for (const auto& [set, expected] : rows) {
        std::string row;
        for (const auto& duty : duties)
            row += (row.empty() ? "" : " ") + std::string(DataSet::levelTexts.rawValue(business.level(set, duty)));
        EXPECT_EQ(row, expected) << set.rawValue();
    }
    // Duty texts compare exactly: a lower-case hr falls in the last column.
    EXPECT_EQ(business.level(DataSet::products, "hr"), Level::read);
    EXPECT_EQ(business.level(DataSet::customers, "hr"), Level::none);
}

TEST(DataSet, RawValuesOrderAndOfferedLevels) {
    std::vector<std::string> names;
    for (DataSet set : DataSet::allCases) names.emplace_back(set.rawValue());
    EXPECT_EQ(names, (std::vector<std::string>{"客户与线索", "客户反馈", "产品与物料", "采购订单", "经营账目",
                                               "你和 AI 工具的直接对话"}));
    EXPECT_EQ(DataSet::fromRawValue("采购订单"), DataSet(DataSet::purchases));
    EXPECT_FALSE(DataSet::fromRawValue("采购订单 "));
    for (DataSet set : DataSet::allCases) {
        const auto levels = set.levels();
        const bool writable = set == DataSet::customers || set == DataSet::issues;
        const std::vector<Level> expected =
            writable ? std::vector<Level>{Level::none, Level::read, Level::write} : std::vector<Level>{Level::none, Level::read};
        EXPECT_EQ(std::vector<Level>(levels.begin(), levels.end()), expected) << set.rawValue();
    }
}

// For each data set: a duty that reads it by the standard, a duty that is refused it (none for
// talks, which every duty reads), and how overrides change both.
TEST(DataSet, ReadChangeAndRefusalForEachDataSet) {
    struct Case {
        DataSet set;
        std::string reader;
        std::string refused;  // empty: no duty is refused by the standard
    };
    const std::vector<Case> cases{
        {DataSet::customers, "财务", "研发"}, {DataSet::issues, "产品", "采购"},
        {DataSet::products, "研发", "HR"},    {DataSet::purchases, "采购", "销售"},
        {DataSet::accounts, "财务", "市场"},  {DataSet::talks, "市场", ""},
    };
    for (const auto& [set, reader, refused] : cases) {
        SCOPED_TRACE(std::string(set.rawValue()));
        Business business;
        EXPECT_NE(business.level(set, reader), Level::none);
        if (!refused.empty()) {
            EXPECT_EQ(business.level(set, refused), Level::none);
            business.setLevel(Level::read, set, refused);
            EXPECT_EQ(business.level(set, refused), Level::read);
        }

        // Closing it for the reader touches only the reader's cell.
        business.setLevel(Level::none, set, reader);
        EXPECT_EQ(business.level(set, reader), Level::none);
        EXPECT_EQ(business.level(set, "产品"), reader == "产品" ? Level::none : Business().level(set, "产品"));

        // Registering is offered only for customers and feedback; elsewhere the request is
        // refused without a trace.
        const Business before = business;
        business.setLevel(Level::write, set, reader);
        if (set == DataSet::customers || set == DataSet::issues) {
            EXPECT_EQ(business.level(set, reader), Level::write);
        } else {
            EXPECT_EQ(business, before);
        }
    }
}

TEST(DataSet, OverridesAreStoredAsTheyAreAndKeptThroughJson) {
    Business business;
    business.setLevel(Level::write, DataSet::products, "研发");
    EXPECT_FALSE(business.access);  // absent stays absent

    business.setLevel(Level::read, DataSet::customers, "销售");
    EXPECT_EQ(business.level(DataSet::customers, "销售"), Level::read);  // though the standard is write
    ASSERT_TRUE(business.access);
    const std::map<std::string, std::map<std::string, Level>> single{{"客户与线索", {{"销售", Level::read}}}};
    EXPECT_EQ(*business.access, single);

    // An override equal to the standard is stored all the same.
    business.setLevel(Level::read, DataSet::products, "研发");
    EXPECT_EQ(business.access->at("产品与物料").at("研发"), Level::read);

    // A stored cell the data set does not offer is returned unchanged; unknown outer keys are
    // kept and ignored; an unknown level fails the document.
    const std::string text = R"({"products":[],"issues":[],"purchases":[],"batches":[],)"
                             R"("access":{"产品与物料":{"研发":"可登记"},"旧数据":{"研发":"可看"}}})";
    const Business read = decodeJson<Business>(text);
    EXPECT_EQ(read.level(DataSet::products, "研发"), Level::write);
    EXPECT_EQ(encodeJson(read), text);
    EXPECT_THROW(decodeJson<Business>(R"({"products":[],"issues":[],"purchases":[],"batches":[],)"
                                      R"("access":{"客户与线索":{"研发":"可改"}}})"),
                 DecodingError);
}

}  // namespace
}  // namespace brivel
