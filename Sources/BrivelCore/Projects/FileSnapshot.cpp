#include "BrivelCore/Projects/FileSnapshot.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <cstdlib>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Process.hpp"

namespace brivel {

namespace {

// The places git is looked for; the search path is not used.
std::optional<std::filesystem::path> installedGit() {
    const std::array<std::filesystem::path, 4> candidates = {
        "/opt/homebrew/bin/git", "/usr/local/bin/git", "/usr/bin/git", Paths::home() / ".local/bin/git"};
    for (const auto& candidate : candidates)
        if (Files::isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

// git sees only what it needs: no GIT_DIR, GIT_WORK_TREE, GIT_CONFIG_PARAMETERS or external diff
// inherited from this process can point it at another repository or make it run something.
Process::Environment gitEnvironment() {
    Process::Environment environment = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", Paths::home().string()},
        {"LC_ALL", "C"},
        {"GIT_OPTIONAL_LOCKS", "0"},  // a status read takes no lock and leaves the index as it is
        {"GIT_TERMINAL_PROMPT", "0"},
        // A repository that declares itself a partial clone fetches missing objects on demand,
        // through a transport command its own configuration names; newer git stops here, older
        // git at protocol.allow below.
        {"GIT_NO_LAZY_FETCH", "1"},
    };
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) environment["XDG_CONFIG_HOME"] = config;
    return environment;
}

std::string trimmedOfLineBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && (text[start] == '\n' || text[start] == '\r')) ++start;
    return text.substr(start);
}

std::vector<std::string> records(const std::string& output) {
    std::vector<std::string> found;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\0', start);
        if (end == std::string::npos) end = output.size();
        if (end > start) found.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

std::string stamp(const std::string& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return "-";
    return std::to_string(status.st_size) + "." + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

}  // namespace

std::optional<FileSnapshot> FileSnapshot::capture(const std::string& folder) {
    const auto program = installedGit();
    if (!program) return std::nullopt;
    return read(folder, Git{*program});
}

std::optional<FileSnapshot> FileSnapshot::capture(const std::string& folder, const Git& git) { return read(folder, git); }

std::optional<std::string> FileSnapshot::git(const std::vector<std::string>& arguments, const std::string& folder,
                                             const Git& how) {
    // Nothing the repository configures may run: the folder was just written by an agent, and
    // its .git/config or .gitattributes can name any command. Hooks, the file-system monitor,
    // background maintenance, the pager and every transport (a lazy fetch would start the
    // repository's upload-pack or ssh command) are switched off here; filters by name in `read`.
    std::vector<std::string> all = {"--no-pager",
                                    "-c", "core.fsmonitor=false",
                                    "-c", "core.hooksPath=/dev/null",
                                    "-c", "maintenance.auto=false",
                                    "-c", "gc.auto=0",
                                    "-c", "protocol.allow=never",
                                    "-C", folder};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Process::Launch launch(how.program, std::move(all));
    launch.environment = gitEnvironment();
    launch.output = Process::Output::capture();
    try {
        Process process(std::move(launch));
        // At the limit the process is stopped with everything it started.
        const Process::Result result = process.wait(Process::Clock::now() + how.limit);
        if (result.timedOut || !result.succeeded()) return std::nullopt;
        return result.output;
    } catch (const std::system_error&) {
        return std::nullopt;  // git could not be started: no report
    }
}

std::optional<FileSnapshot> FileSnapshot::read(const std::string& folder, const Git& how, int depth) {
    const auto prefixOutput = git({"rev-parse", "--show-prefix"}, folder, how);
    if (!prefixOutput) return std::nullopt;
    const std::string prefix = trimmedOfLineBreaks(*prefixOutput);
    if (depth > 0 && !prefix.empty()) return std::nullopt;  // a submodule not checked out

    // Every filter driver that any configuration of the repository names is emptied, so that
    // status compares file contents as they are instead of running the driver's command.
    std::vector<std::string> status;
    if (const auto names = git({"config", "-z", "--name-only", "--get-regexp", R"(^filter\.)"}, folder, how)) {
        std::set<std::string> drivers;
        for (const std::string& key : records(*names)) {
            const std::size_t dot = key.rfind('.');
            if (dot > 7) drivers.insert(key.substr(7, dot - 7));  // "filter.<driver>.<variable>"
        }
        for (const std::string& driver : drivers)
            for (const char* variable : {"clean", "smudge", "process"})
                status.insert(status.end(), {"-c", "filter." + driver + "." + variable + "="});
        for (const std::string& driver : drivers)
            status.insert(status.end(), {"-c", "filter." + driver + ".required=false"});
    }
    // Here submodules are compared by their recorded commit only: git would look inside them with
    // a git of their own, under their own configuration. addSubmodules looks inside them instead.
    status.insert(status.end(), {"status", "--porcelain=v1", "-z", "--no-renames", "--untracked-files=all",
                                 "--ignore-submodules=dirty", "--", "."});
    const auto output = git(status, folder, how);
    if (!output) return std::nullopt;

    FileSnapshot snapshot;
    for (const std::string& record : records(*output)) {
        if (record.size() <= 3) continue;
        std::string key = record.substr(3);
        if (!prefix.empty() && key.starts_with(prefix)) key.erase(0, prefix.size());
        snapshot.entries[key] = record.substr(0, 2) + stamp(folder + "/" + key);
    }
    addSubmodules(snapshot, folder, prefix, how, depth);
    return snapshot;
}

void FileSnapshot::addSubmodules(FileSnapshot& snapshot, const std::string& folder, const std::string& prefix,
                                 const Git& how, int depth) {
    // Deeper than this, submodules of submodules are compared by their commits only.
    constexpr int depthLimit = 8;
    if (depth >= depthLimit) return;
    // A working tree without .gitmodules at its top has no submodules to look into, and costs
    // no more git here. ".." is taken by the kernel from the folder's real place, as git takes
    // the prefix.
    std::string top = folder;
    for (const char c : prefix)
        if (c == '/') top += "/..";
    struct stat status {};
    if (::lstat((top + "/.gitmodules").c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;

    // The index's submodule entries inside the folder, paths relative to it.
    const auto listed = git({"ls-files", "-z", "--stage", "--", "."}, folder, how);
    if (!listed) return;
    for (const std::string& record : records(*listed)) {
        const std::size_t tab = record.find('\t');
        if (!record.starts_with("160000 ") || tab == std::string::npos) continue;
        const std::string path = record.substr(tab + 1);
        // Each folder on the way is a real folder, not a link out of the working tree, and the
        // submodule is checked out (its .git is there).
        bool inside = true;
        for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
            const std::string step = folder + "/" + path.substr(0, end);
            inside = ::lstat(step.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            if (!inside || end == std::string::npos) break;
        }
        if (!inside || ::lstat((folder + "/" + path + "/.git").c_str(), &status) != 0) continue;
        const auto inner = read(folder + "/" + path, how, depth + 1);
        if (!inner) continue;  // its git gave no report: its commit alone shows above
        for (const auto& [key, entry] : inner->entries) snapshot.entries[path + "/" + key] = entry;
    }
}

std::vector<std::string> FileSnapshot::changes(const FileSnapshot& to) const {
    std::vector<std::string> changed;
    for (const auto& [path, entry] : entries) {
        const auto other = to.entries.find(path);
        if (other == to.entries.end() || other->second != entry) changed.push_back(path);
    }
    for (const auto& [path, entry] : to.entries)
        if (!entries.contains(path)) changed.push_back(path);
    std::sort(changed.begin(), changed.end());
    return changed;
}

}  // namespace brivel
