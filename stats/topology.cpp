#include "stats/topology.h"

#include "stats/counter_delta.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// sysfs attributes are one short line; anything longer is not one of them.
constexpr std::size_t kMaxAttributeLength = 4096;

// One attribute file as text without its trailing white space. Opened without
// blocking and only when it is a regular file, so that a FIFO or a device node
// in a damaged tree cannot stall the sampling step.
bool readAttribute(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    char buffer[kMaxAttributeLength];
    std::size_t have = 0;
    bool ok = true;
    while (have < sizeof buffer) {
        ssize_t got = read(fd, buffer + have, sizeof buffer - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    close(fd);
    if (!ok) return false;
    while (have > 0 && (buffer[have - 1] == '\n' || buffer[have - 1] == ' ' || buffer[have - 1] == '\t')) --have;
    text.assign(buffer, have);
    return true;
}

std::optional<std::uint64_t> readNumber(const std::string& path) {
    std::string text;
    if (!readAttribute(path, text) || text.empty()) return std::nullopt;
    if (static_cast<unsigned char>(text[0] - '0') >= 10) return std::nullopt; // no sign, no blank
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string baseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// At most kMaxSlaves names of a directory, sorted; none when it cannot be read.
std::vector<std::string> directoryNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (names.size() < kMaxSlaves) {
        const dirent* entry = readdir(dir);
        if (!entry) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The spelling of a device name in sysfs, and back.
std::string sysfsSpelling(std::string name) {
    std::replace(name.begin(), name.end(), '/', '!');
    return name;
}

std::string diskstatsSpelling(std::string name) {
    std::replace(name.begin(), name.end(), '!', '/');
    return name;
}

bool isSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}


} // namespace

BlockDevice readBlockDevice(const std::string& sysfsRoot, const std::string& name) {
    BlockDevice device;
    device.name = name;
    const std::string spelled = sysfsSpelling(name);
    if (!isSafeName(spelled)) return device;
    const std::string link = sysfsRoot + "/class/block/" + spelled;
    if (!exists(link)) return device;
    device.inSysfs = true;

    // realpath bounds the symlinks it follows itself (ELOOP) and fails on a
    // dangling one: either leaves the device unresolved.
    char resolvedPath[PATH_MAX];
    if (!realpath(link.c_str(), resolvedPath)) return device;
    device.resolved = true;
    device.directory = resolvedPath;
    const std::string& dir = device.directory;

    device.partition = exists(dir + "/partition");
    if (device.partition) device.disk = diskstatsSpelling(baseName(parentOf(dir)));
    device.slaves = directoryNames(dir + "/slaves");
    for (std::string& slave : device.slaves) slave = diskstatsSpelling(slave);
    readAttribute(dir + "/dev", device.dev);
    device.diskseq = readNumber(dir + "/diskseq");
    device.sizeSectors = readNumber(dir + "/size");

    device.queueDirectory = (device.partition ? parentOf(dir) : dir) + "/queue";
    device.discardGranularity = readNumber(device.queueDirectory + "/discard_granularity");
    device.discardMaxBytes = readNumber(device.queueDirectory + "/discard_max_bytes");
    if (std::optional<std::uint64_t> rotational = readNumber(device.queueDirectory + "/rotational"))
        device.rotational = *rotational != 0;

    readAttribute(dir + "/dm/name", device.dmName);
    readAttribute(dir + "/dm/uuid", device.dmUuid);
    return device;
}

bool isStackBottom(const BlockDevice& device) { return !device.partition && device.slaves.empty(); }

std::string dmUuidPrefix(const std::string& uuid) { return uuid.substr(0, uuid.find('-')); }

TopologyEntry readTopologyEntry(const std::string& sysfsRoot, const std::string& name, std::uint32_t major,
                                std::uint32_t minor) {
    TopologyEntry entry;
    entry.major = major;
    entry.minor = minor;
    BlockDevice device = readBlockDevice(sysfsRoot, name);
    entry.bottom = isStackBottom(device);
    entry.diskseq = device.diskseq;
    if (!entry.bottom) {
        auto stack = std::make_shared<BlockDevice>();
        stack->name = std::move(device.name);
        stack->inSysfs = device.inSysfs;
        stack->resolved = device.resolved;
        stack->partition = device.partition;
        stack->disk = std::move(device.disk);
        stack->slaves = std::move(device.slaves);
        entry.stack = std::move(stack);
    }
    return entry;
}

namespace {

bool sameDevice(const DeviceCounters& a, const DeviceCounters& b) {
    return a.major == b.major && a.minor == b.minor && !counterDelta(a, b).restarted;
}

} // namespace

void markStackBottoms(std::vector<DeviceCounters>& reading, const std::vector<DeviceCounters>& hint,
                      TopologyCache& cache, const std::string& sysfsRoot) {
    if (cache.sysfsRoot != sysfsRoot) {
        cache.devices.clear();
        cache.sysfsRoot = sysfsRoot;
    }
    // The usual sample: the same devices in the same order as the last one.
    bool sameNames = reading.size() == hint.size() && cache.devices.size() == hint.size();
    for (std::size_t i = 0; sameNames && i < reading.size(); ++i) {
        if (std::strcmp(reading[i].name, hint[i].name) != 0 || !sameDevice(reading[i], hint[i])) sameNames = false;
        else reading[i].countsInTotals = hint[i].countsInTotals;
    }
    if (sameNames) return;

    // The set of names, their order or a device behind a name changed:
    // rebuild the cache from the devices already known and read the others.
    ReadingIndex before(hint, hint.size());
    std::unordered_map<std::string, TopologyEntry> current;
    current.reserve(reading.size());
    for (std::size_t i = 0; i < reading.size(); ++i) {
        DeviceCounters& record = reading[i];
        auto found = current.find(record.name);
        if (found == current.end()) {
            auto known = cache.devices.find(record.name);
            const DeviceCounters* previous = before.find(record.name, i);
            const bool stale = known == cache.devices.end() || known->second.major != record.major ||
                               known->second.minor != record.minor ||
                               (previous && counterDelta(record, *previous).restarted);
            if (!stale) {
                // The old cache is dropped below: its entries move.
                found = current.emplace(record.name, std::move(known->second)).first;
            } else {
                found = current.emplace(record.name, readTopologyEntry(sysfsRoot, record.name, record.major,
                                                                      record.minor)).first;
                ++cache.sysfsReads;
            }
        }
        record.countsInTotals = found->second.bottom;
    }
    cache.devices = std::move(current);
}

bool listBlockClass(const std::string& sysfsRoot, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir((sysfsRoot + "/class/block").c_str());
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}
