// One brivel-memory process on a make-team file of 20,000 events and 5,000 memories answers recall
// and conversation calls, each timed from the request line written to the answer line read; beside
// it sqlite3 shell processes run the recall's statements and a read of the same events on the same
// file, timed by the shell's own ".timer" (so its start-up is not counted). The timer counts whole
// milliseconds, about a third of a recall, so the shell is given the statements of 20 recalls on
// one line, which it runs and times as one (a reading then errs by under 2 %), and our calls are
// taken in the same batches. The recall runs in five rounds of ten batches that take turns with
// the shell, so a change in the machine's load falls on both sides; each side's figure is the
// median over its batches of the time per call. Then the memory of one brivel-memory process over
// a team of 100,000 and one of 1,000,000 events: its resident size once started, its peak during
// one conversation call, and its resident size once the call is answered and the process is idle
// again; and the time of a note (brivel_remember) at 2,000, 100,000 and 1,000,000 events, which
// should not grow with the team (at most 3 times the figure at 2,000). Last line: our recall over
// the shell's; the goal is at most 1.5, the conversation call at most 3 times the shell's read of
// the events, and the idle size after a call near the start-up size.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace {

using namespace brivel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int batch = 20;  // calls a shell reading covers
constexpr int batches = 10;  // in each round
constexpr int rounds = 5;
constexpr int eventBatch = 5;
constexpr int eventCalls = 200;
const std::string project = "/work/brivel-app";

// What recall runs on the database for a project without a query, in its order.
const std::string recallStatements =
    "SELECT 1 FROM pragma_table_info('memory_marks') WHERE name='outside';"
    "SELECT directory FROM employees WHERE directory IS NOT NULL UNION SELECT project FROM project_memories "
    "UNION SELECT project FROM outside_memories UNION SELECT json_extract(data,'$.folder') FROM tool_sessions "
    "WHERE json_valid(data) AND json_extract(data,'$.folder') IS NOT NULL;"
    "SELECT kind,body,employee,tool,created FROM project_memories WHERE project=?1 AND hidden=0 AND seq NOT IN "
    "(SELECT seq FROM memory_marks WHERE retired=1 AND outside=0) UNION ALL SELECT kind,body,'直接对话',tool,created FROM "
    "outside_memories WHERE project=?1 AND hidden=0 AND (seq IS NULL OR seq NOT IN (SELECT seq FROM memory_marks "
    "WHERE retired=1 AND outside=1)) ORDER BY created DESC;"
    "SELECT data FROM business_records WHERE id=1;"
    "SELECT s.data,t.date,substr(t.reply, max(1, instr(lower(t.reply),lower(?2)) - max(0,(320-length(?2))/2)), "
    "320),t.seq,s.id FROM tool_sessions s JOIN tool_turns t ON t.session=s.id AND "
    "t.key=json_extract(s.data,'$.latestAnswerKey') WHERE s.owner IS NULL AND json_extract(s.data,'$.folder')=?1 "
    "AND t.reply<>'' AND (?2='' OR instr(lower(t.user),lower(?2)) OR instr(lower(t.reply),lower(?2))) ORDER BY "
    "coalesce(t.date,json_extract(s.data,'$.changed')+978307200) DESC, s.id;";
const std::string eventsStatement = "SELECT body FROM group_events ORDER BY seq;";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Lines of `count` copies of `statements` each, for the shell to run and time as one.
std::string lines(const std::string& statements, int count, int lineCount) {
    std::string text;
    for (int line = 0; line < lineCount; ++line) {
        for (int i = 0; i < count; ++i) text += statements + " ";
        text.back() = '\n';
    }
    return text;
}

void run(const fs::path& program, std::vector<std::string> arguments) {
    if (!Process(Process::Launch(program, std::move(arguments))).wait().succeeded())
        throw std::runtime_error(program.string() + " failed");
}

