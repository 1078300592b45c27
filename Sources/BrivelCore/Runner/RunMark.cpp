#include "BrivelCore/Runner/RunMark.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <system_error>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Leftovers.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view markPrefix = "run-";
constexpr std::string_view markSuffix = ".mark";

std::vector<fs::path> markFolders() {
    return {Paths::applicationSupport() / "Brivel" / "Runs", Paths::temporaryFolder() / "Brivel" / "Runs"};
}

// Ends the holders of `file`, a mark nobody locks any more, and removes it; one that is locked
// (its run lives) is left alone.
void clearIfAbandoned(const fs::path& file) {
    // A write lock on the owner's byte is had only when neither owner nor keeper lives, and keeps
    // another clearing away meanwhile.
    const FileDescriptor mark(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!mark || !Leftovers::lockByte(mark.get(), Leftovers::ownerByte, true)) return;
    struct stat identity;
    if (::fstat(mark.get(), &identity) != 0 || !S_ISREG(identity.st_mode)) return;
    Leftovers::kill(identity, Leftovers::toolByte);
    ::unlink(file.c_str());
}

// Ends the control groups whose keeper is gone.
void clearControlGroups() {
    const auto base = Leftovers::controlGroupBase();
    if (!base) return;
    std::error_code error;
    for (fs::directory_iterator item(*base, error), end; !error && item != end; item.increment(error)) {
        const std::string name = item->path().filename().string();
        if (!name.starts_with(Leftovers::controlGroupPrefix)) continue;
        const std::string pid = name.substr(std::string_view(Leftovers::controlGroupPrefix).size());
        std::string stat;
        try {
            stat = Files::readFile("/proc/" + pid + "/stat");
        } catch (const std::exception&) {
            // No such process: its keeper is gone.
        }
        // "PID (brivel-keeper) STATE …"; a keeper that has ended but is not reaped is gone too.
        const std::string_view named = "(brivel-keeper) ";
        const std::size_t at = stat.find(named);
        const bool keeperLives = at != std::string::npos && at + named.size() < stat.size() &&
                                 stat[at + named.size()] != 'Z' && stat[at + named.size()] != 'X';
        if (!keeperLives) Leftovers::endControlGroup(item->path().string());
    }
}

}  // namespace

std::optional<RunMark> RunMark::make() {
    for (const fs::path& folder : markFolders()) {
        try {
            Files::createFolder(folder);
        } catch (const fs::filesystem_error&) {
            continue;
        }
        const std::string name = std::string(markPrefix) + UUID().text();
        const fs::path part = folder / (name + ".part");
        FileDescriptor held(::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!held) continue;
        // Locked before it takes its name, so that no one takes it for an abandoned mark.
        const fs::path file = folder / (name + std::string(markSuffix));
        if (!Leftovers::lockByte(held.get(), Leftovers::ownerByte, false) ||
            ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
            ::unlink(part.c_str());
            continue;
        }
        return RunMark(file, std::move(held));
    }
    return std::nullopt;
}

void RunMark::clearAbandoned() {
    for (const fs::path& folder : markFolders()) {
        std::error_code error;
        for (fs::directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
            const std::string name = item->path().filename().string();
            if (name.starts_with(markPrefix) && name.ends_with(markSuffix)) clearIfAbandoned(item->path());
        }
    }
    clearControlGroups();
}

RunMark::~RunMark() {
    if (!held_) return;
    // The keeper has stopped every holder before it ended, unless it was killed: only when a tool's
    // process still holds its lock are the holders looked for, which takes a look at every
    // process's open files.
    const FileDescriptor probe(::open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat identity;
    if ((!probe || !Leftovers::lockByte(probe.get(), Leftovers::toolByte, true)) && ::fstat(held_.get(), &identity) == 0) {
        Leftovers::kill(identity, Leftovers::toolByte);
    }
    ::unlink(file_.c_str());
}

}  // namespace brivel
