// The periodic trim of systemd as its files show it, without asking systemctl:
// fstrim.timer is enabled when timers.target wants it, its last run is the
// modification time of its stamp file, it fires only where systemd runs
// (run/systemd/system exists, the test sd_booted() makes), and what it trims
// is what the ExecStart= of fstrim.service tells fstrim to: the unit found
// the way systemd finds it, its drop-ins applied, the fstrim options read
// (-a, -A, --listed-in lists, mount points) and the lists it names read.
// Whatever cannot be interpreted leaves that coverage unknown, with why;
// nothing is guessed. Read by the check command; the roots ("/" and "/proc"
// by default) are parameters so that tests feed fixture trees. Never touches X.
#pragma once

#include "stats/mounts.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

constexpr const char* kSystemRoot = "/";
constexpr const char* kFstrimTimerWants = "etc/systemd/system/timers.target.wants/fstrim.timer";
constexpr const char* kFstrimTimerStamp = "var/lib/systemd/timers/stamp-fstrim.timer";
constexpr const char* kSystemdRunning = "run/systemd/system";

// Where systemd looks for a system unit, first found first: an
// administrator's unit in etc/ wins over the packaged ones.
constexpr const char* kUnitDirectories[] = {"etc/systemd/system", "run/systemd/system", "usr/local/lib/systemd/system",
                                            "usr/lib/systemd/system", "lib/systemd/system"};

// What one fstrim command of the service trims.
struct FstrimRun {
    enum class Scope {
        Mounted, // every mounted file system (-a, or a list that fell through to mountinfo)
        Listed,  // the mounted file systems that the list names
        Named,   // the mount points on its command line
        Nothing, // a dry run, or a masked service
    };
    Scope scope = Scope::Nothing;
    std::string list;                     // Listed: the list as the command names it ("/etc/fstab")
    std::vector<FstabEntry> entries;      // Listed: what it holds
    std::vector<std::string> mountPoints; // Named
    std::string why;                      // Nothing: why ("fstrim.service is masked")
};

struct TrimTimer {
    bool enabled = false;
    std::optional<std::time_t> lastRun; // the stamp's modification time
    bool systemdRunning = true;         // false: an enabled timer never fires
    // What it trims: known only when every command of fstrim.service could
    // be interpreted; otherwise coverageUnknown says why.
    bool coverageKnown = false;
    std::string coverageUnknown;
    std::string servicePath; // the unit file read, under the root; empty when none
    std::vector<FstrimRun> runs;
};

// RETURNS: what root/etc/..., root/var/..., root/run/... and the unit files
// say (the wants link may dangle: it is the link that enables the timer);
// lists under /proc are read under procRoot.
TrimTimer readTrimTimer(const std::string& root = kSystemRoot, const std::string& procRoot = "/proc");

// What fstrim makes of its arguments (argv[0] left out), as the service runs
// it; lists are named, not yet read.
// RETURNS: false with why when an option or the arguments cannot be interpreted.
struct FstrimArguments {
    bool all = false;                     // -a, -A or -I: many file systems
    std::optional<std::string> lists;     // -A (/etc/fstab) or -I LIST, the last one given
    std::vector<std::string> mountPoints; // the words that are no options
    bool dryRun = false;
};
bool parseFstrimArguments(const std::vector<std::string>& arguments, FstrimArguments& parsed, std::string& why);

// The words of one ExecStart= value as systemd splits them (quotes and
// backslash escapes; "%%" is "%"), its prefixes (@, -, :, +, !) taken off.
// RETURNS: false with why for what needs expanding (specifiers, variables)
// or is malformed.
bool splitExecStart(const std::string& value, std::vector<std::string>& words, std::string& why);

// Whether the timer's runs trim the file system mounted at mountPoint.
// RETURNS: empty when one of them does; otherwise why not ("not in
// /etc/fstab", "X-fstrim.notrim in /etc/fstab", "fstrim.service is masked").
// Only meaningful when coverageKnown.
std::string timerSkips(const TrimTimer& timer, const std::string& mountPoint);

// "periodic trim: fstrim.timer enabled, last run 2026-12-21 00:41 UTC",
// "periodic trim: fstrim.timer enabled, never run",
// "periodic trim: fstrim.timer enabled, but systemd is not running here, so it never fires" or
// "periodic trim: fstrim.timer not enabled".
std::string trimTimerLine(const TrimTimer& timer);

// "2026-12-21 00:41 UTC"
std::string utcMinute(std::time_t when);
