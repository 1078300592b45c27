#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel {
namespace {

Date at(std::string_view iso) { return *Date::fromISO8601(iso, Date::ISO8601Fraction::required); }

std::optional<ToolHistory::Message> codex(std::string_view line, bool interim = false) {
    return ToolHistory::message(line, Engine::codex, interim);
}

TEST(ToolHistoryParsingTest, CodexLines) {
    const auto user = codex(
        R"({"timestamp":"2025-06-01T10:20:30.123Z","type":"response_item","ordinal":7,)"
        R"("payload":{"type":"message","role":"user","content":[{"type":"input_text","text":" 你好 "},)"
        R"({"type":"input_image","image_url":"x"},{"type":"text","text":"第二段"}]}})");
    ASSERT_TRUE(user);
    EXPECT_EQ(*user, (ToolHistory::Message{true, "你好\n第二段", at("2025-06-01T10:20:30.123Z"), false, false, false, 7}));

    const std::string commentary =
        R"({"type":"response_item","payload":{"type":"message","role":"assistant","phase":"commentary",)"
        R"("content":[{"type":"output_text","text":"看一下"}]}})";
    EXPECT_EQ(codex(commentary), std::nullopt);
    const auto interim = codex(commentary, true);
    ASSERT_TRUE(interim);
    EXPECT_TRUE(interim->interim);
    EXPECT_FALSE(interim->finalAnswer);
    EXPECT_EQ(interim->date, std::nullopt);

    const auto final = codex(
        R"({"type":"response_item","timestamp":"2025-06-01T10:20:30Z","payload":{"type":"message","role":"assistant",)"
        R"("phase":"final_answer","content":[{"type":"output_text","text":"完成"}]}})");
    ASSERT_TRUE(final);
    EXPECT_TRUE(final->finalAnswer);
    EXPECT_FALSE(final->interim);
    EXPECT_EQ(final->date, std::nullopt);  // a timestamp without fractional seconds does not read

    // A key given twice keeps its later value; nesting deeper than the platform's decoder takes
    // makes the line unreadable.
    const auto twice = codex(R"({"type":"response_item","payload":{"type":"message","role":"developer","role":"user",)"
                             R"("content":"x","content":"y"}})");
    ASSERT_TRUE(twice);
    EXPECT_TRUE(twice->user);
    EXPECT_EQ(twice->text, "y");
    const std::string deep = std::string(R"({"type":"response_item","payload":{"type":"message","role":"user","content":"x"},"n":)") +
                             std::string(600, '[') + std::string(600, ']') + "}";
    EXPECT_EQ(codex(deep), std::nullopt);
    const auto fraction = codex(R"({"ordinal":3.0,"type":"response_item","payload":{"type":"message","role":"user","content":"x"}})");
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->ordinal, 3);
    EXPECT_EQ(codex(R"({"ordinal":3.5,"type":"response_item","payload":{"type":"message","role":"user","content":"x"}})")->ordinal,
              std::nullopt);

    for (const char* line : {
             R"({"type":"response_item","payload":{"type":"message","role":"developer","content":"x"}})",
             R"({"type":"event_msg","payload":{"type":"message","role":"user","content":"x"}})",
             R"({"type":"response_item","payload":{"type":"function_call","role":"user","content":"x"}})",
             R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context><cwd>/p</cwd></environment_context>"}]}})",
             R"({"type":"response_item","payload":{"type":"message","role":"user","content":"# AGENTS.md instructions for /p"}})",
             R"({"type":"response_item","payload":{"type":"message","role":"user","content":[1,{"type":"input_text","text":"x"}]}})",
             R"({"type":"response_item","payload":"message"})",
             R"(["not","an","object"])",
             R"({"type":"response_item",)",
         }) {
        EXPECT_EQ(codex(line), std::nullopt) << line;
    }
}

