/*
 * Exercises Regex as a caller meets it: a constructor that compiles a pattern or throws
 * RegexError, searches that return RegexMatch values, and replacement by template or by function.
 * By default a pattern must do without backtracking, while the `backtracking` option admits more
 * syntax but lets a search fail with RegexSearchError once the thread's limits are reached.
 * Offsets are bytes of the UTF-8 text, so in the expected ranges a Han character counts three. The
 * tests do not depend on one another, as the limits set in one of them end with their scope.
 */
#include "BrivelCore/Foundation/Regex.hpp"

#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brivel {
namespace {

TEST(Regex, SpeaksICUSyntax) {
    EXPECT_TRUE(Regex("(?i)brivel-").contains("见 BRIVEL-ask"));
    EXPECT_TRUE(Regex("^\\p{Han}+$").matchesEntirely("数据库"));
    EXPECT_FALSE(Regex("\\p{Han}").contains("kana カナ only"));
    EXPECT_TRUE(Regex("^\\d{3}$").matchesEntirely("１２３"));  // full-width digits are digits
    EXPECT_TRUE(Regex("^\\s$").matchesEntirely("\u3000"));     // and the ideographic space is white space
    EXPECT_TRUE(Regex("\\bcurl\\b").contains("run curl now"));
    EXPECT_FALSE(Regex("\\bcurl\\b").contains("run curling"));
    EXPECT_TRUE(Regex("^b", {.anchorsMatchLines = true}).contains("a\nb"));
    EXPECT_FALSE(Regex("^b").contains("a\nb"));
    EXPECT_TRUE(Regex("a.b", {.dotMatchesLineSeparators = true}).contains("a\nb"));
    EXPECT_TRUE(Regex("a.b?", {.ignoreMetacharacters = true}).contains("x a.b? y"));
    // ICU's classes, not RE2's ASCII ones.
    EXPECT_TRUE(Regex("^\\w+$").matchesEntirely("数据_é1"));
    EXPECT_TRUE(Regex("^\\s+$").matchesEntirely("\u2028\u00A0\u0085\x0B"));
    // The double negation reads as "white space other than a newline": whatever is neither a
    // non-space nor "\n".
    EXPECT_TRUE(Regex("^[^\\S\n]+$").matchesEntirely(" \u3000\t"));
    EXPECT_FALSE(Regex("[^\\S\n]").contains("a\nb"));
    EXPECT_TRUE(Regex("^\\h+x$").matchesEntirely("\u3000 \tx"));
    // "&&" intersects two sets, here letters that are not Han, so "é" passes and "中" below does
    // not.
    EXPECT_TRUE(Regex("^[\\p{L}&&[^\\p{Han}]]+$").matchesEntirely("abcé"));
    EXPECT_FALSE(Regex("[\\p{L}&&[^\\p{Han}]]").contains("中"));
    EXPECT_TRUE(Regex("^\\p{White_Space}\\p{Alphabetic}$").matchesEntirely("\u3000字"));
    // "." stops at every line terminator, as ICU's does, unless (?s).
    for (const char* end : {"\n", "\r", "\u2028", "\u2029", "\u0085", "\x0B", "\x0C"}) {
        EXPECT_FALSE(Regex("a.b").contains(std::string("a") + end + "b")) << end;
        EXPECT_TRUE(Regex("(?s)a.b").contains(std::string("a") + end + "b")) << end;
        EXPECT_TRUE(Regex("a(?s:.)b").contains(std::string("a") + end + "b")) << end;
    }
    // Under (?i) the escapes for "A" and "b" match "a" and "B", while ".*" between \Q and \E
    // stands for those two characters only.
    EXPECT_TRUE(Regex("(?i)\\x{41}\\u0062\\Q.*\\E").contains("xaB.*"));
}

TEST(Regex, RefusesWhatNeedsBacktracking) {
    // Position decides for look-arounds: a look-behind of two characters or after other text is
    // refused, as is a look-ahead before more text, inside a capturing group or in a loop. The
    // negative look-ahead is refused even at the end.
    for (const char* pattern : {"(?<![a-z]-)hr", "x(?<=a)b", "a(?=b)c", "(a(?=b))", "(?:a(?=b))*", "a(?!b)", "(a)\\1", "a*+", "(?>a+)b", "\\Gx"}) {
        EXPECT_THROW(Regex{pattern}, RegexError) << pattern;
    }
    // A look-ahead that ends the match looks at text the match does not take.
    const Regex ahead("(\\w+)(?=[，。])|(?<name>x)");
    // The final "x" has no punctuation after it, so the first alternative fails there and the
    // named group takes it.
    const auto matches = ahead.allMatches("ab，cd。x");
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].range(), (Text::Range{0, 2}));
    EXPECT_EQ(matches[1].text(1), "cd");
    EXPECT_EQ(matches[2].text(2), "x");
    EXPECT_EQ(ahead.groupCount(), 2u);
    EXPECT_EQ(ahead.groupNumber("name"), 2u);
    // The punctuation is only looked at, so it is not part of the match and stays in the result.
    EXPECT_EQ(ahead.replacingAll("ab，cd。", "<$1>"), "<ab>，<cd>。");
    EXPECT_TRUE(Regex("^a(?=\\z)").matchesEntirely("a"));
    // So does a look-behind of one character that begins the pattern, also where the previous
    // match ended.
    const Regex digits("(?<![\\d.])\\d+");
    std::vector<Text::Range> found;
    for (const RegexMatch& match : digits.allMatches("12 3.4 5中6")) found.push_back(*match.range());
    // "4" is missing because a "." stands before it. "中" takes bytes 8 to 11, which puts "6" at
    // 11.
    EXPECT_EQ(found, (std::vector<Text::Range>{{0, 2}, {3, 4}, {7, 8}, {11, 12}}));
    // The look-behind is satisfied, but the match covers only "b", not the whole text.
    EXPECT_FALSE(Regex("(?<=a)b").matchesEntirely("ab"));
    EXPECT_TRUE(Regex("(?<!a)b").matchesEntirely("b"));
    // The backtracking engine runs them, for text whose size is bounded first.
    const Regex hr("(?<![a-zA-Z0-9_])HR(?![a-zA-Z0-9_])", {.caseInsensitive = true, .backtracking = true});
    // The explicit ASCII classes let "hr" stand directly between Han characters, which \w would
    // count as word characters.
    EXPECT_TRUE(hr.contains("请找hr处理"));
    EXPECT_FALSE(hr.contains("HRM 系统"));
    auto behind = Regex("(?<=数据)库", {.backtracking = true}).firstMatch("数据库和数据表");
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->range(), (Text::Range{6, 9}));
}

