#include "BrivelCore/Vault/CredentialFinder.hpp"

#include <gtest/gtest.h>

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
