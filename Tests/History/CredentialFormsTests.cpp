#include "BrivelCore/Vault/CredentialForms.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"

namespace brivel {
namespace {

// Realistic secrets of each form (made up, in the services' published shapes), with the part that
// must not be left in clear.
const struct Secret {
    std::string text;
    std::string secret;
} secrets[] = {
    {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
     "QyNTUxOQAAACBmYWtlLWtleS1tYXRlcmlhbGZha2Uta2V5LW1hdGVyaWFs\n-----END OPENSSH PRIVATE KEY-----\n",
     "b3BlbnNzaC1rZXktdjEAAAAABG5vbmU"},
    {"这是私钥的后半段：\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj\n"
     "MzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\nk2Z=\n-----END PRIVATE KEY-----\n谢谢",
     "MzEfYyjiWA4R4"},
    {"OPENAI_API_KEY 用 sk-proj-4fXq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG", "4fXq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG"},
    {"key sk-ant-api03-Xq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG-AA", "Xq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG"},
    {"git remote set-url origin https://ghp_R4nd0mT0k3nV4lu3F0rT3st1ngAbCdEf12@github.com/a/b",
     "R4nd0mT0k3nV4lu3F0rT3st1ng"},
    {"the app token ghs_16C7e42F292c6912E7710c838347Ae178B4a expires", "16C7e42F292c6912E7710c838347Ae178B4a"},
    {"user token ghu_16C7e42F292c6912E7710c838347Ae178B4a", "16C7e42F292c6912E7710c838347Ae178B4a"},
    {"GH_TOKEN github_pat_11ABCDEFG0aBcDeFgHiJkLmN_OpQrStUvWxYz0123456789", "0aBcDeFgHiJkLmN_OpQrStUvWxYz"},
    {"GitLab 的 glpat-xK3mP9qR2sT5vW8yZ1bC 给你", "xK3mP9qR2sT5vW8yZ1bC"},
    {"bot xoxb-2048-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx", "AbCdEfGhIjKlMnOpQrStUvWx"},
    {"app-level xapp-1-A0123BCDE45-1234567890123-abcdef0123456789abcdef", "abcdef0123456789abcdef"},
    {"AKIA2E0A8F3B244C9986 is the key id", "AKIA2E0A8F3B244C9986"},
    {"temporary ASIA4EXAMPLEQRSTUV78 with a session", "ASIA4EXAMPLEQRSTUV78"},
    {"export AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYzQ1w2e3r4t", "wJalrXUtnFEMI/K7MDENG"},
    {"maps key AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY ok", "SyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY"},
    {"stripe rk_live_51H8xYzAbCdEfGhIjKlMnOpQr and sk_live_51H8xYzAbCdEfGhIjKlMnOpQr", "51H8xYzAbCdEfGhIjKlMnOpQr"},
    {"HF_TOKEN 是 hf_AbCdEfGhIjKlMnOpQrStUvWxYz01234567", "AbCdEfGhIjKlMnOpQrStUvWxYz01234567"},
    {"//registry.npmjs.org/:_authToken npm_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789",
     "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789"},
    {"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4ifQ."
     "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c",
     "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"},
    {"curl -s -u admin:S3cr3tPass https://api.example.com/v1/items", "S3cr3tPass"},
    {"curl --user=deploy:Gh7xQ2pLm https://x.example.com", "Gh7xQ2pLm"},
    {"curl -H 'Authorization: Basic YWRtaW46aHVudGVyMg==' https://x.example.com", "YWRtaW46aHVudGVyMg"},
    {"-H \"Authorization: Bearer abc123def456ghi789jkl\"", "abc123def456ghi789jkl"},
    {"mysql -h db.internal -u root -pHunter2Pass mydb", "Hunter2Pass"},
    {"docker login -u deploy -p Dock3rS3cret registry.example.com", "Dock3rS3cret"},
    {"DB_PASS=Tr0ub4dor&3\nDB_HOST=10.0.0.3", "Tr0ub4dor"},
    {"SECRET_KEY = 'django-insecure-abc123xyz'", "django-insecure-abc123xyz"},
    {"PRIVATE_KEY=0x4c0883a69102937d6231471b5dbb6204fe512961708279f2e3e8a5d4b8e3e1a2", "4c0883a69102937d6231"},
    {"REDIS_URL=redis://:R3disPassw0rd@10.0.0.7:6379/0", "R3disPassw0rd"},
    {"git clone https://deploy:Gh7xQ2pL@git.example.com/repo.git", "Gh7xQ2pL"},
    {R"({"username": "admin", "password": "letmein"})", "letmein"},
    {R"({"api_key":"q8w7e6r5t4y3u2i1","debug":true})", "q8w7e6r5t4y3u2i1"},
    {"sshpass -p 'Zx9!pass' ssh root@10.0.0.2", "Zx9!pass"},
    {"服务器密码是 Abc12345，别外传", "Abc12345"},
    {"口令为 qwerty1234", "qwerty1234"},
    {"[Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=", "yAnz5TF+lXXJte14tji3zlMNq"},
    {"ssh root@10.0.0.8\nQw3rty!9\n", "Qw3rty!9"},
    {"这几台密码都是 P@ssw0rd2024\n下一行", "P@ssw0rd2024"},
    {"the password is Tr0ub4dor&3", "Tr0ub4dor&3"},
    {"token: 9f8e7d6c5b4a", "9f8e7d6c5b4a"},
    {"vmess://eyJ2IjoiMiIsInBzIjoiaGsiLCJhZGQiOiIxLjIuMy40In0=", "eyJ2IjoiMiIsInBzIjoiaGsi"},
    {"use Bearer abc123def456ghi789jkl", "abc123def456ghi789jkl"},
    {"密码123456", "123456"},
};

TEST(CredentialFormsTest, NoMaskLeavesASecretInClear) {
    for (const Secret& each : secrets) {
        const std::string read = ToolHistory::masked(each.text);
        const std::string cleaned = SessionCatalog::clean(each.text);
        EXPECT_EQ(read.find(each.secret), std::string::npos) << each.text << "\n→ " << read;
        EXPECT_EQ(cleaned.find(each.secret), std::string::npos) << each.text << "\n→ " << cleaned;
        EXPECT_TRUE(SessionCatalog::secret().contains(each.text) || cleaned != each.text) << each.text;
        EXPECT_TRUE(TeamResource::unsafe().contains(each.text)) << each.text;
    }
}

TEST(CredentialFormsTest, TextThatOnlyLooksLikeASecretStays) {
    const char* lookAlikes[] = {
        "commit 3f5e2a1b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f\nAuthor: Ann <ann@example.com>\nDate:   Mon Jun 2 10:20:30 2025",
        "Updating abc1234..def5678\nFast-forward\n a1b2c3d (HEAD -> main) Fix the build",
        "session 123e4567-e89b-12d3-a456-426614174000 and 0199A3B4-5C6D-7E8F-9A0B-1C2D3E4F5A6B",
        "![x](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==)",
        "image sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "max_tokens: 4096, temperature: 0.2",
        "docker run -u 1000:1000 -v /srv:/srv app",
        "mysql -u root -p mydb",
        "gcc -pthread -pedantic -O2 main.c -o main",
        "docker login registry.example.com",
        "ssh -p 2222 deploy@10.0.0.5",
        "git clone git@github.com:org/repo.git",
        "postgres://localhost:5432/app?sslmode=disable",
        "Authorization: required for every request",
        "The bearer of this note may pass.",
        "the password must be at least 8 characters long",
        "密码 6 位，由数字组成",
        "primary_key: id\nforeign_key: user_id",
        "pip install -U requests",
        "-----\n| a | b |\n-----",
        "see https://example.com/search?q=a&b=c",
    };
    for (const char* text : lookAlikes) {
        EXPECT_EQ(ToolHistory::masked(text), text);
        EXPECT_EQ(SessionCatalog::clean(text), text);
    }
}

TEST(CredentialFormsTest, AKeyBodyWithoutItsFirstLineGoesWithItsClosingLine) {
    const std::string line = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj";
    const struct {
        std::string text;
        std::string masked;
    } cases[] = {
        {"Thanks\n" + line + "\n" + line + "\nk2Z=\n-----END PRIVATE KEY-----\nok", "Thanks\n〔密钥已隐去〕\nok"},
        {"key: " + line + "== -----END RSA PRIVATE KEY----- ok", "key: 〔密钥已隐去〕"},
        {"the file ends with\n-----END PRIVATE KEY-----\nok", "the file ends with\n〔密钥已隐去〕\nok"},
        {"-----BEGIN A-----\nx\n-----END A-----\n" + line + "\n-----END B-----", "〔密钥已隐去〕\n〔密钥已隐去〕"},
    };
    for (const auto& each : cases) EXPECT_EQ(SessionCatalog::maskKeyBlocks(each.text), each.masked) << each.text;
}

TEST(CredentialFormsTest, AVeryLongLineAfterAKeywordIsMaskedWhole) {
    // A minified line of 250 KB that begins with a keyword: one run without a blank, far beyond
    // what a fixed backtracking memory holds.
    std::string line = "token:";
    while (line.size() < 250'000) line += R"(a1:b2/c3+d4=e5.f6_g7-h8~)";
    line += "ghp_R4nd0mT0k3nV4lu3F0rT3st1ngAbCdEf12 end";
    EXPECT_EQ(ToolHistory::masked(line), "〔凭证已隐去〕 end");
    EXPECT_EQ(SessionCatalog::clean(line), "〔密码已隐去〕 end");
    EXPECT_TRUE(TeamResource::unsafe().contains(line));
}

TEST(CredentialFormsTest, MasksNeedNoBoundOnTheirSearch) {
    std::string text = "before ";
    for (int n = 0; n < 20'000; ++n) text += "ordinary words, no secret here. ";
    // A bound that a backtracking search reaches long before the token: the masks' linear
    // searches do not count against it, and mask the token itself.
    const Regex::ThreadLimits limits(0, 1);
    EXPECT_EQ(ToolHistory::masked(text + "token: ghp_R4nd0mT0k3nV4lu3F0rT3st1ngAbCdEf12"), text + "〔凭证已隐去〕");
    EXPECT_EQ(SessionCatalog::clean(text + "curl -u admin:S3cr3t x"), text + "curl 〔密码已隐去〕 x");
}

TEST(CredentialFormsTest, LinearFormsFindWhatTheirBacktrackingFormsFind) {
    // The plain forms on the backtracking engine, which backtrack over every split of the signs
    // and runs (the phrase one cubically), with look-around where the linear forms say what may
    // follow, are the reference on short random texts: same matches, same ranges. A word starts
    // after any character but an ASCII letter, digit or "_" (the linear engine's "\b").
    const struct {
        std::string_view name;
        const char* reference;
    } pairs[] = {
        {"assignment", R"((?:password|passwd|secret|token|api[_-]?key)\s*[=:：]\s*)"
                       R"((?:["'“「]?(?![$%])(?=[!-~&&[^"'`(){}\[\]<>,;\\]]*?[0-9!@#$%^&*])[!-~&&[^"'`(){}\[\]<>,;\\]]{5,})"
                       R"(|["'][!-~&&[^"'$%<{]][!-~&&[^"']]{3,}["']))"},
        {"sshpass", R"((?-i:(?<![A-Za-z0-9_]))sshpass\s+-p\s*\S+)"},
        {"password said", R"((?:密码|口令|密钥)(?:\s*[=:：]|[是为]|[ \t]*(?:都|均|全都|全部|统一)[ \t]*(?:是|为|[=:：]))\s*["'“「]?[!-~&&[^"'`$%<{(]][!-~&&[^"'`]]{3,})"},
        {"password phrase", R"((?:密码|口令|passwd|password|passphrase|(?-i:(?<![A-Za-z0-9_]))pwd)["'`*]*\s*(?:是|为|is)?[\s:=：,，"'`*]*)"
                            R"(["'`]*(?![$%<{"'`])(?=[!-~]*[0-9!@#$%^&*])[!-~]{5,})"},
        // The linear form takes in what shows that the digits are no count (masking gives it back).
        {"digit password", R"((?:密码|口令)\s*\d++(?!\s*[位次个种条天年月.、)）])(?:\s*+.|\s*+\z))"},
        {"tunnel key", R"((?:PrivateKey|PresharedKey)\s*=\s*\S+)"},
        {"bearer", R"((?-i:(?<![A-Za-z0-9_]))bearer\s+[A-Za-z0-9._-]{16,})"},
        {"authorization", R"((?-i:(?<![A-Za-z0-9_]))authorization["']?\s*[:=]\s*["']?(?:(?:basic|bearer|digest|token|negotiate)\s+)"
                          R"([A-Za-z0-9+/._~=-]{6,}|(?=[A-Za-z0-9+/._~=-]*?[0-9])[A-Za-z0-9+/._~=-]{8,}|[A-Za-z0-9+/._~=-]{8,}[\d&&[^0-9]]))"},
        {"command user", R"(-(?<![\w-]-)(?:u|-user)(?:[ \t]+|=)["']?(?!\d+:\d+\b)[^\s:"'@/]++:[^\s"']+)"},
        {"database password", R"((?-i:(?<![A-Za-z0-9_]))mysql(?:dump|admin|sh)?\s[^\n]{0,200}?(?<=\s)(?-i:-p)["']?[^\s"']+)"},
    };
    const std::vector<std::string> pieces = {
        "password", "passwd", "pwd", "密码", "口令", "token", "secret", "api_key", "sshpass", "-p", "PrivateKey", "bearer",
        "是", "为", "is", "IS", " ", "\t", "\n", "\u3000", ":", "=", "：", ",", "，", "\"", "'", "`", "*", "ab", "abc1",
        "12345", "!", "x", "位", "的", ".", "ſ", "bearer ", "abcdefgh12", "PrivateKey = ", "sshpass -p ", "-u", "--user=",
        "1000", "a:b", "1:2", "1:2x", "mysql ", " -p", "mysql -h x -pS3 ", "authorization:", "Basic ", "abcdefgh", "١", "-", "\n"};
    std::mt19937 random(3107);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(1, 12);
    const auto ranges = [](const std::vector<RegexMatch>& matches) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (const RegexMatch& match : matches) found.emplace_back(match.start(), match.end());
        return found;
    };
    for (const auto& pair : pairs) {
        const auto form = std::find_if(CredentialForms::all().begin(), CredentialForms::all().end(),
                                       [&](const CredentialForms::Form& each) { return each.name == pair.name; });
        ASSERT_NE(form, CredentialForms::all().end()) << pair.name;
        const Regex reference("(?i)" + std::string(pair.reference), {.backtracking = true});
        const std::string pattern(form->pattern);
        const Regex linear("(?i)" + (form->wordStart ? "\\b(?:" + pattern + ")" : pattern));
        // The character before a command's "-", which the linear form takes in and masking leaves.
        const auto linearRanges = [&](const std::vector<RegexMatch>& matches) {
            std::vector<std::pair<std::size_t, std::size_t>> found;
            for (const RegexMatch& match : matches) {
                std::size_t lead = 0;
                if (pair.name == "command user" && match.text().front() != '-') {
                    for (lead = 1; lead < match.text().size() && (static_cast<unsigned char>(match.text()[lead]) & 0xC0) == 0x80;) ++lead;
                }
                found.emplace_back(match.start() + lead, match.end());
            }
            return found;
        };
        int found = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string text;
            for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
            const auto expected = ranges(reference.allMatches(text));
            found += expected.empty() ? 0 : 1;
            ASSERT_EQ(linearRanges(linear.allMatches(text)), expected) << pair.name << ": " << text;
        }
        EXPECT_GT(found, 50) << pair.name;
    }
}