TEST(ToolHistoryParsingTest, ClaudeLines) {
    const auto queued = ToolHistory::message(
        R"({"type":"attachment","timestamp":"2025-06-01T11:00:08.000Z","attachment":{"type":"queued_command","prompt":"也改 README"}})",
        Engine::claude, false);
    ASSERT_TRUE(queued);
    EXPECT_EQ(*queued, (ToolHistory::Message{true, "也改 README", at("2025-06-01T11:00:08.000Z"), true, false, false, std::nullopt}));

    const auto reply = ToolHistory::message(
        R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"好"},{"type":"tool_use","name":"Read"}]}})",
        Engine::claude, false);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->user);
    EXPECT_EQ(reply->text, "好");

    for (const char* line : {
             R"({"type":"user","isSidechain":true,"message":{"content":"x"}})",
             R"({"type":"user","isMeta":true,"message":{"content":"x"}})",
             R"({"type":"user","isCompactSummary":true,"message":{"content":"x"}})",
             R"({"type":"user","message":{}})",
             R"({"type":"system","message":{"content":"x"}})",
             R"({"type":"attachment","attachment":{"type":"file","prompt":"x"}})",
         }) {
        EXPECT_EQ(ToolHistory::message(line, Engine::claude, false), std::nullopt) << line;
    }
}

TEST(ToolHistoryParsingTest, CursorLines) {
    const auto user = ToolHistory::message(
        R"({"role":"user","timestamp":"2025-01-01T00:00:00.000Z","message":{"content":[{"type":"text","text":)"
        R"("<timestamp>Monday, Jun 2, 2025, 3:04 PM (UTC+8)</timestamp>\n<user_query>\n 查一下 \n</user_query>"}]}})",
        Engine::cursor, false);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->text, "查一下");
    EXPECT_EQ(user->date, at("2025-06-02T07:04:00.000Z"));  // the line's own timestamp is not used

    const auto plain = ToolHistory::message(
        R"({"role":"user","message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}})", Engine::cursor,
        false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, "a\nb");
    EXPECT_EQ(plain->date, std::nullopt);

    const auto reply = ToolHistory::message(
        R"({"role":"assistant","message":{"content":[{"type":"text","text":"<system-reminder>x</system-reminder> 答"}]}})",
        Engine::cursor, false);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "答");
    EXPECT_EQ(ToolHistory::message(R"({"role":"user","message":{"content":"text"}})", Engine::cursor, false), std::nullopt);

    // The fuzz corpus's line whose zone offset overflowed: read in the current zone.
    const Calendar::Override utc{Calendar(TimeZone::utc())};
    const auto overflowing = ToolHistory::message(
        Files::readFile(std::string(BRIVEL_FIXTURES) + "/../Fuzz/corpus/history/history-cursor-utc-offset-overflow.jsonl"),
        Engine::cursor, false);
    ASSERT_TRUE(overflowing);
    EXPECT_EQ(overflowing->text, "hi");
    EXPECT_EQ(overflowing->date, at("2025-06-02T15:04:00.000Z"));
}

TEST(ToolHistoryParsingTest, VisibleTextLosesTheToolsFraming) {
    const struct {
        const char* text;
        const char* visible;
    } cases[] = {
        {"  plain question \n", "plain question"},
        {"\u3000\u00A0全角空格\u2028\u3000", "全角空格"},   // Unicode white space at both ends
        {"句号。", "句号。"},
        {"\xFF bad \xC3", "\uFFFD bad \uFFFD"},           // ill-formed ends are repaired
        {"ok \xC3", "ok \uFFFD"},
        {"<system-reminder>\nnote\n</system-reminder>\n  what now?", "what now?"},
        {"a<system-reminder>x</system-reminder>b<system-reminder>y</system-reminder>c", "abc"},
        {"<b>bold</b> text", "<b>bold</b> text"},               // ordinary markup stays
        {"<div class=\"x\">hi</div>", "<div class=\"x\">hi</div>"},
        {"<user_info>\nOS: linux\n</user_info>\n\n真正的问题", "真正的问题"},
        {"<env-a>1</env-a><env-b>2</env-b> 问", "问"},          // blocks one after another
        {"<image>data</image>看图", "看图"},
        {"<heartbeat>1</heartbeat>", ""},
        {"<pasted_content>貼上的</pasted_content>", "<pasted_content>貼上的</pasted_content>"},
        {"<turn_aborted>never closed", ""},                       // an unclosed system block hides all
        {"<realtime_delegation><input> 做这个 </input></realtime_delegation>", "做这个"},
        {"<realtime_delegation>nothing</realtime_delegation>", ""},
        {R"(<send_user_message_question_reply>[{"question":"颜色?","answer":"蓝"},{"answer":"是"}]</send_user_message_question_reply>)",
         "颜色?\n回答：蓝\n\n\n回答：是"},  // a missing question is empty
        {"# AGENTS.md instructions for /p\n\nrules", ""},
        {"[Request interrupted by user]", ""},
        {"# Context\nopen tabs\n# In app browser:\nurl a\n# Files\nx.c\n## My request for Codex:\n修一下 x.c\n",
         "修一下 x.c\n\n# Context\nopen tabs\n# Files\nx.c"},
        {"## My request:\n  只有请求  ", "只有请求"},
        {"# Heading only\nno request line", "# Heading only\nno request line"},
        {"< not a tag", "< not a tag"},
    };
    for (const auto& each : cases) EXPECT_EQ(ToolHistory::visible(each.text), each.visible) << each.text;

    // A tag is looked for in the first 200 characters only.
    const std::string longName = "<" + std::string(198, 'a') + "_b>x</" + std::string(198, 'a') + "_b>";
    EXPECT_EQ(ToolHistory::visible(longName), longName);
    EXPECT_EQ(ToolHistory::said("<x_y>z</x_y>w"), "w");
}

