#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/WorkingTree.hpp"
#include "Support/Environment.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::runChecked;
using testing::shellQuoted;

constexpr unsigned everything =
    WorkingTree::changes | WorkingTree::ignored | WorkingTree::tracked | WorkingTree::submodules;

// A committed repository with a folder below its top, its home its own.
class Repository {
public:
    Repository()
        : folder_("brivel-tree-"),
          environment_{{"HOME", folder_.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}, {"GIT_CONFIG_NOSYSTEM", "1"}} {
        fs::create_directories(root());
        shell("git init -q -b main && printf 'x\\n' > tracked.txt && mkdir sub && printf 'y\\n' > sub/inner.txt &&"
              " printf '*.log\\n' > .gitignore && printf 'z\\n' > sub/.gitignore && git add -A &&"
              " git -c user.name=t -c user.email=t@example.com commit -q -m first");
    }

    std::string root() const { return (folder_.path() / "repo").string(); }
    void shell(const std::string& command) const { runChecked("cd " + shellQuoted(root()) + " && " + command); }

private:
    TemporaryFolder folder_;
    testing::ScopedEnvironment environment_;
};

std::size_t peakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// Every file libgit2 opens for a status is read in the worker: one that would block its reader
// for ever, or that costs far more memory than its disk, ends the read at its bound and never
// reaches the caller.
TEST(WorkingTree, AFileThatBlocksOrSwellsItsReaderEndsAtTheBound) {
    const struct {
        const char* name;
        const char* setup;
    } cases[] = {
        {"a FIFO at the top's .gitignore", "rm .gitignore && mkfifo .gitignore"},
        {"a FIFO at a folder's .gitignore", "rm sub/.gitignore && mkfifo sub/.gitignore"},
        {"a FIFO at .gitattributes, read for a file whose time changed",
         "mkfifo .gitattributes && touch -d '2001-02-03 04:05:06' tracked.txt"},
        {"a FIFO at the index", "rm .git/index && mkfifo .git/index"},
        {"a FIFO at the configuration", "rm .git/config && mkfifo .git/config"},
        {"a FIFO at info/exclude", "rm -f .git/info/exclude && mkdir -p .git/info && mkfifo .git/info/exclude"},
        {"a FIFO at a ref", "rm .git/refs/heads/main && mkfifo .git/refs/heads/main"},
        {"a FIFO named by include.path", "mkfifo ../included && git config include.path \"$PWD/../included\""},
        {"a FIFO named by core.excludesFile", "mkfifo ../excludes && git config core.excludesFile \"$PWD/../excludes\""},
        {"a sparse 1 GiB .gitignore", "truncate -s 1G .gitignore"},
        {"a sparse 1 GiB index", "truncate -s 1G .git/index"},
    };
    const std::size_t peakBefore = peakResidentBytes();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Repository repository;
        repository.shell(each.setup);
        EXPECT_THROW(WorkingTree::read(repository.root(), everything, {.time = 1s}), WorkingTree::Bounded);
    }
    // The gigabytes were asked of the worker alone.
    EXPECT_LT(peakResidentBytes(), std::max<std::size_t>(peakBefore, std::size_t{512} << 20));
}

