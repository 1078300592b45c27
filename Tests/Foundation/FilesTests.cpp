/*
 * Runs the file helpers against the real file system: creating folders, writing and reading whole
 * files, fitting names, and temporary folders that delete themselves. The fixture gives each of
 * its tests a fresh folder, and names() lists it so that leftover work files show as extra
 * entries. Failures are provoked by a file size limit, by something standing in the way or by
 * swapping the shared Files::linkCall, which has to be put back afterwards.
 */
#include "BrivelCore/Foundation/Files.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

// A type that nothing else throws, so catching it cannot hide a real error.
struct Marker {};

// Hidden entries are listed too, since directory_iterator leaves out only the dot and dot-dot
// entries. The set makes comparisons independent of the listing order.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder)) result.insert(entry.path().filename().string());
    return result;
}

// Runs `body` while writes stop at `bytes` per file (SIGXFSZ ignored, so they fail with EFBIG).
void withFileSizeLimit(rlim_t bytes, const std::function<void()>& body) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. Without privileges a process can raise that again up to the
    // hard limit, but could never restore a lowered hard limit.
    limited.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The body has to catch what it throws, because the limit and the signal handler are put back
    // after it returns.
    body();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
}

class FilesTest : public ::testing::Test {
protected:
    // Built anew for each test, and removed with its contents when the test ends.
    TemporaryFolder folder{"brivel-test-"};
};

TEST_F(FilesTest, CreatesPrivateFoldersAndKeepsExistingOnes) {
    const fs::path nested = folder.path() / "a" / "b";
    // Neither a nor b exists yet; both levels have to come out private, not just the last.
    Files::createFolder(nested);
    EXPECT_EQ(Files::mode(folder.path() / "a"), Files::privateFolderMode);
    EXPECT_EQ(Files::mode(nested), Files::privateFolderMode);

    // A mode unlike the private one reveals whether createFolder touches a folder that is already
    // there.
    Files::setMode(nested, fs::perms(0755));
    Files::createFolder(nested, Files::Parents::mustExist);
    EXPECT_EQ(Files::mode(nested), fs::perms(0755));

    // The missing parent must be reported and also not be left behind as a half-done path.
    EXPECT_THROW(Files::createFolder(folder.path() / "x" / "y", Files::Parents::mustExist), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(folder.path() / "x"));
    std::ofstream(folder.path() / "file").close();
    EXPECT_THROW(Files::createFolder(folder.path() / "file"), fs::filesystem_error);
    EXPECT_THROW(Files::createFolder(folder.path() / "file" / "below"), fs::filesystem_error);
    // createFolder accepts a folder that exists; createNewFolder treats the same folder as an
    // error.
    EXPECT_THROW(Files::createNewFolder(nested), fs::filesystem_error);
}

TEST_F(FilesTest, WritesFilesAtomicallyWithTheirMode) {
    const fs::path file = folder.path() / "state.json";
    Files::writeFileAtomically(file, "a longer first version");
    EXPECT_EQ(Files::mode(file), Files::privateFileMode);
    // The explicit length keeps the zero byte and what follows it. The text is also shorter than
    // the first version, so leftover old bytes would show.
    const std::string binary("x\0y\n", 4);
    Files::writeFileAtomically(file, binary);
    EXPECT_EQ(Files::readFile(file), binary);

    Files::writeFileAtomically(folder.path() / "script", "#!/bin/sh\n", Files::privateFolderMode);
    EXPECT_EQ(Files::mode(folder.path() / "script"), fs::perms(0700));
    EXPECT_EQ(names(folder.path()), (std::set<std::string>{"state.json", "script"}));
}

TEST_F(FilesTest, AFailedWriteKeepsTheOldFile) {
    const fs::path file = folder.path() / "state.json";
    Files::writeFileAtomically(file, "old");

    // The write stops part-way when the file size limit is reached.
    withFileSizeLimit(1024, [&] {
        EXPECT_THROW(Files::writeFileAtomically(file, std::string(4096, 'n')), fs::filesystem_error);
    });

    // The rename fails: a folder stands where the file should go.
    Files::createFolder(folder.path() / "taken" / "inside");
    // Listing the folder afterwards shows that the content meant for this name was cleaned up as
    // well.
    EXPECT_THROW(Files::writeFileAtomically(folder.path() / "taken", "new"), fs::filesystem_error);

    EXPECT_EQ(Files::readFile(file), "old");
    EXPECT_EQ(names(folder.path()), (std::set<std::string>{"state.json", "taken"}));
}

