#include "BrivelCore/Workspace/AgentStep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"

namespace brivel {
namespace {

using Kind = AgentStep::Kind;

TEST(AgentStepTest, ToolKindFromTheFirstMatchingName) {
    struct Case {
        std::string name;
        Kind kind;
    };
    for (const Case& c : {Case{"TodoWrite", Kind::tool}, Case{"run_shell", Kind::run}, Case{"Bash", Kind::run},
                          Case{"terminal", Kind::run}, Case{"Grep", Kind::search}, Case{"Glob", Kind::search},
                          Case{"WebSearch", Kind::search}, Case{"readAndEdit", Kind::edit}, Case{"Write", Kind::edit},
                          Case{"delete_file", Kind::edit}, Case{"str_replace", Kind::edit}, Case{"Read", Kind::read},
                          Case{"LS", Kind::read}, Case{"list_dir", Kind::tool}, Case{"fetch", Kind::tool}}) {
        EXPECT_EQ(AgentStep::tool(c.name, {}).kind, c.kind) << c.name;
    }
}

TEST(AgentStepTest, ToolTextFromTheFirstDetail) {
    EXPECT_EQ(AgentStep::tool("Fetcher", JsonObject{{"query", "天气"}}), AgentStep(Kind::tool, "Fetcher 天气"));
    EXPECT_EQ(AgentStep::tool("Fetcher", {}), AgentStep(Kind::tool, "Fetcher"));
    EXPECT_EQ(AgentStep::tool("Read", JsonObject{{"command", ""}, {"path", "a.txt"}}), AgentStep(Kind::read, "a.txt"));
    EXPECT_EQ(AgentStep::tool("Bash", JsonObject{{"command", 3}, {"file_path", "b"}, {"name", "n"}}), AgentStep(Kind::run, "b"));
    EXPECT_EQ(AgentStep::tool("Grep", {}), AgentStep(Kind::search, "Grep"));
}

TEST(AgentStepTest, ShownForm) {
    const std::string folder = "/work/project";
    EXPECT_EQ(AgentStep(Kind::say, "改好了 **/work/project/src/a.cpp**  和\n  /work/project/b").shown(folder),
              AgentStep(Kind::say, "改好了 src/a.cpp 和 b"));
    // Bold markers stay in other kinds, and a folder without the following "/" stays.
    EXPECT_EQ(AgentStep(Kind::run, "grep '**' /work/project").shown(folder), AgentStep(Kind::run, "grep '**' /work/project"));
    EXPECT_EQ(AgentStep(Kind::say, " \t\n　").shown(folder), std::nullopt);
    EXPECT_EQ(AgentStep(Kind::say, "****").shown(folder), std::nullopt);
    const std::string exact(240, 'a');
    EXPECT_EQ(AgentStep(Kind::say, exact).shown(folder)->text, exact);
    EXPECT_EQ(AgentStep(Kind::say, exact + "好").shown(folder)->text, exact + "…");
    // A long text: a secret early on is masked, one far past what shows cannot show.
    std::string longText = "token=abcd1234efgh " + std::string(3000, 'x') + " ";
    for (int i = 0; i < 500; ++i) longText += "词 ";
    longText += "password=hunter2!";
    const auto cut = AgentStep(Kind::say, longText).shown(folder);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->text.starts_with("〔密码已隐去〕 xxx")) << cut->text.substr(0, 80);
    EXPECT_EQ(Text::characterCount(cut->text), 241u);
    // Masking that shrinks a long text below the step's length: the whole text is masked.
    const std::string key = "-----BEGIN PRIVATE KEY-----\n" + std::string(4000, 'A') + " \n-----END PRIVATE KEY-----\n好的 password=hunter2!";
    EXPECT_EQ(AgentStep(Kind::say, key).shown(folder), AgentStep(Kind::say, "〔密钥已隐去〕 好的 〔密码已隐去〕"));
    // A key's body pasted without its first line is masked up to its end marker, however far past
    // the shown part that stands.
    std::string body = "这是密钥：\n";
    for (char line = 'A'; line <= 'Z'; ++line) body += std::string(64, line) + "\n";
    // The label before it stays: what follows it is no value of its own.
    EXPECT_EQ(AgentStep(Kind::say, body + "-----END RSA PRIVATE KEY-----\n后面的话").shown(folder)->text,
              AgentStep(Kind::say, "这是密钥： 〔密钥已隐去〕 后面的话").text);
    const auto masked = AgentStep(Kind::run, "curl -H 'Authorization: Bearer sk-abcdefghijklmnopqrstuvwxyz123456'").shown(folder);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->text.find("sk-abcdefghijklmnopqrstuvwxyz123456"), std::string::npos) << masked->text;
}

