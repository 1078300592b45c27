#include "BrivelCore/Foundation/MountTable.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>

namespace brivel {

namespace {

// mountinfo writes space, tab, newline and backslash in paths as "\" and three octal digits.
std::string unescaped(std::string_view field) {
    std::string result;
    for (std::size_t index = 0; index < field.size(); ++index) {
        if (field[index] == '\\' && index + 3 < field.size()) {
            const std::string_view digits = field.substr(index + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                result += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                index += 3;
                continue;
            }
        }
        result += field[index];
    }
    return result;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> found;
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) found.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

}  // namespace

MountTable MountTable::parse(std::string_view mountinfo) {
    MountTable table;
    for (std::size_t start = 0; start < mountinfo.size();) {
        const std::size_t end = std::min(mountinfo.find('\n', start), mountinfo.size());
        const std::vector<std::string_view> parts = fields(mountinfo.substr(start, end - start));
        start = end + 1;
        // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source, options
        std::size_t separator = 6;
        while (separator < parts.size() && parts[separator] != "-") ++separator;
        if (parts.size() < 7 || separator + 1 >= parts.size()) continue;
        const std::string_view numbers = parts[2];
        const std::size_t colon = numbers.find(':');
        unsigned major = 0, minor = 0;
        if (colon == std::string_view::npos ||
            std::from_chars(numbers.data(), numbers.data() + colon, major).ec != std::errc() ||
            std::from_chars(numbers.data() + colon + 1, numbers.data() + numbers.size(), minor).ec != std::errc())
            continue;
        Mount mount{makedev(major, minor), unescaped(parts[4]), std::string(parts[separator + 1])};
        table.points_.insert(mount.point);
        table.mounts_.push_back(std::move(mount));
    }
    return table;
}

MountTable MountTable::current() {
    std::ifstream file("/proc/self/mountinfo");
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str());
}

std::optional<bool> MountTable::isLocal(const std::string& path) const {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount)  // the latest mount is on top
        if (mount->device == status.st_dev) return !networkType(mount->type);
    return std::nullopt;
}

bool MountTable::networkType(std::string_view type) {
    static constexpr std::array<std::string_view, 18> network = {
        "nfs",  "nfs4", "cifs",      "smb3",       "smbfs",      "afs",        "ceph",       "glusterfs",
        "9p",   "ncpfs", "coda",     "lustre",     "fuse.sshfs", "sshfs",      "fuse.rclone", "fuse.davfs2",
        "davfs", "fuse.glusterfs"};
    for (const std::string_view name : network)
        if (type == name) return true;
    return false;
}

}  // namespace brivel
