#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BrivelCore/Business/TeamResource.hpp"

namespace brivel {
namespace {

TEST(SensitiveText, ItemsThatStartWhereTheirRunStartsFlagTheSameTexts) {
    // The plain items, on the backtracking engine, retry the rest of a run from each of its
    // characters (quadratic on "a.a.a."); on short random texts they are the reference for the
    // items of the linear engine, which take the character before a run into their match: same
    // verdict. A word ends before any character but an ASCII letter, digit or "_" there.
    const struct {
        const char* plain;
        const char* linear;
    } items[] = {
        {R"([A-Za-z0-9_.-]+@[A-Za-z0-9_.-]+)", R"((?:^|[^A-Za-z0-9_.-])[A-Za-z0-9_.-]+@[A-Za-z0-9_.-]+)"},
        {R"([\w-]*\.(?:pem|env)(?![A-Za-z0-9_]))", R"((?:^|[^\w-])[\w-]*\.(?:pem|env)\b)"},
    };
    const std::vector<std::string> pieces = {"a", ".", "-", "_", "@", "pem", "env", "x1", " ", "的", "K", "/", "envy"};
    std::mt19937 random(10106);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(1, 12);
    for (const auto& item : items) {
        const Regex plain(item.plain, RegexOptions{.caseInsensitive = true, .backtracking = true});
        const Regex linear(item.linear, RegexOptions{.caseInsensitive = true});
        int flagged = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string text;
            for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
            const auto expected = plain.firstMatch(text);
            const auto found = linear.firstMatch(text);
            ASSERT_EQ(found.has_value(), expected.has_value()) << item.linear << ": " << text;
            if (expected) ++flagged;
        }
        EXPECT_GT(flagged, 300) << item.linear;
    }
}

TEST(SensitiveText, FlagsTheCommonCredentialFormsAndLongTextQuickly) {
    for (const char* text : {"AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY", "glpat-xK3mP9qR2sT5vW8yZ1bC", "DB_PASS=Tr0ub4dor&3",
                             "curl -u admin:S3cr3tPass https://x", "mysql -pHunter2Pass"}) {
        EXPECT_TRUE(TeamResource::unsafe().contains(text)) << text;
    }
    // A long run of "a.a." is no e-mail address (the plain item took seconds to say so).
    std::string dots;
    while (dots.size() < 65'536) dots += "a.a.a.";
    EXPECT_FALSE(TeamResource::unsafe().contains(dots));
}

}  // namespace
}  // namespace brivel
