/*
 * Builds a fake machine on disk and prints its diskstats text. buildLargeMachine walks the groups:
 * for each device, addDevice writes a sysfs directory with links, and a matching record of
 * starting counters goes into made.lines. Those records are the shared state, and
 * largeMachineReading derives any later reading from them without changing them. So the records
 * must be complete before a reading is written, and class/block must exist before the first device
 * is linked into it.
 */
#include "bench/large_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 1000;
// Used as moduli: picking 1 gives a counter of 0, and picking 10000000000 gives one of up to ten
// digits, so small values are as well represented as large ones.
constexpr unsigned long long kMagnitudes[11] = {1ULL,      10ULL,      100ULL,      1000ULL,       10000ULL,     100000ULL,
                                                1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL};

// Disk names as the kernel gives them: sda ... sdz, sdaa ...
std::string diskName(int index) {
    std::string letters;
    // Base 26 without a zero digit, built from the last letter forwards, hence the n - 1 in both
    // places. Index 25 gives sdz; index 26 starts at n = 27, yields 'a', leaves n = 1, yields 'a'
    // again, and gives sdaa. The highest index used here, 1999, gives sdbxx.
    for (int n = index + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
    return "sd" + letters;
}

void put(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

void makeDirs(const std::string& path) {
    // The search starts at 1 so that the leading slash of an absolute path does not produce an
    // empty prefix. Results of mkdir are ignored because most prefixes already exist from earlier
    // devices.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// One device directory with its attributes and its class/block link.
void addDevice(const LargeMachine& m, const std::string& directory, const std::string& name, int major, int minor,
               bool partition, const std::vector<std::string>& slaves, const char* dmUuid) {
    const std::string dir = m.sysfs + "/devices/" + directory;
    makeDirs(dir);
    put(dir + "/dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
    // sysfs counts size in 512-byte sectors, so this is 1 GiB.
    put(dir + "/size", "2097152\n");
    if (partition) {
        put(dir + "/partition", "1\n");
    } else {
        makeDirs(dir + "/queue");
        put(dir + "/queue/discard_granularity", "4096\n");
        put(dir + "/queue/discard_max_bytes", "2147483648\n");
        put(dir + "/queue/rotational", "0\n");
    }
    makeDirs(dir + "/slaves");
    // Five steps up lead from the slaves directory to the sysfs root only when the device lies at
    // devices/virtual/block/NAME. The stacked devices, the only ones given slaves, all do; a
    // deeper directory would need more steps.
    for (const std::string& slave : slaves)
        if (symlink(("../../../../../class/block/" + slave).c_str(), (dir + "/slaves/" + slave).c_str()) != 0) return;
    if (dmUuid) {
        makeDirs(dir + "/dm");
        put(dir + "/dm/name", name + "\n");
        put(dir + "/dm/uuid", std::string(dmUuid) + "\n");
    }
    // A relative link is resolved from the directory that holds it, so each slash of class/block/
    // adds one step up, giving ../../devices/... and keeping the tree independent of where its
    // root is.
    std::string up;
    for (char c : "class/block/")
        if (c == '/') up += "../";
    if (symlink((up + "devices/" + directory).c_str(), (m.sysfs + "/class/block/" + name).c_str()) != 0) return;
}

} // namespace

bool buildLargeMachine(LargeMachine& made, const std::string& root) {
    {
        made.root = root;
        made.sysfs = made.root + "/sys";
        made.diskstats[0] = made.root + "/diskstats-0";
        made.diskstats[1] = made.root + "/diskstats-1";
        makeDirs(made.sysfs + "/class/block");
        std::mt19937_64 random(20261224);
        // Appends to made.lines, so made must start without lines. All devices draw from one
        // generator: adding, dropping or reordering calls changes the counters of every device
        // after that point.
        auto line = [&](int major, int minor, const std::string& name, bool discarding) {
            LargeMachineLine& l = made.lines.emplace_back();
            l.major = major;
            l.minor = minor;
            l.name = name;
            l.discarding = discarding;
            // Counters of every magnitude, as busy and idle devices have them.
            for (unsigned long long& v : l.counters) v = random() % kMagnitudes[random() % 11];
            // I/Os in progress is a level and not a running total, so it is kept to 0 to 3 and
            // stays the same in later readings.
            l.counters[8] = random() % 4;
        };
        const std::string pci = "pci0000:00/0000:00:1f.2/host0/target0:0:0/0:0:0:0/block/";
        for (int g = 0; g < kGroups; ++g) {
            const std::string a = diskName(2 * g);
            const std::string b = diskName(2 * g + 1);
            const std::string md = "md" + std::to_string(g);
            const std::string crypt = "dm-" + std::to_string(2 * g);
            const std::string lvm = "dm-" + std::to_string(2 * g + 1);
            const std::string loop = "loop" + std::to_string(g);
            // Groups 0, 10, 20 and so on discard, except for their loop device: nine devices in
            // each of 100 groups.
            const bool busy = g % 10 == 0;
            for (const std::string& disk : {a, b}) {
                addDevice(made, pci + disk, disk, 8, 0, false, {}, nullptr);
                addDevice(made, pci + disk + "/" + disk + "1", disk + "1", 8, 1, true, {}, nullptr);
                addDevice(made, pci + disk + "/" + disk + "2", disk + "2", 8, 2, true, {}, nullptr);
                line(8, 0, disk, busy);
                line(8, 1, disk + "1", busy);
                line(8, 2, disk + "2", busy);
            }
            addDevice(made, "virtual/block/" + md, md, 9, g, false, {a + "1", b + "1"}, nullptr);
            addDevice(made, "virtual/block/" + crypt, crypt, 253, 2 * g, false, {a + "2"}, "CRYPT-LUKS2-0123-x");
            addDevice(made, "virtual/block/" + lvm, lvm, 253, 2 * g + 1, false, {crypt}, "LVM-abcdef");
            addDevice(made, "virtual/block/" + loop, loop, 7, g, false, {}, nullptr);
            line(9, g, md, busy);
            line(253, 2 * g, crypt, busy);
            line(253, 2 * g + 1, lvm, busy);
            line(7, g, loop, false);
        }
        put(made.diskstats[0], largeMachineReading(made, 0));
        put(made.diskstats[1], largeMachineReading(made, 1));
    }
    struct stat st;
    return stat(made.diskstats[1].c_str(), &st) == 0 && st.st_size > 0 && stat(made.sysfs.c_str(), &st) == 0;
}

std::string largeMachineReading(const LargeMachine& machine, long step) {
    std::string text;
    text.reserve(machine.lines.size() * 128);
    // The growth is computed from the first reading and not from the previous one, so steps may be
    // asked for in any order. Step 3 adds 15 to c[0] and, on a discarding device, 36 discards,
    // 12288 sectors and 9 ms. A negative step would wrap around here.
    const unsigned long long k = static_cast<unsigned long long>(step);
    for (const LargeMachineLine& l : machine.lines) {
        unsigned long long c[17];
        for (int i = 0; i < 17; ++i) c[i] = l.counters[i];
        c[0] += 5 * k;
        if (l.discarding) {
            c[11] += 12 * k;   // discards
            c[13] += 4096 * k; // sectors discarded
            c[14] += 3 * k;    // ms discarding
        }
        char buffer[512];
        std::snprintf(buffer, sizeof buffer,
                      "%4d %7d %s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu\n",
                      l.major, l.minor, l.name.c_str(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10],
                      c[11], c[12], c[13], c[14], c[15], c[16]);
        text += buffer;
    }
    return text;
}
