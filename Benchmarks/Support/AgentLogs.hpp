/*
 * Two generators append whole JSON lines to a string until it reaches the requested size, taking
 * step counts, lengths and filler from the caller's Random. The size is checked only between
 * turns, so a log ends on a complete turn and can exceed the request by about one turn. Filler
 * from agentText is already JSON-escaped and is pasted between string literals as it is. The
 * generator state moves on with each draw, so adding, removing or reordering a draw changes all
 * the text after it.
 */
#pragma once

#include <cstddef>
#include <string>

#include "Random.hpp"

namespace brivel::bench {

// Agent tool output of about `size` bytes, in the shapes the real tools write (Codex exec events,
// Claude Code stream-JSON lines), the same bytes for the same generator state.

// Prose, code and paths as agents write them, JSON-escaped.
inline std::string agentText(Random& random, std::size_t bytes) {
    // The entry "\\n" is the two characters backslash and n, a JSON escape, so an event stays on
    // one physical line. A word added here must already be escaped, because the callers paste the
    // text straight into JSON strings.
    static const char* const pool[] = {
        "the", "file", "test", "function", "error", "build", "we", "is", "in", "change", "return", "value", "config",
        "path", "module", "update", "fix", "because", "database", "query", "cache", "用户", "文件", "测试", "数据库",
        "修改", "问题", "结果", "需要", "已经", "我们", "项目", "/Users/dev/project/src/main.cpp", "README.md",
        "`make test`", "**bold**", "std::vector<int>", "\\n", "\\\"quoted\\\"", "- item", "1.", "TODO", "null"};
    return wordText(random, pool, bytes);
}

inline std::string codexEvents(Random& random, std::size_t size) {
    std::string log = R"({"type":"thread.started","thread_id":"01a2cc3d-56ec-7d21-882c-e211e340eaa3"})" "\n";
    int item = 0;
    // Each call uses up a number, so ids run item_0, item_1 and so on through the whole log and do
    // not restart with a new turn.
    const auto id = [&item] { return "\"id\":\"item_" + std::to_string(item++) + "\""; };
    while (log.size() < size) {
        log += R"({"type":"turn.started"})" "\n";
        for (std::size_t step = random.between(2, 6); step > 0; --step) {
            log += R"({"type":"item.completed","item":{)" + id() + R"(,"type":"reasoning","text":")" +
                   agentText(random, random.between(100, 600)) + "\"}}\n";
            if (random.below(2) == 0) {
                log += R"({"type":"item.completed","item":{)" + id() + R"(,"type":"agent_message","text":")" +
                       agentText(random, random.between(80, 300)) + "\"}}\n";
            }
            const std::string command = R"("/bin/bash -lc 'rg -n TODO src && make test'")";
            log += R"({"type":"item.started","item":{)" + id() + R"(,"type":"command_execution","command":)" + command +
                   R"(,"aggregated_output":"","exit_code":null,"status":"in_progress"}})" "\n";
            log += R"({"type":"item.completed","item":{)" + id() + R"(,"type":"command_execution","command":)" + command +
                   R"(,"aggregated_output":")" + agentText(random, random.between(400, 7000)) +
                   R"(","exit_code":0,"status":"completed"}})" "\n";
            if (random.below(3) == 0) {
                log += R"({"type":"item.completed","item":{)" + id() +
                       R"(,"type":"file_change","changes":[{"path":"/Users/dev/project/src/main.cpp","kind":"update"}],"status":"completed"}})" "\n";
            }
        }
        // Comes after the steps, so the last agent_message of a turn is its answer, asked for at
        // 300 to 3,000 bytes against 80 to 300 for the interim ones.
        log += R"({"type":"item.completed","item":{)" + id() + R"(,"type":"agent_message","text":")" +
               agentText(random, random.between(300, 3000)) + "\"}}\n";
        log += R"({"type":"turn.completed","usage":{"input_tokens":24000,"cached_input_tokens":4000,"output_tokens":680,"reasoning_output_tokens":0}})" "\n";
    }
    return log;
}

inline std::string claudeEvents(Random& random, std::size_t size) {
    // The same session id is also spelled out in the init and result lines below; change all three
    // together.
    const std::string session = R"(,"parent_tool_use_id":null,"session_id":"9347bd1d-e9cd-4978-9989-f217fbb9aeea")";
    const std::string usage = R"(,"usage":{"input_tokens":10,"cache_creation_input_tokens":100,"cache_read_input_tokens":1000,"output_tokens":1})";
    std::string log = R"({"type":"system","subtype":"init","cwd":"/Users/dev/project","session_id":"9347bd1d-e9cd-4978-9989-f217fbb9aeea","tools":["Glob","Grep","Read"],"mcp_servers":[],"model":"claude-sonnet-4","permissionMode":"dontAsk"})" "\n";
    // Wraps one finished JSON content block in an assistant line and appends it to the log. It
    // captures by reference, so log, usage and session must be declared before it.
    const auto assistant = [&](const std::string& content) {
        log += R"({"type":"assistant","message":{"id":"msg_3","type":"message","role":"assistant","model":"claude-sonnet-4","content":[)" +
               content + R"(],"stop_reason":null,"stop_sequence":null)" + usage + "}" + session + "}\n";
    };
    while (log.size() < size) {
        for (std::size_t step = random.between(2, 6); step > 0; --step) {
            assistant(R"({"type":"text","text":")" + agentText(random, random.between(40, 300)) + "\"}");
            assistant(R"({"type":"tool_use","id":"toolu_3","name":"Grep","input":{"pattern":"TODO","path":"/Users/dev/project/src"}})");
            log += R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_3","type":"tool_result","content":")" +
                   agentText(random, random.between(400, 7000)) + "\"}]}" + session + "}\n";
        }
        assistant(R"({"type":"text","text":")" + agentText(random, random.between(300, 3000)) + "\"}");
    }
    // Added outside the loop, so even a size of 0 gives an init line and a result line.
    log += R"({"type":"result","subtype":"success","is_error":false,"result":"完成了。","session_id":"9347bd1d-e9cd-4978-9989-f217fbb9aeea"})" "\n";
    return log;
}

}  // namespace brivel::bench
