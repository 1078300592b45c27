// The project agenda of the daily brief: initiative, feedback, cost and preview cards, their
// order, the conversation index behind the preview cards, and the cost focus.
#include <gtest/gtest.h>

#include <deque>

#include "BrivelCore/Business/Brief.hpp"
#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProjectKey.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

using Focus = DailyBrief::Focus;
using Action = DailyBrief::Action;
using Stage = Initiative::Stage;
using Status = Initiative::Status;
using Kind = Initiative::Work::Kind;

// Titles have the form department-name, as in 采购-老周. Cards show the part after the dash, and
// access levels are set for the part before it.
Role member(std::string id, std::string title) {
    Role role;
    role.rawValue = std::move(id);
    role.title = std::move(title);
    return role;
}

Initiative::Step step(Initiative::Work work, Status status, std::optional<std::string> by = std::nullopt) {
    Initiative::Step made;
    made.work = work;
    made.status = status;
    made.member = std::move(by);
    return made;
}

// The goal may span several lines, of which a card shows the first as its project. The created
// value decides the order of the cards.
Initiative initiative(std::string goal, Stage stage, std::vector<Initiative::Step> steps, double created = 0) {
    Initiative made;
    made.goal = std::move(goal);
    made.stage = stage;
    made.steps = std::move(steps);
    made.created = Date{created};
    return made;
}

// An amount left out stays unset, which the cost cards count as missing, separately for quantity
// and price.
Product::Part part(std::string name, std::optional<std::int64_t> quantity, std::optional<std::int64_t> price) {
    Product::Part made;
    made.name = std::move(name);
    if (quantity) made.quantity = Decimal(*quantity);
    if (price) made.price = Decimal(*price);
    return made;
}

// Holds the inputs of DailyBrief::projectAgenda as members. Each call of agenda() computes the
// cards anew from them, so a test can change business or activity and simply ask again. Product
// files are the exception: they are edited in files and reach business through sync().
class ProjectAgendaTest : public ::testing::Test {
protected:
    std::vector<Focus> agenda(const Workspace* team = nullptr) const {
        return DailyBrief::projectAgenda(business, active, team, activity);
    }

    // Stores the file at once, with the key of its name as its one key. Edits made through the
    // returned reference reach the agenda after the next sync().
    ProductFile& addFile(const std::string& name, std::string summary = "") {
        ProductFile file;
        file.name = name;
        file.summary = std::move(summary);
        file.keys = {projectKey(name)};
        files.push_back(file);
        sync();
        return files.back();
    }
    // The files are stored as JSON in the document; tests edit `files` and store them again.
    void sync() {
        // Starting from a fresh list and writing every file again keeps repeated calls from
        // storing a file twice.
        business.projectFiles.emplace();
        for (const ProductFile& file : files) business.projectFiles->push_back(toJson(file));
    }

    // The reference points into the vector business.products, so it is valid until the next
    // product is added.
    Product& addProduct(const ProductFile& file, std::vector<Product::Part> parts) {
        Product product;
        product.name = file.name;
        product.fileID = file.id;
        product.parts = std::move(parts);
        business.products.push_back(product);
        return business.products.back();
    }

    // Returns a copy with the same id, for building expected cards. Changes to that copy do not
    // reach business, so an initiative must be complete before it is added.
    Initiative add(Initiative made) {
        if (!business.initiatives) business.initiatives.emplace();
        business.initiatives->push_back(made);
        return made;
    }

    // changed is in Unix seconds. Without a project, the entry has to find its product file
    // through its folder.
    static CatalogEntry conversation(std::string id, std::string title, std::string folder, double changed,
                                     std::optional<std::string> project = std::nullopt) {
        CatalogEntry entry;
        entry.session.engine = Engine::claude;
        entry.session.session = std::move(id);
        entry.session.title = std::move(title);
        entry.session.folder = std::move(folder);
        entry.session.changed = Date::fromUnix(changed);
        entry.session.stamp = "r5 1";
        entry.project = std::move(project);
        return entry;
    }

    // Preview cards print a calendar date, which depends on the time zone. Fixing the zone for the
    // life of the fixture makes the expected dates the same on every machine.
    Calendar::Override calendar{Calendar(*TimeZone::named("Asia/Shanghai"))};
    Business business;
    std::deque<ProductFile> files;  // references stay valid as files are added
    Role buyer = member("P1", "采购-老周");
    Role accountant = member("F1", "财务-小钱");
    Role engineer = member("R1", "研发-小陈");
    std::vector<Role> active{engineer, buyer, accountant};
    DailyBrief::ProjectActivity activity;
};

