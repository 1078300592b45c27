/*
 * Tests how product names are found in stored tool turns, group messages and secretary turns, and
 * how mentions of known names are matched. The fixture collects these sources first, and
 * discover() then reads them together, so a test has to store its data before the call. Matching
 * exists in two forms, one pass over all keys and a plain rule applied key by key. The second
 * serves as the reference, and many tests require both to give equal results, on fixed cases and
 * on generated input.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProductFile.hpp"
#include "BrivelCore/Initiatives/KeyMatcher.hpp"
#include "BrivelCore/Initiatives/ProductDiscovery.hpp"
#include "BrivelCore/Workspace/GroupEvent.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using Matching = ProductDiscovery::Matching;

// The texts are borrowed pointers, so the strings behind them must live until store() has copied
// them.
struct Turn {
    const char* key;
    const char* user;
    const char* reply;
    std::optional<double> date;  // seconds since 1970
};

// A team database with stored tool turns, and the chats and records beside it.
class ProductDiscoveryTest : public testing::TeamFileTest {
protected:
    TeamDatabase database{path};
    std::vector<GroupEvent> events;
    Business business;

    // Saves one session with its turns. A guess files the session's folder under a product name,
    // which lets turns that name no product count for it.
    void store(Engine engine, const std::string& id, const std::vector<Turn>& turns,
               const std::optional<std::string>& guess = std::nullopt) {
        ToolSession session;
        session.engine = engine;
        session.session = id;
        session.title = "会话";
        session.folder = "/work/" + id;
        session.changed = Date{static_cast<double>(turns.size())};
        session.stamp = "r5 1-2.0";
        std::vector<SavedTurn> saved;
        for (const Turn& turn : turns) {
            SavedTurn& stored = saved.emplace_back();
            stored.key = turn.key;
            stored.user = turn.user;
            stored.reply = turn.reply;
            // A turn without a date is stored without one, a case the ordering of findings has to
            // handle.
            if (turn.date) stored.date = Date::fromUnix(*turn.date);
        }
        database.keep(session, saved);
        // The guess is entered under the full session id, such as Codex:a1, not the bare id passed
        // in.
        if (guess) database.guess({{session.id(), *guess}});
    }
    // The reference points into events and can go stale with the next message, because the vector
    // may grow.
    GroupEvent& say(const std::string& text, double sent, bool automatic = false) {
        GroupEvent& event = events.emplace_back(userMessage(text));
        event.sentAt = Date::fromUnix(sent);
        if (automatic) event.automatic = true;
        return event;
    }
    void askSecretary(const std::string& id, const std::string& message, double created) {
        // The list is optional and stays absent until a test adds the first turn, so tests without
        // secretary messages run with no list at all.
        if (!business.secretaryTurns) business.secretaryTurns.emplace();
        // The stored turn counts its time from the reference date, so the Unix time is converted.
        // Tests can then compare it directly with the times given to say() and store().
        business.secretaryTurns->push_back(
            Json(JsonObject{{"id", id}, {"created", Json(Date::fromUnix(created).timeIntervalSinceReferenceDate)},
                            {"message", message}}));
    }
    // The catalog is read anew on each call, so sessions stored since the last call are included.
    ProductDiscovery discover(const std::set<std::string>& localNames = {}, Matching matching = Matching::onePass,
                              const Cancellation& cancellation = {}) {
        return ProductDiscovery(database, database.catalog(), events, business, localNames, cancellation, matching);
    }

    // "name: signal id [action, flags] …" per finding, in finding order.
    static std::vector<std::string> outline(const std::vector<ProductFinding>& findings) {
        // Turns findings into short lines so that one comparison covers names, order, signals and
        // flags. A folder signal reads like: Atlas: Codex:a1:a-6 开发 folder.
        std::vector<std::string> lines;
        for (const ProductFinding& finding : findings) {
            std::string line = finding.name + ":";
            for (const ProductSignal& signal : finding.signals) {
                line += " " + signal.id() + " " + signal.action;
                if (signal.byFolder) line += " folder";
                if (signal.byReply) line += " reply";
            }
            lines.push_back(line);
        }
        return lines;
    }
};

TEST(ProductNames, PatternsFindValidNamesInPatternThenTextOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // Names come out by pattern first and by place in the text second. In the case with three
    // names, Gamma stands last in the text but comes first, because the pattern for 项目： goes
    // before the one for 开发, while Alpha and Beta share a pattern and keep their text order. The
    // spaces around the hyphen in Star - Map are closed up.
    const std::vector<Case> cases = {
        {"我们继续做「星图」", {"星图"}},
        {"项目名称：Atlas-2 先做登录", {"Atlas-2"}},
        {"开发一款 Lumen 产品", {"Lumen"}},
        {"准备 Orbit 打样", {"Orbit"}},
        {"在 /Users/me/NoteKeeper里改", {"NoteKeeper"}},
        {"小票机 单独立项", {"小票机"}},
        {"简称叫 Star - Map", {"Star-Map"}},
        {"开发「Alpha」，再开发「Beta」，项目：Gamma", {"Gamma", "Alpha", "Beta"}},
        // Generic, unsafe and overlong names are dropped.
        {"项目：app 和 产品：新项目", {}},
        {"项目：abcdefghijklmnopqrstuvwxyz12", {}},
        {"继续做「Demo」", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ProductDiscovery::names(c.text), c.names) << c.text;
}

TEST(ProductNames, ValidityAndKey) {
    // The list of generic words is compared without regard to case.
    EXPECT_FALSE(ProductFinding::valid("App"));
    EXPECT_FALSE(ProductFinding::valid("新项目"));
    std::string forty;
    // Forty Chinese characters take 120 bytes in UTF-8, so the length limit counts characters, not
    // bytes. One more is refused.
    for (int i = 0; i < 40; ++i) forty += "星";
    EXPECT_TRUE(ProductFinding::valid(forty));
    EXPECT_FALSE(ProductFinding::valid(forty + "图"));
    EXPECT_FALSE(ProductFinding::valid(std::string(28, 'a')));  // an identifier-like run
    // Lower case and no spaces: different spellings of a name share one key, and a finding's id is
    // that key.
    EXPECT_EQ(ProductFinding::key("Demo App 2"), "demoapp2");
    EXPECT_EQ((ProductFinding{"Demo App 2", {}}.id()), "demoapp2");
    // Without a session the signal comes from the team's own chat and its id starts with team.
    // Once a session is set, the session id takes that place, so equal keys in two sessions stay
    // apart.
    ProductSignal team{std::nullopt, "K", "Brivel", std::nullopt, "开发", false, false, ""};
    EXPECT_EQ(team.id(), "team:K");
    team.session = "Codex:s1";
    EXPECT_EQ(team.id(), "Codex:s1:K");
}

TEST(ProductMentions, TheRuleAndTheOnePassAgreeOnTheTableOfCases) {
    struct Case {
        const char* text;
        const char* key;
        bool mentioned;
    };
    // Hyphens, underscores, spaces and tabs inside a name are ignored. A lower-case letter or
    // digit directly beside the match rules it out, as in mydemoapp and demoapp2. The short ASCII
    // keys a1 and x do not match even when they stand alone, while two characters are enough for
    // 星图 and é2.
    const std::vector<Case> cases = {
        {"修一下 demo-app 的页面", "demoapp", true},
        {"修一下 demo app", "demoapp", true},
        {"修一下 demo\t_ app。", "demoapp", true},
        {"修一下 mydemoapp", "demoapp", false},
        {"修一下 demoapp2", "demoapp", false},
        {"demoapp", "demoapp", true},
        {"a1 上线", "a1", false},
        {"x 上线", "x", false},
        {"继续星图的开发", "星图", true},
        {"星-图", "星图", true},
        {"星图，", "星图", true},
        {"星图x", "星图", false},
        {"1星图", "星图", false},
        {"A星图", "星图", true},  // the neighbour test knows only lower-case letters and digits
        {"é1 和 é2", "é2", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyMatcher::mentions(c.text, KeyMatcher::normalized(c.text), c.key), c.mentioned) << c.text;
        // The matcher holds a single key, so a non-empty answer means that this key was found.
        const bool found = !KeyMatcher({c.key}).mentioned(c.text).empty();
        EXPECT_EQ(found, c.mentioned) << c.text;
    }
}

// Keys named out of their order, one named twice and one given twice: each index once, ascending.
TEST(ProductMentions, SeveralKeysInOneMessage) {
    // 助手 is given at 0 and 5 and occurs inside 星图助手, so the longer key does not hide the shorter
    // ones and both indices are answered. Index 4, atlas, is absent from the first text.
    const KeyMatcher matcher({"助手", "demoapp", "星图助手", "星图", "atlas", "助手"});
    EXPECT_EQ(matcher.mentioned("星图助手 和 demo-app，还有星图"), (std::vector<std::size_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(matcher.mentioned("atlas 和 atlas"), (std::vector<std::size_t>{4}));
    EXPECT_EQ(matcher.mentioned("没有名字"), (std::vector<std::size_t>{}));
}

// Random messages built from the pieces that matter to the rule (key characters, separators, ASCII
// neighbours, Chinese text, combining marks) against random keys from the same pieces.
TEST(ProductMentions, OnePassEqualsTheRuleOnGeneratedInput) {
    // The fixed seed gives the same input in each run, so a failure can be repeated. The
    // multiplication wraps around, which is well defined for unsigned numbers.
    std::uint64_t state = 20260101;
    auto next = [&](std::size_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, so the upper ones are used.
        // The bound must not be zero.
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    // é appears both as one code point and as e with a combining accent, to test that both ways of
    // matching treat the two spellings alike.
    const std::vector<std::string> letters = {"a", "b", "c", "1", "2", "星", "图", "助", "手", "é", "e\u0301", "ß"};
    const std::vector<std::string> noise = {"-", "_", " ", "\t", "--", " _ ", "x", "9", "，", "的", "Z", "\n"};
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        std::string key;
        const std::size_t length = 1 + next(5);
        for (std::size_t j = 0; j < length; ++j) key += letters[next(letters.size())];
        keys.push_back(key);
    }
    keys.push_back(keys.front());  // a key given twice is answered under both indices
    const KeyMatcher matcher(keys);
    std::size_t hits = 0;
    for (int i = 0; i < 1500; ++i) {
        std::string text;
        // The length runs from 0 to 23 pieces, so empty messages can occur as well.
        const std::size_t length = next(24);
        for (std::size_t j = 0; j < length; ++j)
            text += next(3) == 0 ? noise[next(noise.size())] : letters[next(letters.size())];
        const std::string normalized = KeyMatcher::normalized(text);
        std::vector<std::size_t> expected;
        // Walking the keys by index gives the expected list in ascending order, the order the
        // matcher has to answer in.
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (KeyMatcher::mentions(text, normalized, keys[k])) expected.push_back(k);
        // Stops at the first difference, since one faulty rule would otherwise fail on many of the
        // 1500 texts.
        ASSERT_EQ(matcher.mentioned(text), expected) << text;
        hits += expected.size();
    }
    EXPECT_GT(hits, 500u);  // the input exercises matches, not only misses
}

TEST_F(ProductDiscoveryTest, FindsNamesMentionsAndFiledFoldersInTheStoredTurns) {
    // The folder is filed under Atlas, so a-6 counts for it without naming it. In a-4 just the
    // first paragraph is read, which is why Hidden is not found. Turns a-8 to a-10 name Atlas
    // beside a link, a mail address or a long number and yield no signal, and neither does the
    // question in a-13.
    store(Engine::codex, "a1",
          {{"a-1", "# 标题\n继续开发「星图」", "", 10},
           {"a-2", "<environment_context>继续做「星图」</environment_context>", "", 11},
           {"a-3", "你是 Brivel 的成员，继续做「星图」", "", 12},
           {"a-4", "  我们继续做「星图」\n\n后面的段落：项目：Hidden", "", 100},
           {"a-5", "这个项目叫啥", "", 101},
           {"a-6", "修复登录页的崩溃", "", 200},
           {"a-7", "软件打不开了", "", 300},
           {"a-8", "部署到 https://atlas.example.com", "", 301},
           {"a-9", "修复 Atlas 的 bug，联系 dev@example.com", "", 302},
           {"a-10", "Atlas 测试号 13800138000", "", 303},
           {"a-11", "Atlas 上线了", "", 50},
           {"a-12", "帮我优化一下 Atlas 首页", "", 304},
           {"a-13", "Atlas 要上线吗", "", 305},
           {"a-14", "简称：小一", "", 306}},
          "Atlas");
    // Orbit has nothing but a 验证 signal and is left out. Nova has one too, but the 设计 signal of
    // b-3 carries it, and then both are listed.
    store(Engine::claude, "b1",
          {{"b-1", "项目：Orbit 需要验证", "", 400},
           {"b-2", "项目：Nova 需要验证", "", 410},
           {"b-3", "Nova 的原型图", "", 420},
           {"b-4", "继续做「Ghost」&#x20;项目", "", std::nullopt},
           {"b-5", "这个工具简称叫 Star Map", "", 430}});
    say("开发一款 Lumen 产品", 500);
    say("继续做「Echo」", 700, true);
    say("是否要上线？", 800);
    say("开发「Alpha」，再开发「Beta」", 600);
    events.push_back(userMessage("x"));
    // Replaces the kind of the message just added, so its text belongs to a clarification and not
    // to a message of the user. It is neither counted nor searched for names.
    events.back().kind = GroupEvent::Kind::clarify("继续做「Clarified」");
    askSecretary("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "继续做「秘书」", 900);

    const ProductDiscovery found = discover();
    // Fourteen turns in the first session and five in the second make 19. The three messages are
    // Lumen, the question and the Alpha and Beta pair. The question counts as read although it
    // yields no finding.
    EXPECT_EQ(found.sessions, 2);
    EXPECT_EQ(found.turns, 19);
    EXPECT_EQ(found.messages, 3);  // the user's own group messages; no secretary turns without local names
    const std::string lumen = "team:" + events[0].id.text();
    const std::string pair = "team:" + events[3].id.text();
    // Findings are ordered by the date of their first signal, newest first: 600, 600, 500, 430,
    // 420, 100, 50, and Ghost without a date last. Atlas stands at 50 rather than 200 because its
    // direct mention leads.
    EXPECT_EQ(outline(found.findings),
              (std::vector<std::string>{
                  "Beta: " + pair + " 开发",
                  "Alpha: " + pair + " 开发",
                  "Lumen: " + lumen + " 开发",
                  "Star Map: Claude Code:b1:b-5 命名",
                  "Nova: Claude Code:b1:b-3 设计 Claude Code:b1:b-2 验证",
                  "星图: Codex:a1:a-4 开发",
                  // The direct mention goes before the folder's newer signal.
                  "Atlas: Codex:a1:a-11 交付 Codex:a1:a-6 开发 folder",
                  "Ghost: Claude Code:b1:b-4 开发",
              }));

    const ProductSignal& signal = found.findings[5].signals[0];
    EXPECT_EQ(signal.session, "Codex:a1");
    EXPECT_EQ(signal.tool, "Codex");
    EXPECT_EQ(signal.key, "a-4");
    EXPECT_EQ(signal.date, Date::fromUnix(100));
    // The leading spaces and the second paragraph are gone from the excerpt.
    EXPECT_EQ(signal.excerpt, "我们继续做「星图」");
    // The character reference for a space in b-4 is decoded in the excerpt.
    EXPECT_EQ(found.findings[7].signals[0].excerpt, "继续做「Ghost」 项目");
    EXPECT_EQ(found.findings[0].signals[0].tool, "Brivel");
    EXPECT_EQ(found.findings[0].signals[0].session, std::nullopt);

    EXPECT_EQ(found, discover({}, Matching::eachKey));
}

TEST_F(ProductDiscoveryTest, LocalNamesAddReplyHintsSecretaryMessagesAndWorkWords) {
    // The replies carry the names here. Where a reply holds both 星图助手 and 星图, as in c-4, the
    // longer name alone gets the signal. The reply to c-3 names nothing, and c-5 yields no signal
    // although its reply names 星图.
    store(Engine::codex, "c1",
          {{"c-1", "帮我优化一下首页", "好的，已在星图助手里优化首页", 100},
           {"c-2", "调试登录", "星图 的登录已修好", 200},
           {"c-3", "评估一下性能", "好的", 300},
           {"c-4", "软著材料打不开", "星图助手和星图都看了", 400},
           {"c-5", "整理代码", "星图的 token 已更新", 500}});
    // The id is given in lower case and comes back in upper case in the signal's id.
    askSecretary("e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "继续做「星图」的海报", 900);
    say("开发一个小工具", 50, true);

    const std::set<std::string> local = {"星图", "星图助手", "Atlas"};
    const ProductDiscovery found = discover(local);
    // The one message is the secretary turn, which local names bring in. The automatic group
    // message is not counted.
    EXPECT_EQ(found.messages, 1);
    EXPECT_EQ(outline(found.findings),
              (std::vector<std::string>{
                  "星图: team:E621E1F8-C36C-495A-93FC-0C247A3E6E5F 开发 Codex:c1:c-2 推进 reply",
                  "星图助手: Codex:c1:c-4 维护 reply Codex:c1:c-1 推进 reply",
              }));
    EXPECT_EQ(found, discover(local, Matching::eachKey));

    // Without local names the work words are no work and the replies give no hints.
    EXPECT_TRUE(discover().findings.empty());
}

TEST_F(ProductDiscoveryTest, FileKeysAndKnownNamesAreRecognisedInEveryMessage) {
    store(Engine::cursor, "d1", {{"d-1", "排班宝 要验证一下", "", 100}, {"d-2", "修复 shift-go 的导出", "", 200}});
    // The file has two keys but just one registered name. shift-go is read as the key shiftgo,
    // which matches the name ShiftGo, while 排班宝 has no name of its own and shows the key. Its 验证
    // signal would not be enough without the file.
    ProductFile file;
    file.name = "ShiftGo";
    file.keys = {"shiftgo", "排班宝"};
    business.projectFiles = std::vector<Json>{toJson(file)};
    // A known product that no message mentions must not appear as a finding.
    business.products.emplace_back().name = "Clock In";
    const ProductDiscovery found = discover();
    // A file key needs no strong action, and takes the file key itself as its name when no
    // name was registered under it.
    EXPECT_EQ(outline(found.findings),
              (std::vector<std::string>{"ShiftGo: Cursor:d1:d-2 开发", "排班宝: Cursor:d1:d-1 验证"}));
    EXPECT_EQ(found, discover({}, Matching::eachKey));
}

TEST_F(ProductDiscoveryTest, PendingAndEvidence) {
    // One message gives a signal to two findings, which matters for the evidence below.
    say("开发「Alpha」，再开发「Beta」", 600);
    say("继续开发「Beta」", 700);
    say("继续做「Lumen」", 500);
    say("继续做「Nova」", 400);
    say("继续做「Atlas」", 300);
    const ProductDiscovery found = discover();
    ASSERT_EQ(found.findings.size(), 5u);

    // Kept apart from the fixture's business, so the records affect the pending list and not the
    // discovery before it.
    Business records;
    ProductFile file;
    file.name = "Star";
    // The key alpha covers the finding Alpha although the file is called Star.
    file.keys = {"alpha", "star"};
    records.projectFiles = std::vector<Json>{toJson(file)};
    records.initiatives = std::vector<Initiative>{Initiative("Atlas", Date{0})};
    // Ignored entries are compared as keys. nova hides Nova, but Lumen with its capital does not
    // equal the key lumen, so that finding stays pending.
    records.ignoredProjects = std::vector<std::string>{"nova", "Lumen"};
    std::vector<std::string> pending;
    for (const ProductFinding& finding : found.pending(records)) pending.push_back(finding.name);
    EXPECT_EQ(pending, (std::vector<std::string>{"Beta", "Lumen"}));

    std::vector<std::string> ids;
    // The message about Alpha and Beta supports both keys but is listed once, after the newer
    // message about Beta.
    for (const ProductSignal& signal : found.evidence({"alpha", "beta"})) ids.push_back(signal.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"team:" + events[1].id.text(), "team:" + events[0].id.text()}));
}

TEST_F(ProductDiscoveryTest, CancellationAndDatabaseErrorsEndTheRun) {
    store(Engine::codex, "e1", {{"e-1", "继续做「星图」", "", 1}});
    std::stop_source stop;
    // The stop is requested before the run starts, so the test does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(discover({}, Matching::onePass, stop.get_token()), CancellationError);

    // Read while the table still exists, so the error below comes from the discovery reading the
    // turns and not from the catalog.
    const std::vector<CatalogEntry> catalog = database.catalog();
    shell("DROP TABLE tool_turns");
    EXPECT_EQ(testing::clientError([&] { ProductDiscovery(database, catalog, events, business, {}); }),
              "SQLite：no such table: tool_turns");
}

// Generated sessions and chats over a pool of names: the one pass and the name-by-name rule give
// the same discovery, with and without local names.
TEST_F(ProductDiscoveryTest, OnePassEqualsTheRuleOnAGeneratedTeam) {
    std::uint64_t state = 7;
    auto next = [&](std::size_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    // Some names contain others or differ just by separators and a digit, such as 星图 and 星图助手 or
    // Demo App and demo-app2, where the two ways of matching could most easily disagree.
    const std::vector<std::string> pool = {"星图", "星图助手", "Atlas", "Demo App", "demo-app2", "Orbit", "排班宝",
                                           "Nova Lab", "小票机", "ShiftGo", "Lumen", "Echo"};
    const std::vector<std::string> verbs = {"继续做", "修复", "验证", "设计", "优化", "打不开", "上线", "整理代码"};
    const std::vector<std::string> forms = {"「{n}」", " {n} ", "{n}", "项目：{n}", "-{n}_x", "{n}的"};
    auto fill = [&](const std::string& form, const std::string& name) {
        std::string text = form;
        // Each form holds the placeholder once, and 3 is its length. A form without it would make
        // replace throw.
        text.replace(text.find("{n}"), 3, name);
        return text;
    };
    auto message = [&] {
        std::string text = verbs[next(verbs.size())];
        // Between zero and two names, so some messages have work words alone.
        const std::size_t count = next(3);
        for (std::size_t i = 0; i < count; ++i) text += fill(forms[next(forms.size())], pool[next(pool.size())]);
        return text;
    };
    for (int s = 0; s < 12; ++s) {
        std::vector<std::string> texts;
        std::vector<Turn> turns;
        // User texts and replies alternate: turn t finds its message at 2t and its reply at 2t +
        // 1.
        for (int t = 0; t < 25; ++t) texts.push_back(message()), texts.push_back(fill("好的，{n} 已处理", pool[next(pool.size())]));
        std::vector<std::string> keys;
        // The keys and texts are complete before pointers to them are taken in the next loop.
        // Adding to these vectors later could move the strings and leave the turns with stale
        // pointers.
        for (int t = 0; t < 25; ++t) keys.push_back("k" + std::to_string(t));
        for (int t = 0; t < 25; ++t)
            turns.push_back({keys[t].c_str(), texts[2 * t].c_str(), texts[2 * t + 1].c_str(), double(next(1000))});
        // Sessions 0, 3, 6 and 9 get no guess, so filed and unfiled folders both occur.
        store(s % 2 ? Engine::codex : Engine::cursor, "g" + std::to_string(s), turns,
              s % 3 ? std::optional<std::string>(pool[next(pool.size())]) : std::nullopt);
    }
    for (int e = 0; e < 40; ++e) say(message(), double(next(1000)));
    for (int e = 0; e < 10; ++e) askSecretary(UUID().text(), message(), double(next(1000)));

    // The second set turns on reply hints and secretary messages, which the first run leaves out.
    for (const std::set<std::string>& local : {std::set<std::string>{}, std::set<std::string>{"星图", "星图助手", "Orbit"}}) {
        const ProductDiscovery fast = discover(local);
        // Two empty discoveries would also be equal, so the input has to produce findings for the
        // comparison to mean something.
        EXPECT_FALSE(fast.findings.empty());
        EXPECT_EQ(fast, discover(local, Matching::eachKey));
    }
}

}  // namespace
}  // namespace brivel