TEST(ToolHistoryParsingTest, VisibleTextOfHostileShapes) {
    // Reminders that are never closed (each once scanned to the end of the text), and a long
    // row of system tags before the message (the rest of the text once copied per tag).
    std::string unclosed;
    for (int n = 0; n < 2000; ++n) unclosed += "<system-reminder>a";
    EXPECT_EQ(ToolHistory::visible(unclosed), "");
    EXPECT_EQ(ToolHistory::visible(unclosed + "</system-reminder> 问题"), "问题");
    EXPECT_EQ(ToolHistory::visible("问题 " + unclosed), "问题 " + unclosed);
    std::string tags;
    for (int n = 0; n < 2000; ++n) tags += "<heartbeat>x</heartbeat>\n";
    EXPECT_EQ(ToolHistory::visible(tags + " 真正的问题 "), "真正的问题");
    EXPECT_EQ(ToolHistory::visible(tags + "<heartbeat>open"), "");
}

TEST(ToolHistoryParsingTest, TagContentAndAnswers) {
    EXPECT_EQ(ToolHistory::between("q", "<q> a </q> <q>b</q>"), "a </q> <q>b");  // first opening, last closing
    EXPECT_EQ(ToolHistory::between("q", "</q><q>"), std::nullopt);
    EXPECT_EQ(ToolHistory::between("q", "<q>open"), std::nullopt);
    EXPECT_EQ(ToolHistory::between("q", "<q></q>"), "");
    EXPECT_EQ(ToolHistory::answers(R"([{"question":"A?","answer":"1"},{"question":"B?"},{"answer":2}])"), "A?\n回答：1");
    EXPECT_EQ(ToolHistory::answers(R"({"question":"A?","answer":"1"})"), "");
    EXPECT_EQ(ToolHistory::answers("not json"), "");
}

TEST(ToolHistoryParsingTest, CursorDates) {
    const Calendar::Override utc{Calendar(TimeZone::utc())};
    const struct {
        const char* text;
        std::optional<Date> date;
    } cases[] = {
        {"Monday, Jun 2, 2025, 3:04 PM (UTC+8)", at("2025-06-02T07:04:00.000Z")},
        {"Monday, Jun 2, 2025, 3:04 PM (UTC+5:30)", at("2025-06-02T09:34:00.000Z")},
        {"Monday, Jun 2, 2025, 3:04 PM (UTC-3:30)", at("2025-06-02T18:34:00.000Z")},
        {"Monday, Jun 2, 2025, 3:04 PM (UTC)", at("2025-06-02T15:04:00.000Z")},
        {"Monday, Jun 2, 2025, 3:04 PM", at("2025-06-02T15:04:00.000Z")},
        {"Monday, Jun 2, 2025, 3:04 PM (UTC+99)", at("2025-06-02T15:04:00.000Z")},  // refused zone: the current one
        // Hours whose seconds overflow an int: a refused zone too, not undefined arithmetic.
        {"Monday, Jun 2, 2025, 3:04 PM (UTC+88888888)", at("2025-06-02T15:04:00.000Z")},
        {"Monday, Jun 2, 2025, 3:04 PM (UTC-1:-2147483648)", at("2025-06-02T15:04:00.000Z")},
        {"Monday, Jun 2, 2025, 15:04 PM (UTC+8)", std::nullopt},
        {"2025-06-02 15:04 (UTC+8)", std::nullopt},
    };
    for (const auto& each : cases) EXPECT_EQ(ToolHistory::cursorDate(each.text), each.date) << each.text;
}

