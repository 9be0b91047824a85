/*
 * Turns a finished CheckReport into text, as one line of JSON or as an OpenMetrics exposition, and
 * puts a text on disk so that a reader sees either the old file or the whole new one. Both
 * formatters only build a string: the JSON one joins the parts its helpers return, the other
 * appends one metric family after another. Device names pass through utf8Length on either path, so
 * stray bytes in them cannot make the output invalid UTF-8. Failure is possible only in the file
 * writer, which reports it through its error argument.
 */
#include "stats/check_formats.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets the order of the summary's keys and of each device's metric lines. A verdict missing here
// would be counted nowhere, and a device holding it would read 0 on every line.
constexpr Verdict kVerdicts[] = {Verdict::Working, Verdict::Idle,   Verdict::Unsupported,
                                 Verdict::Blocked, Verdict::Unused, Verdict::Unknown};

// Length of the well-formed, shortest-form UTF-8 character at s[i], or 0.
std::size_t utf8Length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, F5 and above would pass U+10FFFF, and 80 to BF
    // are continuation bytes; all of them give 0.
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Must come before the reads below: a character cut off by the end of the string gives 0
    // instead of being read past it.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Four lead bytes allow only part of the range 80 to BF in second place. For example E0 9F BF
    // would be U+07FF, which fits in two bytes, and F4 90 80 80 would be U+110000.
    const unsigned char d = byte(i + 1);
    if (c == 0xE0 && d < 0xA0) return 0; // overlong
    if (c == 0xED && d > 0x9F) return 0; // surrogates
    if (c == 0xF0 && d < 0x90) return 0; // overlong
    if (c == 0xF4 && d > 0x8F) return 0; // above U+10FFFF
    return n;
}

