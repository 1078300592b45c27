#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "BrivelCore/Vault/CredentialFinder.hpp"
#include "BrivelCore/Vault/KnownHost.hpp"

namespace brivel::testing {
namespace {

using Kind = Credential::Kind;

const Credential::Source source{"Codex:s", "标题", std::nullopt};

struct Case {
    std::string text;
    bool typed;
    std::vector<Finding> expected;  // kind, value, host, port, user
};

}  // namespace

void PrintTo(const Finding& finding, std::ostream* out) {
    *out << "{" << int(finding.kind) << " " << finding.value << " host=" << finding.host << " port=" << finding.port
         << " user=" << finding.user << "}";
}

namespace {

Finding found(Kind kind, std::string value, std::string host = "", std::string port = "", std::string user = "") {
    return Finding(kind, std::move(value), std::move(host), std::move(port), std::move(user), source);
}

TEST(CredentialFinderPasses, RealisticCredentialsGiveTheirFindings) {
    const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7\n-----END RSA PRIVATE KEY-----";
    const std::vector<Case> cases = {
        {"ordinary text about a build", false, {}},
        {"", true, {}},
        // Cloud keys: an access-key identifier and its secret named after it.
        {"aws_access_key_id = AKIAIOSFODNN7EXAMPL3\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYz9Q2kd8",
         false, {found(Kind::token, "AKIAIOSFODNN7EXAMPL3"), found(Kind::token, "wJalrXUtnFEMI/K7MDENG/bPxRfiCYz9Q2kd8")}},
        {"access_key: Q9x2LmN4pR7sT1vW3yZ5", false, {found(Kind::token, "Q9x2LmN4pR7sT1vW3yZ5")}},
        // Code-hosting, model and chat tokens.
        {"export GITHUB_TOKEN=ghp_16C7e42F292c6912E7710c838347Ae178B4a", false,
         {found(Kind::token, "ghp_16C7e42F292c6912E7710c838347Ae178B4a")}},
        {"slack: xoxb-2048-4096-8rVq1cNfZ2", false, {found(Kind::token, "xoxb-2048-4096-8rVq1cNfZ2")}},
        {"key sk-proj-4fJd9Qw2Lx8Zt6Rb in config", false, {found(Kind::token, "sk-proj-4fJd9Qw2Lx8Zt6Rb")}},
        {"ghp_abcdefghijk1 is too short? no: ghp_abcdefghij1", false, {found(Kind::token, "ghp_abcdefghijk1")}},
        // A PEM block, whole.
        {"key:\n" + pem + "\nthanks", false, {found(Kind::key, pem)}},
        // A link with a password, reported once by pass 3.
        {"password at postgres://admin:S3cr3t!pw@DB.example.org:5432/app", false,
         {found(Kind::password, "S3cr3t!pw", "db.example.org", "5432", "admin")}},
        // sshpass with a quoted password, the login and the port on the same line.
        {"sshpass -p 'Xy7#kLm2' ssh -p 2200 ops@192.168.1.20", false,
         {found(Kind::password, "Xy7#kLm2", "192.168.1.20", "2200", "ops")}},
        // Chinese password phrases.
        {"服务器 root@10.1.2.3 密码是 Hello2024", false, {found(Kind::password, "Hello2024", "10.1.2.3", "", "root")}},
        {"数据库密钥是 a1B2c3D4e5F6g7H8i9J0", false, {found(Kind::token, "a1B2c3D4e5F6g7H8i9J0")}},
        {"pw: Zq81!x", false, {found(Kind::password, "Zq81!x")}},
        {"password Ab1!", false, {found(Kind::password, "Ab1!")}},
        // Placeholders, paths and addresses are not believed.
        {"password: changeme123 or password=$SECRET1 or passwd ~/key9", false, {}},
        {"password: config2.yaml password: 10.0.0.1:22", false, {}},
        // Cleaning: a final comma and a closing bracket without an opening one go.
        {"(密码 Tr41nRocks),", false, {found(Kind::password, "Tr41nRocks")}},
        // A password typed after an ssh command, only in typed text.
        {"ssh deploy@10.0.0.5\nTr0ub4dor&3", true, {found(Kind::password, "Tr0ub4dor&3", "10.0.0.5", "", "deploy")}},
        {"ssh deploy@10.0.0.5\nTr0ub4dor&3", false, {}},
        {"ssh deploy@10.0.0.5\n/usr/bin/x1", true, {}},
        // A proxy link.
        {"vmess://eyJhZGQiOiIxLjIuMy40In0=", false, {found(Kind::link, "vmess://eyJhZGQiOiIxLjIuMy40In0=")}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(CredentialFinder::find(test.text, source, test.typed), test.expected) << test.text;
    }
}

// Forms that the catalogue's credential pattern did not always match (and some still does not),
// which the finder must read whatever that pattern knows.
TEST(CredentialFinderPasses, FormsTheCataloguePatternMissesAreFound) {
    for (const char* text : {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYz9Q2kd8", "access_key: Q9x2LmN4pR7sT1vW3yZ5",
                             "数据库密钥是 a1B2c3D4e5F6g7H8i9J0", "pw: Zq81!x", "password Ab1!"}) {
        EXPECT_EQ(CredentialFinder::find(text, source, false).size(), 1u) << text;
    }
}

TEST(CredentialFinderPasses, TheSameSecretTwiceIsOneFindingUnlessItsUserDiffers) {
    EXPECT_EQ(CredentialFinder::find("密码 Hello2024 再说一遍 密码 Hello2024", source, false).size(), 1u);
    EXPECT_EQ(CredentialFinder::find("ann@h1 密码 Hello2024\n\n\nbob@h2 密码 Hello2024", source, false).size(), 2u);
}

// Every value takes its host, port and user from its own line, however many values the text
// holds and however long their line is.
TEST(CredentialFinderPasses, ManyValuesKeepTheirOwnSurroundings) {
    std::string lines, line;
    std::vector<Finding> perLine, onOneLine;
    for (int i = 0; i < 300; ++i) {
        const std::string ip = "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
        const std::string port = std::to_string(2200 + i % 7);
        const std::string password = "Pw" + std::to_string(i) + "x!";
        lines += "ann@" + ip + " 端口 " + port + " 密码 " + password + "\n";
        perLine.push_back(found(Kind::password, password, ip, port, "ann"));
        line += "password=" + password + " ";
        onOneLine.push_back(found(Kind::password, password));
    }
    EXPECT_EQ(CredentialFinder::find(lines, source, false), perLine);
    EXPECT_EQ(CredentialFinder::find(line, source, false), onOneLine);
    // On one line the port is the line's first, for every value.
    const auto sshpass = CredentialFinder::find("sshpass -p Ab1!cd ssh a@h1 -p 2201; sshpass -p Ef2#gh ssh b@h2 -p 2202", source, false);
    ASSERT_EQ(sshpass.size(), 2u);
    EXPECT_EQ(sshpass[0].port, "2201");
    EXPECT_EQ(sshpass[1].port, "2201");
}

// A port typed in full-width digits is read as the number it is.
TEST(CredentialFinderPasses, PortsInFullWidthDigitsAreRead) {
    const std::vector<Case> cases = {
        {"sshpass -p 'Xy7#kLm2' ssh ops@192.168.1.20 端口２２２２", false,
         {found(Kind::password, "Xy7#kLm2", "192.168.1.20", "2222", "ops")}},
        {"服务器 root@10.1.2.3 端口：２２ 密码是 Hello2024", false, {found(Kind::password, "Hello2024", "10.1.2.3", "22", "root")}},
        {"服务器 root@10.1.2.3:２２２２ 密码是 Hello2024", false, {found(Kind::password, "Hello2024", "10.1.2.3", "2222", "root")}},
        {"服务器 root@10.1.2.3:22２２的 密码是 Hello2024", false, {found(Kind::password, "Hello2024", "10.1.2.3", "2222", "root")}},
        // Six digits are no port, nor are digits that run into a word.
        {"服务器 root@10.1.2.3:２２２２２２ 密码是 Hello2024", false, {found(Kind::password, "Hello2024", "10.1.2.3", "", "root")}},
        {"服务器 root@10.1.2.3 端口２２２２２２ 密码是 Hello2024", false, {found(Kind::password, "Hello2024", "10.1.2.3", "", "root")}},
        {"服务器 root@10.1.2.3 port ２２x 密码是 Hello2024", false, {found(Kind::password, "Hello2024", "10.1.2.3", "", "root")}},
    };
    for (const Case& test : cases) {
        const auto all = CredentialFinder::find(test.text, source, test.typed);
        EXPECT_EQ(all, test.expected) << test.text << "\n found: " << (all.empty() ? "nothing" : all[0].host + " " + all[0].port + " " + all[0].user);
    }
}

TEST(CredentialFinderPasses, PlausibilityRules) {
    EXPECT_FALSE(CredentialFinder::plausible("abc", Kind::password));
    EXPECT_TRUE(CredentialFinder::plausible("ab1!", Kind::password));
    EXPECT_FALSE(CredentialFinder::plausible("abcdefghijk1", Kind::password) == false);
    EXPECT_FALSE(CredentialFinder::plausible("abcdefghijkl", Kind::token));  // no digit
    EXPECT_TRUE(CredentialFinder::plausible("abcdefghijk1", Kind::token));
    EXPECT_FALSE(CredentialFinder::plausible("短短短短短短短短短短短", Kind::link));  // 11 characters
    for (const char* refused : {"$HOME1x", "-p12345", "a=b1cd", "run(1)x", "@user12", "1.2.3.4:80", "main.py:12", "ab{{c1"})
        EXPECT_FALSE(CredentialFinder::plausible(refused, Kind::password)) << refused;
}

// Whatever the passes can report in a text, the cheap test lets the text through: texts made of
// random pieces of credential forms, words and separators never lose a finding to it.
TEST(CredentialFinderPasses, TheCheapTestNeverHidesAFinding) {
    const std::vector<std::string> pieces = {
        "password", "PASSWORD", "passwd", "Passphrase", "pwd", "pw", "PW", "密码", "口令", "密钥", "是", "为", "is", ":", "=",
        "：", " ", "\n", "'", "\"", "`", "*", "Ab1!", "Hello2024", "S3cr3t!pw", "a1B2c3D4e5F6g7H8i9J0", "secret", "Token",
        "api_key", "API-KEY", "access_key", "ACCESS-KEY", "aws_secret_access_key", "sshpass", "-p", "ssh", "ssh ",
        "deploy@10.0.0.5", "root@host.example", "://", "user:pa55w@rd@", "vless", "trojan", "ghp_", "gho-", "github_pat_",
        "xoxb-", "xoxp_", "sk-", "hf_", "glpat-", "AKIA", "IOSFODNN7EXAMPL3", "ABCDEFGHIJKLMNOPQRSTUV1234567890",
        "-----BEGIN ", "EC PRIVATE KEY-----", "-----END ", "port 22", "端口", "2222", "ſecret", "KEY", "ß", "x", "。"};
    std::mt19937 random(20261231);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    int reported = 0;
    for (int round = 0; round < 8000; ++round) {
        std::string text;
        for (int k = length(random); k > 0; --k) text += pieces[pick(random)];
        for (const bool typed : {false, true}) {
            const auto all = CredentialFinder::passes(text, source, typed);
            if (all.empty()) continue;
            ++reported;
            ASSERT_TRUE(CredentialFinder::mayHold(text, typed)) << text;
            ASSERT_EQ(CredentialFinder::find(text, source, typed), all) << text;
        }
    }
    EXPECT_GT(reported, 500);  // the pieces do make findings
    EXPECT_FALSE(CredentialFinder::mayHold("今天的构建通过了，部署完成。", true));
}

TEST(KnownHostReader, ReadsHostBlocks) {
    EXPECT_TRUE(KnownHost::read("").empty());
    EXPECT_TRUE(KnownHost::read("# only a comment\n  # another").empty());
    const std::string text =
        "User ignored\n"
        "Host *\n  Port 1\n"
        "Host web web-alias\n  HOSTNAME=\"Web.Example.ORG\"\n  Port 2222 # main\n  Port 3333\n"
        "  IdentityFile ~/.ssh/id_a\n  IdentityFile ~/.ssh/id_b\n"
        "host\n"
        "Host !bad *.corp plain\n  user ann\n"
        "Match host x\n  User dropped\n"
        "Host last\n";
    const std::vector<KnownHost> hosts = KnownHost::read(text);
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0], (KnownHost{{"web", "web-alias"}, "web.example.org", "2222 # main", "", {"~/.ssh/id_a", "~/.ssh/id_b"}}));
    EXPECT_EQ(hosts[1], (KnownHost{{"plain"}, "plain", "22", "ann", {}}));
    EXPECT_EQ(hosts[2], (KnownHost{{"last"}, "last", "22", "", {}}));
}

}  // namespace
}  // namespace brivel::testing
