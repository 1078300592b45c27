#include "BrivelCore/Business/MemoryUsage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

// The meter path's shape and place: ".../brivel-<UUID>/lookups" directly in the temporary folder.
bool meterPlaced(const fs::path& meter) {
    if (meter.filename() != "lookups") return false;
    const fs::path folder = meter.parent_path();
    const std::string name = folder.filename().string();
    if (!name.starts_with("brivel-") || !UUID::parse(std::string_view(name).substr(7))) return false;
    std::error_code error;
    const fs::path parent = fs::canonical(folder.parent_path(), error);
    if (error) return false;
    const fs::path temporary = fs::canonical(Paths::temporaryFolder(), error);
    return !error && parent == temporary;
}

}  // namespace

void MemoryUsage::record(std::uint8_t event) {
    const char* value = std::getenv(std::string(variable).c_str());
    if (value == nullptr) return;
    const fs::path meter = fs::absolute(fs::path(value));
    if (!meterPlaced(meter)) return;
    // Never created here, and never through a link: the runner made the file for this run.
    const FileDescriptor file(::open(meter.c_str(), O_WRONLY | O_NONBLOCK | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size >= off_t(meterLimit)) return;
    // A lost byte only makes the run's figures smaller; the tool call goes on either way.
    [[maybe_unused]] const ssize_t written = ::write(file.get(), &event, 1);
}

void MemoryUsage::collect(const fs::path& meter) {
    const FileDescriptor file(::open(meter.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return;
    std::string bytes(meterLimit, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count <= 0) break;  // a failed read counts as no more bytes
        filled += std::size_t(count);
    }
    for (std::size_t index = 0; index < filled; ++index) {
        switch (std::uint8_t(bytes[index])) {
            case searchHit: ++searches, ++hits; break;
            case searchMiss: ++searches; break;
            case page: ++pages; break;
            case error: ++errors; break;
            default: break;  // other bytes are no event
        }
    }
}

}  // namespace brivel