TEST_F(FilesTest, NewFilesNeverReplaceWhatIsThere) {
    const fs::path file = folder.path() / "card.md";
    Files::writeNewFile(file, "first");
    EXPECT_EQ(Files::mode(file), Files::privateFileMode);
    Files::writeNewFile(folder.path() / "helper", "#!/bin/sh\n", fs::perms::owner_all);
    EXPECT_EQ(Files::mode(folder.path() / "helper"), fs::perms(0700));

    // An existing file, and a dangling link whose target the write would otherwise create.
    fs::create_symlink(folder.path() / "elsewhere", folder.path() / "link.md");
    for (const fs::path& taken : {file, folder.path() / "link.md"}) {
        try {
            Files::writeNewFile(taken, "second");
            // Reached only if the write went through. It records the failure without leaving the
            // loop, so the other name is still tried.
            ADD_FAILURE() << taken;
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::file_exists) << taken;
        }
    }
    EXPECT_EQ(Files::readFile(file), "first");
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));

    // A write that stops part-way leaves no file behind.
    withFileSizeLimit(1024, [&] {
        // A half-written file would also block a second attempt, since writeNewFile refuses a name
        // that is taken.
        EXPECT_THROW(Files::writeNewFile(folder.path() / "big", std::string(4096, 'n')), fs::filesystem_error);
    });
    EXPECT_EQ(names(folder.path()), (std::set<std::string>{"card.md", "helper", "link.md"}));
}

TEST_F(FilesTest, NewDocumentsArriveWholeAndNeverReplaceAnything) {
    const fs::path file = folder.path() / "2025-03-07 早报.md";
    const Date before = Date::now();
    Files::writeNewDocument(file, "first");
    // True only when the name was already taken; a write that succeeds or fails for a different
    // reason gives false.
    const auto refused = [&](const fs::path& target) {
        try {
            Files::writeNewDocument(target, "second");
        } catch (const fs::filesystem_error& error) {
            return error.code() == std::errc::file_exists;
        }
        return false;
    };
    EXPECT_TRUE(refused(file));
    std::ofstream(folder.path() / "note") << "kept";
    // Where the file system makes no hard links the file is moved into place, still refusing.
    const auto savedLink = Files::linkCall;
    // Behaves like link() on a file system without hard links: it returns -1 with errno set to
    // EPERM.
    Files::linkCall = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    // The fallback has to refuse by itself, as a plain rename would replace note.
    EXPECT_TRUE(refused(folder.path() / "note"));
    Files::writeNewDocument(folder.path() / "moved", "moved");
    Files::linkCall = savedLink;
    EXPECT_EQ(Files::readFile(file), "first");
    EXPECT_EQ(Files::readFile(folder.path() / "note"), "kept");
    EXPECT_EQ(Files::readFile(folder.path() / "moved"), "moved");
    EXPECT_EQ(names(folder.path()), (std::set<std::string>{"2025-03-07 早报.md", "note", "moved"}));
    EXPECT_THROW(Files::writeNewDocument(folder.path() / "missing" / "x", "x"), fs::filesystem_error);

    // Made during this test, whether the file system records birth times or only changes.
    const Date made = Files::creationDate(file);
    // A second of slack on either side allows for file times that are coarser than the clock.
    EXPECT_GE(made.timeIntervalSinceReferenceDate, before.timeIntervalSinceReferenceDate - 1);
    EXPECT_LE(made.timeIntervalSinceReferenceDate, Date::now().timeIntervalSinceReferenceDate + 1);
    EXPECT_THROW(Files::creationDate(folder.path() / "missing"), fs::filesystem_error);
}

TEST_F(FilesTest, ReadingAMissingFileIsAFileError) {
    // Caught by hand because the code and the path of the error matter, not just its type.
    try {
        Files::readFile(folder.path() / "missing");
        FAIL();
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path1(), folder.path() / "missing");
    }
}

