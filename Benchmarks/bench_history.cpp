// Reading speed of the session-history reader: a generated home holding 200 MB of Codex, Claude
// Code and Cursor logs of one project folder (40 sessions, the most one question reads), read by
// a fresh reader, against `cat` of the same files to /dev/null in the same run. Last line: the
// ratio of the reader's time to cat's.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "Support/Recorder.hpp"
#include "Support/Random.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brivel::ToolHistory;

constexpr std::size_t totalSize = 200'000'000;
constexpr int codexSessions = 20, claudeSessions = 12, cursorSessions = 8;
constexpr const char* project = "/Users/dev/project";

using brivel::bench::Random;

// Prose and code words as agents and users write them, JSON-escaped.
std::string words(Random& random, std::size_t bytes) {
    static const char* const pool[] = {
        "the", "file", "test", "function", "error", "build", "we", "is", "in", "change", "return", "value", "config",
        "path", "module", "update", "fix", "because", "database", "query", "cache", "用户", "文件", "测试", "数据库",
        "修改", "问题", "结果", "需要", "已经", "我们", "项目", "src/main.cpp", "README.md", "`make test`",
        "std::vector<int>", "\\n", "\\\"quoted\\\"", "- item", "1.", "TODO", "null", "=>", "&&"};
    std::string text;
    while (text.size() < bytes) {
        if (!text.empty()) text += random.below(10) == 0 ? "\\n" : " ";
        text += pool[random.below(sizeof pool / sizeof *pool)];
    }
    return text;
}

std::string blob(Random& random, std::size_t bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(bytes, 'A');
    for (char& c : text) c = alphabet[random.below(64)];
    return text;
}

std::string stamp(std::uint64_t second) {
    char text[40];
    std::snprintf(text, sizeof text, "2025-06-%02uT%02u:%02u:%02u.%03uZ", unsigned(1 + second / 86400 % 28),
                  unsigned(second / 3600 % 24), unsigned(second / 60 % 60), unsigned(second % 60),
                  unsigned(second * 7 % 1000));
    return text;
}

std::string codexLog(Random& random, std::size_t size, const std::string& id) {
    std::uint64_t second = 1000 + random.below(100000);
    std::string log = R"({"timestamp":")" + stamp(second) + R"(","type":"session_meta","payload":{"id":")" + id +
                      R"(","cwd":")" + project + R"(","originator":"codex_cli_rs","cli_version":"0.30.0","source":"cli"}})" "\n";
    const auto message = [&](const char* role, const char* type, const std::string& text, const char* phase) {
        log += R"({"timestamp":")" + stamp(second++) + R"(","type":"response_item","payload":{"type":"message","role":")" +
               role + R"(","content":[{"type":")" + type + R"(","text":")" + text + "\"}]";
        if (phase) log += std::string(R"(,"phase":")") + phase + "\"";
        log += "}}\n";
    };
    while (log.size() < size) {
        message("user", "input_text", words(random, random.between(60, 600)), nullptr);
        for (std::size_t step = random.between(2, 6); step > 0; --step) {
            log += R"({"timestamp":")" + stamp(second++) +
                   R"(","type":"response_item","payload":{"type":"reasoning","summary":[],"encrypted_content":")" +
                   blob(random, random.between(800, 2400)) + "\"}}\n";
            if (random.below(3) == 0) message("assistant", "output_text", words(random, random.between(80, 300)), "commentary");
            log += R"({"timestamp":")" + stamp(second++) +
                   R"(","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"rg -n TODO src\"],\"workdir\":\"/Users/dev/project\"}","call_id":"call_)" +
                   blob(random, 24) + "\"}}\n";
            log += R"({"timestamp":")" + stamp(second++) +
                   R"(","type":"response_item","payload":{"type":"function_call_output","call_id":"call_x","output":")" +
                   words(random, random.between(400, 7000)) + "\"}}\n";
            log += R"({"timestamp":")" + stamp(second++) +
                   R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
                   std::to_string(random.below(200000)) + R"(,"output_tokens":)" + std::to_string(random.below(9000)) + "}}}}\n";
        }
        message("assistant", "output_text", words(random, random.between(300, 3000)), "final_answer");
    }
    return log;
}

