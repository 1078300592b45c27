/*
 * Checks how a member's reply is filed into the team's records. Governance::file reads the fenced
 * blocks of the reply, changes the customer list and the business it is given, and returns a
 * one-line summary, or nothing when there was nothing to report. What a member may register
 * follows from the duty in the role's title and the access settings of the business. Most tests
 * therefore load a saved team, file into its lists, and save and load once more before looking at
 * the result. The last test covers the instruction that teaches members the block format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrivelCore/Business/Governance.hpp"
#include "BrivelCore/Business/RecordRequest.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Memory/Governance+File.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

// The common end of a refusal. The summary puts the names of the refused data sets in front of it
// and a full stop behind the last clause.
constexpr std::string_view refusedLine = "：本岗位没有登记权限，可在「公司信息」里调整";

// The body has to end with a line break, or the closing fence would not stand on a line of its
// own.
std::string recordBlock(const std::string& body) { return "```brivel-record\n" + body + "```"; }

// Filing works on the lists a real team file gives, and what it changed must come back after the
// team is saved and loaded again.
class GovernanceFileTest : public testing::TeamFileTest {
protected:
    // The three duties cover the standard cases: 销售 may register customers and feedback, 研发 only
    // feedback, HR neither.
    Role sales = member("A1", "销售-小王", 1);
    Role engineer = member("B2", "研发-小陈", 2);
    Role recruiter = member("C3", "HR-小周", 3);
    // Handed to Governance::file as the current time, so dates of new customers and notes can be
    // compared exactly.
    Date now = Date::fromUnix(1767225600);  // 2026-01-01 00:00 UTC

    Archive team() const {
        Archive archive;
        archive.live = true;
        archive.projects.roles.emplace(sales, seated(0));
        archive.projects.roles.emplace(engineer, seated(1));
        archive.projects.roles.emplace(recruiter, seated(2));
        Customer acme(Date::fromUnix(1767000000));
        // The blanks around the name are deliberate: a report that writes ACME must still find
        // this customer, and the stored spelling must stay.
        acme.name = "  Acme ";
        acme.source = "抖音";
        archive.customers = std::vector<Customer>{acme};
        // A list of a newer build, which this one does not know.
        archive.business = decodeJson<Business>(
            R"({"products":[],"issues":[],"purchases":[],"batches":[],"later":[{"kind":"new","at":1.50}]})");
        return archive;
    }

    // Saves with one database object and reads with another, so the result can come only from the
    // file and not from anything the writer still holds.
    Archive reloaded(const Archive& archive) const {
        TeamDatabase writer(path);
        writer.load(std::nullopt);
        writer.save(archive, {});
        TeamDatabase reader(path);
        return reader.load(std::nullopt);
    }
};

TEST_F(GovernanceFileTest, FilesCustomersFeedbackAndKnowledgeIntoASavedTeam) {
    // The first load stays untouched as the reference for the unknown keys, while the filing works
    // on a copy.
    const Archive first = reloaded(team());
    Archive archive = first;
    std::vector<Customer>& customers = *archive.customers;
    Business& business = *archive.business;

    // Four entries and one memory block. The first customer exists already and the second is new.
    // Both feedback entries have the same text, so only the first is registered, with its kind and
    // customer, and the summary counts one.
    const std::string reply = "已经整理好线索。\n\n" +
                              recordBlock("登记：客户\n"
                                          "名称：ACME\n"
                                          "来源：小红书\n"
                                          "需求：批量导出\n"
                                          "进展：约了下周演示\n"
                                          "登记：客户\n"
                                          "- **名称：** 星河科技\n"
                                          "来源：抖音\n"
                                          "链接：HTTPS://example.com/a\n"
                                          "下一步：无\n"
                                          "登记：反馈\n"
                                          "类型：Bug\n"
                                          "客户：星河科技\n"
                                          "内容：导出失败\n"
                                          "登记：反馈\n"
                                          "内容：导出失败\n") +
                              "\n```brivel-memory\n公共@客户与定价：报价一律含税\n```";
    EXPECT_EQ(Governance::file(reply, sales, customers, business, now),
              "客户系统新增 ** 星河科技；更新了客户   Acme ；登记了 1 条客户反馈；有 1 条内容建议写入公共知识，等你批准。");

    const Archive loaded = reloaded(archive);
    ASSERT_TRUE(loaded.customers);
    ASSERT_EQ(loaded.customers->size(), 2u);
    const Customer& acme = (*loaded.customers)[0];
    EXPECT_EQ(acme.name, "  Acme ");  // found by its trimmed name, stored name kept
    EXPECT_EQ(acme.source, "抖音");   // a different source is news, not an overwrite
    EXPECT_EQ(acme.need, "批量导出");
    ASSERT_EQ(acme.notes.size(), 1u);
    // The note starts with the member's title and the progress. The differing source is added to
    // it, since the customer's own source field already has a value.
    EXPECT_EQ(acme.notes[0].text, "销售-小王：约了下周演示；来源：小红书");
    EXPECT_EQ(acme.notes[0].date, now);
    const Customer& star = (*loaded.customers)[1];
    EXPECT_EQ(star.name, "** 星河科技");
    EXPECT_EQ(star.source, "抖音");
    EXPECT_FALSE(star.link);  // an upper-case scheme is no web address here
    EXPECT_EQ(star.created, now);
    ASSERT_EQ(star.notes.size(), 1u);
    EXPECT_EQ(star.notes[0].text, "销售-小王 登记");

    ASSERT_TRUE(loaded.business);
    ASSERT_EQ(loaded.business->issues.size(), 1u);
    const Issue& issue = loaded.business->issues[0];
    EXPECT_EQ(issue.text, "导出失败");
    EXPECT_EQ(issue.kind, Issue::Kind::bug);
    EXPECT_EQ(issue.customer, "星河科技");
    EXPECT_FALSE(issue.closed);
    ASSERT_TRUE(loaded.business->knowledge);
    ASSERT_EQ(loaded.business->knowledge->size(), 1u);
    EXPECT_EQ(loaded.business->knowledge->at(0).text, "报价一律含税");
    EXPECT_EQ(loaded.business->knowledge->at(0).author, "销售-小王");
    // Public knowledge from a member is only a suggestion and stays unapproved until the user
    // decides.
    EXPECT_FALSE(loaded.business->knowledge->at(0).approved);

    // The unknown list rode along through both saves.
    EXPECT_EQ(loaded.business->unknownKeys, first.business->unknownKeys);
    // Reads the stored JSON directly. The 1.50 must keep its final zero, which shows that the
    // unknown list is written back as text and not through a floating-point number. The final line
    // break belongs to the query output.
    EXPECT_EQ(query("SELECT json_extract(data,'$.later') FROM business_records"), R"([{"kind":"new","at":1.50}])" "\n");

    // The same reply again: the open issue, the note and the knowledge are not repeated.
    Archive again = loaded;
    EXPECT_EQ(Governance::file(reply, sales, *again.customers, *again.business, now), std::nullopt);
    EXPECT_EQ(again.customers, loaded.customers);
    EXPECT_EQ(again.business, loaded.business);

    // Once closed, the same complaint can be registered again.
    again.business->issues[0].closed = now;
    EXPECT_EQ(Governance::file(recordBlock("登记：反馈\n内容：导出失败\n"), sales, *again.customers, *again.business, now),
              "登记了 1 条客户反馈。");
}

TEST_F(GovernanceFileTest, RefusedEntriesAreNamedAndNothingOfThemIsStored) {
    Archive archive = reloaded(team());
    // One block with an entry of each kind, so a single reply can be partly filed and partly
    // refused.
    const std::string both = recordBlock("登记：客户\n名称：新客户\n登记：反馈\n内容：按钮错位\n");

    // 研发 may register feedback only.
    EXPECT_EQ(Governance::file(both, engineer, *archive.customers, archive.business.value(), now),
              "登记了 1 条客户反馈；没有登记客户与线索" + std::string(refusedLine) + "。");
    // HR may register neither; the data sets are named in ascending text order.
    EXPECT_EQ(Governance::file(recordBlock("登记：反馈\n内容：另一个问题\n登记：客户\n名称：又一个\n"), recruiter,
                               *archive.customers, *archive.business, now),
              "没有登记客户与线索、客户反馈" + std::string(refusedLine) + "。");

    // An override opens customers to 研发.
    archive.business->setLevel(DataSet::Level::write, DataSet::customers, "研发");
    // The same member who was refused above now succeeds, because the override is read from the
    // business on each call. The lower-case https link is kept.
    EXPECT_EQ(Governance::file(recordBlock("登记：客户\n名称：新客户\n链接：https://example.com/x\n"), engineer,
                               *archive.customers, *archive.business, now),
              "客户系统新增 新客户。");

    const Archive loaded = reloaded(archive);
    ASSERT_EQ(loaded.customers->size(), 2u);
    EXPECT_EQ((*loaded.customers)[1].name, "新客户");
    EXPECT_EQ((*loaded.customers)[1].link, "https://example.com/x");
    // Only the feedback from 研发 is there; the refused entry from HR left nothing behind.
    ASSERT_EQ(loaded.business->issues.size(), 1u);
    EXPECT_EQ(loaded.business->issues[0].text, "按钮错位");
    // The entry had no 类型 line, and service is the kind used then.
    EXPECT_EQ(loaded.business->issues[0].kind, Issue::Kind::service);
    EXPECT_EQ(loaded.business->level(DataSet::customers, "研发"), DataSet::Level::write);
}

// Seven new customers are named as five plus the total of 7. The total includes the five that are
// named, and the limit shortens the summary only, since all seven are stored.
TEST_F(GovernanceFileTest, ListsFiveNamesAndCountsTheRest) {
    std::vector<Customer> customers;
    Business business;
    std::string body;
    for (const char* name : {"甲一", "乙二", "丙三", "丁四", "戊五", "己六", "庚七"})
        body += std::string("登记：客户\n名称：") + name + "\n";
    EXPECT_EQ(Governance::file(recordBlock(body), sales, customers, business, now),
              "客户系统新增 甲一、乙二、丙三、丁四、戊五 等 7 个。");
    EXPECT_EQ(customers.size(), 7u);

    // Nothing to file: no summary and nothing changed.
    const std::vector<Customer> before = customers;
    // A reply without a block gives no summary at all, not an empty one, and leaves both lists as
    // they were.
    EXPECT_EQ(Governance::file("只是普通回复。", sales, customers, business, now), std::nullopt);
    EXPECT_EQ(customers, before);
    EXPECT_EQ(business, Business());
}

// One block files at most 20 entries; the entries after them are named, with what the member may
// not register still reported as refused, and none of them is stored.
TEST_F(GovernanceFileTest, EntriesPastTheLimitAreNamedAndNotFiled) {
    Archive archive = reloaded(team());
    std::string body;
    // Twenty updates of known customers use up the limit exactly, so whatever is added after the
    // loop lies past it.
    for (int i = 1; i <= 20; ++i) {
        Customer known(now);
        known.name = "老客户" + std::to_string(i);
        archive.customers->push_back(known);
        body += "登记：客户\n名称：" + known.name + "\n进展：续约\n";
    }
    // 21 characters, one more than the summary quotes, so the text appears cut to 20 with an
    // ellipsis.
    const std::string longText = "导出的表格在第二页之后全部错位而且无法打印";
    // Entries 21 to 23. The last has no name, so the summary has nothing to call it by and leaves
    // it out.
    body += "登记：客户\n名称：新客户\n登记：反馈\n内容：" + longText + "\n登记：客户\n来源：没有名称的一条\n";
    // Updated customers are listed in text order, which puts 老客户10 right after 老客户1. New
    // customers, as in the last check of this test, appear in the order of the block.
    EXPECT_EQ(Governance::file(recordBlock(body), sales, *archive.customers, *archive.business, now),
              "更新了客户 老客户1、老客户10、老客户11、老客户12、老客户13 等 20 个；没有登记 新客户、反馈「" +
                  Text::characterPrefix(longText, 20) + "…」：一个代码块最多登记 20 条，请让成员分次再报。");

    // 研发 may register feedback only: the customer past the limit is refused as customers are.
    EXPECT_EQ(Governance::file(recordBlock(body), engineer, *archive.customers, *archive.business, now),
              "没有登记客户与线索" + std::string(refusedLine) + "；没有登记 反馈「" + Text::characterPrefix(longText, 20) +
                  "…」：一个代码块最多登记 20 条，请让成员分次再报。");

    const Archive loaded = reloaded(archive);
    // Acme from the saved team and the 20 known customers.
    EXPECT_EQ(loaded.customers->size(), 21u);
    EXPECT_TRUE(loaded.business->issues.empty());

    // Many entries past the limit are named as five and counted, as filed ones are.
    std::vector<Customer> customers;
    Business business;
    std::string crowded;
    // 27 entries leave 7 past the limit. Each group is shortened to five names by itself, with its
    // own total.
    for (int i = 1; i <= 27; ++i) crowded += "登记：客户\n名称：客户" + std::to_string(i) + "\n";
    EXPECT_EQ(Governance::file(recordBlock(crowded), sales, customers, business, now),
              "客户系统新增 客户1、客户2、客户3、客户4、客户5 等 20 个；没有登记 客户21、客户22、客户23、客户24、"
              "客户25 等 7 个：一个代码块最多登记 20 条，请让成员分次再报。");
}

TEST_F(GovernanceFileTest, ALongNameFindsItsCustomerWhetherTypedInOrBroughtByAReport) {
    auto repeated = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    // Entered by hand: longer than a report's new record may be.
    const std::string typed = repeated("星河", 35);
    // Brought by a report: stored as its first 60 characters.
    const std::string reported = repeated("远山", 35);
    std::vector<Customer> customers(1, Customer(now));
    customers[0].name = typed;
    Business business;
    // Files a single customer entry into the same two lists each time, so every report sees what
    // the earlier ones left.
    auto report = [&](const std::string& name, const std::string& progress) {
        return Governance::file(recordBlock("登记：客户\n名称：" + name + "\n进展：" + progress + "\n"), sales, customers,
                                business, now);
    };

    // The full 70 characters must match the typed name. Shortening the reported name to 60 before
    // the search would miss this customer and add a second one.
    EXPECT_EQ(report(typed, "约了演示"), "更新了客户 " + typed + "。");
    EXPECT_EQ(report(reported, "初次联系"), "客户系统新增 " + repeated("远山", 30) + "。");
    // Here the stored name is the shortened one, while the report again brings all 70 characters.
    // The search has to try the first 60 as well, or each report would create the customer anew.
    EXPECT_EQ(report(reported, "发了报价"), "更新了客户 " + repeated("远山", 30) + "。");
    // The typed customer and one from the reports; neither was doubled.
    ASSERT_EQ(customers.size(), 2u);
    EXPECT_EQ(customers[0].notes.back().text, "销售-小王：约了演示");
    EXPECT_EQ(customers[1].notes.back().text, "销售-小王：发了报价");
}

// The instruction is one opening followed by a section for each data set the duty may write,
// customers before feedback, and the closing fence. The texts are compared whole, so a change of
// wording has to be made here too.
TEST(RecordInstruction, TeachesOnlyWhatTheDutyMayRegister) {
    const Business business;
    const std::string head =
        "只有本次任务得到了新的业务信息时才附上这个代码块，Brivel 会直接写入对应系统，其他岗位从那里取用。一个代码块可以连写多条，每条以「登记」开头。不知道的字段不写，不编造。金额、成交阶段由用户填写。系统里已有的客户，用完全相同的名称，只写新进展。\n```brivel-record";
    const std::string customer =
        "\n登记：客户\n名称：客户或公开账号名\n来源：具体平台\n链接：原文网址\n需求：对方要解决的问题\n下一步：建议怎么跟进\n进展：新发生的事";
    const std::string feedback = "\n登记：反馈\n类型：售后问题、Bug、产品需求 三选一\n客户：名称\n内容：遇到的问题或想要的功能";
    EXPECT_EQ(RecordRequest::instruction(business, "销售"), head + customer + feedback + "\n```");
    EXPECT_EQ(RecordRequest::instruction(business, "市场"), head + customer + feedback + "\n```");
    EXPECT_EQ(RecordRequest::instruction(business, "产品"), head + feedback + "\n```");
    // Governance::instruction takes a role instead of a duty and must find 研发 in the title by
    // itself.
    EXPECT_EQ(Governance::instruction(Role{"X", "研发-小陈", "", {}, 1, std::nullopt}, business),
              head + feedback + "\n```");
    // These duties may write neither data set, so they get no instruction at all instead of an
    // opening without sections.
    for (const char* duty : {"采购", "财务", "HR", "成员", "秘书"})
        EXPECT_EQ(RecordRequest::instruction(business, duty), std::nullopt) << duty;
}

}  // namespace
}  // namespace brivel
