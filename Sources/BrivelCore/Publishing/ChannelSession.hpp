#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Data.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

// Runs the local upload tool of the connector folder through an inline script of our own that
// keeps the browser session out of the tool's files: the session goes in on standard input and
// comes back on standard output, and lives between runs only in the keychain.
namespace ChannelSession {

inline constexpr std::chrono::milliseconds pollInterval{250};

// Runs "venv/bin/python -I -c <script> <work folder> arguments..." in the tool's source folder
// with the session (or "null") on standard input, and returns what the script wrote on its
// standard output. The work folder, "brivel-sau-…" in the temporary folder, holds the tool's
// account files and logs for this run; the call makes it and removes it when the run ends, by
// success, failure, time-out or cancellation (an "open-note" run's once its process is reaped).
// ClientError "会话校验未通过，请检查网络或重新扫码。" when a "check" run fails, "平台操作中止，请检查浏览器和
// 账号状态。" for any other failed run, "等待平台超时，请核对后台状态。" past `timeout` seconds (the
// process is stopped). An "open-note" run still going after about one second returns empty bytes
// and leaves the browser open; the process is reaped in the background once the user closes it.
Data run(const std::vector<std::string>& arguments, const std::optional<Data>& state, int timeout,
         const Cancellation& cancellation = {});

// Whether the bytes are a usable session: under 4 MiB, a JSON object whose "cookies" is a
// non-empty array of objects and whose "origins" is an array.
bool valid(const Data& bytes);

// The script the interpreter is given with "-c".
const std::string& script();

// How many "open-note" runs are still waiting for their browser page to close.
std::size_t lingering();

}  // namespace ChannelSession

}  // namespace brivel