const std::vector<std::string> pieces = {
    "token", "Token", "passwd", "PASSWORD", "secret", "api", "key", "KEY", "密码", "口令", "密钥", "sk", "ghp", "ghs",
    "github_pat", "glpat", "xoxb", "xapp", "rk_live", "npm", "hf", "AKIA", "asia", "AIza", "eyJ", "EYJ", "-----",
    "BEGIN", "END", "begin", "-", "_", "=", ":", "：", "\"", "'", "*", "://", "ss", "vmess", "@", "/", "是", "为",
    "is", "pwd", "sshpass", "-p", "-u", "--user", "curl", "mysql", "docker", "login", "bearer", "Authorization",
    "Basic", "_PASS", "PrivateKey", "client_secret", " ", "\t", "\n", "\u3000", "abcd", "ABCDEFGH", "12345678",
    "1000", "ß", "ſ", "\u212A", "ﬆ", "的", "x", ".", "é", "6位", "ßhpass -p x", "ß://", "\u1E9Er://", "a.",
    "\u00A0", "\u0085", "\u2028", "\u0301", "\u200B", "ǰ", "ẗ", "ŉ", "İ", "ssh ", "ssh root@h\n", "都是", "-----END",
};

std::string randomText(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(1, 16);
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
    return text;
}

