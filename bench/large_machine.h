// A machine with 10,000 block devices laid out in a directory, for the
// benchmarks of the sampling step (bench/sample_bench.cpp) and the probe
// scripts/bench-devices.sh runs against iostat (bench/devices_probe.cpp): two
// diskstats readings a second apart, one device in ten discarding between
// them, and the sysfs tree of the devices. Groups of ten devices: two disks
// with two partitions each, md RAID 1 over a partition of each, LVM on
// dm-crypt on the other partition of the first disk, and a loop device.
#pragma once

#include <string>
#include <vector>

// One line of the machine's diskstats, as it reads at its first reading.
struct LargeMachineLine {
    int major = 0;
    int minor = 0;
    std::string name;
    unsigned long long counters[17] = {};
    bool discarding = false; // discards 12 times (4096 sectors, 3 ms) a step
};

struct LargeMachine {
    std::string root;
    std::string diskstats[2]; // readings 0 and 1
    std::string sysfs;
    std::vector<LargeMachineLine> lines;
};

// The machine's diskstats text at reading `step` (0, 1, 2, ...): every
// counter only grows from one reading to the next, as on a machine that
// runs, so no device looks re-created (readsCompleted 5 more a step, the
// discarding devices' discard counters as LargeMachineLine says).
std::string largeMachineReading(const LargeMachine& machine, long step);

// Lays the machine out under root, an existing empty directory. The same
// devices and counters every time (a fixed seed).
// RETURNS: false when its files could not all be written.
bool buildLargeMachine(LargeMachine& made, const std::string& root);
