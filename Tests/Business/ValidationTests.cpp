#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace brivel {
namespace {

Decimal decimal(std::string_view text) { return *Decimal::parse(text); }

std::string refusal(const Business& business) {
    try {
        business.validate();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "";
}

// A document that passes, with one record of every kind the check looks at.
Business valid() {
    Business business;
    Product product;
    product.name = "台灯";
    Product::Part part;
    part.name = "LED";
    product.parts = {part};
    business.products = {product};
    Issue issue;
    issue.text = "灯不亮";
    business.issues = {issue};
    Purchase purchase;
    purchase.item = "LED";
    purchase.supplier = "深圳";
    business.purchases = {purchase};
    Batch batch;
    batch.name = "B1";
    business.batches = {batch};
    business.todos = std::vector<Todo>{Todo("交周报", Date())};
    Routine routine;
    routine.title = "早报";
    routine.task = "整理行业新闻";
    routine.member = "";
    routine.folder = "/Users/a/报告";
    business.routines = std::vector<Routine>{routine};
    business.knowledge = std::vector<Knowledge>{Knowledge(Knowledge::Topic::company, "我们做台灯", std::nullopt, true)};
    TeamResource note;
    note.project = "/Users/a/robot";
    note.source = "研发 · Codex · 回复";
    note.topics = {TeamResource::Topic::device};
    note.text = "机械臂在二号台";
    note.duty = "研发";
    business.resources = std::vector<TeamResource>{note};
    Campaign campaign;
    campaign.title = "春季";
    ReleaseRecord release(Outlet::douyin, "shop");
    release.daily = std::map<std::string, StudioDay>{
        {"2025-03-01", decodeJson<StudioDay>(R"({"views":999999999999,"leads":0,"qualified":0,"cost":0,"memo":""})")}};
    campaign.releases = {release, ReleaseRecord(Outlet::youtube, "shop")};
    business.campaigns = std::vector<Campaign>{campaign};
    return business;
}

std::string repeated(std::string_view text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

// A campaign with one release that has one day of these figures.
Campaign day(std::string_view figures) {
    ReleaseRecord release(Outlet::rednote, "shop");
    release.daily = std::map<std::string, StudioDay>{{"2025-03-01", decodeJson<StudioDay>(figures)}};
    Campaign campaign;
    campaign.releases = {release};
    return campaign;
}

TEST(BusinessValidation, PassesTheEmptyAndTheValidDocument) {
    EXPECT_EQ(refusal(Business()), "");
    EXPECT_EQ(refusal(valid()), "");
}

TEST(BusinessValidation, RefusesEachBrokenRuleWithItsSentence) {
    struct Case {
        const char* what;
        std::function<void(Business&)> breakIt;
        std::string message;
    };
    const std::string figures = "请输入非负数字。";
    const std::string amounts = "金额和数量请填非负数字，最多两位小数，不带单位。";
    const Case cases[] = {
        {"views past the largest count", [](Business& b) { b.campaigns->push_back(day(R"({"views":1000000000000,"memo":""})")); }, figures},
        {"negative interactions", [](Business& b) { b.campaigns->push_back(day(R"({"interactions":-1,"memo":""})")); }, figures},
        {"negative cost", [](Business& b) { b.campaigns->push_back(day(R"({"cost":-0.5,"memo":""})")); }, figures},
        {"qualified without leads", [](Business& b) { b.campaigns->push_back(day(R"({"qualified":0,"memo":""})")); },
         "有效线索不能超过当日新增线索，请同时填新增数。"},
        {"more qualified than leads", [](Business& b) { b.campaigns->push_back(day(R"({"leads":2,"qualified":3,"memo":""})")); },
         "有效线索不能超过当日新增线索，请同时填新增数。"},
        {"a note with a secret", [](Business& b) { b.resources->front().text = "机房 wifi 密码：abcd1234"; },
         "共享资源包含无效或敏感内容。"},
        {"a product without a name", [](Business& b) { b.products[0].name = " "; }, "请填写产品名称。"},
        {"a part without a name", [](Business& b) { b.products[0].parts[0].name = "\n"; }, "请填写物料名称。"},
        {"an empty suggestion", [](Business& b) { b.knowledge->push_back(Knowledge(Knowledge::Topic::rules, " ", std::nullopt, false)); },
         "请填写公共知识内容。"},
        {"too much approved knowledge",
         [](Business& b) { b.knowledge = std::vector<Knowledge>{Knowledge(Knowledge::Topic::company, repeated("字", 2001), std::nullopt, true)}; },
         "公共知识合计最多 2000 字，每位成员每次都会读。请先精简或删除旧内容。"},
        {"a routine without a title", [](Business& b) { b.routines->front().title = ""; }, "请给每日任务起个名字，不超过 40 字。"},
        {"a todo without text", [](Business& b) { b.todos->front().text = "\t"; }, "请填写待办内容。"},
        {"a todo at minute 1440", [](Business& b) { b.todos->front().minute = 1440; }, "日程时间无效。"},
        {"a todo at minute -1", [](Business& b) { b.todos->front().minute = -1; }, "日程时间无效。"},
        {"a todo lasting 0 minutes", [](Business& b) { b.todos->front().minute = 600; b.todos->front().durationMinutes = 0; }, "日程时段无效。"},
        {"a todo lasting 1440 minutes", [](Business& b) { b.todos->front().minute = 0; b.todos->front().durationMinutes = 1440; }, "日程时段无效。"},
        {"a length without a start", [](Business& b) { b.todos->front().durationMinutes = 30; }, "日程时段无效。"},
        {"feedback without text", [](Business& b) { b.issues[0].text = ""; }, "请填写问题内容。"},
        {"a purchase without an item", [](Business& b) { b.purchases[0].item = ""; }, "请填写采购物料。"},
        {"a purchase without a supplier", [](Business& b) { b.purchases[0].supplier = " "; }, "请填写供应商。"},
        {"a batch without a name", [](Business& b) { b.batches[0].name = ""; }, "请填写生产批次。"},
        {"good units without made ones", [](Business& b) { b.batches[0].good = Decimal(1); }, "良品数不能超过完成数。"},
        {"more good units than made", [](Business& b) { b.batches[0].good = Decimal(3); b.batches[0].made = Decimal(2); },
         "良品数不能超过完成数。"},
        {"a negative revenue", [](Business& b) { b.products[0].revenue = decimal("-1"); }, amounts},
        {"a negative part price", [](Business& b) { b.products[0].parts[0].price = decimal("-1"); }, amounts},
        {"a negative purchase amount", [](Business& b) { b.purchases[0].amount = decimal("-0.01"); }, amounts},
        {"a negative budget", [](Business& b) { b.purchases[0].budget = decimal("-3"); }, amounts},
        {"a negative planned quantity", [](Business& b) { b.batches[0].planned = decimal("-3"); }, amounts},
    };
    for (const Case& c : cases) {
        Business business = valid();
        c.breakIt(business);
        const Business before = business;
        EXPECT_EQ(refusal(business), c.message) << c.what;
        EXPECT_EQ(business, before) << c.what;
    }
}

TEST(BusinessValidation, PassesTheEdgesOfEachRule) {
    const std::function<void(Business&)> edges[] = {
        [](Business& b) { b.todos->front().minute = 1439; b.todos->front().durationMinutes = 1439; },
        [](Business& b) { b.purchases[0].amount = decimal("12.345"); },  // only the sign is tested
        [](Business& b) { b.batches[0].good = Decimal(2); b.batches[0].made = Decimal(2); },
        [](Business& b) { b.campaigns->push_back(day(R"({"leads":3,"qualified":3,"memo":"好"})")); },
        [](Business& b) { b.campaigns->push_back(Campaign()); },  // no releases
        [](Business& b) {
            b.knowledge = std::vector<Knowledge>{Knowledge(Knowledge::Topic::company, repeated("字", 1999), std::nullopt, true),
                                                 Knowledge(Knowledge::Topic::goals, "a", std::nullopt, true),
                                                 Knowledge(Knowledge::Topic::rules, repeated("长", 3000), std::nullopt, false)};
        },
    };
    for (const auto& edge : edges) {
        Business business = valid();
        edge(business);
        EXPECT_EQ(refusal(business), "");
    }
}

TEST(BusinessValidation, ReportsTheFirstRecordInItsFixedOrder) {
    Business business = valid();
    business.products.push_back(business.products[0]);
    business.products[0].parts[0].name = "";  // the first product's part comes before the second product
    business.products[1].name = "";
    EXPECT_EQ(refusal(business), "请填写物料名称。");

    business = valid();
    business.products[0].name = "";
    business.products[0].parts[0].name = "";
    EXPECT_EQ(refusal(business), "请填写产品名称。");

    business = valid();
    business.purchases[0].item = "";
    business.todos->front().text = "";
    EXPECT_EQ(refusal(business), "请填写待办内容。");
}

TEST(BusinessValidation, ChannelFiguresThatDoNotReadFailTheWholeDocument) {
    std::string document = encodeJson(valid());
    const std::string memo = R"(,"memo":"")";
    ASSERT_NE(document.find(memo), std::string::npos);
    document.erase(document.find(memo), memo.size());  // a day without its memo
    EXPECT_THROW(decodeJson<Business>(document), DecodingError);
}

}  // namespace
}  // namespace brivel
