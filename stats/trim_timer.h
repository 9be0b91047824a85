// The periodic trim of systemd as its files show it, without asking systemctl:
// fstrim.timer is enabled when timers.target wants it, its last run is the
// modification time of its stamp file, and it fires only where systemd runs
// (run/systemd/system exists, the test sd_booted() makes). Read by the check command; the
// root ("/" by default) is a parameter so that tests feed fixture trees.
// Never touches X.
#pragma once

#include <ctime>
#include <optional>
#include <string>

constexpr const char* kSystemRoot = "/";
constexpr const char* kFstrimTimerWants = "etc/systemd/system/timers.target.wants/fstrim.timer";
constexpr const char* kFstrimTimerStamp = "var/lib/systemd/timers/stamp-fstrim.timer";
constexpr const char* kSystemdRunning = "run/systemd/system";

struct TrimTimer {
    bool enabled = false;
    std::optional<std::time_t> lastRun; // the stamp's modification time
    bool systemdRunning = true;         // false: an enabled timer never fires
};

// RETURNS: what root/etc/... and root/var/... say (the wants link may dangle:
// it is the link that enables the timer).
TrimTimer readTrimTimer(const std::string& root = kSystemRoot);

// "periodic trim: fstrim.timer enabled, last run 2026-12-21 00:41 UTC",
// "periodic trim: fstrim.timer enabled, never run",
// "periodic trim: fstrim.timer enabled, but systemd is not running here, so it never fires" or
// "periodic trim: fstrim.timer not enabled".
std::string trimTimerLine(const TrimTimer& timer);

// "2026-12-21 00:41 UTC"
std::string utcMinute(std::time_t when);
