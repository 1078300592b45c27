// What one long request line costs the memory tool in memory. A brivel-memory process is given
// one ping request whose parameters hold an array of small items, as long as the longest line
// the tool serves, then a short ping; once both answers are back, its peak resident size (VmHWM)
// is read, less that of a process given only the short ping. Shapes: numbers ("0"), empty
// objects ("{}"), empty arrays ("[]"), empty strings ("") and one-letter strings ("a"). A line
// past the longest is refused unread, so it is measured too, at eight times the longest. Each
// line: the peak in MiB and in bytes per input byte; the goal is at most 8 for every shape. Each
// of these lines holds far more values than a request may, so its reading stops at the bound:
// what remains is the line's copies and the parser's index of its structure.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"

namespace {

using namespace brivel;
namespace fs = std::filesystem;

// A ping whose parameters hold `item` repeated, `length` bytes in all.
std::string line(const std::string& item, std::size_t length) {
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"items":[)";
    const std::string tail = "]}}";
    std::string text = head;
    text.reserve(length + 1);
    while (text.size() + item.size() + 1 + tail.size() <= length) text += item + ",";
    if (text.back() == ',') text.pop_back();
    text += tail;
    text.append(length - text.size(), ' ');
    return text;
}

// The peak resident size in bytes of a memory tool that answered `input`'s lines.
std::size_t peak(const fs::path& program, const fs::path& database, const std::string& input, int answers) {
    int requests[2], replies[2];
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    FileDescriptor childInput(requests[0]), childOutput(replies[1]), sending(requests[1]), receiving(replies[0]);
    Process::Launch launch(program, {"--tool", "codex", "--database", database.string()});
    launch.input = Process::Input::descriptor(childInput.get());
    launch.output = Process::Output::descriptor(childOutput.get());
    launch.error = Process::Output::descriptor(STDERR_FILENO);
    Process process(std::move(launch));
    childInput.reset();
    childOutput.reset();

    for (std::size_t written = 0; written < input.size();) {
        const ssize_t count = ::write(sending.get(), input.data() + written, input.size() - written);
        if (count <= 0) throw std::runtime_error("write");
        written += std::size_t(count);
    }
    int seen = 0;
    char buffer[65536];
    while (seen < answers) {
        const ssize_t count = ::read(receiving.get(), buffer, sizeof buffer);
        if (count <= 0) throw std::runtime_error("the memory tool ended");
        for (ssize_t i = 0; i < count; ++i) seen += buffer[i] == '\n' ? 1 : 0;
    }
    std::ifstream status("/proc/" + std::to_string(process.pid()) + "/status");
    std::size_t kilobytes = 0;
    for (std::string entry; std::getline(status, entry);) {
        if (entry.rfind("VmHWM:", 0) == 0) kilobytes = std::stoul(entry.substr(6));
    }
    sending.reset();  // the end of input ends the program
    process.wait();
    if (kilobytes == 0) throw std::runtime_error("no VmHWM");
    return kilobytes * 1024;
}

}  // namespace

int main() {
    try {
        const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
        const fs::path program = here.parent_path() / "brivel-memory";
        const TemporaryFolder folder("brivel-bench-line-");
        const fs::path database = folder.path() / "team.sqlite3";  // never opened by a ping
        const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n";
        const std::size_t bound = MemoryInterface::longestLine;
        const std::size_t base = peak(program, database, ping, 1);
        std::printf("a process answering one short line: %.1f MiB\n", double(base) / (1 << 20));

        double worst = 0;
        struct Shape {
            const char* name;
            std::string item;
        };
        for (const Shape& shape : std::vector<Shape>{
                 {"numbers", "0"}, {"empty objects", "{}"}, {"empty arrays", "[]"}, {"empty strings", "\"\""},
                 {"one-letter strings", "\"a\""}}) {
            const std::size_t used = peak(program, database, line(shape.item, bound) + "\n" + ping, 2) - base;
            const double perByte = double(used) / double(bound);
            if (perByte > worst) worst = perByte;
            std::printf("%-19s a line of %zu bytes: %.1f MiB, %.1f bytes per input byte\n", shape.name, bound,
                        double(used) / (1 << 20), perByte);
        }
        const std::size_t refused = peak(program, database, line("0", 8 * bound) + "\n" + ping, 2) - base;
        std::printf("%-19s a line of %zu bytes, refused: %.1f MiB, %.2f bytes per input byte\n", "numbers", 8 * bound,
                    double(refused) / (1 << 20), double(refused) / double(8 * bound));
        std::printf("worst %.1f bytes per input byte (goal at most 8)\n", worst);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_memory_line: %s\n", error.what());
        return 1;
    }
    return 0;
}