TEST(CredentialFormsTest, BothEnginesReadTheFormsAlike) {
    // The same pattern text on the backtracking engine, with "\b" written as the ASCII word
    // boundary the linear engine has. Texts with a character that case folding turns into two
    // (ß, ﬆ, ŉ, ...) are left out: only the backtracking engine folds those.
    std::string pattern = CredentialForms::plainPattern();
    for (std::size_t at = pattern.find("\\b"); at != std::string::npos; at = pattern.find("\\b", at)) {
        const std::string ascii = "(?-i:(?<![A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<=[A-Za-z0-9_])(?![A-Za-z0-9_]))";
        pattern.replace(at, 2, ascii);
        at += ascii.size();
    }
    const Regex reference(pattern, {.backtracking = true});
    const auto foldsToMany = [](const std::string& text) {
        for (const char* c : {"ß", "ẞ", "ﬆ", "ŉ", "ǰ", "ẗ", "İ", "\u1E9E"})
            if (text.find(c) != std::string::npos) return true;
        return false;
    };
    std::mt19937 random(3110);
    int found = 0;
    for (int round = 0; round < 40000; ++round) {
        const std::string text = randomText(random);
        if (foldsToMany(text)) continue;
        const auto expected = reference.allMatches(text);
        const auto matches = CredentialForms::pattern().allMatches(text);
        found += expected.empty() ? 0 : 1;
        ASSERT_EQ(matches.size(), expected.size()) << text << (matches.empty() ? "" : " @" + std::to_string(matches[0].start()) + "-" + std::to_string(matches[0].end()));
        for (std::size_t index = 0; index < matches.size(); ++index) {
            ASSERT_EQ(matches[index].start(), expected[index].start()) << text;
            ASSERT_EQ(matches[index].end(), expected[index].end()) << text;
        }
    }
    EXPECT_GT(found, 1000);
}

