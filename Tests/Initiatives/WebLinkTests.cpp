/*
 * Checks how a link's text is split into its parts and which links count as secure web addresses.
 * One test parses a link with every part filled and looks at each; the other runs a table of texts
 * through parse and isSecureWebAddress, each entry carrying its expected verdict.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Workspace/WebLink.hpp"

namespace brivel {
namespace {

TEST(WebLink, Parts) {
    const auto link = WebLink::parse("https://me:pw@WWW.Example.com:8443/a/b/?x=1&utm_source=y#top");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->scheme, "https");
    EXPECT_EQ(link->user, "me");
    EXPECT_EQ(link->password, "pw");
    EXPECT_EQ(link->host, "WWW.Example.com");
    EXPECT_EQ(link->port, "8443");
    EXPECT_EQ(link->path, "/a/b/");
    EXPECT_EQ(link->query, "x=1&utm_source=y");
    EXPECT_EQ(link->fragment, "top");
    EXPECT_EQ(link->siteName(), "example.com");
    EXPECT_FALSE(link->isSecureWebAddress());

    EXPECT_EQ(WebLink::parse("https://[::1]:80/x")->host, "[::1]");
    EXPECT_FALSE(WebLink::parse("mailto:a@b.example")->host);
}

TEST(WebLink, SecureWebAddresses) {
    struct Case {
        const char* text;
        bool secure;
    } const cases[] = {
        {"https://example.com", true},
        {"https://example.com/路径", true},
        {"HTTPS://example.com", false},
        {"http://example.com", false},
        {"https://@example.com", false},
        {"https://:pw@example.com", false},
        {"https://localhost", false},
        {"https:///a.b", false},
        {"https://example.com:80x", false},
        {"https://exa mple.com", false},
        {"https://example.com/<x>", false},
        {"example.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto link = WebLink::parse(c.text);
        // A text that parse yields no link for counts as not secure too.
        EXPECT_EQ(link && link->isSecureWebAddress(), c.secure) << c.text;
    }
}

}  // namespace
}  // namespace brivel