// The shown form written plainly (the whole text masked, then one piece at a time, every code
// point outside ASCII decoded, counted and then cut), kept to check the faster one against.
namespace before {

void removeAll(std::string& text, std::string_view part) {
    if (part.empty()) return;
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(part, from)) != std::string::npos; from = at + part.size()) {
        result.append(text, from, at - from);
    }
    if (from == 0) return;
    result.append(text, from);
    text = std::move(result);
}

std::pair<char32_t, std::size_t> decoded(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) return {lead, 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {lead, 1};
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    return {c, length};
}

std::string collapsedWhitespace(std::string_view text) {
    std::string result;
    std::size_t pieceStart = 0;
    const auto endPiece = [&](std::size_t end) {
        if (end > pieceStart) {
            if (!result.empty()) result.push_back(' ');
            result.append(text.substr(pieceStart, end - pieceStart));
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        bool blank = false;
        if (byte < 0x80) {
            blank = byte == ' ' || (byte >= '\t' && byte <= '\r');
        } else {
            const auto [c, size] = decoded(text, at);
            length = size;
            blank = Text::isWhitespaceOrLineBreak(c);
        }
        if (blank) {
            endPiece(at);
            pieceStart = at + length;
        }
        at += length;
    }
    endPiece(text.size());
    return result;
}

std::optional<AgentStep> shown(const AgentStep& step, std::string_view directory) {
    std::string shownText = step.text;
    removeAll(shownText, std::string(directory) + "/");
    if (step.kind == Kind::say) removeAll(shownText, "**");
    shownText = collapsedWhitespace(SessionCatalog::clean(shownText));
    if (shownText.empty()) return std::nullopt;
    if (shownText.size() <= 240) return AgentStep(step.kind, std::move(shownText));
    return AgentStep(step.kind, Text::truncated(shownText, 240, "…"));
}

}  // namespace before

// White space of every kind beside look-alikes that are not (U+200B, U+180E, U+FEFF, and
// sequences holding the bytes 85 or A0: à, Ġ, ₅), combining marks, "…" where a cut would go,
// and ill-formed bytes, among them overlong forms of a space and stray 85 and A0 bytes.
TEST(AgentStepTest, ShownAsBeforeOnTrickyTexts) {
    const std::vector<std::string> pieces = {
        "a", "word", "数据库", "中", "**", "*", "/work/project/", "/work/project", "/", " ", "  ", "\t", "\n", "\r\n",
        "\v", "\f", "\u0085", "\u00A0", "\u1680", "\u2000", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
        "\u3000", "\u200B", "\u180E", "\u2060", "\uFEFF", "\u2085", "à", "Ġ", "…", "e\u0301", "\u0301", "👨‍👩‍👧",
        "🇨🇳", "\u4DFF", "\x85", "\xA0", "\xC0\xA0", "\xC1\x85", "\xE0\x80\xA0", "\xF0\x80\x80\xA0",
        "\xF8\x80\x80\xA0", "\xE5\xB8", "\xE2\x80", "\xFF", "\xC2", "\xE3\x80", "password=hunter2!", "sk-abcdefghijklmnopqrstuvwxyz123456",
        "\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n", "\n-----END PRIVATE KEY-----\n"};
    // Texts of well-formed pieces alone as well: those are collapsed 32 bytes at a time.
    std::vector<std::string> wellFormed;
    std::copy_if(pieces.begin(), pieces.end(), std::back_inserter(wellFormed), [](const std::string& piece) { return Text::isValidUTF8(piece); });
    std::mt19937 random(19);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 6000; ++round) {
        const std::vector<std::string>& pool = round % 2 == 0 ? pieces : wellFormed;
        // Short texts show their whole collapsed form; long ones cross 240 characters and the
        // prefixes collapsed first, which long blank runs and runs of combining marks leave short.
        const std::size_t count = below(4) == 0 ? 150 + below(600) : below(40);
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += below(3) == 0 ? pool[below(pool.size())] : pool[below(4)] + " ";
            if (below(300) == 0) text += std::string(below(1200), 'x');
            if (below(300) == 0) text += std::string(below(1200), " \n"[below(2)]);
            if (below(400) == 0) {
                for (std::size_t mark = below(600); mark > 0; --mark) text += "\u0301";
            }
        }
        for (const Kind kind : {Kind::say, Kind::run}) {
            const AgentStep step(kind, text);
            ASSERT_EQ(step.shown("/work/project"), before::shown(step, "/work/project")) << text;
        }
    }
}

}  // namespace
}  // namespace brivel
