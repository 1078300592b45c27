#include "BrivelCore/Foundation/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace brivel {
namespace {

TEST(Text, TrimsWhiteSpaceAndEveryLineBreakAtBothEnds) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"\n名字\n", "名字"},
        {"\v名字\v", "名字"},
        {"\f名字\f", "名字"},
        {"\r名字\r", "名字"},
        {"\r\n名字\r\n", "名字"},
        {"\u0085名字\u0085", "名字"},
        {"\u2028名字\u2029", "名字"},
        {"\t \u00A0名字\u3000\u3000", "名字"},     // tab, no-break space, ideographic space
        {"  a b\u3000c\n\nd  ", "a b\u3000c\n\nd"},  // inner spaces and breaks stay
        {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},        // zero-width space and BOM are not white space
        {" \n\u3000 ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Text::trimmed(c.input), c.expected) << c.input;

    EXPECT_EQ(Text::trimmedOfWhitespace(" \t答复\n\u3000"), "答复\n");
    EXPECT_EQ(Text::trimming("- * 要点 •\t", U"-*• \t"), "要点");
    EXPECT_EQ(Text::trimming("「继续！」", Text::isPunctuation), "继续");
}

TEST(Text, SplitsLinesAtEveryLineBreak) {
    EXPECT_EQ(Text::lines("a\r\nb\rc\nd\u2028e\u2029f\u0085g\vh\fi"),
              (std::vector<std::string_view>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    EXPECT_EQ(Text::lines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b", ""}));
    EXPECT_EQ(Text::lines("a\n\nb\n", Text::EmptyLines::omit), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(Text::lines(""), (std::vector<std::string_view>{""}));
    EXPECT_TRUE(Text::lines("\r\n\n", Text::EmptyLines::omit).empty());
    EXPECT_EQ(Text::lines("a\r\nb\u2028", Text::EmptyLines::keep, Text::CarriageReturnLineFeed::twoBreaks),
              (std::vector<std::string_view>{"a", "", "b", ""}));
}

TEST(Text, CutsIntoNonEmptyPieces) {
    EXPECT_EQ(Text::pieces("/Users/a//b/", '/'), (std::vector<std::string_view>{"Users", "a", "b"}));
    EXPECT_EQ(Text::pieces("b-3", '-'), (std::vector<std::string_view>{"b", "3"}));
    EXPECT_TRUE(Text::pieces("--", '-').empty());
    EXPECT_TRUE(Text::pieces("", '-').empty());
}

TEST(Text, ReadsAWholeTextAsANumber) {
    EXPECT_EQ(Text::number<std::int64_t>("42"), 42);
    EXPECT_EQ(Text::number<std::int64_t>("-7"), -7);
    for (const std::string_view refused : {"", "+1", " 1", "1 ", "1x", "0x10", "9223372036854775808"})
        EXPECT_EQ(Text::number<std::int64_t>(refused), std::nullopt) << refused;
    EXPECT_EQ(Text::number<int>("3000000000"), std::nullopt);
    EXPECT_EQ(Text::number<double>("2.5e1"), 25.0);
    EXPECT_EQ(Text::number<double>("1."), 1.0);
    EXPECT_EQ(Text::number<double>("1,5"), std::nullopt);
}

TEST(Text, ComposesCanonically) {
    EXPECT_EQ(Text::nfc("Jose\u0301"), "Jos\u00E9");
    EXPECT_EQ(Text::nfc("\u1100\u1161\u11A8"), "\uAC01");  // Hangul jamo compose to one syllable
    EXPECT_EQ(Text::nfc("已经是 NFC 的文字"), "已经是 NFC 的文字");
    EXPECT_EQ(Text::characterCount("Jose\u0301"), Text::characterCount("Jos\u00E9"));
}

TEST(Text, CountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"hello", 5},
        {"a\r\nb", 3},                                    // CRLF is one character
        {"数据库", 3},
        {"e\u0301", 1},
        {"👍🏽", 1},                                      // skin tone
        {"👨‍👩‍👧‍👦", 1},                                      // ZWJ family
        {"🇨🇳🇺🇸", 2},                                    // two flags
        {"中文👍🏽中文", 5},
        {"\u0600" "1", 1},                                // a prepended mark
        {"한국어", 3},
        {"\u1100\u1161\u11A8", 1},                        // conjoining jamo
        {"\n\u0301", 2},                                  // nothing extends a line break
    };
    for (const Case& c : cases) EXPECT_EQ(Text::characterCount(c.text), c.count) << c.text;
}

// The walker steps over simple code points itself and hands only the rest to ICU; it must find
// exactly the boundaries that ICU's iterator finds over the whole text.
TEST(Text, FindsTheSameCharactersAsICUOverTheWholeText) {
    // Beside the classes of the segmentation: the edges of what the walker knows without ICU
    // (printable ASCII, U+4E00 to U+9FFF) and their neighbours.
    const std::vector<std::string> pieces = {"a",  "中", "\r", "\n", "\u0301", "\u200D", "👍", "🏽", "👨", "🇨",
                                             "🇳", "\u0600", "한", "\u1100", "\u1161", " ", "\u0E33", "😀",
                                             "~", "\x7F", "\t", "\u4E00", "\u9FFF", "\u4DFF", "\uA000",
                                             "\u3400", "\u3011", "\u302A", "\uFF01", "\uFF5E", "\uFF9E"};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> icu(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    auto icuCharacters = [&](const std::string& text) {
        UText ut = UTEXT_INITIALIZER;
        utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
        icu->setText(&ut, status);
        std::vector<std::string> result;
        int32_t start = icu->first();
        for (int32_t end = icu->next(); end != icu::BreakIterator::DONE; start = end, end = icu->next()) {
            result.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        }
        utext_close(&ut);
        return result;
    };
    for (const auto& a : pieces) {
        for (const auto& b : pieces) {
            for (const auto& c : pieces) {
                for (const auto& d : {std::string("x"), std::string("\u0301"), std::string("🇺")}) {
                    std::string text = a + b + c + d;
                    const std::vector<std::string> expected = icuCharacters(text);
                    ASSERT_EQ(Text::characters(text), expected) << text;
                    ASSERT_EQ(Text::characterCount(text), expected.size()) << text;
                    ASSERT_EQ(Text::truncated(text, 2, "…"), expected.size() <= 2 ? text : expected[0] + expected[1] + "…") << text;
                }
            }
        }
    }
    // Runs of printable ASCII, passed a word at a time, cut at every length, before each piece.
    for (const std::size_t run : {1, 7, 8, 9, 16, 17}) {
        for (const auto& piece : pieces) {
            const std::string text = "中" + std::string(run, 'a') + piece + std::string(run, '~') + "\u0301";
            const std::vector<std::string> expected = icuCharacters(text);
            for (std::size_t limit = 0; limit <= expected.size(); ++limit) {
                std::string cut;
                for (std::size_t index = 0; index < limit; ++index) cut += expected[index];
                ASSERT_EQ(Text::truncated(text, limit), cut) << text << " " << limit;
            }
        }
    }
}

TEST(Text, CutsNeverSplitACharacter) {
    const std::string family = "👨‍👩‍👧‍👦";
    const std::string text = "中" + family + "e\u0301🇨🇳";
    EXPECT_EQ(Text::characterPrefix(text, 2), "中" + family);
    EXPECT_EQ(Text::characterSuffix(text, 2), "e\u0301🇨🇳");
    EXPECT_EQ(Text::characterSubstring(text, 1, 2), family + "e\u0301");
    EXPECT_EQ(Text::characterSubstring(text, 9, 2), "");
    EXPECT_EQ(Text::characterPrefix(text, 99), text);

    EXPECT_EQ(Text::truncated(text, 3, "…"), "中" + family + "e\u0301…");
    EXPECT_EQ(Text::truncated(text, 4, "…"), text);  // exactly at the limit: unchanged
    EXPECT_EQ(Text::truncated("第一段很长的内容", 3, "……（此处有节选）"), "第一段……（此处有节选）");
    EXPECT_EQ(Text::truncated("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(Text::truncated("abcdef", 3), "abc");
}

TEST(Text, FoldsFullWidthFormsAndCase) {
    EXPECT_EQ(Text::widthFolded("ＡＢＣ１２３！"), "ABC123!");
    EXPECT_EQ(Text::widthFolded("ｶﾀｶﾅ"), "カタカナ");
    EXPECT_EQ(Text::widthFolded("全角\u3000空格"), "全角\u3000空格");  // the ideographic space stays

    EXPECT_EQ(Text::lowercased("ÀÉ Straße İ"), "àé straße i\u0307");
    EXPECT_EQ(Text::uppercased("straße"), "STRASSE");
    EXPECT_EQ(Text::caseFolded("Straße"), Text::caseFolded("STRASSE"));
    EXPECT_EQ(Text::caseFolded(Text::widthFolded("Ｍy-App")), "my-app");
    EXPECT_EQ(Text::lowercased("数据库 Cache，“Ｃ”"), "数据库 cache，“ｃ”");
}

// Characters that the case mappings pass byte for byte, without ICU: each must have no mapping.
TEST(Text, CharactersWithoutCaseKeepTheirBytes) {
    // Every ASCII byte, eight at a time and one by one, beside a Chinese character.
    std::string ascii, lower, upper;
    for (int c = 1; c < 128; ++c) {
        ascii.push_back(char(c));
        lower.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
        upper.push_back(char(c >= 'a' && c <= 'z' ? c - 32 : c));
    }
    EXPECT_EQ(Text::lowercased(ascii + "中" + ascii), lower + "中" + lower);
    EXPECT_EQ(Text::uppercased(ascii + "中" + ascii), upper + "中" + upper);
    EXPECT_EQ(Text::caseFolded(ascii + "中"), lower + "中");
    // Characters across the edges of 32-byte blocks, and a character with case after them.
    for (std::size_t pad = 0; pad < 4; ++pad) {
        std::string text(pad, 'Q'), expected(pad, 'q');
        for (int i = 0; i < 30; ++i) {
            text += "中A";
            expected += "中a";
        }
        EXPECT_EQ(Text::lowercased(text), expected);
        EXPECT_EQ(Text::lowercased(text + "Ä" + text), expected + "ä" + expected);
        EXPECT_EQ(Text::lowercased(text.substr(0, text.size() - 2)), expected.substr(0, expected.size() - 4) + "\uFFFD");
    }
    EXPECT_EQ(Text::lowercased(std::string(40, 'A') + "\xE4\xB8"), std::string(40, 'a') + "\uFFFD");
    for (const auto& [first, last] : {std::pair{0x2000, 0x206F}, std::pair{0x3000, 0x9FFF}, std::pair{0xFF00, 0xFF20}}) {
        for (UChar32 c = first; c <= last; ++c) {
            ASSERT_EQ(u_tolower(c), c) << std::hex << c;
            ASSERT_EQ(u_toupper(c), c) << std::hex << c;
            ASSERT_EQ(u_foldCase(c, U_FOLD_CASE_DEFAULT), c) << std::hex << c;
            const std::string text = "Ab" + Text::utf8(char32_t(c));
            ASSERT_EQ(Text::lowercased(text), "ab" + Text::utf8(char32_t(c)));
        }
    }
}

// The byte search against find: parts placed at every offset of texts longer than one block of
// 32 places, up to the last place, near misses that differ in one byte, and parts made only of
// common or only of rare bytes.
TEST(Text, ContainsFindsEveryPlaceOfAPart) {
    const std::string filler = R"({"type":"message","role":"tool","text":"密码 a b"} )";
    for (const std::string& part : {std::string(R"("role":"user")"), std::string("\"\""), std::string("qz"),
                                   std::string("密钥"), std::string(R"("type":"api-request-blob")")}) {
        for (std::size_t length = part.size(); length < part.size() + 100; length += 7) {
            std::string base;
            while (base.size() < length) base += filler;
            base.resize(length);
            for (std::size_t at = 0; at + part.size() <= base.size(); ++at) {
                std::string text = base;
                text.replace(at, part.size(), part);
                ASSERT_EQ(Text::contains(text, part), text.find(part) != std::string::npos) << part << " at " << at;
                // Its place, from the start and from each place around it.
                for (std::size_t from = at > 2 ? at - 2 : 0; from <= at + 2 && from <= text.size(); ++from) {
                    ASSERT_EQ(Text::find(text, part, from), text.find(part, from)) << part << " at " << at << " from " << from;
                }
                std::string near = text;
                near[at + part.size() - 1] ^= 1;
                ASSERT_EQ(Text::contains(near, part), near.find(part) != std::string::npos) << part << " near " << at;
                // The same place with the part's letters upper-cased, and a near miss, searched
                // without regard to ASCII case.
                std::string upper = text;
                for (std::size_t i = at; i < at + part.size(); ++i) upper[i] = char(std::toupper(static_cast<unsigned char>(upper[i])));
                for (const std::string& folded : {upper, near}) {
                    std::string lowered = folded;
                    for (char& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
                    ASSERT_EQ(Text::containsFoldingASCII(folded, part), lowered.find(part) != std::string::npos)
                        << part << " folded at " << at;
                }
            }
        }
    }
    EXPECT_TRUE(Text::containsFoldingASCII("Use the CACHE", "cache"));
    EXPECT_FALSE(Text::containsFoldingASCII("cache", "CACHE"));  // the part is given in lower case
    EXPECT_FALSE(Text::containsFoldingASCII("CA@HE", "ca`he"));  // only letters fold
    EXPECT_TRUE(Text::contains("abc", ""));
    EXPECT_EQ(Text::find("abc", "", 2), 2u);
    EXPECT_EQ(Text::find("abc", "c", 4), std::string_view::npos);
    EXPECT_FALSE(Text::contains("", "a"));
}

TEST(Text, ComparesWithoutRegardToCase) {
    EXPECT_TRUE(Text::equalsIgnoringCase("Ada", "aDA"));
    EXPECT_TRUE(Text::equalsIgnoringCase("Straße", "STRASSE"));
    EXPECT_FALSE(Text::equalsIgnoringCase("Ada", "Adam"));
    EXPECT_EQ(Text::compareIgnoringCase("apple", "BANANA"), std::strong_ordering::less);
    EXPECT_EQ(Text::compareIgnoringCase("Ärger", "ärger"), std::strong_ordering::equal);

    EXPECT_TRUE(Text::containsIgnoringCase("请找HR处理", "hr"));
    EXPECT_FALSE(Text::containsIgnoringCase("请找HR处理", ""));  // an empty needle is never found
    EXPECT_EQ(Text::findIgnoringCase("No Conversation Found", "conversation found"), (Text::Range{3, 21}));
    // Ranges are those of the original text, even where folding changes lengths.
    EXPECT_EQ(Text::findIgnoringCase("数据Straße表", "STRASSE"), (Text::Range{6, 13}));
    EXPECT_EQ(Text::findIgnoringCase("数据Straße表", "SS"), (Text::Range{10, 12}));
    EXPECT_EQ(Text::findIgnoringCase("数据库", "据"), (Text::Range{3, 6}));
    EXPECT_EQ(Text::findIgnoringCase("数据库", "表"), std::nullopt);
}

TEST(Text, SortsNamesAsAFileBrowserDoes) {
    std::vector<std::string> names = {"file10.md", "File2.md", "file1.md", "b.md", "A.md", "a.md"};
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& x, const std::string& y) { return Text::localizedStandardCompare(x, y) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"a.md", "A.md", "b.md", "file1.md", "File2.md", "file10.md"}));
}

TEST(Text, ClassifiesCodePoints) {
    EXPECT_TRUE(Text::isLetter(U'中'));
    EXPECT_TRUE(Text::isLetter(U'é'));
    EXPECT_FALSE(Text::isLetter(U'1'));
    EXPECT_TRUE(Text::isNumber(U'7'));
    EXPECT_TRUE(Text::isNumber(U'７'));
    EXPECT_TRUE(Text::isNumber(U'三'));
    EXPECT_TRUE(Text::isIdeographic(U'库'));
    EXPECT_FALSE(Text::isIdeographic(U'カ'));
    EXPECT_TRUE(Text::isPunctuation(U'，'));
    EXPECT_TRUE(Text::isPunctuation(U'」'));
    EXPECT_FALSE(Text::isPunctuation(U'+'));  // a symbol, not punctuation
    EXPECT_TRUE(Text::isControl(U'\n'));
    EXPECT_TRUE(Text::isControl(U'\u200D'));
    EXPECT_FALSE(Text::isControl(U'a'));
    EXPECT_TRUE(Text::isWhitespace(U'\u3000'));
    EXPECT_FALSE(Text::isWhitespace(U'\n'));
    EXPECT_TRUE(Text::isLineBreak(U'\u2029'));
}

// The check must call valid exactly what ICU's reader takes as code points, as the repair and
// every other text function read with ICU: every one- and two-byte sequence, every three-byte
// sequence, and four-byte ones with their last two bytes at the edges of the trail range.
TEST(Text, CallsValidExactlyWhatICUReads) {
    const auto readsWhole = [](const std::string& text) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        for (std::size_t i = 0; i < text.size();) {
            UChar32 c;
            U8_NEXT(bytes, i, text.size(), c);
            if (c < 0) return false;
        }
        return true;
    };
    std::size_t disagreements = 0;
    std::string first;
    const auto check = [&](std::string sequence) {
        const std::string text = "中" + sequence + "a";
        if (Text::isValidUTF8(text) != readsWhole(text) && disagreements++ == 0) first = sequence;
    };
    const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (unsigned a = 0; a < 0x100; ++a) {
        check(std::string(1, char(a)));
        for (unsigned b = 0; b < 0x100; ++b) {
            check({char(a), char(b)});
            if (a >= 0xE0 && a <= 0xEF) {
                for (unsigned c = 0; c < 0x100; ++c) check({char(a), char(b), char(c)});
            }
            if (a >= 0xF0 && a <= 0xF8) {
                for (unsigned char c : edges) {
                    for (unsigned char d : edges) check({char(a), char(b), char(c), char(d)});
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0u) << "first at bytes of length " << first.size();
    // Past the first vector block too, with an ill-formed byte at its end.
    EXPECT_TRUE(Text::isValidUTF8(std::string(200, 'x') + "中文"));
    EXPECT_FALSE(Text::isValidUTF8(std::string(63, 'x') + "\xE4"));
}

TEST(Text, RepairsIllFormedUTF8) {
    const std::string bad = "a\xFF中\xE4\xB8";  // a stray byte and a cut-off sequence
    EXPECT_FALSE(Text::isValidUTF8(bad));
    EXPECT_TRUE(Text::isValidUTF8("中文 ok"));
    EXPECT_FALSE(Text::isValidUTF8("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_EQ(Text::repairedUTF8(bad), "a\uFFFD中\uFFFD");
    EXPECT_EQ(Text::codePoints(bad), U"a\uFFFD中\uFFFD");
    EXPECT_EQ(Text::characterCount(bad), 4u);
    EXPECT_EQ(Text::trimmed(" \xFF "), "\uFFFD");
    EXPECT_EQ(Text::truncated(bad, 2, "…"), "a\uFFFD…");
    EXPECT_EQ(Text::nfc(bad), "a\uFFFD中\uFFFD");
    EXPECT_EQ(Text::lowercased("\xC3"), "\uFFFD");
    EXPECT_EQ(Text::utf8(U"\U0001F600"), "😀");
}

}  // namespace
}  // namespace brivel
