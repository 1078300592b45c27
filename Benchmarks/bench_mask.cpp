// Masking time on adversarial text: 1 MB of each shape that made a mask backtrack without bound
// or read a line again (long runs without a blank after a keyword, many "ssh x@y" on long lines,
// "a.a.a.", a line of ssh openers after an "@", text glued around "://"), beside
// 1 MB of ordinary session log text, 1 MB of credential lines one after another (dense matches)
// and 1 MB of near starts of every shape the masks know, in the same run. Each text goes through
// every mask that
// conversation text meets: the history reader's mask, the catalogue's clean and the team's
// sensitive-text filter. Last line: the slowest shape's time (all three masks) over the
// ordinary text's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"
#include "Support/Recorder.hpp"

namespace {

constexpr std::size_t size = 1'000'000;

// What user and agent texts of a coding session hold: prose in two languages, commands and
// their output, code, JSON, links, paths and git output.
std::string ordinary() {
    static const char* const pool[] = {
        "我先看一下 src/main.cpp 里的初始化流程，然后跑一遍测试。",
        "好的，我已经把数据库迁移脚本改好了，新增了两列：created_at 和 updated_at。",
        "The build failed because the linker could not find -lssl; install libssl-dev and retry.",
        "$ git status\nOn branch main\nChanges not staged for commit:\n  modified:   Sources/App/Config.cpp",
        "commit 9fceb02d0ae598e95dc970b74767f19372d61af8\nAuthor: Ann <ann@example.com>\nDate:   Mon Jun 2 10:20:30 2025",
        "$ npm test\n\n> app@1.2.0 test\n> jest --runInBand\n\nPASS  src/utils.test.ts (3.2 s)",
        R"({"name": "app", "version": "1.2.0", "scripts": {"build": "tsc -p .", "test": "jest"}})",
        "See https://docs.example.com/guide/getting-started#install for details.",
        "for (const auto& item : items) {\n    if (item.size() > limit) return std::nullopt;\n}",
        "def load(path: str) -> dict:\n    with open(path) as f:\n        return json.load(f)",
        "ls -la /var/log\ntotal 48\ndrwxr-xr-x 12 root root 4096 Jun  1 10:20 .",
        "error[E0308]: mismatched types\n --> src/main.rs:12:5\n  |\n12 |     let x: u32 = \"a\";",
        "max_tokens: 4096, temperature: 0.2, model: gpt-4.1",
        "curl https://api.example.com/v1/items?limit=10 | jq .",
        "docker compose up -d\n[+] Running 3/3\n ✔ Container app-db-1  Started",
        "ssh deploy@10.0.0.5 'systemctl restart app'\n然后看一下日志有没有报错。",
        "The API key is read from the environment when the service starts; nothing is stored.",
        "测试全部通过：128 个用例，耗时 4.2 秒。下一步把覆盖率报告接到 CI 上。",
        "SELECT id, name FROM users WHERE created_at > '2025-01-01' ORDER BY id LIMIT 50;",
        "- [x] 修复登录页的样式问题\n- [ ] 更新 README 里的安装步骤",
    };
    // The engine's sequence is fixed by the standard, so every run measures the same bytes.
    std::mt19937_64 random(20261231);
    std::string text;
    while (text.size() < size) {
        if (!text.empty()) text += "\n\n";
        text += pool[random() % std::size(pool)];
    }
    return text;
}

// Keywords, each followed by a run of 64 KB without a blank: minified code, quotes, digits.
std::string keywordRuns() {
    static const char* const keywords[] = {"token:", "password", "password \"", "密码", "sshpass -p ",
                                           "Authorization: Bearer ", "curl -u a:", "mysql -u root ",
                                           "\"api_key\": \"", "ssh a@b\n", "eyJ", "PrivateKey = "};
    static const char* const runs[] = {R"({"a":1,"b":[2,3],"c":"d"},)", "\"'`*", "0123456789", "a.b-c_d/"};
    std::string text;
    for (std::size_t index = 0; text.size() < size; ++index) {
        text += keywords[index % std::size(keywords)];
        const std::string piece = runs[index % std::size(runs)];
        const std::size_t end = text.size() + 65'536;
        while (text.size() < end) text += piece;
        text += ' ';
    }
    return text;
}

// Lines of 16 KB holding nothing but logins.
std::string logins() {
    std::string text;
    while (text.size() < size) {
        const std::size_t end = text.size() + 16'384;
        while (text.size() < end) text += "ssh x@y ";
        text += '\n';
    }
    return text;
}

// One ssh command with its "@", then a line of nothing but openers of one.
std::string sshOpeners() {
    std::string text = "ssh a@b\n";
    while (text.size() < size) text += "ssh ";
    return text + "\n";
}

// Text glued around "://", with a ":" in each piece and an "@" at the end.
std::string gluedLinks() {
    std::string text;
    while (text.size() < size) text += "a://b:c";
    return text + "@";
}

std::string dots() {
    std::string text;
    while (text.size() < size) text += "a.a.a.";
    return text;
}

// Credential lines one after another, with a line of ordinary text now and then: every mask
// finds, joins and writes a range on almost every line.
std::string denseMatches() {
    static const char* const pool[] = {
        "export OPENAI_API_KEY=sk-proj-4fXq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG",
        "git remote set-url origin https://ghp_R4nd0mT0k3nV4lu3F0rT3st1ngAbCdEf12@github.com/a/b",
        "AKIA2E0A8F3B244C9986 and wJalrXUtnFEMI/K7MDENG/bPxRfiCYzQ1w2e3r4t",
        R"({"username": "admin", "password": "Tr0ub4dor&3", "api_key": "q8w7e6r5t4y3u2i1"})",
        "curl -s -u admin:S3cr3tPass -H 'Authorization: Bearer abc123def456ghi789jkl' https://api.example.com",
        "服务器密码是 Abc12345，别外传；密钥：Kp9Lm2Qx7Rz4Tv8Wb3N",
        "mysql -h db.internal -u root -pHunter2Pass mydb",
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c",
        "REDIS_URL=redis://:R3disPassw0rd@10.0.0.7:6379/0 token: 9f8e7d6c5b4a",
        "mytool --token a8Jk2Lm9Qp4Rs7Tv1Wx3 --api-key=Qm4Xz8Lp2Rv7Tn3Wb9Yc",
        "The build failed because the linker could not find -lssl; install libssl-dev and retry.",
    };
    std::mt19937_64 random(20270102);
    std::string text;
    while (text.size() < size) {
        if (!text.empty()) text += "\n";
        text += pool[random() % std::size(pool)];
    }
    return text;
}

// Near starts of every shape: each literal a shape needs, then a value that never completes it.
std::string nearStarts() {
    const std::vector<std::string_view> literals = brivel::CredentialForms::requiredLiterals();
    std::string text;
    for (std::size_t index = 0; text.size() < size; ++index) {
        text += literals[index % literals.size()];
        text += "=aaaa.sk-AAAAAAAAAAAAAAAA.,-u=x,";
    }
    return text;
}

const std::array<std::string, 8>& texts() {
    static const std::array<std::string, 8> made = {ordinary(), keywordRuns(), logins(), dots(), denseMatches(), nearStarts(),
                                                    sshOpeners(), gluedLinks()};
    return made;
}

void reader(benchmark::State& state) {
    const std::string& text = texts()[std::size_t(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(brivel::ToolHistory::masked(text));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

void clean(benchmark::State& state) {
    const std::string& text = texts()[std::size_t(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(brivel::SessionCatalog::clean(text));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

void filter(benchmark::State& state) {
    const std::string& text = texts()[std::size_t(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(brivel::TeamResource::unsafe().contains(text));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}

// Text 0 is the ordinary text, 1 to 3, 6 and 7 the adversarial shapes, 4 dense matches, 5 near
// starts.
BENCHMARK(reader)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(clean)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(filter)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    texts();  // made before any timing
    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    const double usual = recorder.total("0");
    if (usual <= 0) return 0;  // the selection left the ordinary text out
    double slowest = 0;
    const char* const names[] = {"ordinary", "keyword runs", "logins", "a.a.a.", "dense matches", "near starts", "ssh openers", "glued links"};
    for (int shape = 1; shape <= 7; ++shape) {
        const double time = recorder.total(std::to_string(shape));
        std::printf("%-13s %8.2f ms for all masks, %6.2f times the ordinary text's %.2f ms\n", names[shape], time,
                    time / usual, usual);
        slowest = std::max(slowest, time);
    }
    std::printf("ratio %.3f\n", slowest / usual);
}
