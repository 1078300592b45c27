#pragma once

// Team files in the states a user's disk leaves them in, each made from one sound team, for
// the tests that open them through the workbench and through the memory tool. The cases are
// used by `user()`: as root, an ordinary account, so that modes bite; the cases that need a
// mount or a second account are skipped, with the reason, where they cannot be made.

#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Workspace/TeamFile.hpp"
#include "Support/Child.hpp"
#include "Support/Shell.hpp"

namespace brivel::testing {

struct TeamFileCase {
    std::string name;
    std::filesystem::path file;
    std::optional<std::string> skipped;  // why the case could not be made here
    // What opening it for reading and for writing must end in; nothing for a team that opens
    // (for writing: that a save or a note is written).
    std::optional<TeamFile::Fault> reading, writing;
    // What a workbench that opened it reads as the cause of a refused save.
    std::string obstacle;
};

class TeamFileCases {
public:
    // The account the cases are used by, and whether this process can become it.
    static bool switching() { return ::geteuid() == 0; }
    static uid_t user() { return switching() ? 65534 : ::geteuid(); }
    static gid_t group() { return switching() ? 65534 : ::getegid(); }

    // Runs `body` as user() in a child process and returns what it returned.
    static std::string asUser(const std::function<std::string()>& body) {
        return asUser([&](const std::function<void()>&) { return body(); }, {});
    }

