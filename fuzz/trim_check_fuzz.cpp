// kovanleth --check on a machine whose outside files are arbitrary: the
// input is cut at its first three NUL bytes into proc/self/mountinfo,
// proc/swaps, etc/fstab and the fstrim.service unit (with the timer enabled
// and systemd running), beside a fixed sysfs tree and diskstats. Whatever
// they hold, the check answers with a known status, and its report holds no
// raw control character and no line wider than the table's bounds.
#include "fuzz_support.h"
#include "stats/trim_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void makeDirs(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

void put(const std::string& path, const std::string& text) {
    makeDirs(path.substr(0, path.rfind('/')));
    if (!writeScratchFile(path, text.data(), text.size())) fuzzFailure("cannot write a scratch file");
}

// An SSD with a partition and a device-mapper device on it, laid out once.
const std::string& machine() {
    static const std::string root = [] {
        const std::string base = scratchPath("machine");
        const std::string disk = base + "/sys/devices/pci0000:00/nvme/block/vda";
        const std::string dm = base + "/sys/devices/virtual/block/dm-0";
        for (const std::string& dir : {disk, disk + "/vda1", dm}) {
            put(dir + "/size", "2097152\n");
            put(dir + "/ro", "0\n");
        }
        put(disk + "/dev", "254:0\n");
        put(disk + "/vda1/dev", "254:1\n");
        put(disk + "/vda1/partition", "1\n");
        put(dm + "/dev", "253:0\n");
        for (const std::string& dir : {disk, dm}) {
            put(dir + "/queue/discard_granularity", "4096\n");
            put(dir + "/queue/discard_max_bytes", dir == dm ? "0\n" : "2147483648\n");
            put(dir + "/queue/rotational", "0\n");
        }
        makeDirs(dm + "/slaves");
        symlink("../../../pci0000:00/nvme/block/vda/vda1", (dm + "/slaves/vda1").c_str());
        makeDirs(base + "/sys/class/block");
        symlink("../../devices/pci0000:00/nvme/block/vda", (base + "/sys/class/block/vda").c_str());
        symlink("../../devices/pci0000:00/nvme/block/vda/vda1", (base + "/sys/class/block/vda1").c_str());
        symlink("../../devices/virtual/block/dm-0", (base + "/sys/class/block/dm-0").c_str());
        put(base + "/proc/diskstats", " 254 0 vda 1 0 8 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                      " 254 1 vda1 1 0 8 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                      " 253 0 dm-0 1 0 8 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
        makeDirs(base + "/etc/systemd/system/timers.target.wants");
        symlink("/lib/systemd/system/fstrim.timer", (base + "/etc/systemd/system/timers.target.wants/fstrim.timer").c_str());
        makeDirs(base + "/run/systemd/system");
        makeDirs(base + "/journal");
        return base;
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& base = machine();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t nul = input.find('\0', start);
        if (nul == std::string::npos) break;
        parts.push_back(input.substr(start, nul - start));
        start = nul + 1;
    }
    parts.push_back(input.substr(std::min(start, input.size())));
    parts.resize(4);
    put(base + "/proc/self/mountinfo", parts[0]);
    put(base + "/proc/swaps", parts[1]);
    put(base + "/etc/fstab", parts[2]);
    put(base + "/lib/systemd/system/fstrim.service", parts[3]);

    CheckRoots roots;
    roots.proc = base + "/proc";
    roots.sysfs = base + "/sys";
    roots.system = base;
    roots.journal = base + "/journal";
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) fuzzFailure("no temporary file");
    const int status = runTrimCheck(roots, out, err);
    FUZZ_CHECK(status == 0 || status == 3 || status == 4);
    std::rewind(out);
    // Every column at its most, two blanks apart.
    const std::size_t widest = 32 + 8 + 20 + 32 + 64 + 480 + 5 * 2;
    std::size_t lineLength = 0;
    std::size_t lines = 0;
    for (int c; (c = std::fgetc(out)) != EOF;) {
        if (c == '\n') {
            ++lines;
            lineLength = 0;
            continue;
        }
        FUZZ_CHECK(c >= 0x20 && c != 0x7f);
        // Escapes and UTF-8 make bytes from characters: at most four a character.
        FUZZ_CHECK(++lineLength <= 4 * widest);
    }
    FUZZ_CHECK(lines == 1 + 3 + 3); // header, three devices, periodic trim, trim runs, summary
    std::fclose(out);
    std::fclose(err);
    return 0;
}
