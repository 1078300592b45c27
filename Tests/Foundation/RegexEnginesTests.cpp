#include "BrivelCore/Foundation/Regex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {
namespace {

// A pattern of the sources, as it is written there.
struct Entry {
    std::string pattern;
    bool caseInsensitive = false;
    std::string site;  // file and line
};

// The patterns built at run time from parts that the scan below cannot read, as the router
// builds them (its keywords and names are words of the roster).
const Entry builtAtRunTime[] = {
    {R"p((?<![a-zA-Z0-9_])codex(?=[^a-zA-Z0-9_]|\z))p", true, "Secretary/SecretaryRouter.cpp, an ASCII keyword"},
    {R"p(^(让|请|叫|找|问|问问|麻烦|给|交给|派给)?\s*小王(?=[，,：:\s你帮把去来给看做写查派安]|$))p", true,
     "Secretary/SecretaryRouter+Evidence.cpp, a name"},
};

// A C++ source as tokens: identifiers, string literals (raw ones too, adjacent ones joined, with
// their escapes read) and single punctuation characters; comments, numbers and character
// literals are dropped.
struct Token {
    enum Kind { word, literal, mark } kind;
    std::string text;
    std::size_t line;
};

std::vector<Token> tokens(std::string_view source) {
    std::vector<Token> found;
    std::size_t line = 1;
    const auto advance = [&](std::size_t from, std::size_t to) {
        line += std::size_t(std::count(source.begin() + long(from), source.begin() + long(to), '\n'));
    };
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::size_t at = 0;
    while (at < source.size()) {
        const char c = source[at];
        if (source.substr(at, 2) == "//") {
            const std::size_t end = std::min(source.find('\n', at), source.size());
            at = end;
        } else if (source.substr(at, 2) == "/*") {
            const std::size_t end = source.find("*/", at) + 2;
            advance(at, end);
            at = end;
        } else if (c == '"' || (c == 'R' && source.substr(at, 2) == "R\"")) {
            std::string text;
            const std::size_t first = line;
            if (c == 'R') {
                const std::size_t open = source.find('(', at);
                const std::string close = ")" + std::string(source.substr(at + 2, open - at - 2)) + "\"";
                const std::size_t end = source.find(close, open);
                text = source.substr(open + 1, end - open - 1);
                advance(at, end + close.size());
                at = end + close.size();
            } else {
                ++at;
                while (at < source.size() && source[at] != '"') {
                    if (source[at] != '\\') {
                        text += source[at++];
                        continue;
                    }
                    const char escaped = source[at + 1];
                    at += 2;
                    if (escaped == 'n') text += '\n';
                    else if (escaped == 't') text += '\t';
                    else if (escaped == 'r') text += '\r';
                    else if (escaped == '0') text += '\0';
                    else if (escaped == 'x') {
                        std::size_t digits = 0;
                        text += char(std::stoi(std::string(source.substr(at, 2)), &digits, 16));
                        at += digits;
                    } else text += escaped;
                }
                ++at;
            }
            if (!found.empty() && found.back().kind == Token::literal) {
                found.back().text += text;  // adjacent literals are one
            } else {
                found.push_back({Token::literal, text, first});
            }
        } else if (c == '\'') {
            at = source.find('\'', at + (source[at + 1] == '\\' ? 3 : 2)) + 1;
        } else if (isWord(c)) {
            std::size_t end = at;
            // A number's digit separators (10'000) belong to it.
            const bool number = std::isdigit(static_cast<unsigned char>(c));
            while (end < source.size() && (isWord(source[end]) || (number && source[end] == '\''))) ++end;
            // A prefix of a string literal (u8"", L"") is no word.
            if (end < source.size() && source[end] == '"' && std::isalpha(static_cast<unsigned char>(c)) &&
                std::string_view("u8 u U L").find(source.substr(at, end - at)) != std::string_view::npos) {
                at = end;
                continue;
            }
            if (!number) found.push_back({Token::word, std::string(source.substr(at, end - at)), line});
            at = end;
        } else {
            if (c == '\n') ++line;
            if (!std::isspace(static_cast<unsigned char>(c))) found.push_back({Token::mark, std::string(1, c), line});
            ++at;
        }
    }
    return found;
}

// The patterns that the sources under Sources/ hand to Regex as written text, with their case
// option, leaving out those for the backtracking engine and literal texts: the first argument of
// a Regex construction (`Regex name(...)`, `Regex name{...}`, `Regex(...)`) when it is a string
// literal that no run-time part is added to; in a file that keeps a std::vector<Regex>, an
// `emplace_back` of a literal and the literals of a `const char*` array.
std::vector<Entry> sourcePatterns() {
    const std::filesystem::path sources = std::filesystem::path(BRIVEL_FIXTURES).parent_path().parent_path() / "Sources";
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(sources)) {
        const std::string extension = item.path().extension().string();
        if (item.is_regular_file() && (extension == ".cpp" || extension == ".hpp")) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<Entry> found;
    for (const std::filesystem::path& file : files) {
        std::ifstream stream(file);
        const std::string source((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        const std::vector<Token> all = tokens(source);
        const bool keepsVector = source.find("std::vector<Regex>") != std::string::npos;
        const auto is = [&](std::size_t at, Token::Kind kind, std::string_view text = {}) {
            return at < all.size() && all[at].kind == kind && (text.empty() || all[at].text == text);
        };
        // The literal at `at` as a pattern, with the options up to the close of its call.
        const auto take = [&](std::size_t at) {
            if (!is(at, Token::literal)) return;
            std::size_t next = at + 1;
            if (is(next, Token::mark, "+") || is(at - 1, Token::mark, "+")) return;  // built from parts
            std::string options;
            if (is(next, Token::mark, ",")) {
                int depth = 0;
                for (++next; next < all.size(); ++next) {
                    const std::string& text = all[next].text;
                    if (text == "(" || text == "{") ++depth;
                    if (text == ")" || text == "}") {
                        if (depth == 0) break;
                        --depth;
                    }
                    if (depth == 0 && text == ",") break;
                    options += text;
                }
            }
            if (options.find("backtracking=true") != std::string::npos ||
                options.find("ignoreMetacharacters=true") != std::string::npos)
                return;
            const std::string site = std::filesystem::relative(file, sources).string() + ":" + std::to_string(all[at].line);
            found.push_back({all[at].text, options.find("caseInsensitive=true") != std::string::npos, site});
        };
        for (std::size_t at = 0; at < all.size(); ++at) {
            if (is(at, Token::word, "Regex")) {
                std::size_t open = at + 1;
                if (is(open, Token::word)) ++open;
                if (is(open, Token::mark, "(") || is(open, Token::mark, "{")) take(open + 1);
            } else if (keepsVector && is(at, Token::word, "emplace_back") && is(at + 1, Token::mark, "(")) {
                take(at + 2);
            } else if (keepsVector && is(at, Token::word, "char") && is(at + 1, Token::mark, "*") && is(at + 2, Token::word) &&
                       is(at + 3, Token::mark, "[") && is(at + 4, Token::mark, "]") && is(at + 5, Token::mark, "=") &&
                       is(at + 6, Token::mark, "{")) {
                for (std::size_t item = at + 7; is(item, Token::literal); item += 2) {
                    take(item);
                    if (!is(item + 1, Token::mark, ",")) break;
                }
            }
        }
    }
    for (const Entry& entry : builtAtRunTime) found.push_back(entry);
    return found;
}

// The pattern's literal words, which random texts are made of, with characters that the
// engines' classes tell apart.
std::vector<std::string> piecesFor(std::string_view pattern, bool wordBoundaries, bool lineStarts) {
    std::vector<std::string> pieces = {" ", "  ", "\t", "\n", "\u3000", "\u00A0", "a", "Z", "1", "9", "_", "-", ".", "/",
                                       ":", "：", "，", "。", "@", "x", "\r\n", "k", "S"};
    // Under (?m), "^" begins a line after "\n" only (see below).
    if (!lineStarts) {
        for (const char* end : {"\r", "\u2028", "\u0085", "\x0B"}) pieces.emplace_back(end);
    }
    // Next to a letter of another script, "\b" is the linear engine's ASCII one (see below):
    // such letters stand between blanks.
    if (!wordBoundaries) {
        // (The Kelvin and long-s signs are letters that case folding joins to k and s.)
        for (const char* other : {"１", "中", "的", "é", "\u0301", "\u212A", "\u017F"}) pieces.emplace_back(other);
    }
    std::string word;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        const bool meta = std::string_view("\\()[]{}|?*+^$.:,-").find(c) != std::string_view::npos;
        if (!meta) word += c;
        if ((meta || at + 1 == pattern.size()) && !word.empty()) {
            const bool ascii = std::all_of(word.begin(), word.end(), [](char each) { return (each & 0x80) == 0; });
            pieces.push_back(wordBoundaries && !ascii ? " " + word + " " : word);
            word.clear();
        }
        if (c == '\\') ++at;
    }
    return pieces;
}

// Every match and every group's range.
std::vector<std::vector<std::optional<Text::Range>>> ranges(const std::vector<RegexMatch>& matches) {
    std::vector<std::vector<std::optional<Text::Range>>> found;
    for (const RegexMatch& match : matches) {
        std::vector<std::optional<Text::Range>> groups;
        for (std::size_t group = 0; group <= match.groupCount(); ++group) groups.push_back(match.range(group));
        found.push_back(std::move(groups));
    }
    return found;
}

TEST(RegexEngines, ThePatternsOfTheSourcesMatchAlikeOnBoth) {
    // Two readings differ by design and are left out of the texts: "\b" sees only ASCII letters,
    // digits and "_" as word characters (so no letter of another script stands next to a word
    // boundary here), and a "$" inside a group that captures, or before more of the pattern,
    // is the text's end only (so no such text ends in a line terminator); under (?m), "^"
    // begins a line after "\n" only (so such texts have no other line terminator).
    std::mt19937 random(58);
    const std::vector<Entry> patterns = sourcePatterns();
    // The scan does find the patterns where they are written.
    const auto written = [&](std::string_view site, std::string_view part) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const Entry& entry) {
            return entry.site.find(site) != std::string::npos && entry.pattern.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(written("CredentialFinder+Passes.cpp", "端口"));
    EXPECT_TRUE(written("ProductDiscovery+Names.cpp", "项目名"));
    EXPECT_TRUE(written("RoutineRequest.cpp", "(给|帮|替)(我|我们|公司)"));
    EXPECT_TRUE(written("Runner/ModelCatalog.cpp", "\x1B\\[[0-9;]*m"));
    for (const Entry& entry : patterns) {
        SCOPED_TRACE(entry.site);
        const std::string_view source = entry.pattern;
        const RegexOptions options{.caseInsensitive = entry.caseInsensitive};
        std::optional<Regex> compiled;
        ASSERT_NO_THROW(compiled.emplace(source, options)) << source;
        const Regex& linear = *compiled;
        RegexOptions backtracking = options;
        backtracking.backtracking = true;
        const Regex reference(source, backtracking);
        const bool boundaries = source.find("\\b") != std::string_view::npos;
        const bool trailingLook = source.find("(?=") != std::string_view::npos;
        const bool innerEnd = Regex::translated(source, options).find('$') != std::string::npos;
        const bool lineStarts = source.find("(?m") != std::string_view::npos || source.find("(?im") != std::string_view::npos;
        const std::vector<std::string> pieces = piecesFor(source, boundaries, lineStarts);
        std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 10);
        for (int round = 0; round < 1500; ++round) {
            std::string text;
            for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
            if (innerEnd && !text.empty() && std::string_view("\n\r\x0B\x85\xA9\xA8").find(text.back()) != std::string_view::npos)
                continue;
            ASSERT_EQ(ranges(linear.allMatches(text)), ranges(reference.allMatches(text))) << source << "\n on: " << text;
            // A whole match of a pattern with a look-ahead at its end can differ when a lazy run
            // stands before it (RE2 keeps its first way through); no caller asks for one.
            if (!trailingLook) {
                ASSERT_EQ(linear.matchesEntirely(text), reference.matchesEntirely(text)) << source << "\n on: " << text;
            }
        }
        const std::string sample = pieces.back() + " " + pieces[pieces.size() / 2] + "\n" + pieces.back();
        EXPECT_EQ(linear.replacingAll(sample, "<$0>"), reference.replacingAll(sample, "<$0>")) << source;
    }
}

}  // namespace
}  // namespace brivel
