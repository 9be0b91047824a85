// A machine with 10,000 block devices laid out in a directory, for the
// benchmarks of the sampling step (bench/sample_bench.cpp) and the probe
// scripts/bench-devices.sh runs against iostat (bench/devices_probe.cpp): two
// diskstats readings a second apart, one device in ten discarding between
// them, and the sysfs tree of the devices. Groups of ten devices: two disks
// with two partitions each, md RAID 1 over a partition of each, LVM on
// dm-crypt on the other partition of the first disk, and a loop device.
#pragma once

#include <string>

struct LargeMachine {
    std::string root;
    std::string diskstats[2];
    std::string sysfs;
};

// Lays the machine out under root, an existing empty directory. The same
// devices and counters every time (a fixed seed).
// RETURNS: false when its files could not all be written.
bool buildLargeMachine(LargeMachine& made, const std::string& root);
