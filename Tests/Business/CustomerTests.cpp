/*
 * Checks the Customer record and the CustomerFigures summary drawn from many of them. Members are
 * set freely, and validate is a separate step that refuses bad values by throwing. Follow-up dates
 * are judged by calendar day, so those tests pass instants in UTC together with an explicit zone.
 * Amounts are optional decimals, and the derived values depend on whether an amount is absent,
 * zero or positive.
 */
#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Business/CustomerFigures.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

Date utc(std::string_view text) { return *Date::fromISO8601(text); }
Calendar in(std::string_view zone) { return Calendar(*TimeZone::named(zone)); }
Decimal decimal(std::string_view text) { return *Decimal::parse(text); }

// Turns validation into a comparable text: the message if it refuses, an empty string if it
// accepts. Only ClientError is caught, so another exception still fails the test.
std::string refusal(const Customer& customer) {
    try {
        customer.validate();
    } catch (const ClientError& error) {
        return error.message();
    }
    return "";
}

TEST(CustomerJson, WritesThePinnedFormAndReadsItBack) {
    // Dates are written as plain numbers, with the fraction kept when there is one: 760000000.25
    // here, but 760086400 for the follow-up.
    Customer customer(Date{760000000.25});
    customer.id = *UUID::parse("0a1b2c3d-0000-4000-8000-0000000000c1");
    customer.name = "星河/科技";
    customer.stage = Customer::Stage::won;
    customer.source = "小红书";
    customer.followUp = Date{760086400};
    customer.received = decimal("99999999999999999999999999999999999.999");  // 38 digits
    // Zero is a known amount and is written, while the unset acquisition leaves no key. The empty
    // texts need and next are written as "".
    customer.delivery = decimal("0");
    customer.accepted = true;
    customer.notes = {Customer::Note{*UUID::parse("0A1B2C3D-0000-4000-8000-0000000000D1"), Date{760000001}, "报价已发"}};

    const std::string pinned =
        R"({"id":"0A1B2C3D-0000-4000-8000-0000000000C1","created":760000000.25,"name":"星河\/科技","stage":"成交",)"
        R"("source":"小红书","need":"","next":"","followUp":760086400,)"
        R"("received":99999999999999999999999999999999999.999,"delivery":0,"accepted":true,)"
        R"("notes":[{"id":"0A1B2C3D-0000-4000-8000-0000000000D1","date":760000001,"text":"报价已发"}]})";
    EXPECT_EQ(encodeJson(customer), pinned);

    const Customer read = decodeJson<Customer>(pinned);
    EXPECT_EQ(read, customer);
    EXPECT_EQ(read.received->text(), "99999999999999999999999999999999999.999");
    EXPECT_EQ(encodeJson(read), pinned);
}

TEST(CustomerJson, OptionalKeysMayBeMissingAndRequiredOnesMayNot) {
    // Has no braces, so that each case below can append its own remaining keys.
    const std::string required =
        R"("id":"0a1b2c3d-0000-4000-8000-0000000000c1","created":0,"name":"a","stage":"线索","source":"","need":"","next":"")";
    const Customer customer = decodeJson<Customer>("{" + required + R"(,"accepted":false,"notes":[],"link":null})");
    EXPECT_FALSE(customer.link);
    EXPECT_FALSE(customer.followUp);
    EXPECT_FALSE(customer.received);

    // In turn these lack the accepted flag, the notes list and the date of a note. The flag and
    // the list are required even when they would be false or empty.
    const std::string refused[] = {
        "{" + required + R"(,"notes":[]})",
        "{" + required + R"(,"accepted":false})",
        "{" + required + R"(,"accepted":false,"notes":[{"id":"0A1B2C3D-0000-4000-8000-0000000000D1","text":"x"}]})",
    };
    for (const std::string& text : refused) EXPECT_THROW(decodeJson<Customer>(text), DecodingError) << text;
    std::string caseName = "{" + required + R"(,"accepted":false,"notes":[]})";
    // Swaps the label for the case name and changes nothing else, so the failure can only come
    // from the stage.
    caseName.replace(caseName.find("线索"), std::string("线索").size(), "lead");
    EXPECT_THROW(decodeJson<Customer>(caseName), DecodingError);
}