TEST_F(ProjectAgendaTest, NothingToShowGivesNoCard) { EXPECT_TRUE(agenda().empty()); }

TEST_F(ProjectAgendaTest, BlockedStepCards) {
    const UUID question;
    Initiative::Step asking = step(Kind::tech, Status::asking, "R1");
    asking.question = question;
    Initiative::Step laterAsking = step(Kind::plan, Status::asking);
    // A failed step stands before two asking ones. The initiative gives a single card, for the
    // first asking step: a question goes before a failure, even one earlier in the list.
    const Initiative both = add(initiative("做排班工具\n细节", Stage::running,
                                            {step(Kind::build, Status::failed), asking, laterAsking}, 1));
    // Stopped initiatives stay quiet even with a question open.
    for (const Stage quiet : {Stage::parked, Stage::done, Stage::dropped})
        add(initiative("停下的项目", quiet, {step(Kind::tech, Status::asking)}));
    // X9 is not among the active members, so the title names the department, 研发, instead of a
    // person. The step has no run either, so the card's id ends in the initiative's own id.
    const Initiative failed = add(initiative("库存助手", Stage::preparing, {step(Kind::build, Status::failed, "X9")}, 2));
    // The step points at job 0 of the phase set below, and the card takes its reason from that
    // job's task, 写接口测试. The step itself names no member, which gives the general 指定员工.
    Initiative package = initiative("交付第二期", Stage::running, {step(Initiative::Work::package(0), Status::asking)}, 3);
    package.phase = PhasePlan{UUID(), package.id, "", "", "", {{"P0", "小陈", "写接口测试", "R1", false}}, false};
    add(package);
    // A failed step with a result shows that result instead of the standard sentence, cut from 120
    // to 100 characters, and its run ends the card's id.
    Initiative::Step reported = step(Kind::market, Status::failed, "P1");
    reported.run = UUID();
    reported.result = std::string(120, 'x');
    const Initiative withResult = add(initiative("市场调研", Stage::preparing, {reported}, 4));

    const std::vector<Focus> cards = agenda();
    ASSERT_EQ(cards.size(), 4u);
    // The id is made of initiative, work, status and question, so another question on the same
    // step would give a different card.
    Focus first("project-" + both.id.text() + "-tech-asking-" + question.text(), "小陈在等你确认",
                Initiative::Work(Kind::tech).name(),
                "答复后就能接着做，不用重新派单。", Action::project(both.id, "查看问题"));
    first.project = "做排班工具";
    EXPECT_EQ(cards[0], first);

    EXPECT_EQ(cards[1].id, "project-" + failed.id.text() + "-build-failed-" + failed.id.text());
    EXPECT_EQ(cards[1].title, "研发的任务中断了");
    EXPECT_EQ(cards[1].how, "这一步还没有交付，后续工作在等它。");
    EXPECT_EQ(cards[1].action, Action::project(failed.id, "查看中断原因"));

    EXPECT_EQ(cards[2].title, "指定员工在等你确认");
    EXPECT_EQ(cards[2].why, "写接口测试");
    EXPECT_EQ(cards[3].id, "project-" + withResult.id.text() + "-market-failed-" + reported.run->text());
    EXPECT_EQ(cards[3].title, "老周的任务中断了");
    EXPECT_EQ(cards[3].how, std::string(100, 'x'));
}