// What someone else put at a name read as a file: nothing waits for a writer or reads without end.
TEST_F(FilesTest, ReadingTakesOnlyARegularFileAndNoMoreThanItsBound) {
    const fs::path pipe = folder.path() / "pipe", socketName = folder.path() / "socket";
    // No writer opens this pipe, so a blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // std::string::copy adds no terminator. The structure starts zeroed and the copy stops one
    // byte short, so the path still ends in a zero byte.
    socketName.string().copy(address.sun_path, sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(folder.path() / "folder");
    // /dev/zero opens without trouble but has no end, so reading until the end would never return.
    for (const fs::path& name : {pipe, socketName, folder.path() / "folder", fs::path("/dev/zero")}) {
        SCOPED_TRACE(name);
        for (const auto& read : {std::function([&] { Files::readFile(name); }), std::function([&] { Files::readRegularFile(name); })}) {
            try {
                read();
                ADD_FAILURE() << "read";
            } catch (const fs::filesystem_error& error) {
                // Opening a socket by name fails with ENXIO on Linux, which is
                // no_such_device_or_address. What can be opened has to be turned down as
                // invalid_argument.
                EXPECT_TRUE(error.code() == std::errc::invalid_argument ||
                            error.code() == std::errc::no_such_device_or_address)
                    << error.code().message();
            }
        }
    }

    // A link to a regular file is followed; the bound counts bytes read, not the size claimed.
    const fs::path file = folder.path() / "file";
    Files::writeFileAtomically(file, "twelve bytes");
    fs::create_symlink(file, folder.path() / "link");
    // The bound is inclusive: twelve bytes pass with 12 and fail with 11.
    EXPECT_EQ(Files::readFile(folder.path() / "link", 12), "twelve bytes");
    const auto tooLarge = [](const std::function<void()>& read) {
        try {
            read();
            ADD_FAILURE() << "read";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::file_too_large);
        }
    };
    tooLarge([&] { Files::readFile(file, 11); });
    const fs::path sparse = folder.path() / "sparse";
    {
        const FileDescriptor made(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        // The cast widens the 1 before the shift; shifting a 32-bit int by 40 would be undefined.
        ASSERT_EQ(::ftruncate(made.get(), off_t(1) << 40), 0);  // claims a terabyte, holds nothing
    }
    // The hole reads as zeros, so the bound of 2^20 bytes is passed long before the claimed end.
    tooLarge([&] { Files::readFile(sparse, 1 << 20); });
}

TEST_F(FilesTest, TemporaryFoldersArePrivateAndRemovedOnEveryExit) {
    fs::path made;
    {
        // The inner block ends the folder's life, so that its removal can be checked while the
        // path is still known.
        TemporaryFolder work("brivel-pack-", folder.path());
        made = work.path();
        EXPECT_EQ(made.parent_path(), folder.path());
        const std::string name = made.filename().string();
        ASSERT_TRUE(name.starts_with("brivel-pack-"));
        // The prefix is 12 characters long, so the rest of the name has to be a UUID, spelled just
        // as text() writes it.
        EXPECT_TRUE(UUID::parse(name.substr(12)).has_value()) << name;
        EXPECT_EQ(name.substr(12), UUID::parse(name.substr(12))->text());
        EXPECT_EQ(Files::mode(made), Files::privateFolderMode);
        // With a nested tree inside, removing the folder has to be recursive; an rmdir would fail.
        Files::createFolder(made / "projects" / "deep");
        Files::writeFileAtomically(made / "projects" / "deep" / "file", "x");
    }
    EXPECT_FALSE(fs::exists(made));

    try {
        TemporaryFolder work("brivel-unpack-", folder.path());
        made = work.path();
        Files::writeFileAtomically(made / "file", "x");
        // Leaves the block by unwinding, so the destructor alone can remove the folder.
        throw Marker();
    } catch (const Marker&) {
    }
    EXPECT_FALSE(fs::exists(made));

    EXPECT_THROW(TemporaryFolder("brivel-", folder.path() / "missing"), fs::filesystem_error);
}

TEST_F(FilesTest, TemporaryFoldersMoveTheirOwnership) {
    // Without a parent argument the folder goes below TMPDIR, which is pointed at the fixture's
    // folder here.
    testing::ScopedEnvironment environment{{"TMPDIR", folder.path().string()}};
    std::optional<TemporaryFolder> outer;
    fs::path made;
    {
        TemporaryFolder work("brivel-");
        made = work.path();
        EXPECT_EQ(made.parent_path(), folder.path());
        // The move empties work's path, and the destructor of work at the end of this block must
        // leave the folder standing.
        outer.emplace(std::move(work));
        EXPECT_TRUE(work.path().empty());
    }
    EXPECT_TRUE(fs::is_directory(made));
    TemporaryFolder other("brivel-");
    const fs::path otherPath = other.path();
    *outer = std::move(other);
    // Move assignment removes the folder outer held before; the one taken over lives until
    // reset().
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(outer->path(), otherPath);
    outer.reset();
    EXPECT_FALSE(fs::exists(otherPath));
}

// A locked folder is held while its owner lives, even when moved, and only folders whose lock is
// free are cleared as abandoned; the lock travels with the folder.
TEST_F(FilesTest, LockedTemporaryFoldersAreClearedOnlyWhenAbandoned) {
    // flock locks belong to an open file description. This separate open therefore conflicts with
    // the holder even inside one process, and LOCK_NB returns at once where a plain request would
    // wait.
    const auto lockFree = [](const fs::path& path) {
        const FileDescriptor probe(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return probe && ::flock(probe.get(), LOCK_EX | LOCK_NB) == 0;
    };
    std::optional<TemporaryFolder> live;
    live.emplace("brivel-", folder.path(), TemporaryFolder::Hold::locked);
    const fs::path livePath = live->path();
    EXPECT_EQ(livePath.filename().string().size(), std::string("brivel-").size() + UUID().text().size());
    // The lock must not leave a second entry, such as a dotted work name, beside the folder.
    EXPECT_FALSE(fs::exists(folder.path() / ("." + livePath.filename().string())));
    EXPECT_FALSE(lockFree(livePath));
    const TemporaryFolder moved = std::move(*live);
    // Destroying the moved-from object must neither remove the folder nor release the lock that
    // moved now holds.
    live.reset();
    EXPECT_FALSE(lockFree(livePath));

    const fs::path abandoned = folder.path() / ("brivel-" + UUID().text());
    // Shares the prefix, but no UUID follows it, so clearing must pass it over although nobody
    // holds a lock on it.
    const fs::path unrelated = folder.path() / "brivel-notes";
    Files::createNewFolder(abandoned);
    Files::createNewFolder(unrelated);
    TemporaryFolder::clearAbandoned("brivel-", folder.path());
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::is_directory(livePath));
    EXPECT_TRUE(fs::is_directory(unrelated));

    // filesystem_error derives from system_error, so either of them satisfies this check.
    EXPECT_THROW(TemporaryFolder("brivel-", folder.path() / "missing", TemporaryFolder::Hold::locked),
                 std::system_error);
}

// std::string(n, c) repeats a single byte only; 中 takes three bytes in UTF-8 and needs a string.
std::string repeated(std::string_view text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

TEST(FileNames, AreMadeSafeAndCutBetweenCharactersToFit) {
    // Slash, colon, backslash, tab and the DEL character each become one dash, so the length does
    // not change.
    EXPECT_EQ(Files::safeName("a/b:c\\d\te\x7f"), "a-b-c-d-e-");
    struct Case {
        std::string stem;
        // Bytes to keep free for what is added to the stem. Both together have to fit into 255
        // bytes.
        std::size_t reserved;
        std::string fitted;
    };
    const std::string accented = "e\u0301";  // e and a combining acute accent: one character, 3 bytes
    // 300 letters with 6 bytes reserved are cut to 249. In the mixed case 255 - 3 - 85 leaves 167
    // bytes, enough for 55 characters of three bytes. 253 letters and the accented e make 256:
    // dropping just the accent would fit but split a character, so the e goes too.
    const std::vector<Case> cases = {
        {"报告", 3, "报告"},
        {std::string(255, 'a'), 0, std::string(255, 'a')},
        {std::string(256, 'a'), 0, std::string(255, 'a')},
        {std::string(300, 'a'), 6, std::string(249, 'a')},
        {std::string(253, 'a') + accented, 0, std::string(253, 'a')},  // the accent stays with its letter
        {std::string(85, 'a') + repeated("中", 60), 3, std::string(85, 'a') + repeated("中", 55)},  // 250 bytes: no room for a 56th
        {"abc", 300, ""},
    };
    for (const Case& c : cases) {
        const std::string fitted = Files::fittedName(c.stem, c.reserved);
        EXPECT_EQ(fitted, c.fitted) << c.stem.size() << " + " << c.reserved;
        // A reserve above 255 cannot fit at all; the maximum then demands an empty stem, as 0 +
        // 300 is no more than 300.
        EXPECT_LE(fitted.size() + c.reserved, std::max<std::size_t>(255, c.reserved));
    }

    // A name at the limit is written too: the hidden work names beside it stay within the limit.
    const TemporaryFolder folder("brivel-names-");
    // 85 characters of three bytes make exactly 255, so a work name formed by adding to this one
    // would be too long.
    const std::filesystem::path longest = folder.path() / repeated("名", 85);
    Files::writeNewDocument(longest, "a");
    Files::writeFileAtomically(longest, "b");
    Files::move(longest, folder.path() / std::string(255, 'm'));
    EXPECT_EQ(Files::readFile(folder.path() / std::string(255, 'm')), "b");
}

}  // namespace
}  // namespace brivel
