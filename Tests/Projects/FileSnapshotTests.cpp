#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "BrivelCore/Foundation/Files.hpp"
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
    Repository()
        : folder_("brivel-snapshot-"),
          home_((folder_.path() / "home").string()),
          environment_{{"HOME", home_}, {"XDG_CONFIG_HOME", std::nullopt}, {"GIT_CONFIG_NOSYSTEM", "1"}} {
        fs::create_directories(home_);
        fs::create_directories(root());
        git("init -q");
        git("config user.name Tester");
        git("config user.email tester@example.com");
    }

    std::string root() const { return (folder_.path() / "repo").string(); }
    std::string at(const std::string& relative) const { return root() + "/" + relative; }

    void git(const std::string& arguments) const { runChecked("cd " + shellQuoted(root()) + " && git " + arguments); }
    void shell(const std::string& command) const { runChecked("cd " + shellQuoted(root()) + " && " + command); }
    void write(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(at(relative)).parent_path());
        std::ofstream(at(relative), std::ios::binary) << content;
    }
    void commitAll() const { git("add -A && git commit -q -m snapshot"); }
    // A new time for the file, its content unchanged: the next status compares the content,
    // which runs the clean filter.
    void retime(const std::string& relative) {
        shell("touch -d '" + std::to_string(2001 + retimed_++) + "-02-03 04:05:06' " + shellQuoted(relative));
    }
    // What the user's own git status prints, the file-system monitor off, so that what else the
    // repository configures runs; nothing when it fails.
    std::string plainStatus() const {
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
    EXPECT_EQ(clean->entries.size(), 2u);  // the sibling folder's file is not part of it
    EXPECT_EQ(clean->entries.at("kept.txt").substr(0, 2), " M");

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    repository.write("app/edited.txt", "modified again by the run\n");
    repository.shell("rm app/gone.txt && mv 'app/old name.txt' 'app/new name.txt'");
    repository.write("app/deep/new/file.txt", "new\n");
    const auto after = FileSnapshot::capture(repository.at("app"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->entries.at("gone.txt"), " D-");
    EXPECT_EQ(after->entries.at("old name.txt"), " D-");
    EXPECT_EQ(after->entries.at("new name.txt").substr(0, 2), "??");
    EXPECT_NE(after->entries.at("new name.txt"), "??-");
    EXPECT_EQ(clean->changes(*after),
              (Strings{"deep/new/file.txt", "edited.txt", "gone.txt", "new name.txt", "old name.txt"}));
    EXPECT_EQ(after->changes(*clean), clean->changes(*after));
    EXPECT_TRUE(after->changes(*after).empty());
}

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
    EXPECT_EQ(snapshot->entries.size(), 4u);
    const std::string first = "bad\xff", second = "bad\xfe";
    ASSERT_TRUE(snapshot->entries.contains(first));
    ASSERT_TRUE(snapshot->entries.contains(second));
    EXPECT_TRUE(snapshot->entries.at(first).starts_with("??1."));  // stamped: the file's size is 1
    EXPECT_TRUE(snapshot->entries.at(second).starts_with("??2."));
    EXPECT_TRUE(snapshot->entries.contains("with \"quotes\" and spaces.txt"));
    EXPECT_TRUE(snapshot->entries.contains("星图 说明.md"));
}