TEST_F(ProjectAgendaTest, ReleaseDecisionAndCloseoutCards) {
    // The created values differ from the order of adding: 5, 1, 4, 6, 7. The three cards come out
    // as 4, 5, 6.
    const Initiative reviewing = add(initiative("上线评审项目", Stage::release, {}, 5));
    // Once a release record exists, the release stage asks for no more review and gives no card.
    Initiative released = initiative("已登记上线", Stage::release, {}, 1);
    released.release = Initiative::ReleaseRecord{UUID(), "1.0", "web", "回滚", "回执", Date{}};
    add(released);
    const Initiative deciding = add(initiative("等立项", Stage::deciding, {}, 4));

    const UUID review;
    Initiative::Step accepted = step(Kind::acceptance, Status::done);
    accepted.run = review;
    // With all steps done the round can be closed, and the run of the acceptance step ends the
    // card's id. The next initiative has the same accepted step but a build still running, so it
    // gets no card.
    const Initiative finished = add(initiative("交回一轮", Stage::running, {step(Kind::build, Status::done), accepted}, 6));
    add(initiative("还在做", Stage::running, {step(Kind::build, Status::running), accepted}, 7));

    const std::vector<Focus> cards = agenda();
    ASSERT_EQ(cards.size(), 3u);  // in creation order
    // The texts depend on what the strategy finds: the first gap if there is one, and a different
    // next step when building is not allowed yet. The test asks the strategy itself, so it holds
    // in either case.
    const Initiative::Strategy strategy = deciding.strategy();
    Focus decision("project-" + deciding.id.text() + "-decision", "决定是否立项",
                   strategy.gaps.empty() ? "团队已交回立项材料。" : strategy.gaps.front(),
                   strategy.allowsBuild() ? "看完立项书，再决定是否让团队开始实施。" : "先核对立项依据，再决定补证还是停止投入。",
                   Action::project(deciding.id, "看立项书"));
    decision.project = "等立项";
    EXPECT_EQ(cards[0], decision);

    EXPECT_EQ(cards[1].id, "project-" + reviewing.id.text() + "-release");
    EXPECT_EQ(cards[1].title, "审核上线材料");
    EXPECT_EQ(cards[1].why, "上线评审");
    EXPECT_EQ(cards[1].action, Action::project(reviewing.id, "查看评审"));

    Focus closeout("project-" + finished.id.text() + "-review-" + review.text(), "给这一轮收尾", "本轮工作已交回。",
                   "核对交付和遗留问题，决定是否结束这一阶段。", Action::project(finished.id, "看交付"));
    closeout.project = "交回一轮";
    EXPECT_EQ(cards[2], closeout);
}

// Four files, each left out for a reason of its own: a link to an initiative, a key shared with a
// dropped initiative, a retired product, and nothing to show. The first three have a summary, so
// the lack of one can't be what hides them.
TEST_F(ProjectAgendaTest, ProductFilesTheAgendaLeavesOut) {
    ProductFile& linked = addFile("已立项", "有概要");
    linked.initiative = UUID();
    add(initiative("旧项目 Alpha", Stage::dropped, {}));
    ProductFile& dropped = addFile("另一个名字", "有概要");
    // The file's name does not match the dropped initiative; this second key does, so all keys
    // count and not just the first.
    dropped.keys.push_back(projectKey("旧项目 Alpha"));
    const ProductFile& retired = addFile("停售品", "有概要");
    addProduct(retired, {}).stage = Product::Stage::retired;
    addFile("空白");  // neither a conversation nor a summary
    sync();
    EXPECT_TRUE(agenda().empty());
}

TEST_F(ProjectAgendaTest, FeedbackCardsCountOpenItemsOfTheProduct) {
    const ProductFile& file = addFile("星图");
    // The part lacks both quantity and price and would give a cost card, but open feedback goes
    // first and the product gets that one card.
    const Product& product = addProduct(file, {part("外壳", std::nullopt, std::nullopt)});
    const auto issue = [&](double created, std::optional<UUID> of, bool closed, std::string text) {
        Issue made(Date{created});
        made.product = of;
        made.kind = Issue::Kind::bug;
        made.text = std::move(text);
        if (closed) made.closed = Date{created + 1};
        business.issues.push_back(made);
        return made.id;
    };
    // The later item is added first, so the earliest has to be found by date. The closed item is
    // older still but does not count, nor does the one of another product, which leaves 2 of 4.
    issue(5, product.id, false, "晚到的");
    const UUID earliest = issue(2, product.id, false, std::string(95, 'b'));
    issue(1, product.id, true, "已关闭");
    issue(0, UUID(), false, "别的产品");

    // The id follows the earliest open item, and its text is cut from 95 to 90 characters.
    Focus expected("feedback-" + earliest.text(), "还有 2 条反馈没解决", "Bug · " + std::string(90, 'b'),
                   "先看最早一条，确认它影响哪项交付。", Action::issue(earliest));
    expected.project = "星图";
    EXPECT_EQ(agenda(), std::vector<Focus>{expected});  // the missing prices wait
}

