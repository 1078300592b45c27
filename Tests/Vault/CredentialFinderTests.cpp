#include "BrivelCore/Vault/CredentialFinder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace brivel {
namespace {

std::vector<std::string> candidates(std::string_view text) {
    std::vector<std::string> found;
    for (const auto& match : CredentialFinder::shell().allMatches(text)) found.emplace_back(match.text(1));
    return found;
}

TEST(CredentialFinderTest, ShellTakesTheLineAfterAnSshLogin) {
    const struct {
        std::string text;
        std::vector<std::string> candidates;
    } cases[] = {
        {"ssh root@10.0.0.5\nTr0ub4dor&3", {"Tr0ub4dor&3"}},
        {"连一下 ssh -p 2222 ann@build.local\n\n   hunter22  \nthen more", {"hunter22"}},  // blank line, blanks
        {"ssh root@host\nshort", {}},                      // fewer than 6 characters
        {"ssh root@host\nhas a blank", {}},                // the run must end its line
        {"ssh root@host\n" + std::string(41, 'a'), {}},    // more than 40 characters
        {"ssh host\nTr0ub4dor&3", {}},                     // no "@" on the ssh line
        {"sshd root@host\nTr0ub4dor&3", {}},               // not the word ssh
        {"SSH root@host\nTr0ub4dor&3", {}},                // case-sensitive
        {"ssh a@h\npass111\nssh b@h\npass222", {"pass111", "pass222"}},
    };
    for (const auto& each : cases) EXPECT_EQ(candidates(each.text), each.candidates) << each.text;
}

TEST(CredentialFinderTest, ShellFindsWhatTheBacktrackingFormFinds) {
    // The plain form tries every ssh against every "@" of its line (cubic on a long line); on
    // short random texts it is the reference for every match and group.
    const Regex reference(R"((?m)^.*\bssh\s[^\n]*@[^\n]*\n\s*([!-~]{6,40})\s*$)", {.backtracking = true});
    const std::vector<std::string> pieces = {"ssh", "ssh ", "sshd", " ", "\t", "\n", "\n", "\r", "\r\n", "\u2028", "@",
                                             "a@b", "x", "-p 22", "Tr0ub4dor&3", "hunter22", "abc", "的", "  ", "ssh a@b ",
                                             "\nhunter22\n"};
    std::mt19937 random(17104);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(1, 14);
    // The candidates are what callers use (the linear form's whole match begins at the line
    // terminator before its line and ends at the candidate).
    const auto ranges = [](const std::vector<RegexMatch>& matches) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (const RegexMatch& match : matches) found.emplace_back(match.range(1)->start, match.range(1)->end);
        return found;
    };
    int found = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
        const auto expected = ranges(reference.allMatches(text));
        found += expected.empty() ? 0 : 1;
        EXPECT_EQ(ranges(CredentialFinder::shell().allMatches(text)), expected) << text;
    }
    EXPECT_GT(found, 300);
}

TEST(CredentialFinderTest, ShellStaysFastOnALongLineOfLogins) {
    std::string line;
    while (line.size() < 200'000) line += "ssh x@y ";
    EXPECT_TRUE(candidates(line + "\nTr0ub4dor&3").size() == 1);
    EXPECT_TRUE(candidates(line + "\n" + line).empty());
}

TEST(CredentialFinderTest, StrongWantsAPasswordNotACommandOrPath) {
    const struct {
        const char* candidate;
        bool strong;
    } cases[] = {
        {"Tr0ub4dor&3", true}, {"12345678", false},       {"1234!", true},  {"abcdefgh", false},
        {"１２３abc", true},   {"/usr/bin/x1", false},    {"~/key1", false}, {"-rf1", false},
        {".env1", false},      {"$HOME1", false},         {"a1/b", false},   {"me1@host", false},
        {"host:22a", false},   {"", false},
    };
    for (const auto& each : cases) EXPECT_EQ(CredentialFinder::strong(each.candidate), each.strong) << each.candidate;
}

}  // namespace
}  // namespace brivel
