#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brivel {

// The file systems mounted in this process's view (/proc/self/mountinfo): which folders are
// mount points and whether a path lies on a local file system or a network one.
class MountTable {
public:
    struct Mount {
        dev_t device = 0;
        std::string point;  // unescaped ("\040" is a space)
        std::string type;   // "ext4", "nfs4", "fuse.sshfs", ...
    };

    MountTable() = default;
    // The lines of a mountinfo file; lines it cannot read are left out.
    static MountTable parse(std::string_view mountinfo);
    // This process's table now; empty when /proc cannot be read.
    static MountTable current();

    const std::vector<Mount>& mounts() const { return mounts_; }
    // Whether a file system is mounted exactly at `path` (an absolute, standardised path).
    bool isMountPoint(const std::string& path) const { return points_.contains(path); }
    // Whether the file system holding `path` (links followed) is a local one; nothing when the
    // path cannot be examined or no mount holds its device.
    std::optional<bool> isLocal(const std::string& path) const;
    // Whether file systems of this type keep their data on another machine.
    static bool networkType(std::string_view type);

private:
    std::vector<Mount> mounts_;
    std::unordered_set<std::string> points_;
};

}  // namespace brivel
