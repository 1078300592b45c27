#include "BrivelCore/Foundation/ProcessTree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Leftovers.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel::ProcessTree {

namespace {

constexpr std::size_t walkLimit = 4096;

struct Entry {
    pid_t pid;
    pid_t parent;
    pid_t group;
    unsigned long long started;  // in clock ticks since boot; tells two holders of one PID apart
};

std::optional<Entry> readEntry(pid_t pid) {
    const std::optional<Leftovers::ProcessStat> stat = Leftovers::processStat(AT_FDCWD, ("/proc/" + std::to_string(pid)).c_str());
    if (!stat) return std::nullopt;
    return Entry{pid, stat->parent, stat->group, stat->started};
}

// Every process /proc lists now; one that ends while it is read is simply missing.
std::vector<Entry> processTable() {
    std::vector<Entry> table;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return table;
    while (const dirent* item = ::readdir(folder)) {
        if (const auto pid = Text::number<pid_t>(item->d_name)) {
            if (auto entry = readEntry(*pid)) table.push_back(*entry);
        }
    }
    ::closedir(folder);
    return table;
}

std::vector<pid_t> walk(pid_t root, const std::vector<Entry>& table) {
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    for (const Entry& entry : table) children[entry.parent].push_back(entry.pid);

    std::vector<pid_t> stack{root};
    std::vector<pid_t> found;
    std::unordered_set<pid_t> seen;
    while (!stack.empty()) {
        const pid_t current = stack.back();
        stack.pop_back();
        if (found.size() >= walkLimit) break;
        const auto listed = children.find(current);
        if (listed == children.end()) continue;
        for (const pid_t child : listed->second) {
            if (child == root || !seen.insert(child).second) continue;
            found.push_back(child);
            stack.push_back(child);
        }
    }
    std::reverse(found.begin(), found.end());
    return found;
}

// The descendants of `root`, deepest first, then the other members of its process group (which
// may have lost their parent below it), each after the processes below it; each held by a pidfd.
std::vector<FileDescriptor> snapshot(pid_t root) {
    const std::vector<Entry> table = processTable();
    std::unordered_map<pid_t, unsigned long long> started;
    for (const Entry& entry : table) started[entry.pid] = entry.started;
    std::vector<pid_t> pids = walk(root, table);
    std::unordered_set<pid_t> listed(pids.begin(), pids.end());
    for (const Entry& entry : table) {
        if (entry.group != root || entry.pid == root || listed.contains(entry.pid)) continue;
        for (const pid_t below : walk(entry.pid, table)) {
            if (listed.insert(below).second) pids.push_back(below);
        }
        if (listed.insert(entry.pid).second) pids.push_back(entry.pid);
    }

    std::vector<FileDescriptor> members;
    for (const pid_t pid : pids) {
        FileDescriptor pidfd(::pidfd_open(pid, 0));
        if (!pidfd) continue;  // it ended after the listing
        // The pidfd names whoever held the PID when it was opened; keep it only when that is
        // still the process that was listed, not a newcomer that took a freed PID.
        const auto now = readEntry(pid);
        if (!now || now->started != started[pid]) continue;
        members.push_back(std::move(pidfd));
    }
    return members;
}

void send(const std::vector<FileDescriptor>& members, int number, bool onlyAlive) {
    for (const FileDescriptor& pidfd : members) {
        if (!onlyAlive || !Leftovers::ended(pidfd)) Leftovers::signal(pidfd, number);
    }
}

}  // namespace

std::vector<pid_t> descendants(pid_t root) { return walk(root, processTable()); }

namespace {

// Stopping never fails: a watch that cannot be read counts as a program still running, so the
// stop runs its full course instead.
bool running(Process& process) {
    try {
        return process.running();
    } catch (const std::exception&) {
        return true;
    }
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// TERM to `members` (and to the program while it runs), up to 1 s for all of them to end, then
// KILL to what is left and to the whole group, and up to 2 s more.
void end(Process& process, const std::vector<FileDescriptor>& members) {
    // TERM goes to each process once: some tools take a second one as an order to quit at once.
    send(members, SIGTERM, false);
    if (running(process)) process.signal(SIGTERM);

    const auto anyAlive = [&members] { return !std::all_of(members.begin(), members.end(), Leftovers::ended); };
    for (int pass = 0; pass < 20 && (running(process) || anyAlive()); ++pass) pause();

    // The group also reaches members that appeared after the snapshot.
    send(members, SIGKILL, true);
    process.signalGroup(SIGKILL);
    for (int pass = 0; pass < 40 && (running(process) || anyAlive()); ++pass) pause();
}

}  // namespace

void stop(Process& process) {
    if (!running(process)) return;
    if (process.tied()) {
        // Its keeper ends the tree, with the order that leaves no helper going on: TERM to it, and
        // up to 3 s before the stop goes on as for any program.
        process.signal(SIGTERM);
        for (int pass = 0; pass < 60 && running(process); ++pass) pause();
        if (!running(process)) return;
    }
    end(process, snapshot(process.pid()));
}

void stopAll(Process& process) {
    if (process.waited()) return;  // its group's number may belong to someone else by now
    stop(process);
    // What the program started may have appeared during the stop, or outlived a program that had
    // already ended: each round takes what is left, until nothing is.
    for (int round = 0; round < 3; ++round) {
        const std::vector<FileDescriptor> members = snapshot(process.pid());
        if (members.empty()) return;
        end(process, members);
    }
}

}  // namespace brivel::ProcessTree