// Returns the text with its surrounding quotes, so callers add none.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
        } else if (const std::size_t n = utf8Length(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

// An unknown value is written as null, which keeps it apart from a known 0.
std::string jsonNumber(const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

const char* jsonBool(bool value) { return value ? "true" : "false"; }

std::string isoTime(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string deviceJson(const CheckedDevice& d) {
    std::string out = "{\"name\":" + jsonString(d.name) + ",\"kind\":" + jsonString(kindName(d.kind));
    out += ",\"discard_granularity\":" + jsonNumber(d.discardGranularity);
    out += ",\"discard_max_bytes\":" + jsonNumber(d.discardMaxBytes);
    out += ",\"discards\":" + jsonNumber(d.discards);
    // Stays empty, and so prints null, when the sector count is unknown; 2048 sectors give
    // 1048576.
    std::optional<std::uint64_t> bytes;
    // Sectors of 512 bytes, whatever the device's own sector size; a count too
    // large for bytes in 64 bits (never seen) is given as the largest.
    if (d.sectorsDiscarded)
        bytes = *d.sectorsDiscarded > UINT64_MAX / 512 ? UINT64_MAX : *d.sectorsDiscarded * 512;
    out += ",\"discarded_bytes\":" + jsonNumber(bytes);
    out += ",\"mounts\":[";
    for (std::size_t i = 0; i < d.mounts.size(); ++i) {
        const CheckedMount& m = d.mounts[i];
        if (i) out += ',';
        out += "{\"target\":" + jsonString(m.point) + ",\"fstype\":" + jsonString(m.fsType) +
               ",\"read_only\":" + jsonBool(m.readOnly) + ",\"discard\":" + jsonBool(m.discard) + "}";
    }
    out += "],\"swap\":";
    out += jsonBool(d.swap);
    out += ",\"verdict\":" + jsonString(verdictWord(d.verdict)) + ",\"reason\":" + jsonString(d.reason) + "}";
    return out;
}

std::string periodicTrimJson(const CheckReport& r) {
    std::string out = "{\"timer\":\"fstrim.timer\",\"enabled\":";
    out += jsonBool(r.timer.enabled);
    out += ",\"systemd_running\":";
    out += jsonBool(r.timer.systemdRunning);
    out += ",\"last_run\":" + (r.timer.lastRun ? jsonString(isoTime(*r.timer.lastRun)) : std::string("null"));
    out += ",\"journal_read\":";
    out += jsonBool(r.journal.read);
    // Lets a consumer tell an empty list of runs from a journal that could not be read: the error
    // is null exactly when journal_read is true.
    out += ",\"journal_error\":" + (r.journal.read ? std::string("null") : jsonString(r.journal.error));
    out += ",\"runs\":[";
    for (std::size_t i = 0; i < r.journal.runs.size(); ++i) {
        const JournalTrimRun& run = r.journal.runs[i];
        if (i) out += ',';
        std::uint64_t total = 0;
        for (const FstrimReport& f : run.fileSystems) total += f.bytes;
        // Whole seconds, rounded down: 1999999 microseconds give second 1.
        out += "{\"started\":" + jsonString(isoTime(static_cast<std::time_t>(run.startMicros / 1000000))) +
               ",\"trimmed_bytes\":" + std::to_string(total) + ",\"file_systems\":[";
        for (std::size_t k = 0; k < run.fileSystems.size(); ++k) {
            const FstrimReport& f = run.fileSystems[k];
            if (k) out += ',';
            out += "{\"target\":" + jsonString(f.mountPoint) +
                   ",\"device\":" + (f.device.empty() ? std::string("null") : jsonString(f.device)) +
                   ",\"trimmed_bytes\":" + std::to_string(f.bytes) + "}";
        }
        out += "]}";
    }
    return out + "]}";
}

std::string summaryJson(const std::vector<CheckedDevice>& devices) {
    std::string out = "{";
    for (Verdict v : kVerdicts) {
        std::size_t n = 0;
        for (const CheckedDevice& d : devices) n += d.verdict == v;
        // The comma is unconditional because exit_status always follows. Verdicts that no device
        // has are still written, with 0.
        out += jsonString(verdictWord(v)) + ":" + std::to_string(n) + ",";
    }
    return out + "\"exit_status\":" + std::to_string(checkExitStatus(devices)) + "}";
}

// A label value as the exposition format writes it: backslash, double quote
// and newline escaped; bytes that are not UTF-8 replaced, since the
// collector refuses a file that holds any.
std::string labelValue(const std::string& text) {
    // Unlike in jsonString, other control characters pass through as they are, since the format
    // has escapes for these three alone.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (const std::size_t n = utf8Length(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Call it once per metric, right before its samples. The help text is copied unescaped, so it must
// hold no newline or backslash.
void family(std::string& out, const char* name, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += " gauge\n";
}

} // namespace

std::string formatCheckJson(const CheckReport& report) {
    std::string out = "{\"devices\":[";
    for (std::size_t i = 0; i < report.devices.size(); ++i) {
        if (i) out += ',';
        out += deviceJson(report.devices[i]);
    }
    out += "],\"periodic_trim\":" + periodicTrimJson(report);
    out += ",\"summary\":" + summaryJson(report.devices) + "}\n";
    return out;
}

std::string formatCheckOpenMetrics(const CheckReport& report) {
    std::string out;
    family(out, "kovanleth_trim_verdict",
           "TRIM verdict of kovanleth --check per device: 1 for the device's verdict, 0 for the others.");
    for (const CheckedDevice& d : report.devices)
        for (Verdict v : kVerdicts)
            out += "kovanleth_trim_verdict{device=\"" + labelValue(d.name) + "\",kind=\"" + kindName(d.kind) +
                   "\",verdict=\"" + verdictWord(v) + "\"} " + (d.verdict == v ? "1" : "0") + "\n";
    family(out, "kovanleth_trim_discard_max_bytes",
           "Largest discard the device accepts, in bytes; 0 when it does not support discard.");
    // A second pass over the devices, since a family's samples must stay together. The test is for
    // a known value, so 0 is written and an unknown one leaves the device out.
    for (const CheckedDevice& d : report.devices)
        if (d.discardMaxBytes)
            out += "kovanleth_trim_discard_max_bytes{device=\"" + labelValue(d.name) + "\"} " +
                   std::to_string(*d.discardMaxBytes) + "\n";
    // An enabled timer on a machine not running systemd never fires: for a
    // fleet's alerts that is a timer that is not there.
    family(out, "kovanleth_trim_timer_enabled",
           "Whether fstrim.timer is enabled on a machine running systemd, so that it fires (1), or not (0).");
    const bool fires = report.timer.enabled && report.timer.systemdRunning;
    out += std::string("kovanleth_trim_timer_enabled ") + (fires ? "1" : "0") + "\n";
    // Without a last run the whole family is left out; a 0 would read as a run in 1970.
    if (report.timer.lastRun) {
        family(out, "kovanleth_trim_timer_last_run_timestamp_seconds",
               "When fstrim.timer last ran, in seconds since the epoch.");
        out += "kovanleth_trim_timer_last_run_timestamp_seconds " + std::to_string(*report.timer.lastRun) + "\n";
    }
    family(out, "kovanleth_check_timestamp_seconds", "When kovanleth --check read the facts, in seconds since the epoch.");
    out += "kovanleth_check_timestamp_seconds " + std::to_string(report.checkedAt) + "\n";
    // OpenMetrics requires this as the last line, so new families go above it.
    out += "# EOF\n";
    return out;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    const std::size_t slash = path.rfind('/');
    // "out" gives ".", "/out" gives "/" and "/a/out" gives "/a".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto fail = [&](const char* why) {
        error = "cannot write " + path + ": " + why;
        return false;
    };
    if (name.empty()) return fail("not a file name");
    // In the target's own directory, because rename cannot cross file systems. mkstemp fills in
    // the X characters in place.
    std::string temporary = directory + "/." + name + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return fail(std::strerror(errno));
    const char* data = text.data();
    std::size_t left = text.size();
    // Holds the first error number. Later steps run only while it is 0, and it is kept here
    // because close and unlink may overwrite errno.
    int failure = 0;
    while (left > 0 && failure == 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so ENOSPC stands in for it and the loop ends.
        if (n <= 0) failure = n < 0 ? errno : ENOSPC;
        else {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // mkstemp creates the file with mode 0600; this lets other users read it, whatever the umask.
    if (failure == 0 && fchmod(fd, 0644) != 0) failure = errno;
    // Before the rename, so that a crash cannot leave the final name on a file whose data never
    // reached the disk.
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    // Runs even after a failure, so the descriptor is not leaked.
    if (close(fd) != 0 && failure == 0) failure = errno;
    // Replaces an existing file in one step. Until here the old one is untouched, so every earlier
    // failure leaves it as it was.
    if (failure == 0 && rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        unlink(temporary.c_str());
        return fail(std::strerror(failure));
    }
    return true;
}