TEST_F(ProjectAgendaTest, CostCardsMostMissingFirstThenPreviewsNewestFirst) {
    const ProductFile& one = addFile("一号", "一号概要");
    const ProductFile& two = addFile("二号");
    const ProductFile& three = addFile("三号");
    addFile("只有概要", "  概要\n第二行");
    const ProductFile& older = addFile("旧讨论", std::string(120, 's'));
    const ProductFile& newer = addFile("新讨论");
    const ProductFile& tie = addFile("同时讨论");
    // 一号 and 三号 have one incomplete part each, 二号 has two. That puts 二号 first, and the tie keeps
    // the order of the files. 一号 also has a summary, but the cost card takes the place of its
    // preview.
    addProduct(one, {part("a", 1, std::nullopt), part("b", 1, 2)});
    addProduct(two, {part("a", std::nullopt, 1), part("b", std::nullopt, std::nullopt)});
    addProduct(three, {part("a", 1, std::nullopt)});
    // The entries name no project; the last part of the folder leads to the file. The second and
    // third changed at the same moment, one day after the first, so their previews also keep the
    // order of the files.
    activity = DailyBrief::ProjectActivity({conversation("o", "旧的标题", "/w/旧讨论", 1741305600),  // 2025-03-07 08:00 +08
                                            conversation("n", "新的标题", "/w/新讨论", 1741392000),
                                            conversation("t", "同刻", "/w/同时讨论", 1741392000)});

    const std::vector<Focus> cards = agenda();
    std::vector<std::string> projects;
    for (const Focus& card : cards) projects.push_back(*card.project);
    EXPECT_EQ(projects, (std::vector<std::string>{"二号", "一号", "三号", "新讨论", "同时讨论", "旧讨论", "只有概要"}));
    for (const Focus& card : cards) EXPECT_TRUE(card.canPrioritize) << card.id;

    // The reason joins the conversation line and the summary, the latter cut from 120 to 100
    // characters.
    Focus preview("preview-" + older.id.text(), "接着这次讨论，确定下一项交付",
                  "2025-03-07 · Claude Code 讨论过「旧的标题」\n" + std::string(100, 's'),
                  "项目已收录。可先编辑目标、预览团队安排。", Action::preview(older.id));
    preview.project = "旧讨论";
    preview.canPrioritize = true;
    EXPECT_EQ(cards[5], preview);
    // With no conversation the card has another title, and the summary stands alone with its
    // leading blanks and line break kept.
    EXPECT_EQ(cards[6].title, "核对项目目标，再安排分工");
    EXPECT_EQ(cards[6].why, "  概要\n第二行");
    EXPECT_EQ(cards[3].why, "2025-03-08 · Claude Code 讨论过「新的标题」");
    EXPECT_EQ(cards[3].action, Action::preview(newer.id));
    EXPECT_EQ(cards[4].action, Action::preview(tie.id));
}

TEST_F(ProjectAgendaTest, TheConversationIndexKeepsOutWhatTheSecretaryMayNotSee) {
    ProductFile& file = addFile("Star Map", "概要");
    // An empty key lets the project name ！！ find this file below, since nothing is left of that
    // name once punctuation is dropped.
    file.keys.push_back("");
    file.localFolders = std::vector<std::string>{"/w/loose"};
    sync();
    // There is one file and so one card, which makes front() the card in question. The agenda is
    // computed again on every call.
    const auto why = [&] { return agenda().front().why; };

    // The first two entries name the project outright, yet are kept out: one for its folder under
    // /tmp, the other for a title that reads like a password. The card then falls back to the
    // summary. The others are found by folder name, by the empty key and by the file's local
    // folder.
    const std::vector<std::pair<CatalogEntry, std::string>> cases = {
        {conversation("a", "普通标题", "/tmp/brivel-agenda-" + UUID().text(), 100, "Star Map"), "概要"},
        {conversation("b", "密码是 hunter2hunter2", "/w/a", 100, "Star Map"), "概要"},
        {conversation("c", "真实讨论", "/w/star-map", 100), "1970-01-01 · Claude Code 讨论过「真实讨论」\n概要"},
        {conversation("d", "无字母项目", "/w/x", 100, "！！"), "1970-01-01 · Claude Code 讨论过「无字母项目」\n概要"},
        {conversation("e", "文件夹里的讨论", "/w/loose", 100, std::nullopt), "1970-01-01 · Claude Code 讨论过「文件夹里的讨论」\n概要"},
    };
    for (const auto& [entry, expected] : cases) {
        CatalogEntry stored = entry;
        // The guess points to another name, yet the conversation still lands here: the local
        // folder listed in the file outweighs a guess.
        if (stored.session.session == "e") stored.guess = "别的名字";
        activity = DailyBrief::ProjectActivity({stored});
        EXPECT_EQ(why(), expected) << stored.session.session;
    }

    CatalogEntry guided = conversation("g", "原标题", "/w/star-map", 100);
    activity = DailyBrief::ProjectActivity({guided});
    std::string long60;
    // Twenty times three characters gives 60 characters, at three bytes each in UTF-8. The card
    // shows this guide in place of the title and cuts it at 54 characters, which is 162 bytes, so
    // the cut must count characters and not bytes.
    for (int i = 0; i < 20; ++i) long60 += "说明，";
    business.conversationGuides = std::map<std::string, std::string>{{guided.id(), long60}};
    EXPECT_EQ(why(), "1970-01-01 · Claude Code 讨论过「" + long60.substr(0, 54 * 3) + "」\n概要");
    (*business.conversationGuides)[guided.id()] = "见 https://example.com";
    // A guide with a link in it keeps the whole conversation out; the card does not go back to the
    // original title.
    EXPECT_EQ(why(), "概要");
    // Without the guide the plain title would show again, so the exclusion set next is what hides
    // the conversation.
    business.conversationGuides.reset();
    business.excludedSessions = std::set<std::string>{guided.id()};
    EXPECT_EQ(why(), "概要");
}

