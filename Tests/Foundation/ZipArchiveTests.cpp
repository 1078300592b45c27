#include "BrivelCore/Foundation/ZipArchive.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::runShell;

std::string quoted(const fs::path& path) { return testing::shellQuoted(path.string()); }

const std::string top = "Brivel 迁移包";

struct Node {
    char kind;            // 'd', 'f' or 'l'
    std::string content;  // a file's bytes or a link's target
    fs::perms mode;       // folders and files only

    bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Node& node) {
    return stream << node.kind << " " << std::oct << static_cast<int>(node.mode) << " " << node.content.size();
}

// Everything below `root` by relative path, links not followed.
std::map<std::string, Node> tree(const fs::path& root) {
    std::map<std::string, Node> nodes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) nodes[name] = {'l', fs::read_symlink(entry.path()).string(), fs::perms::none};
        else if (fs::is_directory(status)) nodes[name] = {'d', "", status.permissions()};
        else nodes[name] = {'f', Files::readFile(entry.path()), status.permissions()};
    }
    return nodes;
}

void write(const fs::path& file, const std::string& bytes, int mode) {
    fs::create_directories(file.parent_path());
    Files::writeFileAtomically(file, bytes, fs::perms(mode));
}

void shell(const std::string& command) {
    const auto result = runShell(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// Every central directory record of a zip file: (general purpose flags, version made by).
std::vector<std::pair<std::uint16_t, std::uint16_t>> centralRecords(const std::string& zip) {
    const auto number = [&zip](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int index = bytes - 1; index >= 0; --index) value = value << 8 | static_cast<unsigned char>(zip.at(at + index));
        return value;
    };
    const std::size_t end = zip.rfind("PK\x05\x06");
    std::vector<std::pair<std::uint16_t, std::uint16_t>> records;
    std::size_t at = number(end + 16, 4);
    for (std::uint32_t entry = 0; entry < number(end + 10, 2); ++entry) {
        EXPECT_EQ(zip.compare(at, 4, "PK\x01\x02"), 0);
        records.emplace_back(number(at + 8, 2), number(at + 4, 2));
        at += 46 + number(at + 28, 2) + number(at + 30, 2) + number(at + 32, 2);
    }
    return records;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    // A package folder with Chinese names, nesting, an empty folder, links and several modes.
    void SetUp() override {
        write(source / "team.sqlite3", std::string("SQLite format 3\0", 16), 0600);
        write(source / "projects/应用/说明.md", "你好\n", 0644);
        write(source / "projects/应用/run.sh", "#!/bin/sh\necho hi\n", 0755);
        write(source / "projects/应用/.git/HEAD", "ref: refs/heads/main\n", 0644);
        std::string media;
        for (std::uint32_t value = 1; media.size() < 700'000; value = value * 1103515245 + 12345) media += char(value >> 16);
        write(source / "media/clip.bin", media, 0640);
        fs::create_directories(source / "projects/空");
        fs::permissions(source / "projects/空", fs::perms(0700));
        fs::create_symlink("说明.md", source / "projects/应用/链接");
        fs::create_symlink("../空", source / "projects/应用/folder link");
        fs::create_symlink("/nonexistent/target", source / "projects/应用/dangling");
        ZipArchive::create(source, archive);
    }

    TemporaryFolder folder{"brivel-test-"};
    fs::path source = folder.path() / "source" / top;
    fs::path archive = folder.path() / "pack.zip";
};

TEST_F(ZipArchiveTest, RoundTripsTheFolderWithLinksAndModes) {
    const fs::path ours = folder.path() / "ours";
    fs::create_directory(ours);
    ZipArchive::extract(archive, ours);
    EXPECT_EQ(tree(ours), tree(source.parent_path()));

    // The standard tool reads the same tree, links as links.
    const fs::path theirs = folder.path() / "theirs";
    shell("unzip -q " + quoted(archive) + " -d " + quoted(theirs));
    EXPECT_EQ(tree(theirs), tree(source.parent_path()));
}

TEST_F(ZipArchiveTest, ListsAsOneTopFolderWithUtf8Names) {
    const auto listing = runShell("unzip -l " + quoted(archive));
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::vector<std::string> names;
    std::istringstream lines(listing.output);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("---------")) {
            inside = !inside;
            continue;
        }
        if (inside) names.push_back(line.substr(30));
    }
    ASSERT_EQ(names.size(), tree(source.parent_path()).size());
    EXPECT_EQ(names.front(), top + "/");
    for (const std::string& name : names) EXPECT_TRUE(name.starts_with(top + "/")) << name;

    for (const auto& [flags, madeBy] : centralRecords(Files::readFile(archive))) {
        EXPECT_TRUE(flags & 0x0800) << "names marked UTF-8";
        EXPECT_EQ(madeBy >> 8, 3) << "Unix attributes";
    }
}

TEST_F(ZipArchiveTest, DropsSpecialModeBitsOnExtraction) {
    write(source / "setuid", "x", 0);
    fs::permissions(source / "setuid", fs::perms(04755));
    write(source / "shared", "x", 0666);
    fs::permissions(source / "projects/空", fs::perms(01777));
    write(source / "locked/file", "x", 0600);
    fs::permissions(source / "locked", fs::perms(0500));
    ZipArchive::create(source, archive);
    fs::permissions(source / "locked", fs::perms(0700));

    const fs::path target = folder.path() / "target";
    fs::create_directory(target);
    ZipArchive::extract(archive, target);
    const fs::path root = target / top;
    EXPECT_EQ(Files::mode(root / "setuid"), fs::perms(0755));
    EXPECT_EQ(Files::mode(root / "shared"), fs::perms(0644));
    EXPECT_EQ(Files::mode(root / "projects/空"), fs::perms(0755));
    EXPECT_EQ(Files::mode(root / "locked"), fs::perms(0700));  // its owner can still reach what is inside
    EXPECT_EQ(Files::readFile(root / "locked/file"), "x");
}

