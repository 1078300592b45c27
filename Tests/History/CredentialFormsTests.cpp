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
#include "BrivelCore/History/MemoryNotes.hpp"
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
    {"MYSQL_FLAGS = -pHunter2Pass", "Hunter2Pass"},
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
        "#define OSSL_SELF_TEST_PHASE_PASS \"Pass\"\n#define SSL_TXT_kPSK \"kPSK\"",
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
        // The label's value and the body are one range: the key's.
        {"key: " + line + "== -----END RSA PRIVATE KEY----- ok", "〔密钥已隐去〕"},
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

// Families that no vendor table lists, each caught by a shape: a credential word with any sign,
// blank, flag, quote or call between it and its value, or a prefix and a long random body.
TEST(CredentialFormsTest, ValuesAreFoundByTheirShape) {
    const Secret cases[] = {
        {"API key: Xq7Lp2Nz4Rt8Vw1Yc3Ue5H", "Xq7Lp2Nz4Rt8Vw1Yc3Ue5H"},
        {"Secret Key: 9fQ2xLp7Rt4Vw8Yz1Bc3", "9fQ2xLp7Rt4Vw8Yz1Bc3"},
        {"twitter_key = 'Zk3mQ9xR2pL7vT4wY8bN'", "Zk3mQ9xR2pL7vT4wY8bN"},
        {"curl --header datadog-key=4f8a2c9e7b1d3f5a6c8e0b2d4f6a8c0e https://x", "4f8a2c9e7b1d3f5a6c8e0b2d4f6a8c0e"},
        {"这是 key：Hq8Zm2Lx7Pw4Rt9Vb3Ny", "Hq8Zm2Lx7Pw4Rt9Vb3Ny"},
        {"mytool --token a8Jk2Lm9Qp4Rs7Tv1Wx3 run", "a8Jk2Lm9Qp4Rs7Tv1Wx3"},
        {"mytool --api-key=Qm4Xz8Lp2Rv7Tn3Wb9Yc", "Qm4Xz8Lp2Rv7Tn3Wb9Yc"},
        {"我的 token 是 Vb7Nm3Qx9Lp2Rz8Tw4Yk", "Vb7Nm3Qx9Lp2Rz8Tw4Yk"},
        {"密钥 Kp9Lm2Qx7Rz4Tv8Wb3N 先别外传", "Kp9Lm2Qx7Rz4Tv8Wb3N"},
        {"kubeadm join 10.0.0.1:6443 --token abcdef.0123456789abcdef", "0123456789abcdef"},
        {"requirepass Redis2024!pw", "Redis2024!pw"},
        {"snmp-server community S3cr3tC0mm RO", "S3cr3tC0mm"},
        {"found sgp_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6 in the log", "a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6"},
        {"api_org_Xk2Lm9Pq4Rs7Tv1Wx3Yz8Ab5Cd", "Xk2Lm9Pq4Rs7Tv1Wx3Yz8Ab5Cd"},
        {"pscale_tkn_Hq8Zm2Lx7Pw4Rt9Vb3NyKp5Jd", "Hq8Zm2Lx7Pw4Rt9Vb3NyKp5Jd"},
        {"rk_prod_51H8xYzAbCdEfGhIjKlMnOpQr", "51H8xYzAbCdEfGhIjKlMnOpQr"},
        {R"({'api_key': 'Tz8Lm2Qx9Rp4Vw7Yb3Nk'})", "Tz8Lm2Qx9Rp4Vw7Yb3Nk"},
        {R"(os.getenv("API_TOKEN", "Wq3Er7Ty2Ui9Op4As8Df"))", "Wq3Er7Ty2Ui9Op4As8Df"},
        {"curl --user ann@example.com:Hunter2pass https://x", "Hunter2pass"},
        {R"(curl -u ":Pq7Wx2Lm9Rz" https://x)", "Pq7Wx2Lm9Rz"},
        {"password: correct-horse-battery-staple", "correct-horse-battery-staple"},
        {R"(FLY_API_TOKEN="FlyV1 fm2_lJPECAAAAAAAAMYk3xQ9pL2mR7vT4wY8bN")", "fm2_lJPECAAAAAAAAMYk3xQ9pL2mR7vT4wY8bN"},
        {"mailgun api key-3ax6b2c9d8e7f6a5b4c3d2e1f0a9b8c7d", "3ax6b2c9d8e7f6a5b4c3d2e1f0a9b8c7d"},
        {"twilio SID AC0123456789abcdef0123456789abcdef auth 9b2d4f6a8c0e1b3d5f7a9c0e2b4d6f8a", "9b2d4f6a8c0e1b3d5f7a9c0e2b4d6f8a"},
        {"ALTER USER app IDENTIFIED BY 'Qz7!kLm2pX';", "Qz7!kLm2pX"},
        {"echo 'Sud0Pass!x' | sudo -S apt-get update", "Sud0Pass!x"},
        {"wifi psk=Wlan2024Home!", "Wlan2024Home!"},
        {"Cookie: sessionid=8f2k4m6n8p0r2t4v6x8z0b2d4f6h8j0l; theme=dark", "8f2k4m6n8p0r2t4v6x8z0b2d4f6h8j0l"},
        {"邮箱授权码：xkqzmvbnrtplwsdf", "xkqzmvbnrtplwsdf"},
        {"AK: LTAI5tQm8Xz2Lp7Rv4Nw SK: Hq8Zm2Lx7Pw4Rt9Vb3NyKp5Jd6Fg", "Hq8Zm2Lx7Pw4Rt9Vb3NyKp5Jd6Fg"},
        {"privateKey = 0x4c0883a69102937d6231471b5dbb6204fe512961708279f2e3e8a5d4b8e3e1a2", "4c0883a69102937d6231471b"},
        {"助记词：abandon ability able about above absent absorb abstract absurd abuse access accident", "absorb abstract"},
    };
    for (const Secret& each : cases) {
        const std::string read = ToolHistory::masked(each.text);
        const std::string cleaned = SessionCatalog::clean(each.text);
        EXPECT_EQ(read.find(each.secret), std::string::npos) << each.text << "\n→ " << read;
        EXPECT_EQ(cleaned.find(each.secret), std::string::npos) << each.text << "\n→ " << cleaned;
        EXPECT_TRUE(SessionCatalog::holdsSecret(each.text)) << each.text;
        EXPECT_TRUE(TeamResource::unsafe().contains(each.text)) << each.text;
    }
}

