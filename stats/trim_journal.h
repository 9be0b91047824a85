// The trim runs of this boot as the systemd journal holds them: fstrim's
// verbose lines ("/: 20 GiB (21474836480 bytes) trimmed on /dev/mapper/root")
// logged by fstrim.service, grouped into runs, and the lines the check command
// prints about them. The journal is read through libsystemd's sd-journal API,
// which handles rotation, compression and the file format; libsystemd is
// opened with dlopen only when the check reads the journal, so watching never
// maps it. The journal directory and the boot id file are parameters so that
// tests feed journals made by systemd-journal-remote. Called by the check
// command (stats/trim_check.h). Never touches X.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kBootIdFile = "sys/kernel/random/boot_id"; // under the proc root
constexpr const char* kFstrimUnit = "fstrim.service";
// Lines without an invocation id belong to the run before when they follow
// its last line within this time: fstrim trims one file system after another.
constexpr double kJournalRunGapSeconds = 600.0;
constexpr int kShownTrimRuns = 5; // the check prints the newest this many runs

// One file system of one fstrim run, as fstrim reported it.
struct FstrimReport {
    std::string mountPoint;
    std::string device; // after " on ", empty when the line names none
    std::uint64_t bytes = 0;
};

// "MOUNTPOINT: SIZE (N bytes) trimmed" or "... trimmed on DEVICE".
// RETURNS: false for any other text (fstrim's warnings, systemd's lines).
bool parseFstrimLine(const std::string& message, FstrimReport& report);

// One line of fstrim.service from the journal.
struct FstrimJournalLine {
    std::uint64_t realtimeMicros = 0; // __REALTIME_TIMESTAMP
    std::string invocationId;         // _SYSTEMD_INVOCATION_ID, empty when absent
    std::string message;
};

struct JournalTrimRun {
    std::uint64_t startMicros = 0; // the time of its first line
    std::vector<FstrimReport> fileSystems;
};

// Groups lines (in journal order) into runs: lines of one invocation id form
// one run; lines without one join the run of the line before them when that
// had none either and came at most kJournalRunGapSeconds earlier. Lines that
// are not fstrim's reports are left out, and so are runs without any.
// RETURNS: the runs in the order of their first lines.
std::vector<JournalTrimRun> groupTrimRuns(const std::vector<FstrimJournalLine>& lines);

struct JournalTrimRuns {
    bool read = false;  // false: error says why the journal could not be read
    std::string error;  // "no journal files in /var/log/journal or /run/log/journal"
    std::vector<JournalTrimRun> runs; // of this boot, oldest first
};

// Reads the lines of fstrim.service of the boot that bootIdPath names, from
// the journal files in directory (sd_journal_open_directory), or from the
// system's journal when directory is empty.
JournalTrimRuns readJournalTrimRuns(const std::string& directory, const std::string& bootIdPath);

// "trim run 2026-12-20 01:23 UTC: 3 file systems, 21.4G" and per file system
// "  /  20.0G on /dev/mapper/root", for the newest kShownTrimRuns runs, newest
// last; "trim runs this boot: none in the journal" without runs;
// "trim runs this boot: cannot read the journal: WHY" when it was not read.
// Mount points, devices and reasons are shown safe (frame/safe_text.h).
std::vector<std::string> journalTrimRunLines(const JournalTrimRuns& journal);
