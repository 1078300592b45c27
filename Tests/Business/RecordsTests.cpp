#include "BrivelCore/Business/Batch.hpp"
#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Issue.hpp"
#include "BrivelCore/Business/Product.hpp"
#include "BrivelCore/Business/ProjectKey.hpp"
#include "BrivelCore/Business/Purchase.hpp"
#include "BrivelCore/Business/RoutineNotice.hpp"
#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/Business/Todo.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace brivel {
namespace {

Date utc(std::string_view text) { return *Date::fromISO8601(text); }
Calendar in(std::string_view zone) { return Calendar(*TimeZone::named(zone)); }

Product::Part line(std::optional<Decimal> quantity, std::optional<Decimal> price) {
    Product::Part part;
    part.quantity = quantity;
    part.price = price;
    return part;
}

TEST(ProductFigures, FollowTheWorkedExample) {
    Product product;
    product.price = Decimal(100);
    product.parts = {line(Decimal(2), Decimal(10)), line(Decimal(1), Decimal(30))};
    product.revenue = Decimal(1500);
    product.spent = Decimal(1000);
    EXPECT_EQ(product.parts[0].cost(), Decimal(20));
    EXPECT_EQ(product.unitCost(), Decimal(50));
    EXPECT_EQ(product.unitMargin(), Decimal(50));
    EXPECT_EQ(product.returnRate(), Decimal(50));
}

TEST(ProductFigures, AreAbsentWhenTheyCannotBeGiven) {
    const Product fresh;
    EXPECT_EQ(fresh.name, "");
    EXPECT_EQ(fresh.stage, Product::Stage::idea);
    EXPECT_FALSE(fresh.unitCost());
    EXPECT_FALSE(fresh.unitMargin());
    EXPECT_FALSE(fresh.returnRate());

    Product product;
    product.price = Decimal(100);
    product.parts = {line(Decimal(1), Decimal(1)), line(Decimal(1), Decimal(1)), line(Decimal(1), Decimal(1)),
                     line(Decimal(1), std::nullopt)};
    EXPECT_FALSE(product.unitCost());
    EXPECT_FALSE(product.unitMargin());

    product.parts = {line(Decimal(0), Decimal(7))};  // quantity 0 is a complete line
    EXPECT_EQ(product.unitCost(), Decimal(0));
    EXPECT_EQ(product.unitMargin(), Decimal(100));
    product.price = Decimal(0);
    EXPECT_FALSE(product.unitMargin());
    product.price = Decimal(-1);
    EXPECT_FALSE(product.unitMargin());

    product.spent = Decimal(0);
    product.revenue = Decimal(10);
    EXPECT_FALSE(product.returnRate());
    product.spent = Decimal(5);
    product.revenue.reset();
    EXPECT_FALSE(product.returnRate());
}

TEST(ProductFigures, KeepTheFullPrecisionOfAQuotient) {
    Product product;
    product.price = Decimal(3);
    product.parts = {line(Decimal(1), Decimal(1))};
    EXPECT_EQ(product.unitMargin(), Decimal(2) / Decimal(3) * Decimal(100));
    EXPECT_EQ(product.unitMargin()->text(), "66.666666666666666666666666666666666667");
}

TEST(Purchases, AreJudgedByCalendarDays) {
    const Calendar shanghai = in("Asia/Shanghai");
    Purchase purchase(utc("2025-03-06T16:00:00Z"));  // the start of 2025-03-07 in Shanghai
    EXPECT_EQ(purchase.onTime(utc("2025-03-07T15:30:00Z"), shanghai), std::nullopt);  // 23:30 of the due day
    EXPECT_EQ(purchase.onTime(utc("2025-03-07T16:00:00Z"), shanghai), false);         // the next day

    purchase.arrived = utc("2025-03-07T15:00:00Z");  // 23:00 of the due day
    EXPECT_EQ(purchase.onTime(utc("2025-04-01T00:00:00Z"), shanghai), true);
    purchase.arrived = utc("2025-03-07T16:10:00Z");  // 00:10 the next day
    EXPECT_EQ(purchase.onTime(utc("2025-03-07T16:10:00Z"), shanghai), false);
    purchase.arrived = utc("2025-03-01T00:00:00Z");
    EXPECT_EQ(purchase.onTime(utc("2025-01-01T00:00:00Z"), shanghai), true);

    // 2025-03-07T15:30Z is still the due day in Shanghai but already the next day in Tokyo.
    purchase.arrived.reset();
    EXPECT_EQ(purchase.onTime(utc("2025-03-07T15:30:00Z"), in("Asia/Tokyo")), false);
}

TEST(Batches, AreLateOnlyAfterTheirDueDay) {
    const Calendar berlin = in("Europe/Berlin");
    const Date now = utc("2025-03-07T12:00:00Z");
    EXPECT_FALSE(Batch(utc("2025-03-08T12:00:00Z")).late(now, berlin));
    EXPECT_TRUE(Batch(utc("2025-03-06T12:00:00Z")).late(now, berlin));

    Batch finishedOnItsDay(utc("2025-03-06T00:00:00Z"));
    finishedOnItsDay.finished = utc("2025-03-06T22:30:00Z");  // 23:30 in Berlin
    EXPECT_FALSE(finishedOnItsDay.late(utc("2026-01-01T00:00:00Z"), berlin));
    EXPECT_TRUE(finishedOnItsDay.late(now, in("Asia/Shanghai")));  // 06:30 the next day there
}

TEST(RecordJson, RequiredKeysAndTextValuesAreStrict) {
    const Issue bug = decodeJson<Issue>(
        R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","created":1,"text":"t","customer":"c","kind":"Bug","reply":""})");
    EXPECT_EQ(bug.kind, Issue::Kind::bug);
    EXPECT_FALSE(bug.closed);
    const char* const refused[] = {
        R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","created":1,"text":"t","customer":"c","kind":"bug","reply":""})",
        R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","created":1,"text":"t","customer":"c","kind":"Bug"})",
    };
    for (const char* text : refused) EXPECT_THROW(decodeJson<Issue>(text), DecodingError) << text;

    const std::string batch = R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":"B1","due":760000000})";
    EXPECT_EQ(encodeJson(decodeJson<Batch>(batch)), batch);

    const Issue fresh(utc("2025-03-07T00:00:00Z"));
    EXPECT_EQ(fresh.created, utc("2025-03-07T00:00:00Z"));
    EXPECT_EQ(fresh.kind, Issue::Kind::service);
    EXPECT_FALSE(fresh.closed);

    // A notice writes `handled` also when it is false, and needs it on reading.
    const RoutineNotice notice(UUID(), "早报", "没有返回正文", 1, utc("2025-03-07T00:00:00Z"));
    const Json written = toJson(notice);
    ASSERT_NE(written.objectValue().find("handled"), nullptr);
    EXPECT_EQ(decodeJson<RoutineNotice>(written.write()), notice);
    Json withoutHandled = written;
    withoutHandled.objectValue().remove("handled");
    EXPECT_THROW(decodeJson<RoutineNotice>(withoutHandled.write()), DecodingError);
}

TEST(Todos, KeepTheStartOfTheirDueDayInTheCurrentCalendar) {
    const Calendar::Override shanghai(in("Asia/Shanghai"));
    const Todo todo("交周报", utc("2025-03-07T00:00:00Z"), utc("2025-03-07T07:40:00Z"));  // 15:40 there
    EXPECT_EQ(todo.due, utc("2025-03-06T16:00:00Z"));
    EXPECT_FALSE(Todo("交周报", utc("2025-03-07T00:00:00Z")).due);
}

TEST(Todos, AreDueOnTheirDayWhetherDoneOrNot) {
    const Calendar shanghai = in("Asia/Shanghai");
    Todo todo;
    EXPECT_FALSE(todo.isDue(utc("2025-03-07T00:00:00Z"), shanghai));
    todo.due = utc("2025-03-06T16:00:00Z");
    todo.done = utc("2025-03-06T17:00:00Z");
    EXPECT_TRUE(todo.isDue(utc("2025-03-07T15:59:00Z"), shanghai));
    EXPECT_FALSE(todo.isDue(utc("2025-03-07T16:00:00Z"), shanghai));
}

TEST(Todos, TimeLabels) {
    struct Case {
        std::optional<std::int64_t> minute;
        std::optional<std::int64_t> duration;
        std::string label;
    };
    const Case cases[] = {
        {570, std::nullopt, "09:30"},        {570, 90, "09:30–11:00"},          {1380, 120, "23:00–次日 01:00"},
        {1380, 60, "23:00–次日 00:00"},       {0, std::nullopt, "00:00"},        {1439, 1, "23:59–次日 00:00"},
        {std::nullopt, 30, "未定时间"},
    };
    for (const Case& c : cases) {
        Todo todo;
        todo.minute = c.minute;
        todo.durationMinutes = c.duration;
        EXPECT_EQ(todo.timeLabel(), c.label);
    }
}

TEST(Todos, SortByDayThenMinuteWithTheUntimedLast) {
    const Date today = utc("2025-03-06T16:00:00Z");
    const Date tomorrow = utc("2025-03-07T16:00:00Z");
    const auto make = [](std::string text, std::optional<Date> due, std::optional<std::int64_t> minute) {
        Todo todo;
        todo.text = std::move(text);
        todo.due = due;
        todo.minute = minute;
        return todo;
    };
    std::vector<Todo> todos = {
        make("明早八点", tomorrow, 480), make("今天不定时", today, std::nullopt), make("无期 10 点", std::nullopt, 600),
        make("今天 14 点", today, 840),  make("无期不定时", std::nullopt, std::nullopt), make("今天 9 点", today, 540),
        make("无期 8 点", std::nullopt, 480),
        // Due values of one day at other moments, as a decoded document may hold, order by moment.
        make("今天稍晚", today.adding(60), 0),
    };
    std::stable_sort(todos.begin(), todos.end(), Todo::earlier);
    std::vector<std::string> order;
    for (const Todo& todo : todos) order.push_back(todo.text);
    EXPECT_EQ(order, (std::vector<std::string>{"今天 9 点", "今天 14 点", "今天不定时", "今天稍晚", "明早八点", "无期 8 点",
                                               "无期 10 点", "无期不定时"}));
}

TEST(Todos, APreparationNeedsItsModel) {
    const std::string base = R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","created":0,"text":"会",)";
    const Todo todo = decodeJson<Todo>(base + R"("personalKind":"会议","preparation":{"model":{"engine":"Codex"}}})");
    EXPECT_EQ(todo.personalKind, Todo::PersonalKind::meeting);
    ASSERT_TRUE(todo.preparation);
    EXPECT_EQ(*todo.preparation, Todo::Preparation(ModelChoice{Engine::codex, std::nullopt}));
    EXPECT_THROW(decodeJson<Todo>(base + R"("preparation":{"result":"好"}})"), DecodingError);
    EXPECT_THROW(decodeJson<Todo>(base + R"("personalKind":"meeting"})"), DecodingError);
}

TEST(Knowledge, CountsOnlyApprovedTextsInCharacters) {
    Business business;
    EXPECT_TRUE(business.approvedKnowledge().empty());
    EXPECT_EQ(business.knowledgeSize(), 0u);
    business.knowledge = std::vector<Knowledge>{
        Knowledge(Knowledge::Topic::company, "公司", std::nullopt, true),
        Knowledge(Knowledge::Topic::rules, std::string(5000, 'x'), "产品经理", false),
        Knowledge(Knowledge::Topic::goals, "abc", std::nullopt, true),
        Knowledge(Knowledge::Topic::market, "👍🏽", std::nullopt, true),
    };
    EXPECT_EQ(business.knowledgeSize(), 6u);
    EXPECT_EQ(business.approvedKnowledge().size(), 3u);
    ASSERT_EQ(business.suggestedKnowledge().size(), 1u);
    EXPECT_EQ(business.suggestedKnowledge()[0].author, "产品经理");

    const Knowledge& entry = (*business.knowledge)[0];
    EXPECT_EQ(toJson(entry).objectValue().find("author"), nullptr);
    EXPECT_EQ(decodeJson<Knowledge>(encodeJson(entry)), entry);
    EXPECT_EQ(Knowledge::topicTexts.value("重要决策"), Knowledge::Topic::decisions);
    EXPECT_EQ(Knowledge::topicTexts.value(" 重要决策"), std::nullopt);
}

TEST(SensitiveText, FlagsWhatMayHoldASecret) {
    const char* const flagged[] = {
        "-----BEGIN OPENSSH PRIVATE KEY-----",
        "用 sk-proj-abcdefghijklmnop 调用",
        "token ghp_0123456789abcdefXYZ",
        "xoxb-123456789012-abc",
        "AKIAABCDEFGHIJKLMNOP",
        "eyJhbGciOiJIUzI1NiIsInR5cCI6",
        "服务器密码：hunter22",
        "口令",
        "API Key 在这里",
        "Authorization 头",
        "private_key 文件",
        "ssh-rsa AAAA",
        "读取 server.pem",
        "复制 .env",
        "~/.ssh/id_rsa",
        "https://user:pw@example.com",
        "写信给 a.b@example.com",
        "https://example.com/page?id=3",
        "0123456789abcdef0123456789abcdef",
    };
    for (const char* text : flagged) EXPECT_TRUE(TeamResource::unsafe().contains(text)) << text;

    const char* const plain[] = {
        "4090 显卡两张，显存 24GB",
        "训练集放在 /data/train 下面",
        "environment 变量说明",
        "https://example.com/docs",
        "ssh 连接内网机器",
    };
    for (const char* text : plain) EXPECT_FALSE(TeamResource::unsafe().contains(text)) << text;
}

TEST(SensitiveText, DecidesWhetherANoteIsShareable) {
    TeamResource note;
    note.project = "/Users/a/robot";
    note.source = "研发 · Codex · 回复";
    note.topics = {TeamResource::Topic::compute};
    note.text = "两张 4090 显卡在机房";
    note.duty = "研发";
    EXPECT_TRUE(note.shareable());

    const auto without = [&](auto change) {
        TeamResource changed = note;
        change(changed);
        return changed.shareable();
    };
    EXPECT_FALSE(without([](TeamResource& n) { n.text = " \n "; }));
    EXPECT_FALSE(without([](TeamResource& n) {
        n.text.clear();
        for (int i = 0; i < 361; ++i) n.text += "显";
    }));
    EXPECT_FALSE(without([](TeamResource& n) { n.text = "密码：abcd1234"; }));
    EXPECT_FALSE(without([](TeamResource& n) { n.source = "a@b"; }));
    EXPECT_FALSE(without([](TeamResource& n) { n.topics.clear(); }));
    EXPECT_FALSE(without([](TeamResource& n) { n.project.clear(); }));
    EXPECT_FALSE(without([](TeamResource& n) { n.duty.clear(); }));
}

TEST(ProjectKey, FoldsCaseAndWidthAndKeepsLettersAndNumbers) {
    EXPECT_EQ(projectKey("Brivel 工作台 ２"), "brivel工作台2");
    EXPECT_EQ(projectKey("ＡＢＣ-Studio_v1.0"), "abcstudiov10");
    EXPECT_EQ(projectKey("Café"), projectKey("CAFÉ"));
    EXPECT_EQ(projectKey("Cafe\u0301"), "cafe\u0301");  // a letter keeps its combining mark
    EXPECT_EQ(projectKey("「…」 !"), "");
}

}  // namespace
}  // namespace brivel