// Real text that looks like a label and a value, or like a token, and is none: code, man pages,
// references, paths, counts and prose.
TEST(CredentialFormsTest, WrittenTextIsNoCredential) {
    const char* texts[] = {
        "#define sk_X509_ALGOR_find(sk, ptr) OPENSSL_sk_find(ossl_check_X509_ALGOR_sk_type(sk), ptr)",
        "    IMAGE_REL_I386_TOKEN = 0x000C,",
        "OPENSSL-PASSPHRASE-OPTIONS(1SSL)     OpenSSL     OPENSSL-PASSPHRASE-OPTIONS(1SSL)",
        R"x(echo "password=$(cat /run/secrets/db)" > .env)x",
        "the secret: keep functions small",
        "export TOKEN=${GITHUB_TOKEN}",
        "password: <your password>",
        "api_key = os.environ['API_KEY']",
        "key_file = ~/.ssh/id_ed25519",
        "int SSL_CTX_use_PrivateKey_file(SSL_CTX *ctx, const char *file, int type);",
        "  --password=PASSWORD  use this password",
        "token_count: 8192",
        "session 123e4567-e89b-12d3-a456-426614174000",
        "integrity sha512-Xq7Lp2Nz4Rt8Vw1Yc3Ue5HQm4Xz8Lp2Rv7Tn3Wb9YcAb5Cd==",
        "mkdir -p src/app && git log -p HEAD~3",
        "密钥环已解锁",
        "请输入密码：%s",
    };
    for (const char* text : texts) {
        EXPECT_EQ(ToolHistory::masked(text), text);
        EXPECT_EQ(SessionCatalog::clean(text), text);
        EXPECT_FALSE(SessionCatalog::holdsSecret(text)) << text;
    }
}

