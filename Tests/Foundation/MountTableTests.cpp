/*
 * Parses a fixed mount table to check its fields exactly, then reads the running system's table,
 * where only facts that hold on any test machine can be checked.
 */
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include "BrivelCore/Foundation/MountTable.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace brivel {
namespace {

TEST(MountTable, ReadsMountPointsAndTheirTypes) {
    // The rows carry one, none or two optional fields before the lone `-`, so the type has to be
    // found from that dash and not by a fixed column. `\040` is an octal escape for a space.
    const MountTable table = MountTable::parse(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "35 22 0:40 / /media/me/USB\\040Stick rw,nosuid master:3 - vfat /dev/sdb1 rw\n"
        "36 22 0:41 / /mnt/share rw - nfs4 server:/export rw\n"
        "37 22 0:42 / /run/media/me/box rw shared:7 master:2 - fuse.sshfs me@host: rw\n"
        "broken line\n");
    // Five lines give four mounts: the malformed one is skipped without an error.
    ASSERT_EQ(table.mounts().size(), 4u);
    EXPECT_TRUE(table.isMountPoint("/media/me/USB Stick"));
    EXPECT_FALSE(table.isMountPoint("/media/me"));
    EXPECT_EQ(table.mounts()[1].device, makedev(0, 40));
    EXPECT_EQ(table.mounts()[3].type, "fuse.sshfs");
    EXPECT_FALSE(MountTable::networkType("vfat"));
    EXPECT_TRUE(MountTable::networkType("nfs4"));
    EXPECT_TRUE(MountTable::networkType("fuse.sshfs"));
}

TEST(MountTable, FindsTheFileSystemOfAPath) {
    const MountTable table = MountTable::current();
    TemporaryFolder folder("brivel-mounts-");
    EXPECT_TRUE(table.isLocal(folder.path().string()).has_value());
    EXPECT_EQ(table.isLocal((folder.path() / "missing").string()), std::nullopt);
    EXPECT_TRUE(table.isMountPoint("/proc"));
}

}  // namespace
}  // namespace brivel