// The memory tool as an agent tool runs it: one request line at a time, waiting for each answer.
class MemoryTool {
public:
    MemoryTool(const fs::path& program, const fs::path& database, const fs::path& home) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        FileDescriptor childInput(input[0]), childOutput(output[1]);
        requests_.reset(input[1]);
        answers_.reset(output[0]);
        Process::Launch launch(program, {"--tool", "codex", "--database", database.string(), "--home", home.string()});
        launch.input = Process::Input::descriptor(childInput.get());
        launch.output = Process::Output::descriptor(childOutput.get());
        launch.error = Process::Output::descriptor(STDERR_FILENO);
        process_ = std::make_unique<Process>(std::move(launch));
    }

    ~MemoryTool() {
        requests_.reset();  // the end of input ends the program
        process_->wait(Process::Clock::now() + std::chrono::seconds(30));
    }

    // Milliseconds from writing the call to reading its answer line.
    double time(const std::string& tool, int id, Json::Object arguments = {}) {
        arguments.set("project", project);
        const std::string line =
            Json(Json::Object{{"jsonrpc", "2.0"},
                              {"id", id},
                              {"method", "tools/call"},
                              {"params", Json::Object{{"name", tool}, {"arguments", std::move(arguments)}}}})
                .write(JsonStyle::serializer) +
            "\n";
        const auto start = Clock::now();
        const std::string answer = exchange(line);
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (answer.find("\"isError\":false") == std::string::npos) throw std::runtime_error("tool error: " + answer);
        return milliseconds;
    }

    void ping(int id) { exchange("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"ping\"}\n"); }

    // A figure of the process's /proc status in MiB: "VmRSS" now, "VmHWM" the peak since it was
    // last reset.
    double mebibytes(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024;
        }
        throw std::runtime_error("no " + field + " in the memory tool's status");
    }

    // The peak resident size starts again from the present one.
    void resetPeak() const {
        std::ofstream("/proc/" + std::to_string(process_->pid()) + "/clear_refs") << "5";
    }

private:
    std::string exchange(const std::string& line) {
        if (::write(requests_.get(), line.data(), line.size()) != ssize_t(line.size())) throw std::runtime_error("write");
        std::string answer;
        char buffer[65536];
        while (answer.empty() || answer.back() != '\n') {
            const ssize_t count = ::read(answers_.get(), buffer, sizeof buffer);
            if (count <= 0) throw std::runtime_error("the memory tool ended");
            answer.append(buffer, std::size_t(count));
        }
        return answer;
    }

public:

private:
    FileDescriptor requests_, answers_;
    std::unique_ptr<Process> process_;
};

// The shell's ".timer" lines ("Run Time: real 0.003 user … sys …"): the real times, in milliseconds.
std::vector<double> shellTimes(const std::string& output) {
    std::vector<double> times;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Run Time: real ", 0) == 0) times.push_back(std::strtod(line.c_str() + 15, nullptr) * 1000);
    }
    return times;
}

struct MemoryFigures {
    double startUp = 0, peak = 0, idle = 0;  // MiB
};

// A new team of `events` events.
fs::path madeTeam(const fs::path& here, const fs::path& folder, std::uint64_t events) {
    const fs::path database = folder / ("team-" + std::to_string(events) + ".sqlite3");
    run(here / "make-team", {database.string(), "--members", "20", "--events", std::to_string(events)});
    return database;
}

// One conversation call: the sizes before, during and after it. The answer is followed by a
// ping, and the idle size is read two seconds later: the process gives back what a call freed
// once it has been idle for a second.
MemoryFigures memoryOfACall(const fs::path& here, const fs::path& folder, const fs::path& database) {
    MemoryFigures figures;
    MemoryTool tool(here.parent_path() / "brivel-memory", database, folder / "home");
    tool.ping(1);
    figures.startUp = tool.mebibytes("VmRSS");
    tool.resetPeak();
    tool.time("brivel_conversation", 2);
    figures.peak = tool.mebibytes("VmHWM");
    tool.ping(3);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    figures.idle = tool.mebibytes("VmRSS");
    return figures;
}

struct NoteFigures {
    double first = 0, later = 0;  // ms: the first note of the process, the median of the next ones
};

// Notes of one memory tool process, as an agent leaves them during a session, each another text.
NoteFigures noteTimes(const fs::path& here, const fs::path& folder, const fs::path& database) {
    constexpr int notes = 21;
    MemoryTool tool(here.parent_path() / "brivel-memory", database, folder / "home");
    std::vector<double> times;
    for (int id = 0; id < notes; ++id) {
        times.push_back(tool.time("brivel_remember", id,
                                  Json::Object{{"kind", "进度"}, {"text", "第 " + std::to_string(id) + " 步完成"}}));
    }
    return {times.front(), median(std::vector<double>(times.begin() + 1, times.end()))};
}

}  // namespace

