// A sysfs tree in a scratch directory, laid out as the kernel's: device
// directories under devices/ (disks with their partitions inside them,
// stacked devices under devices/virtual/block) and class/block/NAME symlinks
// into them, each device with dev, size, queue/ limits, slaves/ and dm/. Used
// by the topology, sampling and check tests; removed with the record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// queue/discard_granularity, queue/discard_max_bytes, queue/rotational.
struct QueueLimits {
    std::uint64_t granularity = 4096;
    std::uint64_t maxBytes = 2147483648ULL;
    bool rotational = false;
};

constexpr QueueLimits kSsd{};
constexpr QueueLimits kNoDiscard{0, 0, false};
constexpr QueueLimits kSpinningDisk{0, 0, true};

struct SysfsTree {
    SysfsTree();
    ~SysfsTree();
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    std::string root; // the tree's "/sys"

    // A whole disk at devices/<bus>/block/NAME.
    void disk(const std::string& name, const std::string& dev, QueueLimits limits = kSsd,
              std::uint64_t sizeSectors = 2097152,
              const std::string& bus = "pci0000:00/0000:00:1d.0/nvme/nvme0");
    // A partition inside its disk's directory (no queue/ of its own).
    void partition(const std::string& disk, const std::string& name, const std::string& dev,
                   std::uint64_t sizeSectors = 1048576);
    // A stacked device at devices/virtual/block/NAME on slaves; dm/name and
    // dm/uuid when dmUuid is not empty.
    void stacked(const std::string& name, const std::string& dev, const std::vector<std::string>& slaves,
                 QueueLimits limits = kSsd, const std::string& dmUuid = "", const std::string& dmName = "",
                 std::uint64_t sizeSectors = 1048576);

    // The directory a device's class/block link points at.
    std::string deviceDir(const std::string& name) const;
    // Writes (creating directories) or removes a file below root.
    void write(const std::string& relative, const std::string& text) const;
    void remove(const std::string& relative) const;
    // A symlink at root/relative with the given target text.
    void link(const std::string& relative, const std::string& target) const;

private:
    std::vector<std::string> names_;
    std::vector<std::string> dirs_;
};

} // namespace testsupport