// A pack file of more than a gigabyte (its objects at the start, a hole, then its checksum: a
// sparse file that costs no disk) is read as git reads it; with too little memory for even a
// small window of it, the read ends at the bound, never as a repository that cannot be read.
TEST(WorkingTree, ReadsARepositoryWithAPackOfMoreThanAGigabyte) {
    Repository repository;
    repository.shell("printf 2 > tracked.txt && git repack -a -d -q && git prune-packed && python3 - <<'PY'\n"
                     "import glob, os\n"
                     "pack = glob.glob('.git/objects/pack/*.pack')[0]\n"
                     "data = open(pack, 'rb').read()\n"
                     "with open(pack, 'r+b') as out:\n"
                     "    out.seek(len(data) - 20 + (1 << 30) + (64 << 20))\n"
                     "    out.write(data[-20:])\n"
                     "    out.seek(len(data) - 20)\n"
                     "    out.write(bytes(20))\n"
                     "PY\n"
                     "test $(find .git/objects -type f -path '*/objects/[0-9a-f][0-9a-f]/*' | wc -l) -eq 0 &&"
                     " test $(stat -c %s .git/objects/pack/*.pack) -gt 1073741824 && git status --porcelain > /dev/null");
    const auto reading = WorkingTree::read(repository.root(), everything);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->changes, (std::vector<WorkingTree::Change>{{" M", "tracked.txt"}}));
    EXPECT_THROW(WorkingTree::read(repository.root(), everything, {.memory = std::size_t{8} << 20}), WorkingTree::Bounded);
}

// A copied repository differs from its index in every file's inode and times: each read still
// tells exactly what changed, in the worker and in this process alike, also once what the files
// hashed to is kept, and for an edit that leaves the size as it was.
TEST(WorkingTree, ACopiedRepositoryReadsAsItWas) {
    Repository repository;
    repository.shell("printf 'one\\n' > same.txt && printf 'two\\n' > edited.txt && git add -A &&"
                     " git -c user.name=t -c user.email=t@example.com commit -q -m more && cd .. &&"
                     " cp -r repo copy && touch -d '2001-02-03 04:05:06' copy/edited.txt");
    const std::string copy = repository.root() + "/../copy";
    // What a file hashed to is kept only once it has not changed for a while (a file changed
    // within the same tick of its times could change again unseen): the copy ages first, so that
    // the later reads use what the first one hashed.
    std::this_thread::sleep_for(2500ms);
    for (int read = 0; read < 3; ++read) {
        SCOPED_TRACE(read);
        const auto bounded = WorkingTree::read(copy, everything);
        ASSERT_TRUE(bounded);
        EXPECT_EQ(bounded->changes, std::vector<WorkingTree::Change>{});
        EXPECT_EQ(bounded, WorkingTree::readUnbounded(copy, everything));
    }
    // The same size, at once after the reads, and then back as it was.
    repository.shell("cd ../copy && printf 'owt\\n' > edited.txt");
    for (int read = 0; read < 2; ++read)
        EXPECT_EQ(WorkingTree::read(copy, everything)->changes, (std::vector<WorkingTree::Change>{{" M", "edited.txt"}}));
    repository.shell("cd ../copy && printf 'two\\n' > edited.txt");
    EXPECT_EQ(WorkingTree::read(copy, everything)->changes, std::vector<WorkingTree::Change>{});
}

// A tracked folder that became a link out of the repository, below the top (where opening the
// folder's path whole would follow it), leads the read nowhere: what it held reads as deleted, as
// git tells, and the same-named file where the link leads (a copy, so that its times differ from
// the index's) is never opened.
TEST(WorkingTree, ATrackedFolderThatBecameALinkLeadsNowhere) {
    Repository repository;
    repository.shell("mkdir sub/deeper && printf w > sub/deeper/inner.txt && git add -A &&"
                     " git -c user.name=t -c user.email=t@example.com commit -q -m deeper &&"
                     " cp -r sub ../outside && rm -r sub && ln -s ../outside sub");
    const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    ASSERT_GE(::inotify_add_watch(watch.get(), (repository.root() + "/../outside/deeper/inner.txt").c_str(),
                                  IN_OPEN | IN_ACCESS),
              0);
    const auto reading = WorkingTree::read(repository.root(), everything);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->changes, (std::vector<WorkingTree::Change>{{"??", "sub"},
                                                                  {" D", "sub/.gitignore"},
                                                                  {" D", "sub/deeper/inner.txt"},
                                                                  {" D", "sub/inner.txt"}}));
    char events[4096];
    EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "the file behind the link was opened";
    EXPECT_EQ(runChecked("cd " + shellQuoted(repository.root()) + " && git status --porcelain").output,
              " D sub/.gitignore\n D sub/deeper/inner.txt\n D sub/inner.txt\n?? sub\n");
}