TEST(Regex, ReportsGroupsAsByteOffsets) {
    static const Regex date("(?<year>\\d{4})年(\\d{1,2})月(?:(\\d{1,2})日)?");
    const std::string text = "今天是2025年3月，明年2026年12月5日";
    std::vector<RegexMatch> matches = date.allMatches(text);
    ASSERT_EQ(matches.size(), 2u);

    // Three Han characters take bytes 0 to 9, then come "2025" (4), "年" (3), "3" (1) and "月" (3),
    // ending at 20.
    EXPECT_EQ(matches[0].range(), (Text::Range{9, 20}));
    EXPECT_EQ(matches[0].text(1), "2025");
    EXPECT_EQ(matches[0].range(2), (Text::Range{16, 17}));
    EXPECT_EQ(matches[0].range(3), std::nullopt);  // the optional day took no part
    EXPECT_EQ(matches[0].text(3), "");
    EXPECT_EQ(matches[1].text(), "2026年12月5日");
    EXPECT_EQ(matches[1].text(3), "5");

    EXPECT_EQ(date.groupCount(), 3u);
    EXPECT_EQ(date.groupNumber("year"), 1u);
    EXPECT_EQ(date.groupNumber("month"), std::nullopt);

    EXPECT_EQ(Regex("x").firstMatch("数据库"), std::nullopt);

    // Characters beyond the Basic Multilingual Plane take two UTF-16 units but four bytes.
    auto emoji = Regex("(😀+)(好)").firstMatch("a😀😀好");
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->range(1), (Text::Range{1, 9}));
    EXPECT_EQ(emoji->range(2), (Text::Range{9, 12}));
}

TEST(Regex, StepsOverEmptyMatches) {
    std::vector<std::size_t> starts;
    for (const RegexMatch& match : Regex("x*").allMatches("中a")) starts.push_back(match.start());
    // After an empty match the search moves on by a whole character, from 0 to 3 and not into the
    // bytes of "中". The end of the text, 4, gives an empty match too.
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 3, 4}));
}

TEST(Regex, RefusesABadPattern) {
    try {
        Regex bad("(未闭合");
        FAIL() << "a pattern with an open group compiled";
    } catch (const RegexError& error) {
        // The message must quote the pattern, so that a failure can be traced to it.
        EXPECT_NE(std::string(error.what()).find("(未闭合"), std::string::npos) << error.what();
    }
    EXPECT_THROW(Regex("a{2,1}"), RegexError);
    EXPECT_THROW(Regex("\\p{NoSuchProperty}"), RegexError);
}

TEST(Regex, ReplacesWithTemplatesAndFunctions) {
    const Regex pair("(\\w+)=(\\w+)");
    EXPECT_EQ(pair.replacingAll("a=1, 键=值", "$2:$1"), "1:a, 值:键");
    EXPECT_EQ(Regex("(?<key>\\w+)=").replacingAll("a=1", "${key} is "), "a is 1");
    EXPECT_EQ(pair.replacingAll("a=1", Regex::escapedTemplate("$1\\x")), "$1\\x");
    EXPECT_EQ(Regex("[-_ \\t]+").replacingAll("my - app_name", ""), "myappname");
    EXPECT_EQ(Regex("密码[:：]\\S+").replacingAll("账号 a 密码：abc123 结束", "〔凭证已隐去〕"), "账号 a 〔凭证已隐去〕 结束");
    // A template that names an unknown group, or ends in a bare "$", throws instead of being
    // copied as text.
    EXPECT_THROW(pair.replacingAll("a=1", "$3"), RegexError);
    EXPECT_THROW(pair.replacingAll("a=1", "${nope}"), RegexError);
    EXPECT_THROW(pair.replacingAll("a=1", "cost $"), RegexError);

    const Regex word("[a-z]+");
    EXPECT_EQ(word.replacingAll("ab 中 cd", [](const RegexMatch& match) { return "<" + std::string(match.text()) + ">"; }),
              "<ab> 中 <cd>");
}

