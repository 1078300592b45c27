// brivel-memory: the team's memory tool, started by an outside agent tool as its Model Context
// Protocol server. One JSON-RPC message per input line, one answer per output line.

#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/LineBuffer.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "BrivelCore/Workspace/MemoryUsage.hpp"

using namespace brivel;

namespace {

std::vector<std::string> args;
std::map<std::string, Engine> names;
std::optional<std::string> referenceJSON;
std::vector<std::string> references;
std::optional<MemoryInterface> interface;

// The element right after the first element equal to the option; nothing when it is the last or
// absent. Joined forms ("--tool=codex") are not options.
std::optional<std::string> value(const std::string& option) {
    for (std::size_t index = 0; index < args.size(); ++index) {
        if (args[index] == option) {
            if (index + 1 < args.size()) return args[index + 1];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

constexpr std::string_view usage =
    "usage: brivel-memory --tool codex|cursor|claude [--references JSON] [--meter path] [--database path] [--home path]\n"
    "  --tool codex|cursor|claude  the agent tool that started this server (required)\n"
    "  --references JSON           the task's reference sessions, a JSON array of texts\n"
    "  --meter path                the lookup meter file, used only with reference sessions\n"
    "  --database path             the team database file\n"
    "  --home path                 the home folder whose agent tools' session logs are read\n"
    "  -h, --help                  print this text and end\n";

// The options that take the element after them as their value.
constexpr std::string_view valued[] = {"--tool", "--references", "--meter", "--database", "--home"};

struct CommandLine {
    bool help = false;
    std::optional<std::string> unknown;  // the first option this program does not have
};

// Values are skipped, so a value that begins with two hyphens is not taken for an option; other
// words are left to `value` and ignored.
CommandLine readCommandLine() {
    CommandLine line;
    for (std::size_t index = 1; index < args.size(); ++index) {
        const std::string& word = args[index];
        if (std::find(std::begin(valued), std::end(valued), word) != std::end(valued)) {
            ++index;
        } else if (word == "--help" || word == "-h") {
            line.help = true;
        } else if (word.size() > 1 && word.starts_with('-') && !line.unknown) {
            line.unknown = word;
        }
    }
    return line;
}

void print(int descriptor, std::string_view text) {
    [[maybe_unused]] const ssize_t written = ::write(descriptor, text.data(), text.size());
}

std::optional<std::string> environment(std::string_view name) {
    const char* text = std::getenv(std::string(name).c_str());
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// The whole answer and its line feed in one write, so that it reaches the agent tool at once.
bool send(const std::string& line) {
    const std::string bytes = line + "\n";
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += std::size_t(count);
    }
    return true;
}

void reply(const std::string& answer) {
    // The agent tool went away: nothing more can be answered.
    if (!send(answer)) std::exit(0);
}

void answer(std::string& line) {
    if (line.ends_with('\r')) line.pop_back();
    if (line.size() > MemoryInterface::longestLine) return reply(MemoryInterface::overlongAnswer());
    if (Text::isValidUTF8(line)) {
        if (const auto answer = interface->answer(line)) reply(*answer);
    } else if (const auto answer = interface->answer(Text::repairedUTF8(line))) {
        reply(*answer);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Large blocks come from the heap, so that a call does not map and unmap them again and
    // again. A decoding thread's heap gives back what it frees past a megabyte at its top (the
    // trimming below reaches only the main heap's top), and once the server has been idle a
    // moment after a conversation call, every free page goes back (`released` below).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    // SQLite's memory figures take one lock around every allocation of every connection, and a
    // conversation call reads on two connections at once; nothing here asks for the figures.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    args.assign(argv, argv + argc);
    names = {{"codex", Engine::codex}, {"cursor", Engine::cursor}, {"claude", Engine::claude}};

    // Asked for, the usage is the answer; a mistaken command line gets it on standard error.
    const CommandLine line = readCommandLine();
    if (line.help) {
        print(STDOUT_FILENO, usage);
        return 0;
    }
    if (line.unknown) {
        print(STDERR_FILENO, "brivel-memory: unknown option " + *line.unknown + "\n" + std::string(usage));
        return 2;
    }
    const auto tool = value("--tool");
    const auto engine = tool ? names.find(*tool) : names.end();
    if (engine == names.end()) {
        print(STDERR_FILENO, usage);
        return 2;
    }

    referenceJSON = value("--references");
    if (!referenceJSON) referenceJSON = environment(MemoryInterface::referenceFlag);
    if (referenceJSON) {
        try {
            references = decodeJson<std::vector<std::string>>(*referenceJSON);
        } catch (const DecodingError&) {
            references.clear();  // a list that does not read is an empty list; the server stays quiet
        }
    }
    if (const auto meter = value("--meter"); meter && !references.empty()) {
        ::setenv(std::string(MemoryUsage::variable).c_str(), meter->c_str(), 1);
    }

    std::filesystem::path database;
    if (const auto option = value("--database")) database = *option;
    else if (const auto variable = environment("BRIVEL_REFERENCE_DATABASE")) database = *variable;
    else database = MemoryInterface::teamFile();

    const bool quiet = referenceJSON.has_value() || environment(MemoryInterface::memberFlag).has_value();
    std::set<std::string> referenceSet(references.begin(), references.end());

    std::optional<ToolHistory> own;
    if (const auto home = value("--home")) own.emplace(*home);
    ToolHistory& history = own ? *own : ToolHistory::shared();

    interface.emplace(engine->second, database, quiet, std::move(referenceSet), history);
    // The server lives as long as the agent session and sits idle between calls: what a
    // conversation call freed, in every thread's arena, goes back to the system.
    interface->released = [] { ::malloc_trim(0); };

    // Inside a line past the longest served: its bytes are dropped as they come, up to its line
    // feed, so that however long it is it holds no more memory than one read.
    bool dropping = false;
    char buffer[65536];
    // The most the buffer holds: the longest line, a carriage return and one read past them.
    LineBuffer lines;
    lines.reserve(MemoryInterface::longestLine + 1 + sizeof buffer);
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        std::string_view bytes(buffer, std::size_t(count));
        if (dropping) {
            const std::size_t feed = bytes.find('\n');
            if (feed == std::string_view::npos) continue;
            reply(MemoryInterface::overlongAnswer());
            dropping = false;
            bytes.remove_prefix(feed + 1);
        }
        lines.append(bytes);
        while (auto line = lines.next()) answer(*line);
        // One byte more for a carriage return before the line feed.
        if (lines.size() > MemoryInterface::longestLine + 1) {
            lines.rest();
            dropping = true;
        }
    }
    // Input that ends without a line feed still holds one last line.
    if (dropping) reply(MemoryInterface::overlongAnswer());
    else if (std::string last = lines.rest(); !last.empty()) answer(last);
    return 0;
}
