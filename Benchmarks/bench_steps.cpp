// Progress reading of agent tool output: Engine steps over 100 MB of Codex exec events and Claude
// Code stream-JSON lines (the shapes the real tools write), against simdjson parsing the same
// lines in the same run. Last line: the ratio of the steps time to the parse time.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "Support/Recorder.hpp"
#include "Support/Random.hpp"

namespace {

constexpr std::size_t halfSize = 50'000'000;
constexpr const char* project = "/Users/dev/project";

using brivel::bench::Random;

// Prose, code and paths as agents write them, JSON-escaped.
std::string words(Random& random, std::size_t bytes) {
    static const char* const pool[] = {
        "the", "file", "test", "function", "error", "build", "we", "is", "in", "change", "return", "value", "config",
        "path", "module", "update", "fix", "because", "database", "query", "cache", "用户", "文件", "测试", "数据库",
        "修改", "问题", "结果", "需要", "已经", "我们", "项目", "/Users/dev/project/src/main.cpp", "README.md",
        "`make test`", "**bold**", "std::vector<int>", "\\n", "\\\"quoted\\\"", "- item", "1.", "TODO", "null"};
    std::string text;
    while (text.size() < bytes) {
        if (!text.empty()) text += random.below(10) == 0 ? "\\n" : " ";
        text += pool[random.below(sizeof pool / sizeof *pool)];
    }
    return text;
}

std::string codexEvents(Random& random) {
    std::string log = R"({"type":"thread.started","thread_id":"01a2cc3d-56ec-7d21-882c-e211e340eaa3"})" "\n";
    int item = 0;
    const auto id = [&item] { return "\"id\":\"item_" + std::to_string(item++) + "\""; };
    while (log.size() < halfSize) {
        log += R"({"type":"turn.started"})" "\n";
        for (std::size_t step = random.between(2, 6); step > 0; --step) {
            log += R"({"type":"item.completed","item":{)" + id() + R"(,"type":"reasoning","text":")" +
                   words(random, random.between(100, 600)) + "\"}}\n";
            if (random.below(2) == 0) {
                log += R"({"type":"item.completed","item":{)" + id() + R"(,"type":"agent_message","text":")" +
                       words(random, random.between(80, 300)) + "\"}}\n";
            }
            const std::string command = R"("/bin/bash -lc 'rg -n TODO src && make test'")";
            log += R"({"type":"item.started","item":{)" + id() + R"(,"type":"command_execution","command":)" + command +
                   R"(,"aggregated_output":"","exit_code":null,"status":"in_progress"}})" "\n";
            log += R"({"type":"item.completed","item":{)" + id() + R"(,"type":"command_execution","command":)" + command +
                   R"(,"aggregated_output":")" + words(random, random.between(400, 7000)) +
                   R"(","exit_code":0,"status":"completed"}})" "\n";
            if (random.below(3) == 0) {
                log += R"({"type":"item.completed","item":{)" + id() +
                       R"(,"type":"file_change","changes":[{"path":"/Users/dev/project/src/main.cpp","kind":"update"}],"status":"completed"}})" "\n";
            }
        }
        log += R"({"type":"item.completed","item":{)" + id() + R"(,"type":"agent_message","text":")" +
               words(random, random.between(300, 3000)) + "\"}}\n";
        log += R"({"type":"turn.completed","usage":{"input_tokens":24000,"cached_input_tokens":4000,"output_tokens":680,"reasoning_output_tokens":0}})" "\n";
    }
    return log;
}

std::string claudeEvents(Random& random) {
    const std::string session = R"(,"parent_tool_use_id":null,"session_id":"9347bd1d-e9cd-4978-9989-f217fbb9aeea")";
    const std::string usage = R"(,"usage":{"input_tokens":10,"cache_creation_input_tokens":100,"cache_read_input_tokens":1000,"output_tokens":1})";
    std::string log = R"({"type":"system","subtype":"init","cwd":"/Users/dev/project","session_id":"9347bd1d-e9cd-4978-9989-f217fbb9aeea","tools":["Glob","Grep","Read"],"mcp_servers":[],"model":"claude-sonnet-4","permissionMode":"dontAsk"})" "\n";
    const auto assistant = [&](const std::string& content) {
        log += R"({"type":"assistant","message":{"id":"msg_3","type":"message","role":"assistant","model":"claude-sonnet-4","content":[)" +
               content + R"(],"stop_reason":null,"stop_sequence":null)" + usage + "}" + session + "}\n";
    };
    while (log.size() < halfSize) {
        for (std::size_t step = random.between(2, 6); step > 0; --step) {
            assistant(R"({"type":"text","text":")" + words(random, random.between(40, 300)) + "\"}");
            assistant(R"({"type":"tool_use","id":"toolu_3","name":"Grep","input":{"pattern":"TODO","path":"/Users/dev/project/src"}})");
            log += R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_3","type":"tool_result","content":")" +
                   words(random, random.between(400, 7000)) + "\"}]}" + session + "}\n";
        }
        assistant(R"({"type":"text","text":")" + words(random, random.between(300, 3000)) + "\"}");
    }
    log += R"({"type":"result","subtype":"success","is_error":false,"result":"完成了。","session_id":"9347bd1d-e9cd-4978-9989-f217fbb9aeea"})" "\n";
    return log;
}

const std::string& codex() {
    static const std::string log = [] {
        Random random;
        return codexEvents(random);
    }();
    return log;
}

const std::string& claude() {
    static const std::string log = [] {
        Random random;
        random.state ^= 0x5555;
        return claudeEvents(random);
    }();
    return log;
}

void BM_Steps(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t count = brivel::steps(brivel::Engine::codex, codex(), project).size();
        count += brivel::steps(brivel::Engine::claude, claude(), project).size();
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(codex().size() + claude().size()));
}

void BM_SimdjsonParse(benchmark::State& state) {
    simdjson::dom::parser parser;
    for (auto _ : state) {
        std::size_t objects = 0;
        for (const std::string* log : {&codex(), &claude()}) {
            std::string_view rest = *log;
            while (!rest.empty()) {
                const std::size_t end = std::min(rest.find('\n'), rest.size());
                if (end > 0) {
                    simdjson::dom::element element;
                    if (parser.parse(rest.data(), end).get(element) == simdjson::SUCCESS && element.is_object()) ++objects;
                }
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(codex().size() + claude().size()));
}

// The machine is shared: each benchmark runs five times, the runs of the two in random order so
// that a change of load weighs on both, and the ratio is of their medians.
BENCHMARK(BM_Steps)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    codex();
    claude();
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, interleaved.data());  // the command line can still say otherwise
    int count = static_cast<int>(arguments.size());
    const brivel::Recorder recorder = brivel::Recorder::run(count, arguments.data());
    const auto steps = recorder.times.find("BM_Steps");
    const auto parse = recorder.times.find("BM_SimdjsonParse");
    if (steps == recorder.times.end() || parse == recorder.times.end()) return 0;
    std::printf("ratio %.2f\n", steps->second / parse->second);
}