TEST(Regex, LongRunsNeedNoFixedBacktrackingMemory) {
    // A counted loop keeps one saved state per character: 1 MB without a blank is far beyond
    // ICU's default bound of 8 MB.
    const std::string text = "token:" + std::string(1'000'000, 'x') + " end";
    const Regex assignment("token:\\S{4,}");
    EXPECT_TRUE(assignment.contains(text));
    EXPECT_EQ(assignment.replacingAll(text, "T"), "T end");
    ASSERT_EQ(assignment.allMatches(text).size(), 1u);
}

TEST(Regex, AFailedBacktrackingSearchNeverPassesTextThroughUnchecked) {
    std::string text;
    for (int n = 0; n < 5000; ++n) text += "key=value" + std::to_string(n) + " ";
    const Regex pair("(\\w+)=(\\w+)", {.backtracking = true});
    const auto upper = [](const RegexMatch& match) { return "<" + std::string(match.text(1)) + ">"; };
    {
        const Regex::ThreadLimits limits(0, 1);  // reached after some thousand matches
        EXPECT_THROW(pair.replacingAll(text, "$1"), RegexSearchError);
        // There is no "=" here, so each run of letters is given back character by character in
        // vain. The answer must be an exception, since "false" would claim a finished search.
        EXPECT_THROW(pair.contains(std::string(200'000, 'a')), RegexSearchError);
        try {
            pair.replacingAll(text, upper);
            ADD_FAILURE() << "the search should have failed";
        } catch (const RegexSearchError& error) {
            // Everything before `searched()` was searched: it ends where a match ended.
            EXPECT_GT(error.searched(), 0u);
            EXPECT_EQ(text[error.searched()], ' ');
        }
        // With a third argument the call does not throw: matches found so far go through the
        // function, and everything from where the search stopped is replaced by the marker.
        const std::string withheld = pair.replacingAll(text, upper, "〔withheld〕");
        EXPECT_TRUE(withheld.starts_with("<key> <key> "));
        EXPECT_TRUE(withheld.ends_with("<key>〔withheld〕"));
        EXPECT_EQ(withheld.find("value"), std::string::npos);
    }
    // The bound ends with its scope.
    EXPECT_EQ(pair.replacingAll(text, upper, "〔withheld〕").find("〔withheld〕"), std::string::npos);
}

TEST(Regex, EscapesTextToMatchItselfLiterally) {
    std::string punctuation;
    // Visits the printable ASCII characters after the blank; what is not a letter or digit must
    // survive the escaping.
    for (char c = 0x21; c < 0x7F; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(c))) punctuation += c;
    }
    const std::string text = "名字 " + punctuation + " 结束";
    EXPECT_TRUE(Regex(Regex::escapedPattern(text)).matchesEntirely(text));
    EXPECT_EQ(Regex::escapedPattern("a.b*c"), "a\\.b\\*c");
}

TEST(Regex, ReadsIllFormedBytesAsReplacementCharacters) {
    const std::string text = "a\xFF中";
    auto han = Regex("\\p{Han}").firstMatch(text);
    ASSERT_TRUE(han);
    EXPECT_EQ(han->range(), (Text::Range{2, 5}));
    auto bad = Regex("\uFFFD").firstMatch(text);
    ASSERT_TRUE(bad);
    // The range covers the one stray byte of the original text, not the three bytes of U+FFFD.
    EXPECT_EQ(bad->range(), (Text::Range{1, 2}));
    // Replacing also rewrites the ill-formed byte that no match touched, with a template and with
    // a function alike.
    EXPECT_EQ(Regex("中").replacingAll(text, "文"), "a\uFFFD文");
    EXPECT_EQ(Regex("中").replacingAll(text, [](const RegexMatch&) { return std::string("文"); }), "a\uFFFD文");
}

TEST(Regex, OnePatternServesManyThreads) {
    static const Regex secret("(?i)(?:password|密码)\\s*[=:：]\\s*(\\S{4,})");
    std::atomic<int> wrong = 0;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 200; ++i) {
                // `i` stays below 1000, so no two threads share a value: thread 3 at step 7 looks
                // for "v13007". A match mixed up between threads would therefore be counted as
                // wrong.
                std::string value = "v" + std::to_string(10000 + t * 1000 + i);
                std::string text = "前文 Password: " + value + " 后文";
                auto match = secret.firstMatch(text);
                if (!match || match->text(1) != value) ++wrong;
            }
        });
    }
    // Destroying a jthread joins it, so the count is final before it is read.
    threads.clear();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace brivel
