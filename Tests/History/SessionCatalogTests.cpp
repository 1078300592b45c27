#include "BrivelCore/History/SessionCatalog.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel {
namespace {

const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"
                        "QyNTUxOQAAACBmYWtlLWtleS1tYXRlcmlhbA\n-----END OPENSSH PRIVATE KEY-----";

TEST(SessionCatalogTest, SecretMatchesEachKindOfCredential) {
    const struct {
        const char* text;
        bool secret;
    } cases[] = {
        {"-----begin rsa private key-----", true},
        {"key sk-proj1234567890abcd here", true},
        {"ghp_abcdefghijklmnop1234", true},
        {"github_pat_11ABCDEFG0123456789", true},
        {"xoxb-123456789012-abc", true},
        {"xoxz-123456789012-abc", false},
        {"mask-abcdefghijklmnop", false},  // a prefix only at a word start
        {"AKIAIOSFODNN7EXAMPLE", true},
        {"AKIAIOSFODNN7EXAMPLEX", false},  // exactly 16 after the prefix
        {"eyJhbGciOiJIUzI1NiIsInR5cCI6", true},
        {"API_KEY = abcd12", true},
        {"API_KEY = abcd", false},  // a word is no secret
        {"max_token: 8192", false},  // nor a count
        {"密钥：abcd", true},
        {"token: abc", false},  // fewer than 4 characters
        {"sshpass -p hunter2 ssh a@b", true},
        {"密码是 abcd", true},
        {"口令为abc", false},
        {"the Password is \"hunter22\"", true},
        {"password abcdefgh", false},  // no digit or sign in the value, no assignment
        {"pwd=x1234", true},
        {"cd /tmp && pwdx 1", false},
        {"密码123456", true},
        {"密码 6 位", false},
        {"密码 12 次", false},
        {"密码6）", false},
        {"vmess://eyJ2IjoyfQ", true},
        {"trojan://secret@host:443", true},
        {"PrivateKey = aGVsbG8=", true},
        {"https://ann:pa55@example.com/x", true},
        {"https://example.com/a:b@c", false},
        {"Authorization: Bearer abcdefghijklmnop.qrs", true},
        {"bearer short", false},
        {"an ordinary sentence about tokens and passwords", false},
    };
    for (const auto& each : cases) EXPECT_EQ(SessionCatalog::secret().contains(each.text), each.secret) << each.text;
}

TEST(SessionCatalogTest, CleanMasksEachSecretInPlace) {
    const struct {
        std::string text;
        std::string cleaned;
    } cases[] = {
        // The shared-password phrase takes the rest of its line only.
        {"服务器密码都是 Abc123!\n下一行", "服务器〔登录信息已隐去〕\n下一行"},
        {"口令统一为：x", "〔登录信息已隐去〕"},
        // The password after an ssh login goes, the ssh line stays; commands and paths stay.
        {"ssh ann@10.0.0.5\nS3cret!x\nls", "ssh ann@10.0.0.5\n〔登录信息已隐去〕\nls"},
        {"ssh ann@10.0.0.5\ncd /srv/app1", "ssh ann@10.0.0.5\ncd /srv/app1"},
        {"ssh ann@10.0.0.5\nls -la", "ssh ann@10.0.0.5\nls -la"},
        {"ssh ann@10.0.0.5\n/srv/a1", "ssh ann@10.0.0.5\n/srv/a1"},
        // Any white space after ssh makes a login line, not only a blank.
        {"ssh\tann@10.0.0.5\nS3cret!x", "ssh\tann@10.0.0.5\n〔登录信息已隐去〕"},
        // An assignment goes with its keyword.
        {"my password: abcd1234 ok", "my 〔密码已隐去〕 ok"},
        // A whole key block is one placeholder; without its end marker it runs to the end.
        {"key:\n" + key + "\nthanks", "key:\n〔密钥已隐去〕\nthanks"},
        {"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\nrest", "〔密钥已隐去〕"},
        // A lower-case marker is no key block: only the marker itself is masked.
        {"-----begin x-----\nabc", "〔密码已隐去〕 x-----\nabc"},
        {"密码 6 位，密码123456", "密码 6 位，〔密码已隐去〕"},
        {"nothing to hide", "nothing to hide"},
    };
    for (const auto& each : cases) EXPECT_EQ(SessionCatalog::clean(each.text), each.cleaned) << each.text;
}

TEST(SessionCatalogTest, LoginMaskOnLinesThatEndWithoutALineFeed) {
    // Lines ended by a lone CR or U+2028 are lines for the login mask, though a login's
    // password is looked for after a line feed only: the shape once rescanned from every ssh.
    for (const std::string end : {"\r", "\u2028"}) {
        std::string logins;
        for (int n = 0; n < 2000; ++n) logins += "ssh x@y" + end;
        EXPECT_EQ(SessionCatalog::clean(logins + "\nok"), logins + "\nok");
        EXPECT_EQ(SessionCatalog::clean(logins + "\nTr0ub4dor&3" + end + "next"), logins + "\n〔登录信息已隐去〕" + end + "next");
        // A word character of any script before "ssh" makes it no command.
        EXPECT_EQ(SessionCatalog::clean("的ssh x@y\nTr0ub4dor&3"), "的ssh x@y\nTr0ub4dor&3");
    }
}

TEST(SessionCatalogTest, MasksApplyOnlyToWhatTheyName) {
    // The reader's own steps, each alone.
    EXPECT_EQ(SessionCatalog::maskSharedPassword("token=abcd1234"), "token=abcd1234");
    EXPECT_EQ(SessionCatalog::maskSharedPassword("密码全部是 a\nb"), "〔登录信息已隐去〕\nb");
    EXPECT_EQ(SessionCatalog::maskLogins("ssh a@b Tr0ub4dor&3"), "ssh a@b Tr0ub4dor&3");  // no line after it
    // The block ends with the line of its end marker.
    EXPECT_EQ(SessionCatalog::maskKeyBlocks("x " + key + " y\nz"), "x 〔密钥已隐去〕\nz");
    EXPECT_EQ(SessionCatalog::maskKeyBlocks("-----BEGIN A-----\nb\n-----END A-----\nc\n-----BEGIN B-----\nd"),
              "〔密钥已隐去〕\nc\n〔密钥已隐去〕");
}

}  // namespace
}  // namespace brivel