TEST(WorkingTree, AnIndexThatClaimsMoreThanItHoldsIsRefusedInTheWorker) {
    Repository repository;
    // 104 bytes: the signature, version 2 and a count of 2,147,483,647 entries, then nothing.
    repository.shell("rm .git/index && { printf 'DIRC\\000\\000\\000\\002\\177\\377\\377\\377'; head -c 92 /dev/zero; }"
                     " > .git/index && test $(wc -c < .git/index) -eq 104");
    EXPECT_THROW(WorkingTree::read(repository.root(), everything, {.time = 5s}), WorkingTree::Unreadable);
}

// What is no repository file but sits where one is looked for, reached through a link or of a
// kind that has no content: the read ends, with a reading or a refusal, and never blocks.
TEST(WorkingTree, OtherFileKindsAtARepositorysPlacesEndTheRead) {
    const struct {
        const char* name;
        const char* setup;
    } cases[] = {
        {"a link to a device at .gitignore", "rm .gitignore && ln -s /dev/zero .gitignore"},
        {"a link to a device at the configuration", "rm .git/config && ln -s /dev/zero .git/config"},
        {"a socket at .gitignore",
         "rm .gitignore && python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\".gitignore\")'"},
        {"a link out of the repository at .gitattributes", "ln -s /etc/hostname .gitattributes"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Repository repository;
        repository.shell(each.setup);
        try {
            WorkingTree::read(repository.root(), everything, {.time = 5s});
        } catch (const WorkingTree::Unreadable&) {
            // A refusal is as good an end as a reading.
        }
    }
}

TEST(WorkingTree, ReadsInTheWorkerWhatItReadsInProcess) {
    Repository repository;
    repository.shell("printf 2 > tracked.txt && printf n > sub/new.txt && printf l > skip.log && mkdir -p deep/er &&"
                     " printf d > deep/er/file");
    for (const std::string& folder : {repository.root(), repository.root() + "/sub"}) {
        SCOPED_TRACE(folder);
        const auto bounded = WorkingTree::read(folder, everything);
        ASSERT_TRUE(bounded);
        EXPECT_EQ(bounded, WorkingTree::readUnbounded(folder, everything));
    }
    EXPECT_EQ(WorkingTree::read(repository.root() + "/.git", everything), std::nullopt);
}

// An index entry git would never write names no place of the working tree; libgit2 reads one
// from a crafted index, and joined to the folder it would name a file of this machine.
TEST(WorkingTree, LeavesOutIndexEntriesThatAreNoPlainPath) {
    Repository repository;
    repository.shell(R"sh(python3 - <<'PY'
import hashlib, struct, subprocess
blob = bytes.fromhex(subprocess.check_output(['git', 'hash-object', '-w', 'tracked.txt']).decode().strip())
entries = b''
paths = [b'/etc/passwd', b'tracked.txt']
for path in sorted(paths):
    entry = struct.pack('>10I', 0, 0, 0, 0, 0, 0, 0o100644, 0, 0, 2) + blob + struct.pack('>H', len(path)) + path
    entries += entry + b'\0' * (8 - len(entry) % 8)
data = b'DIRC' + struct.pack('>II', 2, len(paths)) + entries
open('.git/index', 'wb').write(data + hashlib.sha1(data).digest())
PY)sh");
    const auto reading = WorkingTree::read(repository.root(), everything);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->tracked, std::vector<std::string>{"tracked.txt"});
    for (const WorkingTree::Change& change : reading->changes) {
        EXPECT_FALSE(change.path.starts_with('/')) << change.path;
        EXPECT_EQ(change.path.find(".."), std::string::npos) << change.path;
    }
}

}  // namespace
}  // namespace brivel