    // The same, for a body that gives way to this process: each time it calls the pause it is
    // handed, the next of `changes` runs here (as root), and then the body goes on.
    static std::string asUser(const std::function<std::string(const std::function<void()>& pause)>& body,
                              std::vector<std::function<void()>> changes) {
        std::size_t next = 0;
        if (!switching()) return body([&] { changes.at(next++)(); });
        // The child writes a pause mark for each pause and, when done, a result mark and its result.
        constexpr char pauseMark = 'P', resultMark = 'R';
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("no pipe");
        const pid_t child = ::fork();
        if (child < 0) throw std::runtime_error("no child");
        if (child == 0) {
            ::close(up[0]);
            ::close(down[1]);
            std::string result(1, resultMark);
            const auto pause = [&] {
                char go = 0;
                if (::write(up[1], &pauseMark, 1) != 1 || ::read(down[0], &go, 1) != 1) ::_exit(1);
            };
            if (::setgroups(0, nullptr) != 0 || ::setgid(group()) != 0 || ::setuid(user()) != 0) {
                result += "could not become the user";
            } else {
                try {
                    result += body(pause);
                } catch (const std::exception& error) {
                    result += std::string("threw: ") + error.what();
                }
            }
            writeWhole(up[1], result);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        char mark = 0;
        while (::read(up[0], &mark, 1) == 1 && mark == pauseMark) {
            if (next < changes.size()) changes[next++]();
            const char go = 1;
            if (::write(down[1], &go, 1) != 1) break;
        }
        const std::string result = readWhole(up[0]);
        ::close(up[0]);
        ::close(down[1]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return mark == resultMark ? result : "the child ended before it gave its result";
    }

    // The program and arguments that run `program` as user().
    static std::pair<std::string, std::vector<std::string>> commandAsUser(const std::string& program,
                                                                          std::vector<std::string> arguments) {
        if (!switching()) return {program, std::move(arguments)};
        std::vector<std::string> wrapped = {"--reuid=" + std::to_string(user()), "--regid=" + std::to_string(group()),
                                            "--clear-groups", program};
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return {"/usr/bin/setpriv", std::move(wrapped)};
    }

    // Zeroes, in place, a page that the memory tool reads and the integrity test checks: the root
    // of the project memories.
    static void zeroPage(const std::filesystem::path& team) {
        const std::string page = runChecked("sqlite3 " + shellQuoted(team.string()) +
                                            " \"SELECT rootpage FROM sqlite_master WHERE name='project_memories'\"")
                                     .output;
        const std::string size = runChecked("sqlite3 " + shellQuoted(team.string()) + " 'PRAGMA page_size'").output;
        runChecked("dd if=/dev/zero of=" + shellQuoted(team.string()) + " bs=" + trimmed(size) +
                   " seek=" + std::to_string(std::stoll(page) - 1) + " count=1 conv=notrunc 2>/dev/null");
    }

    static std::string digest(const std::filesystem::path& file) {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) return "unreadable";
        const std::string bytes{std::istreambuf_iterator<char>(stream), {}};
        std::string text;
        for (const auto byte : Crypto::sha256(bytes)) {
            constexpr char digits[] = "0123456789abcdef";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
        return text;
    }

    // Every case, made from one sound team of a few members, events and memories in the project
    // "/work/app", made by the make-team tool.
    TeamFileCases() {
        namespace fs = std::filesystem;
        using Fault = TeamFile::Fault;
        fs::permissions(root_.path(), fs::perms(0755));
        const fs::path team = root_.path() / "source.sqlite3";
        runChecked(shellQuoted(std::string(BRIVEL_TOOLS) + "/make-team") + " " + shellQuoted(team.string()) +
                   " --members 3 --events 40 --memories 6 --project /work/app >/dev/null");
        const auto folder = [&](const std::string& name, bool owned = true) {
            const fs::path made = root_.path() / name;
            fs::create_directory(made);
            fs::permissions(made, fs::perms(0755));
            if (owned) own(made);
            return made;
        };
        const auto copy = [&](const fs::path& to, fs::perms mode = fs::perms(0600)) {
            fs::copy_file(team, to);
            fs::permissions(to, mode);
            own(to);
            return to;
        };

        // The control: a sound copy that the user owns.
        add({"sound team", copy(folder("sound") / "team.sqlite3"), {}, {}, {}, {}});

        const fs::path zeroed = copy(folder("zeroed") / "team.sqlite3");
        zeroPage(zeroed);
        add({"zeroed page", zeroed, {}, Fault::damaged, Fault::damaged, {}});

        const fs::path truncated = copy(folder("truncated") / "team.sqlite3");
        fs::resize_file(truncated, fs::file_size(truncated) / 2);
        add({"truncated", truncated, {}, Fault::damaged, Fault::damaged, {}});

        const fs::path readOnlyFile = copy(folder("read-only file") / "team.sqlite3", fs::perms(0444));
        add({"0444 file", readOnlyFile, std::nullopt, {}, Fault::readOnly, "文件是只读的"});

        const fs::path closedFolder = folder("read-only folder");
        const fs::path inClosedFolder = copy(closedFolder / "team.sqlite3", fs::perms(0644));
        fs::permissions(closedFolder, fs::perms(0555));
        closed_.push_back(closedFolder);
        add({"0555 folder", inClosedFolder, std::nullopt, {}, Fault::readOnly, "它所在的文件夹不可写"});

        // A read-only bind mount of a folder that holds a copy.
        const fs::path source = folder("mount source");
        copy(source / "team.sqlite3");
        const fs::path mounted = folder("read-only mount");
        std::optional<std::string> unmounted;
        if (::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            unmounted = std::string("no bind mount here: ") + std::strerror(errno);
        } else {
            mounts_.push_back(mounted);
            if (::mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                unmounted = std::string("no read-only remount here: ") + std::strerror(errno);
        }
        add({"read-only mount", mounted / "team.sqlite3", unmounted, {}, Fault::readOnly, "它所在的卷是只读的"});

        // A small memory file system, filled up after the copy.
        const fs::path full = folder("full disk");
        std::optional<std::string> small;
        const std::string options = "size=2m,mode=0755,uid=" + std::to_string(user()) + ",gid=" + std::to_string(group());
        if (::mount("tmpfs", full.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            small = std::string("no tmpfs mount here: ") + std::strerror(errno);
        } else {
            mounts_.push_back(full);
            copy(full / "team.sqlite3");
            std::ofstream filler(full / "filler", std::ios::binary);
            const std::string block(4096, '\0');
            while (filler.write(block.data(), std::streamsize(block.size()))) {
            }
        }
        add({"full disk", full / "team.sqlite3", small, Fault::full, Fault::full, {}});

        // Another account's team, in its private folder.
        const fs::path other = folder("other account", false);
        fs::copy_file(team, other / "team.sqlite3");
        fs::permissions(other, fs::perms(0700));
        std::optional<std::string> alone;
        if (!switching()) alone = "only root can use the cases as a second account";
        add({"other account's 0700 folder", other / "team.sqlite3", alone, Fault::unreadable, Fault::unreadable, {}});

        // Another account's team that others may read, in its own folder: it may change while
        // it is read, and no reader can make the journal that would keep up with that.
        const fs::path shared = folder("other account, shared", false);
        fs::copy_file(team, shared / "team.sqlite3");
        fs::permissions(shared / "team.sqlite3", fs::perms(0644));
        add({"other account's 0644 file in its 0755 folder", shared / "team.sqlite3", alone, Fault::unsettled,
             Fault::readOnly, "文件是只读的"});

        const fs::path text = folder("text") / "team.sqlite3";
        std::ofstream(text) << "这不是数据库\n";
        own(text);
        add({"text file", text, {}, Fault::notTeam, Fault::notTeam, {}});

        const fs::path foreign = folder("foreign") / "team.sqlite3";
        runChecked("sqlite3 " + shellQuoted(foreign.string()) +
                   " 'PRAGMA journal_mode=WAL; CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES(1);' >/dev/null");
        own(foreign);
        add({"SQLite WAL file of another program", foreign, {}, Fault::notTeam, Fault::notTeam, {}});

        add({"mistyped path", folder("missing") / "teem.sqlite3", {}, Fault::missing, Fault::missing, {}});
    }

    ~TeamFileCases() {
        for (const auto& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
        for (const auto& folder : closed_) {
            std::error_code ignored;
            std::filesystem::permissions(folder, std::filesystem::perms(0755), ignored);
        }
    }

    TeamFileCases(const TeamFileCases&) = delete;
    TeamFileCases& operator=(const TeamFileCases&) = delete;

    const std::vector<TeamFileCase>& all() const { return cases_; }

private:
    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    static void own(const std::filesystem::path& path) {
        if (switching() && ::chown(path.c_str(), user(), group()) != 0)
            throw std::runtime_error("cannot give " + path.string() + " to the user");
    }

    void add(TeamFileCase made) { cases_.push_back(std::move(made)); }

    TemporaryFolder root_{"brivel-team-cases-"};
    std::vector<std::filesystem::path> mounts_;
    std::vector<std::filesystem::path> closed_;
    std::vector<TeamFileCase> cases_;
};

}  // namespace brivel::testing
