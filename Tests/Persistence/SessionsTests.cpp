/*
 * Exercises how TeamDatabase stores tool sessions and their turns, and the marks set on them:
 * chosen, owner, project and guess. Most tests put sessions in with `keep`, act on them through
 * other calls, and compare raw rows read by SQL, so numbers, nulls and untouched rows show up as
 * well. Sessions are stored under the engine's name and their own id, as in `Codex:s1`, and the
 * calls after `keep` take that full id. The last test covers conversations carried over per
 * project, which `adopt` keeps in a table of their own.
 */
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using testing::clientError;

class SessionsTest : public testing::TeamFileTest {
protected:
    // Stays open for the whole test, while `query` and `shell` work on the same file beside it.
    // The base class is built first, so `path` is ready here.
    TeamDatabase database{path};

    // The default stamp begins with `r5`, which the merge rules treat as the current reader. Equal
    // arguments build equal sessions, so a test can compare a loaded one with a fresh call.
    static ToolSession session(const std::string& id, std::string stamp = "r5 1-2.0", double changed = 100) {
        ToolSession session;
        session.engine = Engine::codex;
        session.session = id;
        session.title = "登录页";
        session.folder = "/work/app";
        session.changed = Date{changed};
        session.stamp = std::move(stamp);
        return session;
    }
    static SavedTurn turn(const std::string& key, const std::string& user, const std::string& reply,
                          std::optional<double> date = std::nullopt) {
        SavedTurn turn;
        turn.key = key;
        turn.user = user;
        turn.reply = reply;
        // Without a date the stored column is null and `rows` ends the line with an empty field.
        if (date) turn.date = Date::fromUnix(*date);
        return turn;
    }
    // Every stored turn of the session as "seq|key|user|reply|date" lines, in number order.
    std::string rows(const std::string& id) const {
        // The id is pasted into the statement as it stands, so it must be the full stored id and
        // hold no single quote.
        return query("SELECT seq,key,user,reply,date FROM tool_turns WHERE session='" + id + "' ORDER BY seq");
    }
    // Counts the row updates of a table from here on, in the table `writes`.
    void countWrites(const std::string& table) const {
        // SQLite fires the trigger once for each updated row, even when the new values equal the
        // old ones, so a needless write is counted too. Inserts are not counted. The trigger
        // carries the table's name, and the count runs on through the test without a reset.
        shell("CREATE TABLE IF NOT EXISTS writes(n INTEGER); CREATE TRIGGER count_" + table + " AFTER UPDATE ON " +
              table + " BEGIN INSERT INTO writes VALUES(1); END;");
    }
    std::string writes() const { return query("SELECT count(*) FROM writes"); }
};

TEST_F(SessionsTest, KeepNumbersNewTurnsAfterTheHighestAndKeepsTheMarks) {
    // No turns are needed to store a session; its row starts unchosen, with the other marks null.
    database.keep(session("s1"), {});
    EXPECT_EQ(query("SELECT id,chosen,owner IS NULL,project IS NULL,guess IS NULL FROM tool_sessions"),
              "Codex:s1|0|1|1|1\n");
    EXPECT_EQ(rows("Codex:s1"), "");

    database.keep(session("s1"), {turn("a", "问一", "答一", 5), turn("b", "问二", "答二", 9.5)});
    EXPECT_EQ(rows("Codex:s1"), "0|a|问一|答一|5.0\n1|b|问二|答二|9.5\n");

    database.assignProject("Codex:s1", "/work/app");
    // The unknown id is passed over without an error and adds no row.
    database.choose({"Codex:s1", "Codex:unknown"}, true);
    database.guess({{"Codex:s1", "/work/guess"}});
    ToolSession changed = session("s1");
    changed.title = "新标题";
    // A known key keeps its number and date; the new key is numbered as the second turn given.
    database.keep(changed, {turn("b", "问二", "答二", 99), turn("c", "问三", "")});
    // The highest stored number is 1, so new numbers start at 2, and c, at index 1 of the call,
    // gets 2 + 1 = 3. Number 2 stays unused because b was known. Turn a was not given again and is
    // still there: `keep` does not delete turns left out of a call.
    EXPECT_EQ(rows("Codex:s1"), "0|a|问一|答一|5.0\n1|b|问二|答二|9.5\n3|c|问三||\n");
    // The session's record is replaced, which brings the new title, while the marks set in between
    // survive.
    EXPECT_EQ(query("SELECT chosen,project,guess,json_extract(data,'$.title') FROM tool_sessions"),
              "1|/work/app|/work/guess|新标题\n");
}