int main() {
    try {
        const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
        const TemporaryFolder folder("brivel-bench-memory-");
        const fs::path database = folder.path() / "team.sqlite3";
        run(here / "make-team", {database.string(), "--members", "20", "--events", "20000", "--artifacts", "1000",
                                 "--memories", "5000"});
        fs::create_directory(folder.path() / "home");

        // Milliseconds per call, one figure for each batch.
        std::vector<double> recall, conversation, shellRecall, shellEvents;
        MemoryTool tool(here.parent_path() / "brivel-memory", database, folder.path() / "home");
        int id = 0;
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < batches; ++i) {
                double sum = 0;
                for (int j = 0; j < batch; ++j) sum += tool.time("brivel_recall", id++);
                recall.push_back(sum / batch);
            }
            if (round == 0)
                for (int i = 0; i < eventCalls; ++i) conversation.push_back(tool.time("brivel_conversation", id++));

            std::string script = ".output /dev/null\n.parameter set ?1 '" + project + "'\n.parameter set ?2 ''\n.timer on\n";
            script += lines(recallStatements, batch, batches);
            if (round == 0) script += lines(eventsStatement, eventBatch, eventCalls / eventBatch);
            Process::Launch launch("/usr/bin/env", {"sqlite3", "-readonly", database.string()});
            launch.input = Process::Input::bytes(script);
            launch.output = Process::Output::capture();
            // ".output /dev/null" sends the rows away; the timer lines still come to standard output.
            Process shell(std::move(launch));
            const Process::Result result = shell.wait();
            if (!result.succeeded()) throw std::runtime_error("sqlite3 failed");
            const std::vector<double> times = shellTimes(result.output);
            const std::size_t expected = batches + (round == 0 ? eventCalls / eventBatch : 0);
            if (times.size() != expected)
                throw std::runtime_error("unexpected sqlite3 timer output: " + std::to_string(times.size()) + " lines");
            for (std::size_t i = 0; i < times.size(); ++i) {
                if (i < batches) shellRecall.push_back(times[i] / batch);
                else shellEvents.push_back(times[i] / eventBatch);
            }
        }

        const double recallMedian = median(recall), conversationMedian = median(conversation);
        const double shellRecallMedian = median(shellRecall), shellEventsMedian = median(shellEvents);
        std::printf("brivel_recall: median %.3f ms per call (%d calls)\n", recallMedian, rounds * batches * batch);
        std::printf("brivel_conversation: median %.3f ms per call (%d calls)\n", conversationMedian, eventCalls);
        std::printf("sqlite3 shell, the recall's statements: median %.3f ms per recall\n", shellRecallMedian);
        std::printf("sqlite3 shell, reading the events: median %.3f ms per read\n", shellEventsMedian);
        std::printf("conversation over the events read: %.3f (goal at most 3)\n", conversationMedian / shellEventsMedian);
        double smallNote = 0;
        for (const std::uint64_t events : {2'000u, 100'000u, 1'000'000u}) {
            const fs::path team = madeTeam(here, folder.path(), events);
            if (events > 2'000u) {
                const MemoryFigures memory = memoryOfACall(here, folder.path(), team);
                std::printf(
                    "memory at %llu events: start-up %.1f MiB, conversation peak %.1f MiB, idle after it %.1f MiB "
                    "(idle over start-up %.2f)\n",
                    static_cast<unsigned long long>(events), memory.startUp, memory.peak, memory.idle,
                    memory.idle / memory.startUp);
            }
            const NoteFigures note = noteTimes(here, folder.path(), team);
            if (events == 2'000u) smallNote = note.later;
            std::printf("brivel_remember at %llu events: a note %.3f ms (median of 20; over the one at 2,000 events "
                        "%.2f, goal at most 3), the process's first note %.3f ms\n",
                        static_cast<unsigned long long>(events), note.later, note.later / smallNote, note.first);
            fs::remove(team);
        }
        std::printf("ratio %.3f\n", recallMedian / shellRecallMedian);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_memory_tool: %s\n", error.what());
        return 1;
    }
    return 0;
}