TEST(Customers, RefuseABlankNameBeforeANegativeAmount) {
    Customer customer;
    customer.name = " \n\t";
    // Both the name and the amount are wrong now, which shows which of the two is reported first.
    customer.received = decimal("-5");
    EXPECT_EQ(refusal(customer), "请填写客户名称。");

    customer.name = "星河";
    EXPECT_EQ(refusal(customer), "金额不能为负。");
    customer.received = decimal("-0.01");
    EXPECT_EQ(refusal(customer), "金额不能为负。");
    // Each amount is cleared before the next is made negative, so every refusal proves that its
    // own amount is checked.
    customer.received.reset();
    customer.acquisition = decimal("-1");
    EXPECT_EQ(refusal(customer), "金额不能为负。");
    customer.acquisition.reset();
    customer.delivery = decimal("-1");
    EXPECT_EQ(refusal(customer), "金额不能为负。");
    // Zero passes; only values below it are refused.
    customer.delivery = Decimal(0);
    customer.stage = Customer::Stage::repeating;
    EXPECT_EQ(refusal(customer), "");
    EXPECT_EQ(customer.name, "星河");
}

TEST(Customers, AreDueFromTheirFollowUpDayOn) {
    const Calendar shanghai = in("Asia/Shanghai");
    Customer customer;
    customer.stage = Customer::Stage::repeating;
    // Without a follow-up date a customer is not due, however late it is.
    EXPECT_FALSE(customer.due(utc("2030-01-01T00:00:00Z"), shanghai));

    // The time of day is ignored: a follow-up at 23:59 makes the customer due from 00:00 on,
    // almost a whole day earlier.
    customer.followUp = utc("2025-03-07T15:59:00Z");                    // 23:59 on 03-07 in Shanghai
    EXPECT_TRUE(customer.due(utc("2025-03-06T16:00:00Z"), shanghai));   // 00:00 that day
    EXPECT_FALSE(customer.due(utc("2025-03-06T15:59:00Z"), shanghai));  // the evening before
    // One minute later than before, but on the next day in Shanghai, so the customer is not due
    // even at 23:59 on 03-07.
    customer.followUp = utc("2025-03-07T16:00:00Z");                    // 00:00 on 03-08
    EXPECT_FALSE(customer.due(utc("2025-03-07T15:59:00Z"), shanghai));
    // The follow-up falls on 03-08 in Shanghai but on 03-07, 17:00, in Berlin.
    EXPECT_FALSE(customer.due(utc("2025-03-07T12:00:00Z"), shanghai));
    // The same two instants as in the line above. Berlin is at UTC+1 here, so now is 13:00 on
    // 03-07, the day of the follow-up.
    EXPECT_TRUE(customer.due(utc("2025-03-07T12:00:00Z"), in("Europe/Berlin")));
}

TEST(Customers, RecordTrimmedNotesAtTheEnd) {
    Customer customer;
    // Text that is empty after trimming adds no note.
    customer.record(" \n ", utc("2025-03-07T00:00:00Z"));
    EXPECT_TRUE(customer.notes.empty());
    customer.record("先", utc("2025-03-07T00:00:00Z"));
    customer.record("  回访 \n", utc("2025-03-08T00:00:00Z"));
    ASSERT_EQ(customer.notes.size(), 2u);
    EXPECT_EQ(customer.notes[0].text, "先");
    EXPECT_EQ(customer.notes[1].text, "回访");
    EXPECT_EQ(customer.notes[1].date, utc("2025-03-08T00:00:00Z"));
    // Each note gets an id of its own.
    EXPECT_NE(customer.notes[0].id, customer.notes[1].id);
}

