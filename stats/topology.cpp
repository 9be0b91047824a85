#include "stats/topology.h"

#include "frame/spare_room.h"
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

namespace {

bool sameDevice(const DeviceCounters& a, const DeviceCounters& b) {
    return a.major == b.major && a.minor == b.minor && !counterDelta(a, b).restarted;
}

void appendName(std::string& text, const std::string& name) {
    text += name;
    text += '\0';
}

// The device name as the cache's root describes it now, with the device
// number given, appended to cache (which must stay sorted: the caller
// appends in name order).
void readTopologyEntry(TopologyCache& cache, const char* name, std::uint32_t major, std::uint32_t minor) {
    const BlockDevice device = readBlockDevice(cache.sysfsRoot, name);
    TopologyEntry& entry = cache.devices.emplace_back();
    entry.text = cache.text.size();
    entry.major = major;
    entry.minor = minor;
    entry.bottom = isStackBottom(device);
    entry.diskseq = device.diskseq;
    appendName(cache.text, name);
    if (entry.bottom) return;
    // slaves/ is read up to kMaxSlaves entries, which fits.
    entry.slaves = static_cast<std::uint16_t>(std::min<std::size_t>(device.slaves.size(), kMaxSlaves));
    for (std::size_t i = 0; i < entry.slaves; ++i) appendName(cache.text, device.slaves[i]);
    entry.partition = device.partition;
    if (entry.partition) appendName(cache.text, device.disk);
}

// The end of the entry's names in text.
std::size_t namesEnd(const std::string& text, const TopologyEntry& entry) {
    std::size_t at = entry.text;
    const std::size_t names = 1 + entry.slaves + (entry.partition ? 1 : 0);
    for (std::size_t n = 0; n < names; ++n) at = text.find('\0', at) + 1;
    return at;
}

} // namespace

const char* topologyName(const TopologyCache& cache, const TopologyEntry& entry) {
    return cache.text.c_str() + entry.text;
}

const TopologyEntry* findTopologyEntry(const TopologyCache& cache, const char* name) {
    auto found = std::lower_bound(cache.devices.begin(), cache.devices.end(), name,
                                  [&](const TopologyEntry& e, const char* n) {
                                      return std::strcmp(topologyName(cache, e), n) < 0;
                                  });
    if (found == cache.devices.end() || std::strcmp(topologyName(cache, *found), name) != 0) return nullptr;
    return &*found;
}

BlockDevice topologyStack(const TopologyCache& cache, const TopologyEntry& entry) {
    BlockDevice device;
    const char* at = topologyName(cache, entry);
    auto next = [&] {
        std::string name = at;
        at += name.size() + 1;
        return name;
    };
    device.name = next();
    device.inSysfs = device.resolved = !entry.bottom; // a stack was read from a device directory
    for (std::uint16_t i = 0; i < entry.slaves; ++i) device.slaves.push_back(next());
    device.partition = entry.partition;
    if (entry.partition) device.disk = next();
    return device;
}

void markStackBottoms(DiskstatsReading& reading, const DiskstatsReading& hint, TopologyCache& cache,
                      const std::string& sysfsRoot) {
    if (cache.sysfsRoot != sysfsRoot) {
        cache.devices.clear();
        cache.text.clear();
        cache.sysfsRoot = sysfsRoot;
    }
    // The usual sample: the same devices in the same order as the last one.
    std::vector<DeviceCounters>& records = reading.devices;
    bool sameNames = records.size() == hint.devices.size() && cache.devices.size() == hint.devices.size();
    for (std::size_t i = 0; sameNames && i < records.size(); ++i) {
        if (std::strcmp(deviceName(reading, i), deviceName(hint, i)) != 0 || !sameDevice(records[i], hint.devices[i]))
            sameNames = false;
        else records[i].countsInTotals = hint.devices[i].countsInTotals;
    }
    if (sameNames) return;

    // The set of names, their order or a device behind a name changed:
    // rebuild the cache from the devices already known and read the others.
    // The reading's names in order (the first of equal names first) are
    // walked beside the old cache's, which are sorted too.
    std::vector<std::uint32_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::strcmp(deviceName(reading, a), deviceName(reading, b)) < 0;
    });
    ReadingIndex before(hint, hint.devices.size());
    TopologyCache current;
    current.sysfsRoot = sysfsRoot;
    current.sysfsReads = cache.sysfsReads;
    current.devices.reserve(records.size());
    std::size_t old = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        DeviceCounters& record = records[order[k]];
        const char* name = deviceName(reading, order[k]);
        if (k > 0 && std::strcmp(name, deviceName(reading, order[k - 1])) == 0) {
            record.countsInTotals = current.devices.back().bottom; // a name listed twice: its first record's
            continue;
        }
        while (old < cache.devices.size() && std::strcmp(topologyName(cache, cache.devices[old]), name) < 0) ++old;
        const TopologyEntry* known =
            old < cache.devices.size() && std::strcmp(topologyName(cache, cache.devices[old]), name) == 0
                ? &cache.devices[old]
                : nullptr;
        const DeviceCounters* previous = before.find(name, order[k]);
        const bool stale = !known || known->major != record.major || known->minor != record.minor ||
                           (previous && counterDelta(record, *previous).restarted);
        if (!stale) {
            TopologyEntry& kept = current.devices.emplace_back(*known);
            kept.text = current.text.size();
            current.text.append(cache.text, known->text, namesEnd(cache.text, *known) - known->text);
        } else {
            readTopologyEntry(current, name, record.major, record.minor);
            ++current.sysfsReads;
        }
        record.countsInTotals = current.devices.back().bottom;
    }
    giveBackSpareRoom(current.devices);
    giveBackSpareRoom(current.text);
    cache = std::move(current);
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