// Calls DailyBrief::costFocus directly, with a file and product that are not stored in business.
// The buyer and the accountant have a free state in team; the engineer has none until a test adds
// it.
class CostFocusTest : public ProjectAgendaTest {
protected:
    CostFocusTest() {
        file.name = "星图";
        product.parts = {part("已齐", 1, 1)};
        team.roles.emplace(buyer, free());
        team.roles.emplace(accountant, free());
    }

    static RoleState free() {
        RoleState state;
        state.directory = "/w/star";
        return state;
    }

    // costFocus takes the incomplete parts both inside the product and as a list of their own. The
    // product already has one complete part, so the total in the text is one more than the length
    // of that list.
    std::optional<Focus> focus(const std::vector<Product::Part>& incomplete, const Workspace* in) const {
        std::vector<Product::Part> parts = product.parts;
        parts.insert(parts.end(), incomplete.begin(), incomplete.end());
        Product withParts = product;
        withParts.parts = parts;
        return DailyBrief::costFocus(file, withParts, incomplete, business, active, in);
    }

    // The type is written with its namespace because testing::Test has a member named Run, which
    // would be found first inside this class.
    static brivel::Run run(const Role& by, std::string instruction) {
        brivel::Run made;
        made.assignment = Assignment(by, std::move(instruction));
        return made;
    }

    ProductFile file;
    Product product;
    Workspace team{true};
};

TEST_F(CostFocusTest, TextsIdAndTheMemberAsked) {
    // One part that lacks both amounts counts once under price and once under quantity, hence the
    // ending 1-1 in the card's id.
    const std::vector<Product::Part> one{part("缺两样", std::nullopt, std::nullopt)};
    const std::string detail = "共 2 项物料，1 项缺单价，1 项缺数量。涉及缺两样。";
    const std::string task = "核对「星图」物料成本。" + detail +
                             "按现有物料表列出缺项、可核实的数量和单价、依据及仍需确认的部分。未核实的留空，不估价、不外联、不下单、不改记录。";
    Focus expected("cost-" + product.id.text() + "-1-1", "补齐这批物料的成本依据", detail,
                   "让老周先查已有依据，把核实结果和仍缺的资料分开交回。", Action::assign(buyer, task));
    expected.project = "星图";
    expected.canPrioritize = true;
    EXPECT_EQ(focus(one, &team), expected);
    EXPECT_EQ(focus(one, &team)->id, expected.id);  // the same counts, the same card

    // Three prices are missing (the long name, b and d) and one quantity (c), which gives 3-1 in
    // the id and 5 parts in all. The text names the first three parts, cuts the long name from 30
    // to 26 characters and ends in 等 for the rest.
    const std::vector<Product::Part> four{part(std::string(30, 'n'), 1, std::nullopt), part("b", 1, std::nullopt),
                                          part("c", std::nullopt, 2), part("d", 1, std::nullopt)};
    // Without a workspace there is nobody to assign, so the card opens the material list instead.
    // A count of zero is left out of the text, as the last check shows.
    const std::optional<Focus> many = focus(four, nullptr);
    EXPECT_EQ(many->id, "cost-" + product.id.text() + "-3-1");
    EXPECT_EQ(many->why, "共 5 项物料，3 项缺单价，1 项缺数量。涉及" + std::string(26, 'n') + "、b、c等。");
    EXPECT_EQ(many->how, "打开物料表，补上能确认的数据。");
    EXPECT_EQ(many->action, Action::project(file.id, "查看物料"));
    EXPECT_EQ(focus({part("q", std::nullopt, 1)}, nullptr)->why, "共 2 项物料，1 项缺数量。涉及q。");
}