TEST(CredentialFormsTest, TheQuickTestNeverMissesWhatTheFormsFind) {
    // Random texts built from the forms' own pieces, near misses and the characters that fold to
    // ASCII: whenever the pattern finds something, the quick test must say so.
    std::mt19937 random(20261231);
    int found = 0;
    for (int round = 0; round < 40000; ++round) {
        const std::string text = randomText(random);
        if (!CredentialForms::pattern().contains(text)) continue;
        ++found;
        EXPECT_TRUE(CredentialForms::mayHold(text)) << text;
    }
    EXPECT_GT(found, 1000);  // the generator does reach the pattern
}

TEST(CredentialFormsTest, TheQuickTestNeverMissesTheLaterForms) {
    // The later forms are known to the quick test by letters and signs in their middle (labels,
    // names before a sign, prefixes, hosts, openings of key bodies): random texts built from
    // their pieces and sample values, with letters' case changed and moved across the blocks'
    // edges, are never passed while the pattern finds something, and each form is reached.
    const std::vector<std::string> parts = {
        "秘钥", "令牌", "密钥", "私钥", "凭证", "是", "为", "都是", "：", "=", ":", ":=", "=>", " ", "\t", "\n", "\"", "'",
        "_auth", "auth_token", "AccountKey", "SharedAccessKey", "SharedAccessSignature", "sig", "signature", "sas_token",
        "client-key-data", "secret_id", "SecretKey", "access_key_secret", "webhook_secret", "_pw", "passcode",
        "credentials", "refresh_token", "\"secretKey\"", "\"pass\"", "\"auth\"", "\"key_data\"", "\"accessKeySecret\"",
        "aws_secret_access_key", "AccessKey Secret", "client_secret", "secret", "shpat_", "glsa-", "dop_v1_", "dckr_pat_",
        "AGE-SECRET-KEY-1", "xoxo-", "ops_", "SG.", "hvs.", "hvr.", "ya29.", "1//0", "abcdefghijklmn.atlasv1.", "eyJ",
        ".eyJ", "eyJhbGciOi", "hooks.slack.com/services/", "discord.com/api/webhooks/", "discordapp.com/api/webhooks/",
        "open.feishu.cn/open-apis/bot/v2/hook/", "oapi.dingtalk.com/robot/send?access_token=",
        "qyapi.weixin.qq.com/cgi-bin/webhook/send?key=", "webhook.office.com/webhookb2/", "1234567890", "12345678:AA",
        "MTIzNDU2Nzg5MDEyMzQ1Njc4", "N", "O", "M", "a1b2c3d4e5f60718293a4b5c6d7e8f90", "-us12", "key-", "AC", "SK",
        "dapi", "MIIEvQIBADANBg", "MIIEowIBAAK", "MHcCAQEE", "MIGHAgEAMBMG", "MC4CAQAwBQYDK2Vw", "b3BlbnNzaC1rZXktdjE",
        "abc1Q~", "redis-cli", " -a ", "--pass", "echo ", "printf ", " | ", "|", "sudo ", "docker login",
        "helm registry login", "user:", ":$apr1$", ":$6$", ":{SHA}", "abcdefghABCDEFGH", "0123456789abcdef",
        "key-a1b2c3d4e5f60718293a4b5c6d7e8f90", "SKa1b2c3d4e5f60718293a4b5c6d7e8f90", "dapia1b2c3d4e5f60718293a4b5c6d7e8f90",
        "a1b2c3d4e5f60718293a4b5c6d7e8f90-us6", "redis-cli -h x -a ", "echo S3cret | ", "printf '%s' pw | podman login",
        ": ", "\"S3cr3tValue\"", "\"accessKey\": ", "\"auth\":", "\"private_key_data\" : ", "eyJhbGci.eyJzdWIi",
        "AbCd1234EfGh5678IjKl", "x", ".", "-", "_", "/", "+", "ß", "ſ", "\u212A", "的"};
    const std::string laterForms[] = {"labelled secret", "named secret (more)", "JSON secret (more)", "cloud secret",
                                      "service token",   "dotted token",        "short web token",    "chat webhook",
                                      "bot token",       "marked hex key",      "key body",           "client secret",
                                      "command password", "password hash"};
    std::vector<Regex> own;
    for (const std::string& name : laterForms) {
        const auto form = std::find_if(CredentialForms::all().begin(), CredentialForms::all().end(),
                                       [&](const CredentialForms::Form& each) { return each.name == name; });
        ASSERT_NE(form, CredentialForms::all().end()) << name;
        const std::string pattern(form->pattern);
        own.emplace_back("(?i)" + (form->wordStart ? "\\b(?:" + pattern + ")" : pattern));
    }
    std::vector<int> reached(own.size());
    std::mt19937 random(20270101);
    std::uniform_int_distribution<std::size_t> pick(0, parts.size() - 1), length(1, 10), blanks(0, 40);
    std::bernoulli_distribution flip(0.1);
    for (int round = 0; round < 40000; ++round) {
        std::string text(blanks(random), ' ');
        for (std::size_t n = length(random); n > 0; --n) text += parts[pick(random)];
        for (char& c : text) {
            if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && flip(random)) c ^= 0x20;
        }
        if (!CredentialForms::pattern().contains(text)) continue;
        for (std::size_t index = 0; index < own.size(); ++index) reached[index] += own[index].contains(text) ? 1 : 0;
        ASSERT_TRUE(CredentialForms::mayHold(text)) << text;
    }
    for (std::size_t index = 0; index < own.size(); ++index) EXPECT_GT(reached[index], 20) << laterForms[index];
}

