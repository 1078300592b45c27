// The credential scan asks its tests only where its search of the text says one may find
// something: held here to the same scan asking at every byte, on the credential corpora and on
// generated text, by the portable search and by the wide one, at every alignment of the text
// against the wide search's blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using CredentialForms::Search;

std::string shown(const std::vector<CredentialForms::Found>& ranges) {
    std::string out;
    for (const auto& range : ranges) {
        out += "[" + std::to_string(range.start) + "," + std::to_string(range.end) + "," + std::to_string(int(range.kind)) + "]";
    }
    return out;
}

// Whether every search gives what asking at every byte gives; reports the text when not.
void expectSameRanges(std::string_view text) {
    const std::string everyByte = shown(CredentialForms::found(text, Search::everyByte));
    EXPECT_EQ(shown(CredentialForms::found(text, Search::portable)), everyByte) << text;
    EXPECT_EQ(shown(CredentialForms::found(text, Search::fastest)), everyByte) << text;
    EXPECT_EQ(shown(CredentialForms::found(text)), everyByte) << text;
}

// The lines of the corpora: credential lines, the scanner families' lines, ordinary lines.
const std::vector<std::string>& corpusLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> read;
        const fs::path folder = fs::path(BRIVEL_FIXTURES) / "CredentialForms";
        for (const char* name : {"credentials.txt", "ordinary.txt"}) {
            const std::string text = Files::readFile(folder / name);
            for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) read.emplace_back(line);
        }
        const std::string labelled = Files::readFile(folder / "credential-lines.jsonl");
        for (const std::string_view line : Text::lines(labelled, Text::EmptyLines::omit)) {
            if (!line.starts_with("#")) read.push_back(Json::parse(line).objectValue().find("text")->stringValue());
        }
        return read;
    }();
    return lines;
}

// Text made from a fixed seed: prose, code, credential words and the signs given with them,
// base64 and hex runs, key blocks cut anywhere, the characters that fold to letters, and now and
// then a byte changed, dropped or put in.
class Maker {
public:
    explicit Maker(std::uint64_t seed) : random_(seed) {}

    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }

    std::string run(std::size_t length, std::string_view alphabet) {
        std::string out;
        for (std::size_t k = 0; k < length; ++k) out += alphabet[below(alphabet.size())];
        return out;
    }

    std::string keyBlock() {
        static constexpr std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string block = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
        for (std::size_t line = below(4) + 1; line > 0; --line) block += run(64, base64) + "\n";
        block += run(below(60) + 4, base64) + "=\n-----END OPENSSH PRIVATE KEY-----\n";
        return block;
    }

    std::string text() {
        static constexpr std::string_view prose[] = {
            "the", "build", "fails", "because", "test", "database", "we", "return", "config", "path", "README.md", "TODO",
            "用户", "文件", "我们", "测试", "已经", "/Users/dev/project/src/main.cpp", "std::vector<int>", "`make test`", "1.",
            "https://example.com/a?b=c", "ann@example.com", "10:20:30", "- item", "**bold**", "\"quoted\"", "x-api-key",
            "dbPassword", "apiKey", "MyToken", "ssh", "deploy@10.0.0.5", "echo", "printf", "| sudo -S", "mysql -u root",
            "-----END", "-----BEGIN", "base64,", "data:image/png;base64,", "WIFI:T:WPA;S:home;P:", "IDENTIFIED WITH",
            "rabbitmqctl add_user", "htpasswd -b", "mc alias set", "host:5432:db:user:", "redis://:", "user:$6$", ":{SHA}",
            "sqlplus", "Bearer", "Authorization:", "密码都是", "口令统一为", "助记词", "mnemonic", "<password>", "</password>",
            "paßword", "ſecret", "PAẞWORD", "\u212Aey", "1//0", "12345678:AA", "123456789012345|", "abc1Q~", "AKIA", "eyJ",
            "sk-", "ghp_", "xoxb-", "hooks.slack.com/services/", "MIIE"};
        static constexpr std::string_view glue[] = {" ", " ", " ", "\n", "=", ": ", "\"", "'", "-", "/", ":", "\t", "\r\n",
                                                    "|", "%", "@", ",", ";", "(", "\u3000", "\u00A0", "：", "是", "\u2028"};
        static constexpr std::string_view alphabets[] = {
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", "0123456789abcdefABCDEF",
            "abcdefghijklmnopqrstuvwxyz      ", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-."};
        const std::vector<std::string_view> literals = CredentialForms::requiredLiterals();
        std::string out;
        for (std::size_t part = below(12) + 1; part > 0; --part) {
            switch (below(6)) {
            case 0: out += prose[below(std::size(prose))]; break;
            case 1: out += literals[below(literals.size())]; break;
            case 2: out += run(below(70), alphabets[below(std::size(alphabets))]); break;
            case 3: {
                const std::string block = keyBlock();
                const std::size_t from = below(block.size()), to = from + below(block.size() - from + 1);
                out += below(3) == 0 ? block : block.substr(from, to - from);
                break;
            }
            case 4: {
                const std::string& line = corpusLines()[below(corpusLines().size())];
                const std::size_t from = below(line.size() + 1);
                out += line.substr(from, below(line.size() - from + 1));
                break;
            }
            default: out += glue[below(std::size(glue))]; break;
            }
            out += glue[below(std::size(glue))];
        }
        for (std::size_t change = below(3); change > 0 && !out.empty(); --change) {
            const std::size_t at = below(out.size());
            switch (below(3)) {
            case 0: out[at] = static_cast<char>(below(256)); break;
            case 1: out.erase(at, 1); break;
            default: out.insert(at, 1, static_cast<char>(below(128))); break;
            }
        }
        return out;
    }

private:
    std::mt19937_64 random_;
};

