/*
 * Generates complete session files for three tools, each as one JSON object per line, for code
 * that reads saved logs. Each generator repeats a turn, a user message followed by a random number
 * of assistant or tool lines, until the text reaches the requested size, and finishes the turn it
 * is in. Text comes from words, opaque data from blob and times from stamp, which takes a counter
 * that moves on one second per line. All randomness comes from the caller's Random, so logs made
 * one after another from one generator differ, yet repeat from run to run.
 */
#pragma once

// Session logs of the three agent tools as they write them, generated for benchmarks: the same
// bytes for the same seed.

#include <cstdint>
#include <cstdio>
#include <string>

#include "Random.hpp"

namespace brivel::bench::SessionLogs {

// Prose and code words as agents and users write them, JSON-escaped.
inline std::string words(Random& random, std::size_t bytes) {
    static const char* const pool[] = {
        "the", "file", "test", "function", "error", "build", "we", "is", "in", "change", "return", "value", "config",
        "path", "module", "update", "fix", "because", "database", "query", "cache", "用户", "文件", "测试", "数据库",
        "修改", "问题", "结果", "需要", "已经", "我们", "项目", "src/main.cpp", "README.md", "`make test`",
        "std::vector<int>", "\\n", "\\\"quoted\\\"", "- item", "1.", "TODO", "null", "=>", "&&"};
    return wordText(random, pool, bytes);
}

inline std::string blob(Random& random, std::size_t bytes) {
    // The array holds 64 characters and a closing null; drawing below 64 keeps the null out of the
    // text. None of the characters needs escaping in JSON.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(bytes, 'A');
    for (char& c : text) c = alphabet[random.below(64)];
    return text;
}

// Turns a running count of seconds into a timestamp. The day wraps after 28, so it is valid in any
// month, but a log longer than 28 days of seconds would start again at day 1. Example: 1001 gives
// 2025-06-01T00:16:41.007Z, the milliseconds being 1001 * 7 % 1000 = 7.
inline std::string stamp(std::uint64_t second) {
    char text[40];
    std::snprintf(text, sizeof text, "2025-06-%02uT%02u:%02u:%02u.%03uZ", unsigned(1 + second / 86400 % 28),
                  unsigned(second / 3600 % 24), unsigned(second / 60 % 60), unsigned(second % 60),
                  unsigned(second * 7 % 1000));
    return text;
}

// The id and project are pasted in unescaped, so they must hold no quotes, backslashes or control
// characters. The project also lands inside the arguments string of the function call, which is
// JSON within JSON.
inline std::string codexLog(Random& random, std::size_t size, const std::string& id, const std::string& project) {
    // The session_meta line reads this without advancing it, so it shares its time with the first
    // user message.
    std::uint64_t second = 1000 + random.below(100000);
    std::string log = R"({"timestamp":")" + stamp(second) + R"(","type":"session_meta","payload":{"id":")" + id +
                      R"(","cwd":")" + project + R"(","originator":"codex_cli_rs","cli_version":"0.30.0","source":"cli"}})" "\n";
    // A null phase leaves the field out, as for user messages; assistant messages pass
    // "commentary" between steps and "final_answer" at the end of a turn.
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
                   R"(","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"rg -n TODO src\"],\"workdir\":\")" + project + R"(\"}","call_id":"call_)" +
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

// There is no header line: the id and project are repeated on each line instead, and a size of 0
// gives an empty string.
inline std::string claudeLog(Random& random, std::size_t size, const std::string& id, const std::string& project) {
    std::uint64_t second = 1000 + random.below(100000);
    std::string log;
    // The message must be a complete JSON object, since it goes in without quotes around it.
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
            // Tool results travel in lines of type "user", so a reader has to look at the content
            // to tell them from what a person typed.
            line("user", R"({"role":"user","content":[{"tool_use_id":"toolu_1","type":"tool_result","content":")" +
                             words(random, random.between(400, 7000)) + "\"}]}");
        }
        line("assistant", R"({"id":"msg_2","type":"message","role":"assistant","model":"claude-sonnet-4","content":[{"type":"text","text":")" +
                              words(random, random.between(300, 3000)) + "\"}]}");
    }
    return log;
}

inline std::string cursorLog(Random& random, std::size_t size) {
    std::string log;
    while (log.size() < size) {
        // In the raw literal \n stays as backslash and n, and the ordinary literal after the words
        // needs "\\n" for the same result. The time is fixed text inside the message; these lines
        // have no timestamp field, session id or folder.
        log += R"({"role":"user","message":{"content":[{"type":"text","text":"<timestamp>Monday, Jun 2, 2025, 3:04 PM (UTC+8)</timestamp>\n<user_query>\n)" +
               words(random, random.between(60, 600)) + "\\n</user_query>\"}]}}\n";
        for (std::size_t step = random.between(1, 4); step > 0; --step) {
            log += R"({"role":"assistant","message":{"content":[{"type":"text","text":")" +
                   words(random, random.between(200, 4000)) + "\"}]}}\n";
        }
    }
    return log;
}

}  // namespace brivel::bench::SessionLogs