std::string claudeLog(Random& random, std::size_t size, const std::string& id) {
    std::uint64_t second = 1000 + random.below(100000);
    std::string log;
    const auto line = [&](const char* type, const std::string& message, const char* extra = "") {
        log += R"({"parentUuid":")" + blob(random, 36) + R"(","isSidechain":false,"userType":"external","cwd":")" +
               project + R"(","sessionId":")" + id + R"(","version":"1.0.80","gitBranch":"main","type":")" + type +
               R"(","message":)" + message + extra + R"(,"uuid":")" + blob(random, 36) + R"(","timestamp":")" +
               stamp(second++) + "\"}\n";
    };
    while (log.size() < size) {
        line("user", R"({"role":"user","content":")" + words(random, random.between(60, 600)) + "\"}");
        for (std::size_t step = random.between(2, 6); step > 0; --step) {
            line("assistant", R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4","content":[{"type":"text","text":")" +
                                  words(random, random.between(40, 300)) +
                                  R"("},{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":")" +
                                  words(random, random.between(100, 700)) + R"("}}],"usage":{"input_tokens":4,"output_tokens":120}})");
            line("user", R"({"role":"user","content":[{"tool_use_id":"toolu_1","type":"tool_result","content":")" +
                             words(random, random.between(400, 7000)) + "\"}]}");
        }
        line("assistant", R"({"id":"msg_2","type":"message","role":"assistant","model":"claude-sonnet-4","content":[{"type":"text","text":")" +
                              words(random, random.between(300, 3000)) + "\"}]}");
    }
    return log;
}

std::string cursorLog(Random& random, std::size_t size) {
    std::string log;
    while (log.size() < size) {
        log += R"({"role":"user","message":{"content":[{"type":"text","text":"<timestamp>Monday, Jun 2, 2025, 3:04 PM (UTC+8)</timestamp>\n<user_query>\n)" +
               words(random, random.between(60, 600)) + "\\n</user_query>\"}]}}\n";
        for (std::size_t step = random.between(1, 4); step > 0; --step) {
            log += R"({"role":"assistant","message":{"content":[{"type":"text","text":")" +
                   words(random, random.between(200, 4000)) + "\"}]}}\n";
        }
    }
    return log;
}

struct Home {
    brivel::TemporaryFolder folder{"brivel-bench-history-"};
    std::vector<fs::path> files;
    std::size_t bytes = 0;
};

Home& home() {
    static Home made = [] {
        Home home;
        Random random;
        const std::size_t each = totalSize / (codexSessions + claudeSessions + cursorSessions);
        const auto add = [&](const fs::path& relative, const std::string& text) {
            const fs::path file = home.folder.path() / relative;
            brivel::Files::createFolder(file.parent_path());
            brivel::Files::writeFileAtomically(file, text);
            home.files.push_back(file);
            home.bytes += text.size();
        };
        const auto id = [&](int index) {
            char text[40];
            std::snprintf(text, sizeof text, "0197a1b2-1c3d-7e4f-8a5b-%012d", index);
            return std::string(text);
        };
        for (int index = 0; index < codexSessions; ++index) {
            add(".codex/sessions/2025/06/01/rollout-2025-06-01T10-00-00-" + id(index) + ".jsonl",
                codexLog(random, each, id(index)));
        }
        const std::string slug = ToolHistory::slug(project);
        for (int index = 0; index < claudeSessions; ++index) {
            add(".claude/projects/" + slug + "/" + id(100 + index) + ".jsonl", claudeLog(random, each, id(100 + index)));
        }
        for (int index = 0; index < cursorSessions; ++index) {
            const std::string name = id(200 + index);
            add(".cursor/projects/" + slug.substr(1) + "/agent-transcripts/" + name + "/" + name + ".jsonl",
                cursorLog(random, each));
        }
        return home;
    }();
    return made;
}

void reader(benchmark::State& state) {
    std::size_t turns = 0;
    for (auto _ : state) {
        ToolHistory history(home().folder.path());  // fresh caches: every log is read
        turns = history.turns(project, {}).size();
        benchmark::DoNotOptimize(turns);
    }
    state.counters["turns"] = double(turns);
    state.SetBytesProcessed(std::int64_t(state.iterations() * home().bytes));
}

void cat(benchmark::State& state) {
    std::vector<std::string> arguments = {"cat"};
    for (const fs::path& file : home().files) arguments.push_back(file.string());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, "cat", &actions, nullptr, argv.data(), environ) != 0 || waitpid(child, &status, 0) < 0 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(std::int64_t(state.iterations() * home().bytes));
}

BENCHMARK(reader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(cat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    const Home& logs = home();
    const std::size_t turns = ToolHistory(logs.folder.path()).turns(project, {}).size();
    if (turns == 0) {
        std::fprintf(stderr, "bench_history: the reader found no turns in the generated home\n");
        return 1;
    }
    std::printf("input: %.1f MB of session logs in %zu files, %zu turns\n", double(logs.bytes) / 1e6, logs.files.size(),
                turns);
    std::fflush(stdout);

    brivel::Recorder recorder = brivel::Recorder::run(argc, argv);
    const double ours = recorder.times["reader"];
    const double theirs = recorder.times["cat"];
    if (ours <= 0 || theirs <= 0) return 1;
    std::printf("reader: %.0f MB/s, cat: %.0f MB/s\n", double(logs.bytes) / 1e3 / ours, double(logs.bytes) / 1e3 / theirs);
    std::printf("ratio %.3f\n", ours / theirs);
    return 0;
}
