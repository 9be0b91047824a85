#include "stats/trim_timer.h"

#include <sys/stat.h>

namespace {

std::string under(const std::string& root, const char* relative) {
    if (root.empty() || root.back() != '/') return root + "/" + relative;
    return root + relative;
}

} // namespace

TrimTimer readTrimTimer(const std::string& root) {
    TrimTimer timer;
    struct stat info {};
    timer.enabled = lstat(under(root, kFstrimTimerWants).c_str(), &info) == 0;
    if (stat(under(root, kFstrimTimerStamp).c_str(), &info) == 0) timer.lastRun = info.st_mtime;
    timer.systemdRunning = lstat(under(root, kSystemdRunning).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return timer;
}

std::string utcMinute(std::time_t when) {
    std::tm parts{};
    char text[64] = "?";
    if (gmtime_r(&when, &parts)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

std::string trimTimerLine(const TrimTimer& timer) {
    if (!timer.enabled) return "periodic trim: fstrim.timer not enabled";
    if (!timer.systemdRunning) return "periodic trim: fstrim.timer enabled, but systemd is not running here, so it never fires";
    if (!timer.lastRun) return "periodic trim: fstrim.timer enabled, never run";
    return "periodic trim: fstrim.timer enabled, last run " + utcMinute(*timer.lastRun);
}