TEST(Customers, DeriveMarginAndPaid) {
    Customer customer;
    EXPECT_FALSE(customer.paid());
    // Received money must be above zero to count as paid; absent and zero both do not.
    customer.received = Decimal(0);
    EXPECT_FALSE(customer.paid());
    customer.received = Decimal(100);
    customer.acquisition = Decimal(30);
    EXPECT_TRUE(customer.paid());
    // The margin needs all three amounts. With delivery at 20 it becomes 100 - 30 - 20 = 50;
    // before that it is absent instead of 70.
    EXPECT_FALSE(customer.margin());
    customer.delivery = Decimal(20);
    EXPECT_EQ(customer.margin(), Decimal(50));
}

// Builds a customer from the members the summary depends on. It counts as paying only when the
// received amount is above zero, and some cases pass zero or nothing on purpose.
Customer paying(std::optional<Decimal> received, std::optional<Decimal> acquisition,
                Customer::Stage stage = Customer::Stage::won) {
    Customer customer;
    customer.received = received;
    customer.acquisition = acquisition;
    customer.stage = stage;
    return customer;
}

TEST(CustomerFigures, SummarisePayingCustomersOnly) {
    EXPECT_EQ(CustomerFigures(std::vector<Customer>{}), CustomerFigures());
    // Neither customer has paid, so the result equals the empty summary, and the acquisition cost
    // of 5 is ignored.
    EXPECT_EQ(CustomerFigures({paying(Decimal(0), std::nullopt), paying(std::nullopt, Decimal(5))}), CustomerFigures());

    // One paying customer has no acquisition cost, so the average is withheld; averaging the known
    // two would give a misleading 15.
    const CustomerFigures missing({paying(Decimal(1), Decimal(10)), paying(Decimal(1), Decimal(20)),
                                   paying(Decimal(1), std::nullopt)});
    EXPECT_EQ(missing.paying, 3);
    EXPECT_FALSE(missing.acquisitionCost);

    // (10 + 20 + 0) / 3 = 10: a cost of zero counts in the average. The last customer has not
    // paid, so the missing cost does no harm.
    const CustomerFigures complete({paying(Decimal(1), Decimal(10)), paying(Decimal(1), Decimal(20)),
                                    paying(Decimal(1), Decimal(0)), paying(Decimal(0), std::nullopt)});
    EXPECT_EQ(complete.acquisitionCost, Decimal(10));
    EXPECT_EQ(complete.repeatRate, 0);

    // Dividing the sum, 3 / 3, gives exactly 1, whereas adding three rounded thirds would fall
    // short of it.
    const CustomerFigures thirds({paying(Decimal(1), Decimal(1)), paying(Decimal(1), Decimal(1)),
                                  paying(Decimal(1), Decimal(1))});
    EXPECT_EQ(thirds.acquisitionCost, Decimal(1));
    // One of the two paying customers repeats, giving 50. The third is marked repeating but has
    // not paid; counting it would give 67.
    const CustomerFigures half({paying(Decimal(1), Decimal(1), Customer::Stage::repeating), paying(Decimal(1), Decimal(2)),
                                paying(std::nullopt, std::nullopt, Customer::Stage::repeating)});
    EXPECT_EQ(half.repeatRate, 50);
    EXPECT_EQ(half.acquisitionCost, decimal("1.5"));

    std::vector<Customer> eight(8, paying(Decimal(1), Decimal(1)));
    eight[0].stage = Customer::Stage::repeating;
    // 1 of 8 is 12.5 percent and rounds up to 13; rounding halves to even would give 12.
    EXPECT_EQ(CustomerFigures(eight).repeatRate, 13);
    std::vector<Customer> three(3, paying(Decimal(1), Decimal(1), Customer::Stage::repeating));
    three[0].stage = Customer::Stage::won;
    // 2 of 3 is 66.67 percent, so the rate is rounded and not cut off at 66.
    EXPECT_EQ(CustomerFigures(three).repeatRate, 67);
}

}  // namespace
}  // namespace brivel