TEST_F(SessionsTest, KnownTurnsTakeNewTextsByTheMergeRules) {
    // A turn stored by a reader of `stamp`, then read again by the current reader as `kind`.
    struct Case {
        const char* name;
        // The reader that wrote the stored record is told by the start of its stamp: `r5` is the
        // current one, while `r4` and a capital `R5` count as old.
        const char* stamp;
        const char* latestAnswer;  // the stored record's latest-answer key, if any
        char kind;                 // 'n' normal, 'f' final answer, 'p' interim progress only
        const char* storedUser;
        const char* storedReply;
        const char* newUser;
        const char* newReply;
        const char* user;  // what is stored afterwards
        const char* reply;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"a longer reply is taken",                    "r5 a", nullptr, 'n', "问",       "答",        "问", "答得更多",   "问",       "答得更多"},
        {"a shorter reply is not",                     "r5 a", nullptr, 'n', "问",       "长长的回答", "问", "短",        "问",       "长长的回答"},
        {"a final answer replaces a longer reply",     "r5 a", nullptr, 'f', "问",       "长长的进展", "问", "结论",      "问",       "结论"},
        {"an empty reply never replaces one",          "r4 a", nullptr, 'f', "问",       "答",        "问", "",          "问",       "答"},
        {"progress grows by its continuation",         "r5 a", nullptr, 'p', "问",       "R",         "问", "R\n\n接着", "问",       "R\n\n接着"},
        {"one line feed makes no continuation",        "r5 a", nullptr, 'p', "问",       "R",         "问", "R\n接着",   "问",       "R"},
        {"progress never grows the latest answer",     "r5 a", "k",     'p', "问",       "R",         "问", "R\n\n接着", "问",       "R"},
        {"progress fills an empty reply",              "r5 a", nullptr, 'p', "问",       "",          "问", "进展",      "问",       "进展"},
        {"progress replaces nothing of an old reader", "r4 a", nullptr, 'p', "问",       "R",         "问", "全新",      "问",       "R"},
        {"a shorter user text is ignored",             "r5 a", nullptr, 'n', "问得很长", "答",        "问", "答",        "问得很长", "答"},
        {"an old reader's texts are rewritten",        "r4 a", nullptr, 'n', "问得很长", "长长的回答", "问", "短",        "问",       "短"},
        {"a capital R is an old reader",               "R5 a", nullptr, 'n', "问得很长", "答",        "问", "答",        "问",       "答"},
    };
    // clang-format on
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a session of its own, because all of them use the turn key `k` and would
        // otherwise merge with each other.
        const std::string id = "case" + std::to_string(++number);
        ToolSession before = session(id, c.stamp);
        // Set on the stored record alone; the second `keep` passes a session without it, so the
        // stored key is what protects the turn.
        if (c.latestAnswer) before.latestAnswerKey = c.latestAnswer;
        database.keep(before, {turn("k", c.storedUser, c.storedReply)});
        SavedTurn fresh = turn("k", c.newUser, c.newReply);
        fresh.finalAnswer = c.kind == 'f';
        fresh.interimOnly = c.kind == 'p';
        // With a current stamp, a normal reply must be longer to win and a final one need not be.
        // Progress must continue the stored reply after a blank line: `R` grows to `R\n\n接着`, but
        // `R\n接着` is refused though longer. With an old stamp, normal texts win even when shorter,
        // yet an empty reply or progress still does not replace a stored reply.
        database.keep(session(id), {fresh});
        const std::vector<SavedTurn> stored = database.savedTurns("Codex:" + id);
        // The same key must update the row, not add a second one; the lines below also need
        // exactly this element.
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].user, c.user);
        EXPECT_EQ(stored[0].reply, c.reply);
    }
}

TEST_F(SessionsTest, AStoredRecordThatDoesNotDecodeFailsKeepAndCatalog) {
    database.keep(session("s1"), {turn("a", "问", "答")});
    // The record is still valid JSON but lacks the other fields, so decoding fails, not parsing.
    shell("UPDATE tool_sessions SET data='{\"engine\":\"Codex\"}'");
    EXPECT_THROW(database.keep(session("s1"), {turn("b", "新", "新")}), DecodingError);
    // The failed call left no turn b behind.
    EXPECT_EQ(rows("Codex:s1"), "0|a|问|答|\n");
    EXPECT_THROW(database.catalog(), DecodingError);
}