TEST(CredentialSearch, CorpusLinesGiveTheSameRangesAtEveryAlignment) {
    ASSERT_GE(corpusLines().size(), 900u);
    std::string all;
    for (const std::string& line : corpusLines()) {
        expectSameRanges(line);
        // Ahead of ordinary prose, at each place of the wide search's block.
        for (std::size_t shift = 0; shift < 40; shift += 13) expectSameRanges(std::string(shift, 'a') + " " + line + " and more text after it");
        all += line + "\n";
    }
    expectSameRanges(all);
}

TEST(CredentialSearch, GeneratedTextGivesTheSameRanges) {
    Maker maker(20270102);
    for (int round = 0; round < 20000 && !testing::Test::HasFailure(); ++round) {
        const std::string text = maker.text();
        expectSameRanges(text);
        // The same far from the text's ends, where the wide search reads its blocks.
        expectSameRanges("Some ordinary words go first, then: " + text + " and ordinary words close the text again.");
    }
}

TEST(CredentialSearch, EveryShapeAtTheTextsStartAndEndGivesTheSameRanges) {
    // The wide search reads a short text and a text's last bytes through a copy.
    std::vector<std::string> texts = {"", "system/Tr0ub4dor3x@db", "u/Tr0ub4dor3x@db tail", "a\nsystem/Tr0ub4dor3x@//db:1521/ORCL",
                                      "-pHunter2Pass", "/p:Hunter2Pass", "WIFI:T:WPA;S:n;P:Tr0ub4dor3;;",
                                      // signs inside what a digest's marker begins: no digest
                                      "see h1:abc=xtoken=Zq8vK2mP9sL4wR7t.", "data:;base64,QUJD=token=Zq8vK2mP9sL4wR7t"};
    for (const std::string_view literal : CredentialForms::requiredLiterals()) {
        for (const char* value : {"", "=Tr0ub4dor&3x", " Kp9Lm2Qx7Rz4Tv8Wb3N", ": \"q8w7e6r5t4y3u2i1\"", "aB3dE5fG7hJ9kL1mN3pQ5rS7tU9"}) {
            texts.push_back(std::string(literal) + value);
        }
    }
    for (const std::string& text : texts) {
        expectSameRanges(text);
        expectSameRanges("The end of a longer text, which the wide search reads in blocks: " + text);
    }
}

TEST(CredentialSearch, KeyBlocksCutAtEveryPlaceGiveTheSameRanges) {
    Maker maker(7);
    const std::string block = "see below\n" + maker.keyBlock() + "after the key";
    for (std::size_t from = 0; from < block.size(); from += 7) {
        for (std::size_t to = from; to <= block.size(); to += 5) expectSameRanges(block.substr(from, to - from));
    }
}

}  // namespace
}  // namespace brivel