// An archive made by the real zip tool with entries renamed afterwards to `names`; an entry
// whose `target` is not empty is a symbolic link to it.
struct Stored {
    std::string name;
    std::string target;
};

fs::path zipWith(const fs::path& folder, const std::vector<Stored>& entries) {
    const fs::path staging = folder / "staging";
    fs::create_directories(staging);
    std::string files;
    std::string renames;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const std::string name = "e" + std::to_string(index);
        if (entries[index].target.empty()) Files::writeFileAtomically(staging / name, "evil\n", fs::perms(0644));
        else fs::create_symlink(entries[index].target, staging / name);
        files += " " + name;
        renames += "@ " + name + "\n@=" + entries[index].name + "\n@ (comment above this line)\n";
    }
    renames += "@ (zip file comment below this line)\n";
    const fs::path archive = folder / "made.zip";
    Files::writeFileAtomically(folder / "renames", renames, fs::perms(0644));
    shell("cd " + quoted(staging) + " && zip -q -y " + quoted(archive) + files + " && zipnote -w " +
          quoted(archive) + " < " + quoted(folder / "renames"));
    return archive;
}

TEST(ZipArchiveSafetyTest, RefusesEntriesThatWouldLeaveTheFolder) {
    struct Case {
        std::string label;
        std::vector<Stored> entries;
        bool refusedBeforeWriting;
    };
    const TemporaryFolder base("brivel-test-");
    const fs::path outside = base.path() / "outside";
    const std::vector<Case> cases{
        {"parent", {{"good.txt", ""}, {"../evil", ""}}, true},
        {"nested parent", {{"dir/../../evil", ""}}, true},
        {"absolute", {{(outside / "evil").string(), ""}}, true},
        {"through an absolute link", {{"link", outside.string()}, {"link/evil", ""}}, false},
        {"through a relative link", {{"sub/link", "../../outside"}, {"sub/link/evil", ""}}, false},
        {"through a link to a folder inside", {{"inner", ""}, {"link", "."}, {"link/evil", ""}}, false},
    };
    for (const Case& c : cases) {
        const TemporaryFolder work("brivel-test-", base.path());
        fs::create_directories(outside);
        const fs::path destination = work.path() / "destination";
        fs::create_directory(destination);
        const fs::path archive = zipWith(work.path(), c.entries);

        try {
            ZipArchive::extract(archive, destination);
            ADD_FAILURE() << c.label << ": extracted";
        } catch (const ZipArchive::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.entries.back().name), std::string::npos) << error.what();
        }
        EXPECT_TRUE(fs::is_empty(outside)) << c.label;
        EXPECT_FALSE(fs::exists(work.path() / "evil")) << c.label;
        EXPECT_FALSE(fs::exists(destination / "evil")) << c.label;
        if (c.refusedBeforeWriting) {
            EXPECT_TRUE(fs::is_empty(destination)) << c.label;
        }
    }
}

TEST(ZipArchiveSafetyTest, KeepsWhatIsAlreadyThere) {
    const TemporaryFolder work("brivel-test-");
    const fs::path archive = zipWith(work.path(), {{"keep.txt", ""}});
    const fs::path destination = work.path() / "destination";
    write(destination / "keep.txt", "mine", 0600);
    EXPECT_THROW(ZipArchive::extract(archive, destination), ZipArchive::Error);
    EXPECT_EQ(Files::readFile(destination / "keep.txt"), "mine");
}

TEST(ZipArchiveSafetyTest, RefusesDamagedArchivesAndLeavesNoPartialFile) {
    const TemporaryFolder work("brivel-test-");
    const fs::path destination = work.path() / "destination";
    fs::create_directory(destination);

    Files::writeFileAtomically(work.path() / "garbage.zip", "not a zip archive at all", fs::perms(0600));
    EXPECT_THROW(ZipArchive::extract(work.path() / "garbage.zip", destination), ZipArchive::Error);

    // A stored entry with one byte changed fails its checksum.
    write(work.path() / "package/data.txt", std::string(100'000, 'A'), 0644);
    shell("cd " + quoted(work.path()) + " && zip -q -0 -r damaged.zip package");
    std::string bytes = Files::readFile(work.path() / "damaged.zip");
    bytes[bytes.find(std::string(1000, 'A')) + 500] = 'B';
    Files::writeFileAtomically(work.path() / "damaged.zip", bytes, fs::perms(0600));
    EXPECT_THROW(ZipArchive::extract(work.path() / "damaged.zip", destination), ZipArchive::Error);
    EXPECT_FALSE(fs::exists(destination / "package/data.txt"));
}

TEST(ZipArchiveSafetyTest, SkipsMacMetadata) {
    const TemporaryFolder work("brivel-test-");
    const fs::path archive = zipWith(work.path(), {{"Top/a.txt", ""}, {"__MACOSX/Top/._a.txt", ""}});
    const fs::path destination = work.path() / "destination";
    fs::create_directory(destination);
    ZipArchive::extract(archive, destination);
    EXPECT_EQ(tree(destination).size(), 2u);  // Top and Top/a.txt
    EXPECT_EQ(Files::readFile(destination / "Top/a.txt"), "evil\n");
}

}  // namespace
}  // namespace brivel