// What agents show of made things: module files, lock files, manifests, code, diffs, changelogs
// and names. Each stays whole on every screen, and the remember tool keeps it.
TEST(CredentialFormsTest, TheFilesAgentsShowStayWhole) {
    const char* texts[] = {
        // Go module files: a module's hash, a pseudo-version, a path part before a version
        "golang.org/x/sys v0.30.0 h1:QjkSwP/36a20jFYWkSue1YwXzLmsV5Gfq7Eiy72C1uc=",
        "\tgolang.org/x/sys v0.0.0-20240606120523-5a60cdf6a761 // indirect",
        "google.golang.org/grpc v1.27.0-pre.0.20200124224931-7afcfdd66b12",
        "cloud.google.com/go/auth v0.18.0/go.mod h1:xeFFkFQyqg6DnMSyePnx8sIjRlXqDfHI6IYuGTRbfmq=",
        // lock files and data links, a "/" inside their base64
        R"(      "integrity": "sha512-SuFIh/OGu/qCCAw9aGldbpcu1OZMozDjZVZGfM6T8Cek+40Lg2fOpB9NHKi71nPHOznjn01xLuZ2HuZboodn6A==",)",
        "background: url(data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmci/IHZpZXdCb3g9IjAgMCAxNiAxNiI+PC9zdmc+)",
        R"(      "root": "ninja-3441b633c2fe2c494e958780ba0f4227b1327634",)",
        R"(    "pbkdf2-password": "1.2.1",)",
        R"(  "application/vnd.3gpp.mcdata-affiliation-command+xml": {)",
        R"(    "//[2606:2800:220:1:248:1893:25c8:1946]/test",)",
        R"(    "urn:uuid:notauuid-7dec-11d0-a765-00a0c91e6bf6",)",
        // Kubernetes keys
        "  - key: app.kubernetes.io/component",
        "    topologyKey: kubernetes.io/hostname",
        // code
        R"({key:"isIframeBlank",value:function(e){return e}})",
        "  key: PropTypes.string.isRequired,",
        "failure['passJobs'] = passing_job_map[job_key]",
        // diffs, changelogs and manuals
        "-pytz==2018.9",
        "  * Depend on base-passwd 3.6.1 since base-passwd 3.6.1",
        "  option -P|--package",
        "  * debian/patches/CVE-2019-5436_wget61125.patch: fix",
        "  * debian/patches/fix-CVE-2023-27534-regression-{1,2}.patch: add patches from",
        "    - Drop Revert-commit-f745e049-temporarily.patch",
        "  cp certs/CN_CIF_A62634068.pem /etc/ssl",
        "  * Update debian/libsecret-1-0.symbols: added SECMEM_pool_data_v1_0@Base 0.14",
        "      auth for RSA/SHA2 keys.",
        R"(      "HostKeyAlgorithms ^ssh-ed25519".)",
        // names in humps with numbers inside
        "cd ~/code/XiaoHongShuAutoPublisherV3Final2025",
        "XiaoHongShuAutoPublisherV3Final2025 的定时发布失败了",
        "func testParseISO8601DateWithTimeZoneOffset() {",
        // a sentence after 密码都是 that holds no value
        "这几个测试账号的密码都是随机生成的，存放在 Vault 里，不要写进代码。",
        "三台机器的密码都是一样的吗？",
        "密码都是否一致？",
    };
    for (const char* text : texts) {
        EXPECT_EQ(ToolHistory::masked(text), text);
        EXPECT_EQ(SessionCatalog::clean(text), text);
        EXPECT_FALSE(SessionCatalog::holdsSecret(text)) << text;
        EXPECT_TRUE(MemoryNotes::clean(text)) << text;
    }
}