TEST_F(CostFocusTest, WorkUnderWayOrHandedBack) {
    const std::vector<Product::Part> one{part("外壳", 1, std::nullopt)};
    // Work under way is recognised by its instruction, so the test takes the exact text from the
    // card instead of writing it again.
    const std::string task = std::get<Action::Assign>(focus(one, &team)->action.value).text;

    Workspace pending = team;
    // The run belongs to the engineer, not to the buyer the card would ask: the same task with
    // another member, waiting or running, is enough to hold the card back.
    pending.roles.emplace(engineer, free()).first->second.pending.push_back(run(engineer, task));
    EXPECT_FALSE(focus(one, &pending));
    Workspace current = team;
    current.roles.emplace(engineer, free()).first->second.current = run(engineer, task);
    EXPECT_FALSE(focus(one, &current));

    // Appends to the runs of the fixture's own team, so the last one recorded is the newest. The
    // workspaces above were copies and left team unchanged.
    const auto record = [&](RunRecord::Outcome outcome, std::string employee) {
        RunRecord made;
        made.employee = std::move(employee);
        made.instruction = task;
        made.outcome = outcome;
        team.runs.push_back(made);
        return made.id;
    };
    const UUID handedBack = record(RunRecord::Outcome::completed, "采购-老周");
    record(RunRecord::Outcome::stopped, "财务-小钱");  // newer, but stopped
    // A completed run turns the card into a check of what came back. Its id comes from that run,
    // and the member appears with the full title, not just the name.
    Focus check("check-" + handedBack.text(), "核对采购-老周交回的物料依据", "共 2 项物料，1 项缺单价。涉及外壳。",
                "核对群聊中的结果，只把有依据的数据填回物料表。", Action::project(file.id, "查看物料"));
    check.project = "星图";
    EXPECT_EQ(focus(one, &team), check);
}

TEST_F(CostFocusTest, OnlyAFreeMemberWhoMayReadProducts) {
    const std::vector<Product::Part> one{part("外壳", 1, std::nullopt)};
    // Gives the member the card would assign, or nothing when its action is of another kind. A
    // card must exist, since the result is dereferenced.
    const auto asked = [&](const Workspace& in) -> std::optional<Role> {
        const std::optional<Focus> card = focus(one, &in);
        if (const auto* assign = std::get_if<Action::Assign>(&card->action.value)) return assign->member;
        return std::nullopt;
    };
    EXPECT_EQ(asked(team), buyer);

    Workspace unbound = team;
    // A member without a directory is passed over, and so is one with any other work waiting; the
    // accountant is next in line.
    unbound.roles[buyer].directory.reset();
    EXPECT_EQ(asked(unbound), accountant);
    Workspace busy = team;
    busy.roles[buyer].pending.push_back(run(buyer, "别的事"));
    EXPECT_EQ(asked(busy), accountant);

    // The level is set for the department, the part of the title before the dash. Both settings
    // stay in business, so after the second neither member may read products and the card remains
    // without an assignment.
    business.setLevel(DataSet::Level::none, DataSet::products, "采购");
    EXPECT_EQ(asked(team), accountant);
    business.setLevel(DataSet::Level::none, DataSet::products, "财务");
    EXPECT_EQ(asked(team), std::nullopt);
}

TEST_F(CostFocusTest, AFileWhoseCostWorkIsUnderWayGetsNoCardAtAll) {
    ProductFile& stored = addFile("星图", "有概要也不显示");
    file = stored;
    const Product& made = addProduct(stored, {part("外壳", 1, std::nullopt)});
    product.id = made.id;
    // The fixture's complete part has to go: focus() would count 2 parts where the agenda counts 1
    // for the stored product. The instruction would then differ, and the run would not be
    // recognised as this work.
    product.parts = {};
    const std::string task = std::get<Action::Assign>(focus(made.parts, &team)->action.value).text;
    team.roles[buyer].current = run(buyer, task);
    // The file has a summary, so this also shows that no preview card steps in for the cost card
    // held back.
    EXPECT_TRUE(agenda(&team).empty());
}

}  // namespace
}  // namespace brivel