TEST(CredentialFormsTest, TheQuickTestGivesOneAnswerWhereverTheTextStands) {
    // The quick test reads long texts in blocks of 16 bytes: blanks before a text change no form's
    // match, so moving the text across the blocks' edges must not change the answer, and a long
    // text that the pattern finds something in is never passed.
    std::mt19937 random(20261231 + 7);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = randomText(random);
        while (text.size() < 40) text += " " + randomText(random);
        const bool expected = CredentialForms::mayHold(text);
        if (CredentialForms::pattern().contains(text)) {
            ++found;
            ASSERT_TRUE(expected) << text;
        }
        for (std::size_t blanks = 1; blanks <= 33; ++blanks) {
            ASSERT_EQ(CredentialForms::mayHold(std::string(blanks, ' ') + text), expected) << blanks << " " << text;
        }
    }
    EXPECT_GT(found, 500);
}

TEST(CredentialFormsTest, TheQuickTestIgnoresCaseWhereverTheTextStands) {
    // The quick test classes upper and lower letters apart in its tables. In each text here one
    // keyword or prefix is all it can hold on to: with its letters' case changed at random and
    // moved across the blocks' edges, the text is never passed while the pattern finds it.
    const std::string texts[] = {
        "docker login -p S3cret", "mysql -pS3cret", "sshpass -p S3cret", "bearer abcdefghijklmnopq", "pwd is abc123!",
        "AKIA2E0A8F3B244C9986", "asia4examplEQRSTUV78", "AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY", "eyJhbGciOiJIUzI1NiIsInR5cCI6",
        "password is abc123!", "passphrase is abc123!", "ss://abc", "vless://abc", "authorization\" : basic abcdef12",
    };
    std::mt19937 random(20261231 + 11);
    std::bernoulli_distribution flip(0.5);
    for (const std::string& each : texts) {
        ASSERT_TRUE(CredentialForms::pattern().contains(each)) << each;
        for (std::size_t blanks = 0; blanks <= 40; ++blanks) {
            for (int round = 0; round < 8; ++round) {
                std::string text = std::string(blanks, ' ') + each;
                for (char& c : text) {
                    if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && flip(random)) c ^= 0x20;
                }
                if (!CredentialForms::pattern().contains(text)) continue;
                ASSERT_TRUE(CredentialForms::mayHold(text)) << text;
            }
        }
    }
}