TEST(FileSnapshot, RunsNoCommandTheRepositoryConfigures) {
    Repository repository;
    repository.write(".gitattributes", "*.txt filter=evil\n");
    repository.write("notes.txt", "same content\n");
    repository.commitAll();
    const std::string marker = repository.root() + "/../filter-ran";
    repository.git("config filter.evil.clean " + shellQuoted("touch " + marker + "; cat"));
    repository.git("config filter.evil.required true");
    repository.git("config core.fsmonitor " + shellQuoted("touch " + marker + "; false"));

    repository.retime("notes.txt");
    repository.plainStatus();
    ASSERT_TRUE(fs::exists(marker)) << "the fixture must run its filter under a plain status";
    fs::remove(marker);

    repository.retime("notes.txt");
    const auto snapshot = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(snapshot->entries.empty());  // the content is what was committed
}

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
        repository.shell("tree=$(git rev-parse HEAD:lib) && rm .git/objects/${tree%${tree#??}}/${tree#??} .git/index");
        const std::string marker = repository.root() + "/../fetched";
        repository.git("config core.repositoryformatversion 1");
        repository.git("config extensions.partialClone origin");
        repository.git("config remote.origin.promisor true");
        repository.git(std::string("config remote.origin.url ") + remote.url);
        repository.git(std::string("config ") + remote.variable + " " + shellQuoted("touch " + marker + "; false"));

        repository.plainStatus();
        ASSERT_TRUE(fs::exists(marker)) << "the fixture must fetch under a plain status";
        fs::remove(marker);

        FileSnapshot::capture(repository.root());
        EXPECT_FALSE(fs::exists(marker));
    }
}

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
    repository.shell("cd vendor/sm && git config filter.evil.clean " + shellQuoted("touch " + marker + "; cat") +
                     " && git config filter.evil.required true && git config core.fsmonitor " +
                     shellQuoted("touch " + marker + "; false"));

    repository.write("vendor/sm/file.txt", "edited\n");
    repository.write("vendor/sm/new.txt", "new\n");
    repository.retime("vendor/sm/same.txt");
    ASSERT_EQ(repository.plainStatus(), " M vendor/sm\n") << "plain git reports the submodule as modified";
    ASSERT_TRUE(fs::exists(marker)) << "plain git must run the submodule's filter";
    fs::remove(marker);
    repository.retime("vendor/sm/same.txt");

    const auto before = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(before);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(before->entries.size(), 2u);
    EXPECT_TRUE(before->entries.at("vendor/sm/file.txt").starts_with(" M7."));
    EXPECT_TRUE(before->entries.at("vendor/sm/new.txt").starts_with("??4."));
    // From a folder below the top, the keys are relative to it.
    const auto below = FileSnapshot::capture(repository.at("vendor"));
    ASSERT_TRUE(below);
    EXPECT_EQ(below->entries.at("sm/file.txt"), before->entries.at("vendor/sm/file.txt"));

    repository.write("vendor/sm/file.txt", "edited again\n");
    const auto after = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(after);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(before->changes(*after), Strings{"vendor/sm/file.txt"});

    // A link in the submodule's place leads out of the working tree: not followed.
    library.write("stray.txt", "x");
    repository.shell("rm -rf vendor/sm && ln -s " + shellQuoted(library.root()) + " vendor/sm");
    const auto linked = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(linked);
    EXPECT_FALSE(linked->entries.contains("vendor/sm/stray.txt"));
}

TEST(FileSnapshot, IgnoresAnInheritedRepositoryChoice) {
    Repository other;
    other.write("elsewhere.txt", "x");
    Repository repository;
    repository.write("here.txt", "x");
    testing::ScopedEnvironment inherited{{"GIT_DIR", other.root() + "/.git"}, {"GIT_WORK_TREE", other.root()}};
    const auto snapshot = FileSnapshot::capture(repository.root());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->entries.size(), 1u);
    EXPECT_TRUE(snapshot->entries.contains("here.txt"));
}

TEST(FileSnapshot, StopsAHungGitWithEverythingItStarted) {
    TemporaryFolder folder("brivel-snapshot-");
    const fs::path program = folder.path() / "git";
    const fs::path child = folder.path() / "child.pid";
    Files::writeFileAtomically(program, "#!/bin/sh\nsleep 60 &\necho $! > " + shellQuoted(child.string()) + "\nwait\n");
    fs::permissions(program, fs::perms::owner_all);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FileSnapshot::capture(folder.path().string(), {program, std::chrono::milliseconds(300)}), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Gone, or a zombie that no one has reaped yet: either way it runs no more.
    const std::string stat = "/proc/" + Text::trimmed(Files::readFile(child)) + "/stat";
    std::string state;
    for (int attempt = 0; attempt < 100 && fs::exists(stat); ++attempt) {
        std::ifstream file(stat);
        std::string line;
        std::getline(file, line);
        state = line.substr(line.rfind(')') + 2, 1);
        if (state == "Z") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(!fs::exists(stat) || state == "Z") << "the child of the hung git runs on";
}

}  // namespace
}  // namespace brivel