TEST_F(SessionsTest, CatalogIsNewestFirstWithTurnCounts) {
    database.keep(session("old", "r5 a", 10), {turn("a", "问", "答"), turn("b", "问", "答")});
    database.keep(session("first", "r5 a", 50), {});
    database.keep(session("second", "r5 a", 50), {turn("a", "问", "答")});
    database.assignProject("Codex:second", "/work/app");

    const std::vector<CatalogEntry> entries = database.catalog();
    std::vector<std::string> order;
    for (const CatalogEntry& entry : entries) order.push_back(entry.id() + "=" + std::to_string(entry.kept));
    // Newest is the highest `changed`: 50 comes before 10, and the two sessions at 50 come out
    // with first ahead of second. The number after the equals sign is the count of stored turns.
    EXPECT_EQ(order, (std::vector<std::string>{"Codex:first=0", "Codex:second=1", "Codex:old=2"}));
    EXPECT_EQ(entries[0].session, session("first", "r5 a", 50));
    EXPECT_EQ(entries[1].project, "/work/app");
    EXPECT_FALSE(entries[1].chosen);
}

TEST_F(SessionsTest, TurnsComeBackDatedFirstAndCut) {
    // 700 characters exceed both cuts tested below, 600 for a question and 240 for a reply.
    const std::string longText(700, 'x');
    database.keep(session("s1"), {turn("undated", "问零", "答零"), turn("late", "问一", "答一", 9),
                                  turn("early", longText, longText, 5)});
    std::vector<std::string> keys;
    for (const SavedTurn& stored : database.savedTurns("Codex:s1")) keys.push_back(stored.key);
    // The turns were stored as undated, late, early. `savedTurns` sorts by date, 5 before 9, and
    // puts those without a date last, with their texts uncut.
    EXPECT_EQ(keys, (std::vector<std::string>{"early", "late", "undated"}));
    EXPECT_EQ(database.savedTurns("Codex:s1")[0], turn("early", longText, longText, 5));

    const std::vector<SavedTurn> hinted = database.projectQuestions("Codex:s1", true);
    ASSERT_EQ(hinted.size(), 3u);
    EXPECT_EQ(hinted[0].key, "undated");  // stored order
    EXPECT_EQ(hinted[2].user, std::string(600, 'x'));
    EXPECT_EQ(hinted[2].reply, std::string(240, 'x'));
    EXPECT_EQ(hinted[2].date, Date::fromUnix(5));
    // Index 1 is the turn `late`, whose stored reply is not empty; passing false leaves replies
    // out.
    EXPECT_EQ(database.projectQuestions("Codex:s1", false)[1].reply, "");
    EXPECT_TRUE(database.savedTurns("Codex:none").empty());
}

TEST_F(SessionsTest, TidyWritesOnlyTheTurnsItMasks) {
    database.keep(session("s1"), {turn("a", "password: abc12345", "好的"), turn("b", "普通问题", "普通回答")});
    countWrites("tool_turns");
    database.tidy("Codex:s1");
    EXPECT_EQ(rows("Codex:s1"), "0|a|〔密码已隐去〕|好的|\n1|b|普通问题|普通回答|\n");
    // Turn b held nothing to mask, so its row was not written.
    EXPECT_EQ(writes(), "1\n");
    database.tidy("Codex:s1");
    // The masked text gives the second run nothing to change, so the count stays at 1.
    EXPECT_EQ(writes(), "1\n");
}

