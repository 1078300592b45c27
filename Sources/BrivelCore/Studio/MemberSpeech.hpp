#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Workspace/AgentStep.hpp"

namespace brivel {

// Spoken narration for an agent that works inside a tool's sandbox, one segment at a time. The
// agent (or the `brivel-say` script written for it) leaves a request file in the project folder;
// the run's watch loop calls `service`, which speaks it offline and answers with a WAV file or an
// error file there. One object serves one run and nothing of it outlives the run.
class MemberSpeech {
public:
    struct Request {
        std::string text;
        std::optional<std::string> voice;  // "Reed" when absent
        std::optional<std::int64_t> rate;  // 215 when absent
        std::optional<std::int64_t> take;  // the answer's segment number; 1 when absent

        // A JSON object with "text" (required), "voice", "rate" and "take"; other keys ignored,
        // null as absent. None for anything else or a take outside 1 to 1,000,000,000.
        static std::optional<Request> reading(std::string_view bytes);
    };

    using Progress = std::function<void(const std::vector<AgentStep>&)>;

    // None when the project folder cannot be opened as a folder (missing, not a folder, or itself
    // a symbolic link). With `runsCommands`, the `brivel-say` script is written into `temp`.
    static std::unique_ptr<MemberSpeech> make(const std::filesystem::path& root, const std::filesystem::path& temp,
                                              bool runsCommands);

    MemberSpeech(const MemberSpeech&) = delete;
    MemberSpeech& operator=(const MemberSpeech&) = delete;

    const std::string& token() const { return token_; }
    const std::optional<std::filesystem::path>& helper() const { return helper_; }
    std::int64_t requests() const { return requests_; }

    // What the task prompt tells the agent.
    std::string instructions() const;

    // Takes at most one pending request and answers it. Throws ClientError for an 81st request or
    // a request file that is not a plain small file of its own (left in place), for an answer that
    // cannot be written at all, and CancellationError (writing nothing) when cancelled.
    void service(const Progress* progress = nullptr, const Cancellation& cancellation = {});

    // The bytes of a WAV file (22050 Hz, one channel, 1 to 180 s, not silent) speaking the request;
    // ClientError otherwise.
    static std::string render(const Request& request, const Cancellation& cancellation = {});

private:
    MemberSpeech(std::filesystem::path root, FileDescriptor directory);

    // Writes `bytes` under `name` in the project folder, never over an existing file.
    void publish(std::string_view bytes, const std::string& name) const;

    FileDescriptor directory_;
    std::filesystem::path root_;
    std::string token_;
    std::int64_t requests_ = 0;
    std::optional<std::filesystem::path> helper_;
};

}  // namespace brivel