TEST(ToolHistoryParsingTest, MergeOrdersByDateAndDropsRepeatedPairs) {
    const auto turn = [](const char* user, const char* reply, double date, const char* session = "s") {
        return ToolTurn{Engine::codex, session, user, reply, Date{date}};
    };
    const std::vector<ToolTurn> merged = ToolHistory::merge({
        {turn("b", "2", 20), turn("a", "1", 10, "first")},
        {turn("a", "1", 5, "earlier"), turn("c", "3", 20), turn("a", "other", 30)},
    });
    EXPECT_EQ(merged, (std::vector<ToolTurn>{turn("a", "1", 5, "earlier"), turn("b", "2", 20), turn("c", "3", 20),
                                             turn("a", "other", 30)}));
    EXPECT_TRUE(ToolHistory::merge({}).empty());
}

TEST(ToolHistoryParsingTest, SlugsAndFolders) {
    EXPECT_EQ(ToolHistory::slug("/Users/ann/my.app"), "-Users-ann-my-app");
    EXPECT_EQ(ToolHistory::slug("/p/项目 x"), "-p----x");
    EXPECT_EQ(ToolHistory::slug("/p/e\u0301"), "-p-e-");  // a combining mark is a scalar of its own

    const struct {
        const char* recorded;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/p/app", "/p/app", true},       {"/p/app/web", "/p/app", true},   {"/p/app2", "/p/app", false},
        {"/p/app/.git/x", "/p/app", false}, {"/p/app/src/.cache", "/p/app", false},
        {"/p/app/a.b/c", "/p/app", true}, {"/p/app", "/p/app/", false},     {"/p/app/", "/p/app/", true},
        {"/p", "/p/app", false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(ToolHistory::inFolder(each.recorded, each.folder), each.inside) << each.recorded << " in " << each.folder;
    }
}

TEST(ToolHistoryParsingTest, MaskedTextsLoseEveryCredentialThePatternFinds) {
    // The reader skips the pattern search for texts that cannot hold a match: the result must be
    // what the search itself gives, for near misses and for characters that fold to ASCII.
    const char* texts[] = {
        "nothing here", "tokens are counted", "token = abcd1", "Token：秘密的值", "token\u3000=\u3000abcd",
        "token is abcd", "mypassword=hunter22", "PASSWD: x1234", "secret =\n value", "api key=abcd", "apikey: abcd",
        "api_KEY:abcd", "api-key = abcd", "rapid key=abcd", "密码：12345", "口令 = 天王盖地虎", "密钥:abcd",
        "密码是 abcd", "sk-abcdefghijkl", "task-abcdefghijklmnop", "sk-abcdefghijk", "的sk-abcdefghijklmn",
        "ghp_abcdefghijklmnop", "Gho-abcdefghijklmn", "github_pat_abcdefghijkl", "xoxb-abcdefghijkl",
        "xoxz-abcdefghijkl", "AKIAIOSFODNN7EXAMPLE", "akiaiosfodnn7example.", "AKIAIOSFODNN7EXAMPLEX",
        "xAKIAIOSFODNN7EXAMPLE", "eyJhbGciOiJIUzI1NiIsInR5", "eyJhbGciOiJIUzI1NiIs", "see -----Begin here",
        "-----begin x", "----BEGIN", "paßword=abcd1234", "\u017Fk-abcdefghijklmn", "to\u212Aen=abcd", "ﬆ secret",
        "sshpass -p x", "pwd\n/srv/a1", "https://a:b@c", "curl -u a:b", "mysql -pX", "authorization: Basic abcdef",
    };
    for (const char* text : texts) {
        const std::string expected = CredentialForms::masked(text, {"〔凭证已隐去〕", "〔登录信息已隐去〕", "〔密钥已隐去〕"});
        EXPECT_EQ(ToolHistory::masked(text), expected) << text;
    }
    // The masks beyond the pattern.
    EXPECT_EQ(ToolHistory::masked("ssh a@10.0.0.1\nTr0ub4dor&3"), "ssh a@10.0.0.1\n〔登录信息已隐去〕");
    EXPECT_EQ(ToolHistory::masked("-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----"), "〔密钥已隐去〕");
    EXPECT_EQ(ToolHistory::masked("密码都是 x"), "〔登录信息已隐去〕");
}

}  // namespace
}  // namespace brivel
