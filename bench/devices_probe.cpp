// The live sampling step of a machine with 10,000 devices, as a process of
// its own for scripts/bench-devices.sh, which runs it beside
// `iostat -d -x -p ALL` on the same diskstats file:
//   devices_probe make DIR
//       lays the machine out in DIR, an empty directory (bench/large_machine.h);
//   devices_probe steps N SYSFS [DISKSTATS]
//       the window's start on DISKSTATS (default /proc/diskstats) with the
//       topology read from SYSFS, then N sampling steps one second apart, as
//       the main loop takes them without the frame: sampleActivity, the
//       console table (into /dev/null), the trim runs and the widgets' view.
// The script compares the CPU time (or the instructions) of N = 1 with
// those of N = 1 + K, as it does for iostat's reports, so that the start
// drops out of the figure.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/large_machine.h"
#include "frame/monotonic_clock.h"
#include "stats/activity.h"
#include "stats/diskstats.h"
#include "stats/trim_runs.h"
#include "stats/watch.h"

namespace {

int usage() {
    std::fputs("usage: devices_probe make DIR | devices_probe steps N SYSFS [DISKSTATS]\n", stderr);
    return 2;
}

int steps(long count, const char* sysfs, const char* path) {
    std::FILE* out = std::fopen("/dev/null", "w");
    if (!out) return 1;
    ActivityState& s = activityState;
    double now = monotonicSeconds();
    startWatching(s, now, path, out, sysfs);
    long taken = 0;
    for (long i = 0; i < count; ++i) {
        const timespec second{1, 0};
        nanosleep(&second, nullptr);
        now = monotonicSeconds();
        if (!sampleActivity(s, false, now, path, sysfs)) break;
        printActivityReport(s, 20, out);
        trackTrimRuns(s.trimRuns, s.previous, static_cast<std::size_t>(s.previousCount), topologyLookup(s.topology),
                      now, now);
        const ActivityView view = buildActivityView(s, 20);
        if (view.series.empty()) break;
        ++taken;
    }
    std::fclose(out);
    std::printf("steps %ld devices %d\n", taken, s.previousCount);
    return taken == count ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) {
        LargeMachine machine;
        if (!buildLargeMachine(machine, argv[2])) {
            std::fprintf(stderr, "devices_probe: cannot lay the machine out in %s\n", argv[2]);
            return 1;
        }
        std::printf("%s\n%s\n%s\n", machine.diskstats[0].c_str(), machine.diskstats[1].c_str(), machine.sysfs.c_str());
        return 0;
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "steps") == 0)
        return steps(std::atol(argv[2]), argv[3], argc == 5 ? argv[4] : kDiskstatsPath);
    return usage();
}
