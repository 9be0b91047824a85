// The check's result for programs: the same records the text report is made
// of (stats/trim_check.h) as one JSON object, or in the text exposition
// format that node_exporter's textfile collector reads, so that a fleet's
// Prometheus learns which machines do not trim; and the atomic write of either
// to a file. Called by the check command (runTrimCheck). Never touches X.
#pragma once

#include "stats/trim_check.h"

#include <ctime>
#include <string>
#include <vector>

// "text", "json" or "openmetrics". Inline: the program's option parsing
// reads the word, while the formats are the check module's.
// RETURNS: false for any other word.
inline bool parseCheckFormat(const std::string& word, CheckFormat& format) {
    if (word == "text") format = CheckFormat::Text;
    else if (word == "json") format = CheckFormat::Json;
    else if (word == "openmetrics") format = CheckFormat::OpenMetrics;
    else return false;
    return true;
}

// Everything a report is made of, read once.
struct CheckReport {
    std::vector<CheckedDevice> devices;
    TrimTimer timer;
    JournalTrimRuns journal;
    std::time_t checkedAt = 0; // when the facts were read
};

// {"devices": [...], "periodic_trim": {...}, "summary": {...}} on one line
// and a newline, keys in snake_case. Every device has its name, kind,
// discard_granularity and discard_max_bytes (bytes), discards and
// discarded_bytes since boot (null where they could not be read), its mounts
// (target, fstype, read_only, discard), swap, verdict and reason.
// periodic_trim holds the timer (enabled, systemd_running, last_run as an
// ISO 8601 UTC time or null) and this boot's trim runs from the journal
// (journal_read, journal_error, runs with their start and file systems).
// summary counts each verdict and gives the exit status. Text from outside
// (mount points, fstrim's device names) is escaped as JSON requires; bytes
// that are not UTF-8 become U+FFFD, so the output is always valid JSON.
std::string formatCheckJson(const CheckReport& report);

// kovanleth_trim_verdict{device,kind,verdict} (one series per device and
// verdict word: 1 for the device's verdict, 0 for the others),
// kovanleth_trim_discard_max_bytes{device} (devices whose limit was read),
// kovanleth_trim_timer_enabled (1 only where systemd runs, so that it fires), kovanleth_trim_timer_last_run_timestamp_seconds
// (absent when the timer never ran) and kovanleth_check_timestamp_seconds,
// each with its # HELP and # TYPE lines, ending with "# EOF".
std::string formatCheckOpenMetrics(const CheckReport& report);

// Writes text to path atomically: into a new hidden file in the same
// directory (".NAME.XXXXXX", a name node_exporter does not read), flushed to
// the disk, made readable by all (0644), then renamed over path, so a reader
// sees the old file or the new one, never a part.
// RETURNS: false with "cannot write PATH: why" in error; the temporary file
// is removed and path left as it was.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);
