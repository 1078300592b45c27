/*
 * Checks the text that Governance::background writes about a company for one member and one task.
 * A fixed company, larger than the limits on rows, notes and parts, is rendered for nine roles and
 * compared with stored files. The other tests strip or change their own copy of that company to
 * see which sections a task opens, how missing accounts read and which calendar decides a day.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BrivelCore/Business/Governance.hpp"
#include "BrivelCore/Foundation/Files.hpp"

namespace brivel {
namespace {

// The result is dereferenced unchecked, so these helpers are for literals known to parse.
Decimal decimal(std::string_view text) { return *Decimal::parse(text); }
UUID uuid(std::string_view text) { return *UUID::parse(text); }

// The members see the company in Shanghai, eight hours east of UTC, so that a day printed in UTC
// would show up as the day before.
const Calendar shanghai(*TimeZone::named("Asia/Shanghai"));

Date local(int year, int month, int day, int hour = 0) {
    return *shanghai.date({year, month, day, hour, 0, 0});
}

// Roles made here differ only in the title and the id built from it, so the title is what leads to
// a different duty.
Role role(const std::string& title) { return Role{"ID-" + title, title, "", {}, 1, std::nullopt}; }

// A company with more of every record than one prompt may show.
struct Company {
    Business business;
    std::vector<Customer> customers;
    OperatingMonth month;
    // A fixed clock keeps the stored texts independent of the day the tests run.
    Date now = local(2026, 3, 10, 10);

    Company() {
        // Rules are added first and company entries around an unapproved one, yet the expected
        // text further down lists both company entries, then the rules, and leaves the suggestion
        // out. The order here is therefore part of the test.
        Knowledge rules(Knowledge::Topic::rules, "不承诺交期", std::nullopt, true);
        Knowledge company(Knowledge::Topic::company, "我们做桌面台灯", std::nullopt, true);
        Knowledge suggested(Knowledge::Topic::market, "尚未批准的建议", std::nullopt, false);
        Knowledge company2(Knowledge::Topic::company, "工厂在东莞", std::nullopt, true);
        business.knowledge = std::vector<Knowledge>{rules, company, suggested, company2};

        // Thirteen customers here and the star below make 14, two more than the 12 rows a section
        // may have. Every second one has an empty source.
        for (int i = 1; i <= 13; ++i) {
            Customer customer(local(2026, 1, i));
            customer.name = "客户" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            customer.source = i % 2 ? "抖音" : "";
            customer.need = "需求" + std::to_string(i);
            customers.push_back(customer);
        }
        customers[2].followUp = local(2026, 3, 10);  // due today: ahead of newer customers
        customers[4].received = decimal("1200.50");
        customers[4].acquisition = decimal("80");
        Customer star(local(2025, 12, 1));
        star.name = "星河科技";
        star.stage = Customer::Stage::quoted;
        star.source = "小红书/私信";
        star.link = "https://example.com/p/1";
        star.need = std::string(200, 'n');  // named: cut at 400, so shown whole
        star.next = "周五前报价";
        star.followUp = local(2026, 3, 12);
        star.received = decimal("3000");
        star.delivery = decimal("150.25");
        // Eight notes exceed the six that a customer's row may carry.
        for (int day = 1; day <= 8; ++day) star.record("第 " + std::to_string(day) + " 次沟通", local(2026, 2, day));
        customers.push_back(star);

        Product lamp;
        lamp.id = uuid("00000000-0000-4000-8000-000000000001");
        lamp.name = "星光台灯";
        lamp.stage = Product::Stage::selling;
        lamp.price = decimal("199.00");
        // Twenty-two parts, two over the limit of 20 for one product.
        for (int i = 1; i <= 22; ++i) {
            Product::Part part;
            part.name = "零件" + std::to_string(i);
            part.quantity = Decimal(i);
            part.price = decimal("0.5");
            part.supplier = "深圳一厂";
            lamp.parts.push_back(part);
        }
        Product clip;
        clip.name = "夹子灯";
        clip.stage = Product::Stage::building;
        // This part gets no quantity or price, unlike the lamp's parts.
        Product::Part bare;
        bare.name = "灯罩";
        bare.supplier = "未定";
        clip.parts = {bare};
        Product old;
        old.name = "旧款";
        old.stage = Product::Stage::retired;
        business.products = {lamp, clip, old};

        for (int i = 1; i <= 14; ++i) {
            Issue issue(local(2026, 2, i));
            issue.text = i == 14 ? std::string(170, 'x') : "问题" + std::to_string(i);
            // Issue 2 ties the star customer to the feedback section, and it stays open because
            // only issue 1 is closed. That leaves 13 open issues of 14.
            issue.customer = i == 2 ? "星河科技" : "";
            issue.kind = i % 3 == 0 ? Issue::Kind::bug : Issue::Kind::service;
            if (i == 13) issue.product = lamp.id;
            if (i == 1) issue.closed = local(2026, 2, 20);
            business.issues.push_back(issue);
        }

        for (int i = 1; i <= 13; ++i) {
            Purchase purchase(local(2026, 3, i));  // local midnight
            purchase.item = "LED 灯珠/" + std::to_string(i);
            purchase.supplier = "深圳一厂";
            if (i % 2) purchase.amount = decimal("1000.5");
            // Purchases 1 to 4 have arrived. Numbers 5 to 9 are dated before the company's now and
            // have not, while 11 to 13 still lie ahead.
            if (i < 5) purchase.arrived = local(2026, 3, i, 15);
            business.purchases.push_back(purchase);
        }

        month.revenue = decimal("12000");
        month.costs = decimal("8000.5");
        month.target = decimal("5000");
        // The items add up to the costs above: 5000 + 3000.5 = 8000.5. Change them together.
        month.costItems = std::vector<CostItem>{{"房租", decimal("5000")}, {"人力", decimal("3000.5")}};
    }

    std::string block(const Role& member, std::string_view task, bool relevantOnly = false) const {
        return Governance::background(member, task, business, customers, month, relevantOnly, now, shanghai);
    }
};

std::string golden(const std::string& name) { return std::string(BRIVEL_FIXTURES) + "/business-block/" + name + ".txt"; }

// The JSON arrays of the block's sections, one for each line that carries one.
std::vector<Json> sectionRows(const std::string& text) {
    std::vector<Json> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A section's array starts right after a full-width colon. That colon takes several bytes,
        // so its size is added to keep the bracket and drop the colon; the rest of the line must
        // be one JSON array.
        const auto start = line.find("：[");
        if (start != std::string::npos) rows.push_back(Json::parse(line.substr(start + std::string("：").size())));
    }
    return rows;
}

TEST(BusinessBlock, GoldenTextOfEachDutyWithinItsBudget) {
    const Company company;
    const std::vector<std::pair<std::string, Role>> members{
        {"product", role("产品-小林")}, {"engineering", role("研发-小陈")}, {"marketing", role("市场-小赵")},
        {"sales", role("销售-小王")},   {"purchasing", role("采购-小钱")},  {"finance", role("财务-小孙")},
        {"hr", role("HR-小周")},        {"member", role("小吴")},           {"secretary", Role::secretary()},
    };
    const char* update = std::getenv("BRIVEL_UPDATE_GOLDEN");
    for (const auto& [name, member] : members) {
        SCOPED_TRACE(name + " (" + member.duty() + ")");
        const std::string text = company.block(member, "请跟进星河科技的报价");
        // With the variable set and not empty, the files are rewritten and the checks below are
        // skipped, so a second run without it is needed to test anything.
        if (update && *update) {
            std::ofstream(golden(name), std::ios::binary) << text;
            continue;
        }
        // Binary mode on both sides compares the bytes as they are, without newline translation.
        std::ifstream file(golden(name), std::ios::binary);
        ASSERT_TRUE(file) << golden(name);
        EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(file), {}));

        for (const Json& rows : sectionRows(text)) {
            EXPECT_LE(rows.arrayValue().size(), 12u);
            for (const Json& row : rows.arrayValue()) {
                // Sections have rows of different shapes, so a limit applies only where the key is
                // present.
                if (const Json* notes = row.objectValue().find("notes")) {
                    EXPECT_LE(notes->arrayValue().size(), 6u);
                }
                if (const Json* parts = row.objectValue().find("parts")) {
                    EXPECT_LE(parts->arrayValue().size(), 20u);
                }
            }
        }
    }
    EXPECT_EQ(role("小吴").duty(), "成员");
}

TEST(BusinessBlock, RelevantOnlyShowsWhatTheTaskTouches) {
    Company company;
    const Role sales = role("销售-小王");
    const std::string closing = "你只收到与本岗位有关的资料。完成任务确实缺少其他岗位的信息时，写明缺什么、该问谁，不要猜。";

    // A named customer opens the customer section, and the feedback one through the open issue
    // written for that customer; products are not touched.
    const std::string named = company.block(sales, "星河科技那边怎么样", true);
    // The star's follow-up is 12 March and customer 3's is 10 March, yet the star comes first
    // because the task names it.
    EXPECT_NE(named.find("客户与线索，共 14 条，以下 12 条：[{\"followUp\":\"2026-03-12\""), std::string::npos) << named;
    EXPECT_NE(named.find("客户反馈，未处理 13 条，以下 12 条：["), std::string::npos);
    EXPECT_EQ(named.find("产品与物料"), std::string::npos);
    // Keywords compare without regard to case.
    EXPECT_NE(company.block(sales, "看看 BOM", true).find("产品与物料：["), std::string::npos);

    // Knowledge alone, then nothing at all.
    EXPECT_EQ(company.block(sales, "写一首诗", true),
              "【公司公共知识 · 用户已批准，所有岗位遵守】\n- 公司与产品：我们做桌面台灯\n- 公司与产品：工厂在东莞\n"
              "- 制度与红线：不承诺交期\n" + closing);
    company.business.knowledge.reset();
    EXPECT_EQ(company.block(sales, "写一首诗", true), "");
    // Without relevantOnly the closing sentence remains even when there is nothing else to show;
    // with it, the line above expects an empty text.
    EXPECT_EQ(company.block(role("HR-小周"), "写一首诗"), closing);

    // A customer of one character is not named by a task that holds it.
    company.customers = {Customer(company.now)};
    // One character, but three bytes in UTF-8, so a length counted in bytes would not catch this
    // case. Knowledge was reset above, which is why the expected text is empty.
    company.customers[0].name = "星";
    EXPECT_EQ(company.block(sales, "星河", true), "");
}

TEST(BusinessBlock, AccountsWithOnlyATargetAndDaysInTheCalendarPassedIn) {
    Company company;
    // A fresh month has no revenue or costs, and these must read as not entered rather than as
    // zero. The target 5000.00 is printed without its trailing zeros.
    company.month = OperatingMonth();
    company.month.target = decimal("5000.00");
    const std::string finance = company.block(role("财务-小孙"), "本月利润", true);
    EXPECT_NE(finance.find("本月经营账目：收入 未录入，成本 未录入，利润目标 5000 元"), std::string::npos) << finance;

    // A due date kept as local midnight is that local day, not the day before in UTC.
    Company one;
    // Only the purchase dated 1 March remains, so no other purchase can supply the expected date.
    one.business.purchases.resize(1);
    const std::string shown = one.block(role("采购-小钱"), "到货", true);
    EXPECT_NE(shown.find(R"("due":"2026-03-01")"), std::string::npos) << shown;
    // Called directly because block() always passes the Shanghai calendar. Midnight on 1 March
    // there is 16:00 on 28 February in UTC, so the same purchase must show the earlier day.
    const std::string utc = Governance::background(role("采购-小钱"), "到货", one.business, one.customers, one.month,
                                                   true, one.now, Calendar(TimeZone::utc()));
    EXPECT_NE(utc.find(R"("due":"2026-02-28")"), std::string::npos) << utc;
}

}  // namespace
}  // namespace brivel