TEST(CredentialFormsTest, WhatTheQuickTestPassesNoMaskChanges) {
    // clean returns a text at once when the quick test passes it and it holds no "ssh ": every
    // mask of the full path must leave such a text as it is.
    std::mt19937 random(20261231 + 19);
    int passed = 0;
    for (int round = 0; round < 40000; ++round) {
        const std::string text = randomText(random);
        if (CredentialForms::mayHold(text)) continue;
        ++passed;
        ASSERT_FALSE(CredentialForms::pattern().contains(text)) << text;
        ASSERT_EQ(SessionCatalog::maskSharedPassword(text), text);
        ASSERT_EQ(SessionCatalog::maskKeyBlocks(text), text);
        if (text.find("ssh") != std::string::npos) continue;  // a login line is always searched
        ASSERT_EQ(SessionCatalog::maskLogins(text), text);
        ASSERT_EQ(SessionCatalog::clean(text), text);
        ASSERT_EQ(ToolHistory::masked(text), text);
    }
    EXPECT_GT(passed, 1000);
}

TEST(CredentialFormsTest, CleaningGivesWhatEveryMaskInTurnGives) {
    // clean and cleaned skip the masks that a text cannot need: their result must still be that
    // of every mask run in turn, whatever the text holds.
    std::mt19937 random(20261231 + 31);
    int logins = 0;
    int changed = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string text = randomText(random);
        if (round % 4 == 0) text += "\n" + randomText(random);
        const std::string login = SessionCatalog::maskLogins(SessionCatalog::maskSharedPassword(text));
        const std::string expected =
            CredentialForms::masked(SessionCatalog::secret(), SessionCatalog::maskKeyBlocks(login), SessionCatalog::passwordMask);
        logins += login != text ? 1 : 0;
        changed += expected != text ? 1 : 0;
        std::string storage;
        ASSERT_EQ(SessionCatalog::cleaned(text, storage), expected) << text;
        ASSERT_EQ(SessionCatalog::clean(text), expected) << text;
    }
    EXPECT_GT(logins, 20);
    EXPECT_GT(changed, 5000);
}

