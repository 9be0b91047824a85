// One live sampling step of the monitor without the frame, beside the
// physical floor of opening, reading and closing /proc/diskstats. The step is
// what the main loop does once a second before it repaints: sampleActivity
// (which reads the file), the console table into /dev/null, and the widget
// update. The widgets are the monitor's records, unbuilt: updating them
// changes only their fields, which needs no display; painting is
// frame_bench's business. The histories are full (120 samples).
// The same step over a 10,000-device machine laid out in a scratch directory
// (diskstats and a sysfs tree with partitions, dm-crypt, LVM, md RAID and
// loop devices) is measured beside a bare read of that diskstats file, and
// with the live trim runs looked for after it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/monitor_actions.h"
#include "app/monitor_window.h"
#include "frame/monotonic_clock.h"
#include "stats/activity.h"
#include "stats/diskstats.h"
#include "stats/trim_runs.h"
#include "stats/watch.h"

namespace {

std::FILE* devNull() {
    static std::FILE* out = std::fopen("/dev/null", "w");
    return out;
}

// Baseline reading and two minutes of history, as after watching a while.
void primeActivity(double now) {
    ActivityState& s = activityState;
    startWatching(s, now, kDiskstatsPath, devNull());
    for (int k = 0; k < kHistoryLength; ++k) recordSample(s, 1.0e6 * (k % 7), k % 5, 1);
    monitor = MonitorWidgets{};
    monitor.countEntry.base.caption = "20";
}

bool bareRead(const char* path) {
    char buffer[16384];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
    benchmark::DoNotOptimize(buffer);
    return true;
}

void BM_BareDiskstatsRead(benchmark::State& state) {
    for (auto _ : state) {
        if (!bareRead(kDiskstatsPath)) {
            state.SkipWithError("cannot open /proc/diskstats");
            break;
        }
    }
}

// A large machine in a scratch directory: two diskstats readings a second
// apart (one device in ten discarding) and the sysfs tree of its devices.
// Groups of ten devices: two disks with two partitions each, md RAID 1 over
// a partition of each, LVM on dm-crypt on the other partition of the first
// disk, and a loop device.
struct LargeMachine {
    std::string root;
    std::string diskstats[2];
    std::string sysfs;
    ~LargeMachine() {
        const std::string command = "rm -rf '" + root + "'";
        if (root.rfind("/tmp/kovanleth-bench-", 0) == 0 && std::system(command.c_str()) != 0) {
        }
    }
};

constexpr int kGroups = 1000;
constexpr unsigned long long kMagnitudes[11] = {1ULL,      10ULL,      100ULL,      1000ULL,       10000ULL,     100000ULL,
                                                1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL};

// Disk names as the kernel gives them: sda ... sdz, sdaa ...
std::string diskName(int index) {
    std::string letters;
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
    for (const std::string& slave : slaves)
        if (symlink(("../../../../../class/block/" + slave).c_str(), (dir + "/slaves/" + slave).c_str()) != 0) return;
    if (dmUuid) {
        makeDirs(dir + "/dm");
        put(dir + "/dm/name", name + "\n");
        put(dir + "/dm/uuid", std::string(dmUuid) + "\n");
    }
    std::string up;
    for (char c : "class/block/")
        if (c == '/') up += "../";
    if (symlink((up + "devices/" + directory).c_str(), (m.sysfs + "/class/block/" + name).c_str()) != 0) return;
}

void buildLargeMachine(LargeMachine& made) {
    {
        char pattern[] = "/tmp/kovanleth-bench-XXXXXX";
        made.root = mkdtemp(pattern) ? pattern : "/tmp";
        made.sysfs = made.root + "/sys";
        made.diskstats[0] = made.root + "/diskstats-0";
        made.diskstats[1] = made.root + "/diskstats-1";
        makeDirs(made.sysfs + "/class/block");
        std::mt19937_64 random(20261224);
        std::string text[2];
        auto line = [&](int major, int minor, const std::string& name, bool discarding) {
            unsigned long long c[17];
            // Counters of every magnitude, as busy and idle devices have them.
            for (unsigned long long& v : c) v = random() % kMagnitudes[random() % 11];
            c[8] = random() % 4;
            for (int t = 0; t < 2; ++t) {
                char buffer[512];
                std::snprintf(buffer, sizeof buffer,
                              "%4d %7d %s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu "
                              "%llu %llu\n",
                              major, minor, name.c_str(), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9],
                              c[10], c[11], c[12], c[13], c[14], c[15], c[16]);
                text[t] += buffer;
                if (discarding) {
                    c[11] += 12;   // discards
                    c[13] += 4096; // sectors discarded
                    c[14] += 3;    // ms discarding
                }
                c[0] += 5;
            }
        };
        const std::string pci = "pci0000:00/0000:00:1f.2/host0/target0:0:0/0:0:0:0/block/";
        for (int g = 0; g < kGroups; ++g) {
            const std::string a = diskName(2 * g);
            const std::string b = diskName(2 * g + 1);
            const std::string md = "md" + std::to_string(g);
            const std::string crypt = "dm-" + std::to_string(2 * g);
            const std::string lvm = "dm-" + std::to_string(2 * g + 1);
            const std::string loop = "loop" + std::to_string(g);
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
        put(made.diskstats[0], text[0]);
        put(made.diskstats[1], text[1]);
    }
}

const LargeMachine& largeMachine() {
    static LargeMachine m;
    static const bool built = (buildLargeMachine(m), true);
    (void)built;
    return m;
}

// The floor of the large step: the two readings read alternately, as the step reads them.
void BM_BareLargeDiskstatsRead(benchmark::State& state) {
    const LargeMachine& m = largeMachine();
    int turn = 0;
    for (auto _ : state) {
        if (!bareRead(m.diskstats[turn].c_str())) {
            state.SkipWithError("cannot open the large diskstats fixture");
            break;
        }
        turn ^= 1;
    }
}

// One sampling step of the large machine, its topology already cached: the
// two readings alternate, so every other step sees one device in ten
// discarding and the rest see counters that went back (no activity).
void BM_LargeSampleStep(benchmark::State& state) {
    const LargeMachine& m = largeMachine();
    ActivityState& s = activityState;
    double now = monotonicSeconds();
    s = ActivityState{};
    startWatching(s, now, m.diskstats[0].c_str(), devNull(), m.sysfs.c_str());
    for (int k = 0; k < kHistoryLength; ++k) recordSample(s, 1.0e6 * (k % 7), k % 5, 1);
    std::FILE* out = devNull();
    int turn = 1;
    for (auto _ : state) {
        now += 1.0;
        if (!sampleActivity(s, false, now, m.diskstats[turn].c_str(), m.sysfs.c_str())) {
            state.SkipWithError("large diskstats fixture unreadable");
            break;
        }
        benchmark::DoNotOptimize(printActivityReport(s, 20, out));
        benchmark::DoNotOptimize(buildActivityView(s, 20));
        turn ^= 1;
    }
    state.counters["sysfs_reads"] = static_cast<double>(s.topology.sysfsReads);
    s = ActivityState{};
}

// The large step with the live trim runs looked for after it, as the main
// loop does: beside BM_LargeSampleStep, the cost of trackTrimRuns over
// 10,000 devices, one in ten of them discarding every other step.
void BM_LargeSampleStepWithTrimRuns(benchmark::State& state) {
    const LargeMachine& m = largeMachine();
    ActivityState& s = activityState;
    double now = monotonicSeconds();
    s = ActivityState{};
    startWatching(s, now, m.diskstats[0].c_str(), devNull(), m.sysfs.c_str());
    for (int k = 0; k < kHistoryLength; ++k) recordSample(s, 1.0e6 * (k % 7), k % 5, 1);
    const DeviceLookup find = [](const std::string& name) -> const BlockDevice* {
        auto it = activityState.topology.devices.find(name);
        return it == activityState.topology.devices.end() ? nullptr : &it->second.device;
    };
    std::FILE* out = devNull();
    int turn = 1;
    std::size_t ended = 0;
    for (auto _ : state) {
        now += 1.0;
        if (!sampleActivity(s, false, now, m.diskstats[turn].c_str(), m.sysfs.c_str())) {
            state.SkipWithError("large diskstats fixture unreadable");
            break;
        }
        benchmark::DoNotOptimize(printActivityReport(s, 20, out));
        benchmark::DoNotOptimize(buildActivityView(s, 20));
        ended += trackTrimRuns(s.trimRuns, s.previous, static_cast<std::size_t>(s.previousCount), find, now, now).size();
        turn ^= 1;
    }
    state.counters["runs_ended"] = static_cast<double>(ended);
    s = ActivityState{};
}

// sampleActivity, the console table, and the view the widgets are given.
void BM_SampleStep(benchmark::State& state) {
    double now = monotonicSeconds();
    primeActivity(now);
    std::FILE* out = devNull();
    for (auto _ : state) {
        now += 1.0;
        if (!sampleActivity(activityState, false, now, kDiskstatsPath)) {
            state.SkipWithError("/proc/diskstats unreadable");
            break;
        }
        benchmark::DoNotOptimize(printActivityReport(activityState, 20, out));
        benchmark::DoNotOptimize(buildActivityView(activityState, 20));
    }
}

// The same with the view copied into the graph, list and label records
// (updateActivityView builds the view itself), as the main loop does.
void BM_SampleStepWithWidgetUpdate(benchmark::State& state) {
    double now = monotonicSeconds();
    primeActivity(now);
    std::FILE* out = devNull();
    for (auto _ : state) {
        now += 1.0;
        if (!sampleActivity(activityState, false, now, kDiskstatsPath)) {
            state.SkipWithError("/proc/diskstats unreadable");
            break;
        }
        setStatusText(printActivityReport(activityState, 20, out));
        updateActivityView();
    }
}

BENCHMARK(BM_BareDiskstatsRead);
BENCHMARK(BM_SampleStep);
BENCHMARK(BM_SampleStepWithWidgetUpdate);
BENCHMARK(BM_BareLargeDiskstatsRead);
BENCHMARK(BM_LargeSampleStep);
BENCHMARK(BM_LargeSampleStepWithTrimRuns);

} // namespace

BENCHMARK_MAIN();
