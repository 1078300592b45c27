/*
 * Captures the state of throwaway git repositories and checks which files a snapshot lists, how
 * two snapshots differ, and that capturing starts no command a repository configures. Each test
 * arranges files through Repository, calls FileSnapshot::capture on a folder and reads the
 * entries, which map a path to two status letters followed by a stamp. Expected letters are either
 * written out or taken from git itself through gitStatus. Tests about configured commands use a
 * marker file: where plain git status is expected to run the command, they first show that it
 * does, then delete the marker, capture, and require that it stays absent. File times must be
 * renewed between those two steps, because a status may record the times it has checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Projects/FileSnapshot.hpp"
#include "Support/Environment.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::runChecked;
using testing::shellQuoted;
using Strings = std::vector<std::string>;

// A git repository in a temporary folder, with a home folder of its own so that no global git
// configuration of the machine takes part.
class Repository {
public:
    // The initialisers rely on the order in which the members are declared: home_ is built from
    // folder_, and environment_ from home_. Destruction runs the other way, so environment_ goes
    // before the folder its HOME points into.
    Repository()
        : folder_("brivel-snapshot-"),
          home_((folder_.path() / "home").string()),
          environment_{{"HOME", home_}, {"XDG_CONFIG_HOME", std::nullopt}, {"GIT_CONFIG_NOSYSTEM", "1"}} {
        // The home folder lies beside the repository, not in it, so it does not show up as an
        // untracked folder.
        fs::create_directories(home_);
        fs::create_directories(root());
        git("init -q");
        // With an empty home folder there is no global identity to fall back on, and git commit
        // needs one.
        git("config user.name Tester");
        git("config user.email tester@example.com");
    }

    // One level below the temporary folder, so that paths such as root() + "/../marker" land
    // outside the working tree and do not appear in a status.
    std::string root() const { return (folder_.path() / "repo").string(); }
    std::string at(const std::string& relative) const { return root() + "/" + relative; }

    // The arguments reach the shell as they are: callers quote paths themselves and may chain
    // further commands, as commitAll does with &&.
    void git(const std::string& arguments) const { runChecked("cd " + shellQuoted(root()) + " && git " + arguments); }
    void shell(const std::string& command) const { runChecked("cd " + shellQuoted(root()) + " && " + command); }
    void write(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(at(relative)).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the content is on file
        // before a following git command reads it. Existing content is replaced.
        std::ofstream(at(relative), std::ios::binary) << content;
    }
    // git commit fails when nothing has changed, so a call needs at least one new or edited file
    // before it.
    void commitAll() const { git("add -A && git commit -q -m snapshot"); }
    // A new time for the file, its content unchanged: the next status compares the content,
    // which runs the clean filter.
    void retime(const std::string& relative) {
        // The year grows with each call: the first gives 2001-02-03, the second 2002-02-03. A
        // repeated time could match what the index already holds, and git would then skip the
        // content comparison.
        shell("touch -d '" + std::to_string(2001 + retimed_++) + "-02-03 04:05:06' " + shellQuoted(relative));
    }
    // What the user's own git status prints, the file-system monitor off, so that what else the
    // repository configures runs; nothing when it fails.
    std::string plainStatus() const {
        // Goes through runShell because a failing status is an accepted result here, for instance
        // when a fetch is made to fail.
        return testing::runShell("cd " + shellQuoted(root()) + " && git -c core.fsmonitor=false status --porcelain 2>/dev/null")
            .output;
    }

private:
    TemporaryFolder folder_;
    std::string home_;
    testing::ScopedEnvironment environment_;
    int retimed_ = 0;
};

TEST(FileSnapshot, IsAbsentOutsideAWorkingTree) {
    TemporaryFolder folder("brivel-snapshot-");
    EXPECT_EQ(FileSnapshot::capture(folder.path().string()), std::nullopt);
}

// Follows a run from a snapshot before it to one after it, taken from the app folder. kept.txt is
// modified before the first snapshot and left alone afterwards, so it appears in both with the
// same entry and must not count as touched.
TEST(FileSnapshot, TellsWhichFilesARunTouched) {
    Repository repository;
    repository.write("app/kept.txt", "kept\n");
    repository.write("app/edited.txt", "one\n");
    repository.write("app/gone.txt", "gone\n");
    repository.write("app/old name.txt", "moved\n");
    repository.write("other/sibling.txt", "x\n");
    repository.commitAll();
    repository.write("app/kept.txt", "modified before the run\n");
    repository.write("app/edited.txt", "modified before\n");
    repository.write("other/sibling.txt", "changed\n");

    const auto clean = FileSnapshot::capture(repository.at("app"));
    ASSERT_TRUE(clean);
    // Only kept.txt and edited.txt: gone.txt and "old name.txt" still match the commit at this
    // point and have no entry.
    EXPECT_EQ(clean->entries.size(), 2u);  // the sibling folder's file is not part of it
    // The first letter is the staged state and the second the working tree, so a blank followed by
    // M is an edit that was not staged.
    EXPECT_EQ(clean->entries.at("kept.txt").substr(0, 2), " M");

    // Gives the second write of edited.txt a later file time than the first, even where the file
    // system keeps times coarsely.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    repository.write("app/edited.txt", "modified again by the run\n");
    repository.shell("rm app/gone.txt && mv 'app/old name.txt' 'app/new name.txt'");
    repository.write("app/deep/new/file.txt", "new\n");
    const auto after = FileSnapshot::capture(repository.at("app"));
    ASSERT_TRUE(after);
    // A deleted file has nothing to stamp, so a dash stands after the letters.
    EXPECT_EQ(after->entries.at("gone.txt"), " D-");
    // A rename is not paired up: the old path is listed as deleted and the new one as untracked,
    // and both count as changes.
    EXPECT_EQ(after->entries.at("old name.txt"), " D-");
    EXPECT_EQ(after->entries.at("new name.txt").substr(0, 2), "??");
    EXPECT_NE(after->entries.at("new name.txt"), "?\?-");
    // Paths come out sorted, and the new file is named in full instead of by its topmost new
    // folder. Files that were clean before, such as gone.txt, count because an entry is present on
    // one side only.
    EXPECT_EQ(clean->changes(*after),
              (Strings{"deep/new/file.txt", "edited.txt", "gone.txt", "new name.txt", "old name.txt"}));
    // The comparison is symmetric, so it does not matter which snapshot is the earlier one.
    EXPECT_EQ(after->changes(*clean), clean->changes(*after));
    EXPECT_TRUE(after->changes(*after).empty());
}

// A clean tree gives a snapshot with no entries, which callers can tell apart from the absent
// result outside a working tree.
TEST(FileSnapshot, CleanTreeIsAnEmptySnapshot) {
    Repository repository;
    repository.write("a.txt", "a\n");
    repository.commitAll();
    const auto first = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->entries.empty());
    EXPECT_TRUE(first->changes(*FileSnapshot::capture(repository.root())).empty());
}

TEST(FileSnapshot, KeysOddNamesByTheirRawBytes) {
    Repository repository;
    repository.write("seed.txt", "seed\n");
    repository.commitAll();
    // Two names that differ only in bytes that are not UTF-8, and names git would otherwise quote.
    repository.shell(R"sh(printf 1 > "$(printf 'bad\377')" && printf 22 > "$(printf 'bad\376')")sh");
    repository.write("with \"quotes\" and spaces.txt", "q");
    repository.write("星图 说明.md", "s");
    const auto snapshot = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(snapshot);
    // The two byte names, the quoted name and the Chinese name; seed.txt is committed and
    // unchanged.
    EXPECT_EQ(snapshot->entries.size(), 4u);
    // The same bytes as the octal escapes in the shell command: 377 is 0xff and 376 is 0xfe. Keys
    // converted to valid text could merge the two names into one.
    const std::string first = "bad\xff", second = "bad\xfe";
    ASSERT_TRUE(snapshot->entries.contains(first));
    ASSERT_TRUE(snapshot->entries.contains(second));
    // After the letters comes the size in bytes and a dot. printf 1 wrote one byte and printf 22
    // wrote two, hence the 2 in the other entry.
    EXPECT_TRUE(snapshot->entries.at(first).starts_with("??1."));  // stamped: the file's size is 1
    EXPECT_TRUE(snapshot->entries.at(second).starts_with("??2."));
    EXPECT_TRUE(snapshot->entries.contains("with \"quotes\" and spaces.txt"));
    EXPECT_TRUE(snapshot->entries.contains("星图 说明.md"));
}

TEST(FileSnapshot, RunsNoCommandTheRepositoryConfigures) {
    Repository repository;
    // Committed before the filter has a command, so the commit itself does not create the marker.
    repository.write(".gitattributes", "*.txt filter=evil\n");
    repository.write("notes.txt", "same content\n");
    repository.commitAll();
    const std::string marker = repository.root() + "/../filter-ran";
    // The command leaves the marker and then passes the content through with cat, so a file run
    // through it still equals what was committed.
    repository.git("config filter.evil.clean " + shellQuoted("touch " + marker + "; cat"));
    repository.git("config filter.evil.required true");
    // A second command with the same marker. plainStatus switches the monitor off, so the marker
    // it leaves can only come from the filter.
    repository.git("config core.fsmonitor " + shellQuoted("touch " + marker + "; false"));

    repository.retime("notes.txt");
    repository.plainStatus();
    ASSERT_TRUE(fs::exists(marker)) << "the fixture must run its filter under a plain status";
    // From here on, the marker can only exist if capturing creates it.
    fs::remove(marker);

    // The plain status may have recorded the file's time as checked. Without a new time the
    // capture would have no reason to look at the content, and the test would pass without testing
    // anything.
    repository.retime("notes.txt");
    const auto snapshot = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(snapshot->entries.empty());  // the content is what was committed
}

// Runs the same fixture for two transports, each naming its command through a different setting.
// Only the marker is checked, not what the capture returns.
TEST(FileSnapshot, NeverFetchesWhatAPartialCloneLacks) {
    // A repository declaring itself a partial clone, one tree left out and no index: status
    // fetches the tree from the promised remote, through the command that remote names.
    const struct {
        const char* url;
        const char* variable;  // the configuration that names the command
    } remotes[] = {{"/nowhere/origin.git", "remote.origin.uploadpack"}, {"ssh://example.invalid/origin.git", "core.sshCommand"}};
    for (const auto& remote : remotes) {
        SCOPED_TRACE(remote.variable);
        Repository repository;
        repository.write("lib/a.txt", "a\n");
        repository.write("top.txt", "b\n");
        repository.commitAll();
        // Deletes the loose object of the lib tree. A loose object is stored under the first two
        // digits of its hash, so a hash abcd… gives .git/objects/ab/cd…: the inner expansion drops
        // two digits and the outer one keeps just those two.
        repository.shell("tree=$(git rev-parse HEAD:lib) && rm .git/objects/${tree%${tree#??}}/${tree#??} .git/index");
        const std::string marker = repository.root() + "/../fetched";
        repository.git("config core.repositoryformatversion 1");
        repository.git("config extensions.partialClone origin");
        repository.git("config remote.origin.promisor true");
        repository.git(std::string("config remote.origin.url ") + remote.url);
        // The command ends in false, so the fetch fails after leaving its marker and the tree
        // stays missing for the capture.
        repository.git(std::string("config ") + remote.variable + " " + shellQuoted("touch " + marker + "; false"));

        repository.plainStatus();
        // Without this check a fixture that had stopped fetching would let the test pass for the
        // wrong reason.
        ASSERT_TRUE(fs::exists(marker)) << "the fixture must fetch under a plain status";
        fs::remove(marker);

        FileSnapshot::capture(repository.root());
        EXPECT_FALSE(fs::exists(marker));
    }
}

// Checks a checked-out submodule in four steps: its files appear one by one, its configured
// commands stay unused, keys follow the folder captured, and a link put in its place is not
// entered.
TEST(FileSnapshot, LooksInsideSubmodulesWithTheSameCare) {
    Repository library;
    library.write(".gitattributes", "*.txt filter=evil\n");
    library.write("file.txt", "one\n");
    library.write("same.txt", "same content\n");
    library.commitAll();
    Repository repository;
    repository.write("top.txt", "top\n");
    repository.commitAll();
    // Only this setup may clone over the file transport.
    repository.git("-c protocol.file.allow=always submodule add -q " + shellQuoted(library.root()) + " vendor/sm");
    repository.git("commit -q -m submodule");
    // The submodule's own configuration names commands, as an agent could have written it.
    const std::string marker = repository.root() + "/../submodule-ran";
    // These settings go into the submodule's configuration, not the outer repository's, so looking
    // inside is what would bring them into play.
    repository.shell("cd vendor/sm && git config filter.evil.clean " + shellQuoted("touch " + marker + "; cat") +
                     " && git config filter.evil.required true && git config core.fsmonitor " +
                     shellQuoted("touch " + marker + "; false"));

    repository.write("vendor/sm/file.txt", "edited\n");
    repository.write("vendor/sm/new.txt", "new\n");
    // The content stays as committed, so this file gives the filter something to do without adding
    // an entry.
    repository.retime("vendor/sm/same.txt");
    // Plain git gives one line for the whole submodule, where the snapshot below lists the files
    // inside it.
    ASSERT_EQ(repository.plainStatus(), " M vendor/sm\n") << "plain git reports the submodule as modified";
    ASSERT_TRUE(fs::exists(marker)) << "plain git must run the submodule's filter";
    fs::remove(marker);
    // Renewed because the plain status may have refreshed the submodule's index; the capture must
    // again face a file whose content needs comparing.
    repository.retime("vendor/sm/same.txt");

    const auto before = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(before);
    EXPECT_FALSE(fs::exists(marker));
    // The edited and the new file only. Neither same.txt, which merely has a new time, nor
    // vendor/sm itself has an entry.
    EXPECT_EQ(before->entries.size(), 2u);
    // "edited" and its newline make 7 bytes, "new" and its newline 4.
    EXPECT_TRUE(before->entries.at("vendor/sm/file.txt").starts_with(" M7."));
    EXPECT_TRUE(before->entries.at("vendor/sm/new.txt").starts_with("??4."));
    // From a folder below the top, the keys are relative to it.
    const auto below = FileSnapshot::capture(repository.at("vendor"));
    ASSERT_TRUE(below);
    // The key loses the leading vendor/, but the letters and the stamp are the same from either
    // folder.
    EXPECT_EQ(below->entries.at("sm/file.txt"), before->entries.at("vendor/sm/file.txt"));

    repository.write("vendor/sm/file.txt", "edited again\n");
    const auto after = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(after);
    EXPECT_FALSE(fs::exists(marker));
    // new.txt was not written again, so its entry is equal in both snapshots and drops out.
    EXPECT_EQ(before->changes(*after), Strings{"vendor/sm/file.txt"});

    // A link in the submodule's place leads out of the working tree: not followed.
    library.write("stray.txt", "x");
    // The library holds the untracked stray.txt, which would be listed under vendor/sm if the link
    // were followed.
    repository.shell("rm -rf vendor/sm && ln -s " + shellQuoted(library.root()) + " vendor/sm");
    const auto linked = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(linked);
    EXPECT_FALSE(linked->entries.contains("vendor/sm/stray.txt"));
}

// Both variables point git at another repository, whose elsewhere.txt would be listed if the
// capture obeyed them.
TEST(FileSnapshot, IgnoresAnInheritedRepositoryChoice) {
    Repository other;
    other.write("elsewhere.txt", "x");
    Repository repository;
    repository.write("here.txt", "x");
    // Set only after both repositories are built, since the git commands of the setup would
    // otherwise act on the other repository too.
    testing::ScopedEnvironment inherited{{"GIT_DIR", other.root() + "/.git"}, {"GIT_WORK_TREE", other.root()}};
    const auto snapshot = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->entries.size(), 1u);
    EXPECT_TRUE(snapshot->entries.contains("here.txt"));
}

// What git itself lists for the folder, letters by path from the folder, each checked-out
// submodule looked into as the snapshot does (by its own status, its path before the keys).
std::map<std::string, std::string> gitStatus(const std::string& folder, const Strings& submodules = {}) {
    // The output is a series of records, each ended by a zero byte, then one extra zero byte and
    // the folder's path from the top. Edits inside a submodule are left out here, and only a
    // changed commit is reported for it.
    const std::string output =
        runChecked("cd " + shellQuoted(folder) +
                   " && git status --porcelain=v1 -z --no-renames --untracked-files=all --ignore-submodules=dirty -- . &&"
                   " printf '\\0' && git rev-parse --show-prefix")
            .output;
    // The path that follows holds no zero byte, so the last one in the output is the separator.
    // For a clean folder it is the first byte, end is 0 and the loop does not run.
    const std::size_t end = output.rfind('\0');
    const std::string prefix = Text::trimmed(output.substr(end + 1));
    std::map<std::string, std::string> letters;
    for (std::size_t start = 0; start < end;) {
        const std::size_t stop = output.find('\0', start);
        const std::string record = output.substr(start, stop - start);
        start = stop + 1;
        // A record is two letters, a blank and a path from the top of the repository. With the
        // prefix "app/", " M app/kept" becomes the key "kept" with the letters " M". At the top
        // the prefix is empty and nothing is cut.
        if (record.size() > 3) letters[record.substr(3 + (record.compare(3, prefix.size(), prefix) == 0 ? prefix.size() : 0))] = record.substr(0, 2);
    }
    // Each submodule is asked with an empty list of its own, so this goes one level down. An inner
    // path "file.txt" of vendor/dirty is stored as "vendor/dirty/file.txt".
    for (const std::string& submodule : submodules)
        for (const auto& [path, inner] : gitStatus(folder + "/" + submodule)) letters[submodule + "/" + path] = inner;
    return letters;
}

// Cuts off the stamps, which git's own listing does not have, so the two maps can be compared
// directly.
std::map<std::string, std::string> lettersOf(const FileSnapshot& snapshot) {
    std::map<std::string, std::string> letters;
    for (const auto& [path, entry] : snapshot.entries) letters[path] = entry.substr(0, 2);
    return letters;
}

// A FIFO where libgit2 reads the ignore rules would keep a status waiting for ever: the read ends
// at its bound and there is no snapshot.
TEST(FileSnapshot, IsAbsentWhenARepositoryFileBlocksItsReader) {
    Repository repository;
    repository.write("a.txt", "a\n");
    repository.commitAll();
    // Nothing writes to the FIFO, so opening it for reading blocks.
    repository.shell("mkfifo .gitignore");
    EXPECT_EQ(FileSnapshot::capture(repository.root()), std::nullopt);
}

// libgit2 gives up on an untracked tree 100 folders deep; the snapshot lists everything else and
// names the deep folder as one entry, which changes when the folder does.
TEST(FileSnapshot, ADeepUntrackedTreeIsOneEntry) {
    Repository repository;
    repository.write("tracked.txt", "one\n");
    repository.write(".gitignore", "*.log\n");
    repository.commitAll();
    std::string deep = "d";
    // Adds 99 levels to the first, which makes 100 nested folders.
    for (int level = 1; level < 100; ++level) deep += "/d";
    // The other files check that the rest of the listing is intact: an edit, an untracked file in
    // a shallow folder that is still listed by itself, and two ignored logs that must stay out,
    // one of them inside the deep tree.
    repository.shell("mkdir -p " + deep + " && printf f > " + deep + "/f && printf 2 > tracked.txt &&"
                     " mkdir -p new && printf n > new/file && printf l > d/skip.log && printf l > top.log");
    const auto before = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(before);
    std::string named = "d";
    // The entry is expected at the 64th folder, written with a trailing slash; the file f at the
    // bottom gets no entry.
    for (int level = 1; level < 64; ++level) named += "/d";
    named += "/";
    std::map<std::string, std::string> expected = {{"tracked.txt", " M"}, {"new/file", "??"}, {named, "??"}};
    EXPECT_EQ(lettersOf(*before), expected);

    // Adds a file directly in the named folder and sets that folder's time to a fixed past date,
    // so its stamp differs however coarse the clock is. tracked.txt grows from one byte to two.
    repository.shell("printf g > " + named + "g && touch -d '2001-02-03 04:05:06' " + named + " && printf 33 > tracked.txt");
    const auto after = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(after);
    // new/file is in both snapshots unchanged and so is not reported.
    EXPECT_EQ(before->changes(*after), (Strings{named, "tracked.txt"}));
}

// Compares the snapshot with git's own listing, case by case, instead of spelling out the letters.
// Each case starts from a fresh repository.
TEST(FileSnapshot, ListsWhatGitStatusLists) {
    // In the first case the file named both is staged once and then edited again, so it has a
    // letter in each column. In the merge case the branch that merges is the one that removed
    // they-delete, while we-delete was removed on the other branch. That merge stops on conflicts
    // by design, hence the || true.
    const struct {
        const char* name;
        const char* setup;  // shell in the repository, after a first commit of seed.txt
        // Path below the top of the repository to capture from; empty means the top itself.
        const char* folder;
        Strings submodules;
    } cases[] = {
        {"changes of every kind",
         "printf 'a\\n' > modified && printf 'b\\n' > staged && printf 'c\\n' > both && printf 'd\\n' > deleted &&"
         " printf 'e\\n' > removed && printf 'f\\n' > becomes-link && printf 'log\\n*.tmp\\n' > .gitignore &&"
         " git add -A && git commit -q -m files && printf 'a2\\n' > modified && printf 'b2\\n' > staged && git add staged &&"
         " printf 'c2\\n' > both && git add both && printf 'c3\\n' > both && rm deleted && git rm -q removed &&"
         " rm becomes-link && ln -s seed.txt becomes-link && printf n > new-staged && git add new-staged &&"
         " mkdir -p one/two/three log && printf x > one/two/three/deep && printf y > one/top && printf z > log/kept &&"
         " printf w > one/scratch.tmp",
         "", {}},
        {"odd names",
         "printf 1 > 'with blanks  .txt' && printf 2 > '星图 说明.md' && printf 3 > \"$(printf 'bad\\377name')\" &&"
         " mkdir -p '目录 甲' && printf 4 > '目录 甲/文件' && printf 5 > ./-dash && printf 6 > 'tab\there' &&"
         " git add '星图 说明.md' && printf 7 > '\"quoted\"'",
         "", {}},
        {"a folder below the top",
         "mkdir -p app/sub other && printf 1 > app/sub/new && printf 2 > other/new && printf 3 > app/kept &&"
         " git add app/kept && git commit -q -m app && printf 4 > app/kept && printf 5 > 'app/with blank'",
         "app", {}},
        {"a merge with conflicts",
         "printf 'base\\n' > both-edit && printf 'base\\n' > we-delete && printf 'base\\n' > they-delete &&"
         " git add -A && git commit -q -m base && git checkout -q -b other &&"
         " printf 'theirs\\n' > both-edit && git rm -q we-delete && printf 'theirs\\n' > they-delete &&"
         " printf 'theirs\\n' > both-add && git add -A && git commit -q -m theirs && git checkout -q - &&"
         " printf 'ours\\n' > both-edit && printf 'ours\\n' > we-delete && git rm -q they-delete &&"
         " printf 'ours\\n' > both-add && git add -A && git commit -q -m ours && (git merge -q other >/dev/null 2>&1 || true)",
         "", {}},
        {"a sparse checkout",
         "mkdir -p app lib && printf 1 > app/a && printf 2 > lib/b && git add -A && git commit -q -m sparse &&"
         " git sparse-checkout set app && printf 3 > app/a && printf 4 > new",
         "", {}},
        {"a sparse checkout of repository format 1",
         "git config core.repositoryformatversion 1 && mkdir -p app lib && printf 1 > app/a && printf 2 > lib/b &&"
         " git add -A && git commit -q -m sparse && git sparse-checkout set app && printf 4 > new",
         "", {}},
        {"a repository nested inside, untracked",
         "mkdir -p nested && git -C nested init -q && printf 1 > nested/inner && printf 2 > outer", "", {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Repository repository;
        repository.write("seed.txt", "seed\n");
        repository.commitAll();
        repository.shell(each.setup);
        // Tests the first character, which is the terminating zero for an empty string.
        const std::string folder = *each.folder ? repository.at(each.folder) : repository.root();
        const auto snapshot = FileSnapshot::capture(folder);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(lettersOf(*snapshot), gitStatus(folder, each.submodules));
    }
}

// Covers three states of a submodule: another commit checked out, files changed inside, and
// another commit already staged in the outer repository.
TEST(FileSnapshot, ListsASubmoduleAsGitStatusDoes) {
    Repository library;
    library.write("file.txt", "one\n");
    library.commitAll();
    // A second commit gives the submodules an older one to go back to with HEAD~1.
    library.write("second.txt", "two\n");
    library.commitAll();
    Repository repository;
    repository.write("top.txt", "top\n");
    repository.commitAll();
    for (const char* place : {"vendor/moved", "vendor/dirty", "vendor/staged"})
        repository.git("-c protocol.file.allow=always submodule add -q " + shellQuoted(library.root()) + " " + place);
    repository.git("commit -q -m submodules");
    // moved and staged both go back one commit, but only staged is then added in the outer
    // repository. dirty stays on its commit and gets an edited and a new file, with a blank in the
    // new name.
    repository.shell("git -C vendor/moved checkout -q HEAD~1 && printf x > vendor/dirty/file.txt &&"
                     " printf y > 'vendor/dirty/新 文件' && git -C vendor/staged checkout -q HEAD~1 && git add vendor/staged");
    const auto snapshot = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(lettersOf(*snapshot), gitStatus(repository.root(), {"vendor/moved", "vendor/dirty", "vendor/staged"}));
    // The changed commit is not staged, so the letter is in the second column; for vendor/staged
    // it is in the first.
    EXPECT_EQ(lettersOf(*snapshot).at("vendor/moved"), " M");
    EXPECT_EQ(lettersOf(*snapshot).at("vendor/staged"), "M ");
}

// Every setting of a repository's own that could start a command during a status, each writing
// the marker file $M: none may run, and the snapshot still lists the repository's changes.
TEST(FileSnapshot, RunsNothingAHostileRepositoryNames) {
    // Setups put their attributes into .git/info/attributes and included files beside the
    // repository, so that untracked.md remains the only change to list.
    const struct {
        const char* name;
        const char* setup;  // shell in the repository; $M is the marker, notes.txt is committed
        bool partialClone;  // a tree left out of a declared partial clone, with no index
        bool plainRuns;     // whether a plain git status runs it: the fixture is shown to be live
    } cases[] = {
        {"filter driver", "git config filter.evil.clean \"touch $M; cat\" && git config filter.evil.smudge \"touch $M; cat\" &&"
                          " git config filter.evil.required true && echo '*.txt filter=evil' > .git/info/attributes", false, true},
        {"filter driver whose name holds =",
         "git config 'filter.a=b.clean' \"touch $M; cat\" && git config 'filter.a=b.required' true &&"
         " echo '*.txt filter=a=b' > .git/info/attributes", false, true},
        {"long-running filter process whose name holds =",
         "git config 'filter.x=y.process' \"sh -c 'touch $M; exit 1'\" && git config 'filter.x=y.required' true &&"
         " echo '*.txt filter=x=y' > .git/info/attributes", false, true},
        {"file-system monitor", "git config core.fsmonitor \"touch $M; false\"", false, true},
        {"hooks", "mkdir -p .git/all-hooks && for h in post-index-change reference-transaction pre-auto-gc post-checkout"
                  " fsmonitor-watchman pre-commit; do printf '#!/bin/sh\\ntouch %s\\n' \"$M\" > .git/all-hooks/$h;"
                  " chmod +x .git/all-hooks/$h; cp .git/all-hooks/$h .git/hooks/$h; done &&"
                  " git config core.hooksPath \"$PWD/.git/all-hooks\"", false, true},
        {"pager", "git config core.pager \"touch $M; cat\" && git config pager.status \"touch $M; cat\"", false, false},
        {"diff drivers", "printf '#!/bin/sh\\ntouch %s\\n' \"$M\" > \"$M.sh\" && chmod +x \"$M.sh\" &&"
                         " git config diff.external \"$M.sh\" && git config diff.evil.command \"$M.sh\" &&"
                         " git config diff.evil.textconv \"$M.sh\" && git config merge.evil.driver \"$M.sh\" &&"
                         " echo '*.txt diff=evil merge=evil' > .git/info/attributes", false, false},
        {"helpers and programs",
         "for key in credential.helper core.askPass gpg.program gpg.ssh.program gpg.x509.program core.editor"
         " sequence.editor uploadpack.packObjectsHook core.alternateRefsCommand core.gitProxy; do"
         " git config $key \"!touch $M\"; done && git config commit.gpgSign true && git config log.showSignature true &&"
         " git config status.submoduleSummary true", false, false},
        {"included configuration",
         "printf '[core]\\n\\tfsmonitor = \"touch %s; false\"\\n[filter \"evil\"]\\n\\tclean = \"touch %s; cat\"\\n' \"$M\" \"$M\""
         " > ../included && git config include.path \"$PWD/../included\" &&"
         " git config \"includeIf.gitdir:$PWD/.git.path\" \"$PWD/../included\" && echo '*.txt filter=evil' > .git/info/attributes",
         false, true},
        {"lazy fetch over a file remote the repository allows",
         "git config protocol.file.allow always && git config remote.origin.url /nowhere/origin.git &&"
         " git config remote.origin.uploadpack \"touch $M; false\"", true, true},
        {"lazy fetch over ssh", "git config protocol.ssh.allow always && git config remote.origin.url ssh://example.invalid/o.git &&"
                                " git config core.sshCommand \"touch $M; false\"", true, true},
        {"lazy fetch through an ext remote",
         "git config protocol.ext.allow always && git config remote.origin.url \"ext::sh -c touch% $M\"", true, true},
        {"lazy fetch through a git proxy", "printf '#!/bin/sh\\ntouch %s\\n' \"$M\" > \"$M.sh\" && chmod +x \"$M.sh\" &&"
                                           " git config protocol.allow always && git config remote.origin.url git://example.invalid/o.git &&"
                                           " git config core.gitProxy \"$M.sh\"", true, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Repository repository;
        repository.write("lib/a.txt", "a\n");
        repository.write("notes.txt", "same content\n");
        // Committed before the setup runs, so the commit cannot trigger the commands being
        // configured.
        repository.commitAll();
        const std::string marker = repository.root() + "/../marker";
        if (each.partialClone) {
            // Removes the lib tree and the index, as in the partial clone test above, and declares
            // origin as the remote that promises missing objects. The setup then says how that
            // remote is reached.
            repository.shell("tree=$(git rev-parse HEAD:lib) && rm .git/objects/${tree%${tree#??}}/${tree#??} .git/index &&"
                             " git config core.repositoryformatversion 1 && git config extensions.partialClone origin &&"
                             " git config remote.origin.promisor true");
        }
        // M is a plain shell variable of this one command. The setups expand it while writing the
        // configuration, so the stored commands hold the full path and do not depend on M later.
        repository.shell("M=" + shellQuoted(marker) + " && " + each.setup);
        repository.write("untracked.md", "new\n");
        // Gives git a reason to compare the content of notes.txt, which is what starts a filter.
        repository.retime("notes.txt");
        if (each.plainRuns) {
            // Does not use plainStatus, which turns the file-system monitor off: here the monitor
            // is one of the commands to be shown live. A status that fails, as one with a failing
            // fetch may, is accepted.
            repository.shell("git status --porcelain >/dev/null 2>&1 || true");
            ASSERT_TRUE(fs::exists(marker)) << "the fixture must run under a plain git status";
            fs::remove(marker);
            // The status just run may have recorded the file as checked, so it needs another new
            // time before the capture.
            repository.retime("notes.txt");
        }

        const auto snapshot = FileSnapshot::capture(repository.root());
        // Comes before the partial clones are skipped, so it holds for them as well.
        EXPECT_FALSE(fs::exists(marker));
        // A partial clone that lacks a tree cannot be compared without fetching: no snapshot.
        if (each.partialClone) continue;
        ASSERT_TRUE(snapshot);
        // notes.txt has a new time but its committed content, so it must not be listed.
        EXPECT_EQ(lettersOf(*snapshot), (std::map<std::string, std::string>{{"untracked.md", "??"}}));
    }
}

// A repository can name another folder as its working tree in core.worktree. The capture must
// still describe the folder it was asked about.
TEST(FileSnapshot, KeepsItsOwnFolderAsTheWorkTree) {
    Repository elsewhere;
    elsewhere.write("stranger.txt", "x\n");
    // ABSOLUTE stands for the other repository's path, known only at run time. The relative value
    // is taken from the .git folder, so ../../elsewhere-link reaches the link created beside the
    // repository.
    for (const char* worktree : {"ABSOLUTE", "../../elsewhere-link", "/"}) {
        SCOPED_TRACE(worktree);
        Repository repository;
        repository.write("kept.txt", "kept\n");
        repository.commitAll();
        repository.write("mine.txt", "mine\n");
        repository.shell("ln -sfn " + shellQuoted(elsewhere.root()) + " ../elsewhere-link");
        // Set after the other git commands of the setup, which would otherwise work on the other
        // folder.
        repository.git("config core.worktree " +
                       shellQuoted(std::string(worktree) == "ABSOLUTE" ? elsewhere.root() : worktree));
        const auto snapshot = FileSnapshot::capture(repository.root());
        ASSERT_TRUE(snapshot);
        // Had the setting been followed, kept.txt could appear as deleted and stranger.txt as
        // untracked.
        EXPECT_EQ(lettersOf(*snapshot), (std::map<std::string, std::string>{{"mine.txt", "??"}}));
        // The folder pointed at is still captured as a repository of its own, with its own
        // untracked file.
        const auto below = FileSnapshot::capture(elsewhere.root());
        ASSERT_TRUE(below);
        EXPECT_EQ(lettersOf(*below), (std::map<std::string, std::string>{{"stranger.txt", "??"}}));
    }
}

}  // namespace
}  // namespace brivel