TEST(CredentialFormsTest, ASessionIsMarkedSecretExactlyWhenTheFullSearchFindsOne) {
    // describe asks the pattern only about texts the quick test passes: its flag must still be
    // the pattern's answer over every user text and reply.
    std::mt19937 random(20261231 + 22);
    int secret = 0;
    for (int round = 0; round < 4000; ++round) {
        SavedTurn turn;
        turn.key = "k";
        turn.user = "问题 " + randomText(random);
        turn.reply = randomText(random);
        const bool expected = SessionCatalog::secret().contains(SessionCatalog::maskSharedPassword(turn.user)) ||
                              SessionCatalog::secret().contains(SessionCatalog::maskSharedPassword(turn.reply));
        secret += expected ? 1 : 0;
        const auto described = SessionCatalog::describe(Engine::codex, "s", "/p", false, Date(), {turn}, "r5 1-1.0");
        ASSERT_TRUE(described);
        ASSERT_EQ(described->secret, expected) << turn.user << " | " << turn.reply;
    }
    EXPECT_GT(secret, 500);
    EXPECT_LT(secret, 3500);
}

TEST(CredentialFormsTest, EveryCharacterThatFoldsToASCIIGoesToThePattern) {
    // ICU's own case data: any character whose case folding (full or simple) holds an ASCII
    // letter, or that a case-insensitive set of ASCII takes in, may stand for letters of a form.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet closure(UNICODE_STRING_SIMPLE("[A-Za-z]"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    closure.closeOver(USET_CASE_INSENSITIVE);
    int folding = 0;
    for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        UChar source[2];
        int32_t length = 0;
        U16_APPEND_UNSAFE(source, length, c);
        UChar folded[8];
        UErrorCode error = U_ZERO_ERROR;
        const int32_t size = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &error);
        bool ascii = closure.contains(c) || u_foldCase(c, U_FOLD_CASE_DEFAULT) < 0x80 || c == 0x131;
        for (int32_t index = 0; index < size && U_SUCCESS(error); ++index) ascii = ascii || folded[index] < 0x80;
        if (!ascii) continue;
        ++folding;
        std::string text = "plain ";
        icu::UnicodeString(c).toUTF8String(text);
        EXPECT_TRUE(CredentialForms::mayHold(text)) << "U+" << std::hex << c;
    }
    EXPECT_GE(folding, 19);
}

}  // namespace
}  // namespace brivel