TEST_F(SessionsTest, UniteMergesOnlyStoredPairs) {
    // An owner must be a stored employee, so E1 has to exist before `assignOwner` below.
    shell(
        "INSERT INTO employees "
        "VALUES('E1','小王','小王','写代码','[]',0,0,0,'Codex',NULL,NULL,NULL,'{\"pending\":[]}')");
    database.keep(session("old"), {turn("shared", "旧问", "旧答"), turn("only-old", "旧独有", "答", 3)});
    database.keep(session("new"), {turn("shared", "新问", "新答"), turn("only-new", "新独有", "答")});
    database.keep(session("lone"), {});
    database.choose({"Codex:old"}, true);
    database.assignOwner("Codex:old", "E1");
    database.assignProject("Codex:old", "/work/old");
    database.assignProject("Codex:new", "/work/new");
    // `Codex:older` begins with `Codex:old`, so replacing the id as a plain substring would damage
    // it.
    shell(
        "INSERT INTO vault_items "
        "VALUES('V1','{\"sources\":[{\"talk\":\"Codex:old\"},{\"talk\":\"Codex:older\"}]}','x')");

    // A pair names the session to give up, then the one that takes its turns. None counts here:
    // the first lacks its source, the second its target, and the third names one session twice.
    EXPECT_EQ(
        database.unite({{"Codex:missing", "Codex:new"}, {"Codex:lone", "Codex:missing"}, {"Codex:new", "Codex:new"}}),
        0);
    EXPECT_EQ(database.unite({{"Codex:old", "Codex:new"}, {"Codex:ghost", "Codex:lone"}}), 1);

    // The new session keeps its own text for a shared key and gets the rest, numbered after its own.
    EXPECT_EQ(rows("Codex:new"), "0|shared|新问|新答|\n1|only-new|新独有|答|\n2|only-old|旧独有|答|3.0\n");
    // The merged session takes over the chosen mark and the owner it lacked, but keeps its own
    // project `/work/new`. The row of `Codex:old` is gone.
    EXPECT_EQ(query("SELECT id,chosen,owner,project FROM tool_sessions ORDER BY id"),
              "Codex:lone|0||\nCodex:new|1|E1|/work/new\n");
    EXPECT_EQ(rows("Codex:old"), "");
    EXPECT_EQ(query("SELECT data FROM vault_items"),
              "{\"sources\":[{\"talk\":\"Codex:new\"},{\"talk\":\"Codex:older\"}]}\n");
}

TEST_F(SessionsTest, MarksWriteOnlyWhatChangesAndOwnersMustExist) {
    database.keep(session("s1"), {});
    database.keep(session("s2"), {});
    countWrites("tool_sessions");
    database.guess({{"Codex:s1", "/work/a"}, {"Codex:s2", "/work/b"}});
    EXPECT_EQ(writes(), "2\n");
    // s1 gets the guess it already has and the unknown id matches no row, so s2 alone adds a
    // write: 2 + 1 = 3.
    database.guess({{"Codex:s1", "/work/a"}, {"Codex:s2", "/work/c"}, {"Codex:none", "/work/a"}});
    EXPECT_EQ(writes(), "3\n");

    EXPECT_NE(clientError([&] { database.assignOwner("Codex:s1", "nobody"); }), "");
    EXPECT_EQ(query("SELECT owner IS NULL FROM tool_sessions WHERE id='Codex:s1'"), "1\n");
    database.assignProject("Codex:s1", "/work/a");
    database.assignProject("Codex:s1", std::nullopt);
    database.choose({"Codex:s1"}, true);
    database.choose({"Codex:s1"}, false);
    // An empty project clears the mark back to null, and the guess is kept apart from it, though
    // both held `/work/a`.
    EXPECT_EQ(query("SELECT project IS NULL,chosen,guess FROM tool_sessions WHERE id='Codex:s1'"), "1|0|/work/a\n");
}

TEST_F(SessionsTest, AdoptReplacesEveryCarriedConversation) {
    const ToolTurn first{Engine::cursor, "c1", "问/一", "答一", Date{1000.5}};
    const ToolTurn second{Engine::claude, "c2", "问二", "答二", Date{2000}};
    database.adopt({{"/work/old", first}});
    // Replaces the whole table, not just the projects named, so `/work/old` ends up empty. Turns
    // come back in the order given, not by date: `second` is later than `first` but stands before
    // it. One turn may belong to several projects.
    database.adopt({{"/work/app", second}, {"/work/other", first}, {"/work/app", first}});
    EXPECT_EQ(database.movedTurns("/work/app"), (std::vector<ToolTurn>{second, first}));
    EXPECT_TRUE(database.movedTurns("/work/old").empty());
    EXPECT_EQ(query("SELECT data FROM moved_conversations WHERE project='/work/other'"),
              "{\"engine\":\"Cursor\",\"session\":\"c1\",\"user\":\"问\\/一\",\"reply\":\"答一\",\"date\":1000.5}\n");

    shell("UPDATE moved_conversations SET data='{}' WHERE project='/work/other'");
    EXPECT_THROW(database.movedTurns("/work/other"), DecodingError);
    // An empty list clears the table, even with a row in it that does not decode.
    database.adopt({});
    EXPECT_EQ(query("SELECT count(*) FROM moved_conversations"), "0\n");
}

}  // namespace
}  // namespace brivel