// A value that begins with a sign, or holds one, is masked whole: no piece of it is left.
TEST(CredentialFormsTest, AValueWithASignInItIsMaskedWhole) {
    const struct {
        std::string text, read;
    } cases[] = {
        {"export AZURE_CLIENT_SECRET=-bs8Q~F9mPSWiDihY0NIpcQjAWoUoQ.c-seM-c0_", "export 〔凭证已隐去〕"},
        {"DB_PASSWORD=@Zx9kLm2pQ7rT", "〔凭证已隐去〕"},
        {"DB_PASSWORD=*Tr0ub4dor3xyZ", "〔凭证已隐去〕"},
        {"DB_PASSWORD=Wq7Lp2Nz&4Rt8Yx", "〔凭证已隐去〕"},
        {"DB_PASSWORD=Xy7%kQ2%zz9", "〔凭证已隐去〕"},
        {"API_TOKEN=TRUEx8Kq2mZ9pLw4", "〔凭证已隐去〕"},
        {"API_TOKEN=NULLq8Kz2mY7pXw3", "〔凭证已隐去〕"},
        {"API_TOKEN=NONEq8Kz2mY7pXw3", "〔凭证已隐去〕"},
        {"found BBDC-NzQ4MjM1OTI2NzE1OkhMhLqZ7vB3k1Pj9aC8d2Xq in the log", "found 〔凭证已隐去〕 in the log"},
        {"found NRII-Hx9Kq2mZ7pLw4Nv8Rt3Yc6Ub1Sd5Fg0 in the log", "found 〔凭证已隐去〕 in the log"},
        {"found Hx9Kq2mZ-7pLw4Nv8_Rt3Yc6Ub+1Sd5Fg0Zq= in the log", "found 〔凭证已隐去〕 in the log"},
        // What stands for a value, or ends one, still does.
        {"url?password=Wq7Lp2Nz&user=ann", "url?〔凭证已隐去〕&user=ann"},
        {"echo ok && DB_PASSWORD=Wq7Lp2Nz4 && run", "echo ok && 〔凭证已隐去〕 && run"},
        {"DB_PASSWORD=%DB_PASS%", "DB_PASSWORD=%DB_PASS%"},
        {"API_TOKEN=true", "API_TOKEN=true"},
        {"LDFLAGS_password=--as-needed", "LDFLAGS_password=--as-needed"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(ToolHistory::masked(each.text), each.read) << each.text;
        EXPECT_EQ(SessionCatalog::holdsSecret(each.text), each.read != each.text) << each.text;
    }
}

TEST(CredentialFormsTest, RangesAreJoinedBeforeAnythingIsWritten) {
    const struct {
        std::string text, read;
    } cases[] = {
        // The key block's marker and the password before it: one range, the key's.
        {"password: my_Secret_9 -----END", "〔密钥已隐去〕"},
        // No label reaches over a line break.
        {"请输入密码：\nPermission denied", "请输入密码：\nPermission denied"},
        {"password:\nHunter2x", "password:\nHunter2x"},
        // A mask never ends inside a token.
        {"token=Ab3dEf6hIj9kLm2nOp5q/extra+tail=", "〔凭证已隐去〕"},
        // Two credentials side by side stay two.
        {"ghp_R4nd0mT0k3nV4lu3F0rT3st1ngAbCdEf12 and AKIA2E0A8F3B244C9986", "〔凭证已隐去〕 and 〔凭证已隐去〕"},
    };
    for (const auto& each : cases) EXPECT_EQ(ToolHistory::masked(each.text), each.read) << each.text;
}

}  // namespace
}  // namespace brivel
