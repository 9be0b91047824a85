// The mounted file systems as /proc/self/mountinfo lists them: the device
// number each sits on, its mount point, type, source and both sets of
// options, and whether it discards online. Read by the check command to say
// where a device is mounted and what would trim it. The path is a parameter
// so that tests feed fixture files. Never touches X.
#pragma once

#include <string>
#include <vector>

constexpr const char* kMountinfoPath = "/proc/self/mountinfo";

struct MountEntry {
    std::string dev;                        // field 3, "MAJOR:MINOR"
    std::string mountPoint;                 // field 5, octal escapes decoded
    std::string fsType;                     // first field after " - "
    std::string source;                     // second field after " - " ("/dev/sda1")
    std::vector<std::string> mountOptions;  // field 6, split at commas
    std::vector<std::string> superOptions;  // last field, split at commas
};

// Reads every well-formed line of path into mounts (emptied first); lines
// without the " - " separator or with too few fields are skipped.
// RETURNS: false when the file cannot be opened or read (no regular file,
// a read error, more than kProcFileLimit bytes: stats/proc_file.h).
bool readMountinfo(const std::string& path, std::vector<MountEntry>& mounts);

// Mounted with online discard: an option "discard" (ext4, xfs and others) or
// "discard=async" / "discard=sync" (btrfs), in the mount or the super options,
// and no later "nodiscard".
bool mountsWithDiscard(const MountEntry& mount);
