#include "BrivelCore/Foundation/MappedFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

TEST(MappedFile, ReadsRegularFilesOnly) {
    const TemporaryFolder folder("brivel-map-");
    const fs::path file = folder.path() / "log.jsonl";
    Files::writeFileAtomically(file, "one\ntwo\n");
    const MappedFile mapped(file);
    ASSERT_TRUE(mapped.readable());
    EXPECT_EQ(mapped.bytes(), "one\ntwo\n");

    Files::writeFileAtomically(folder.path() / "empty", "");
    EXPECT_TRUE(MappedFile(folder.path() / "empty").readable());
    EXPECT_TRUE(MappedFile(folder.path() / "empty").bytes().empty());
    EXPECT_FALSE(MappedFile(folder.path()).readable());
    EXPECT_FALSE(MappedFile(folder.path() / "missing").readable());
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(MappedFile(folder.path() / "pipe").readable());  // and the open does not hang
}

// Another program cuts its log short while it is mapped: the vanished pages read as zeros.
TEST(MappedFile, AFileCutShortUnderTheMapReadsAsZeros) {
    const TemporaryFolder folder("brivel-map-");
    const fs::path file = folder.path() / "log.jsonl";
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    Files::writeFileAtomically(file, std::string(4 * page, 'x'));
    const MappedFile mapped(file);
    ASSERT_TRUE(mapped.readable());
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(page)), 0);
    const std::string_view bytes = mapped.bytes();
    EXPECT_EQ(bytes[0], 'x');
    EXPECT_EQ(bytes[2 * page + 5], '\0');
    const std::size_t sum = std::accumulate(bytes.begin(), bytes.end(), std::size_t(0),
                                            [](std::size_t total, char c) { return total + (c == 'x'); });
    EXPECT_EQ(sum, page);

    // Many files at once: past the mapped ones, the rest are read into memory with the same bytes.
    std::vector<std::unique_ptr<MappedFile>> open;
    for (int i = 0; i < 300; ++i) open.push_back(std::make_unique<MappedFile>(file));
    for (const auto& one : open) {
        ASSERT_TRUE(one->readable());
        EXPECT_EQ(one->bytes().size(), page);
    }
}

// A reader following a growing file maps what lies past an offset, on a page boundary or not,
// and reads it the same way once no mapping is left.
TEST(MappedFile, TheBytesPastAnOffsetOfAnOpenFile) {
    const TemporaryFolder folder("brivel-map-");
    const fs::path file = folder.path() / "events";
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::string bytes(3 * page + 100, ' ');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    Files::writeFileAtomically(file, bytes);
    const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(descriptor);
    const auto check = [&] {
        for (const std::size_t offset : {std::size_t(0), std::size_t(7), page, 2 * page + 3, bytes.size() - 1}) {
            const MappedFile mapped(descriptor.get(), offset);
            ASSERT_TRUE(mapped.readable());
            EXPECT_EQ(mapped.bytes(), std::string_view(bytes).substr(offset)) << offset;
        }
        for (const std::size_t offset : {bytes.size(), bytes.size() + page}) {
            const MappedFile mapped(descriptor.get(), offset);
            EXPECT_TRUE(mapped.readable());
            EXPECT_TRUE(mapped.bytes().empty());
        }
    };
    check();
    std::vector<std::unique_ptr<MappedFile>> open;
    for (int i = 0; i < 300; ++i) open.push_back(std::make_unique<MappedFile>(descriptor.get(), 0));
    check();
}

}  // namespace
}  // namespace brivel
