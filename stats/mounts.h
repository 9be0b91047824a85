// The mounted file systems as /proc/self/mountinfo lists them (the device
// number each sits on, its mount point, type, source and both sets of
// options, whether it discards online and whether it is read-only), and the
// file systems /etc/fstab lists with their options. Read by the check command
// to say where a device is mounted, whether anything writes to it and what
// would trim it. Paths are parameters so that tests feed fixture files.
// Never touches X.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr const char* kMountinfoPath = "/proc/self/mountinfo";
constexpr const char* kFstabPath = "/etc/fstab";
// The most read of a configuration file (fstab, /proc/swaps, a unit file):
// far above any real one.
constexpr std::size_t kConfigFileLimit = 1u << 20;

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

// Read-only: "ro" in the mount options or the super options (either makes
// the kernel refuse writes).
bool mountIsReadOnly(const MountEntry& mount);

// One line of /etc/fstab (or a file in its format): what to mount, where, the
// type and the options.
struct FstabEntry {
    std::string spec;                  // "/dev/sda1", "UUID=...", "LABEL=..."
    std::string target;                // the mount point, "none" or "swap" for swap
    std::string fsType;                // "ext4", "swap", ...
    std::vector<std::string> options;  // split at commas
};

// Reads every line of path with at least a spec and a target into entries
// (emptied first); blank lines and comments (#) are skipped, octal escapes
// (\040 for a blank) decoded.
// RETURNS: false when the file cannot be opened or read (errno tells why).
bool readFstab(const std::string& path, std::vector<FstabEntry>& entries);

// The device node an fstab spec names, as a path under /dev: UUID=, LABEL=,
// PARTUUID= and PARTLABEL= through udev's /dev/disk/by-* links, and links
// followed (at most 8) inside systemRoot, where a link's absolute target
// names a path under it too. "UUID=5f1c" with by-uuid/5f1c -> ../../sda3 is
// "/dev/sda3"; a spec that names no node is returned as it is.
std::string resolveFstabSpec(const std::string& spec, const std::string& systemRoot);

// The option itself or the option followed by "=" and a value ("discard"
// matches "discard" and "discard=once").
bool hasOption(const std::vector<std::string>& options, const std::string& name);

// The kernel's and fstab's escapes of blanks, tabs, newlines and backslashes
// in paths: \ooo with three octal digits.
std::string decodeOctalEscapes(const std::string& text);
