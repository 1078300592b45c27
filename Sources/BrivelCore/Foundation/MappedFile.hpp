#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivel {

// A whole regular file mapped read-only for as long as this object lives. Logs of other programs
// can be cut short while they are mapped: a page past the new end then reads as zero bytes
// instead of ending the process. When too many files are mapped at once, the file is read into
// memory instead, with the same result.
class MappedFile {
public:
    // Opens without blocking, so that a named pipe cannot hang; anything but a regular file, or a
    // file that cannot be opened or mapped, is not readable.
    explicit MappedFile(const std::filesystem::path& file);
    // The bytes of an open file from `offset` to its present end (none when it ends before), but
    // no more than `most`, for a reader that follows a growing file and wants only what is new, a
    // piece at a time. The descriptor stays open.
    MappedFile(int descriptor, std::size_t offset, std::size_t most = std::string::npos);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool readable() const { return readable_; }
    // The file's bytes as they were when it was opened (empty for an empty or unreadable file).
    std::string_view bytes() const { return {data_, size_}; }

private:
    void open(int descriptor, std::size_t offset, std::size_t most);

    const char* data_ = nullptr;
    void* map_ = nullptr;  // from the page that holds the first byte
    std::size_t mapSize_ = 0;
    std::size_t size_ = 0;
    bool mapped_ = false;
    bool readable_ = false;
    int slot_ = -1;
    std::string copy_;
};

}  // namespace brivel
