/*
 * Reads this boot's fstrim.service lines from the systemd journal, turns them into reports, groups
 * those into runs and prints the newest. readJournalTrimRuns drives the work: boot id, library,
 * journal, matches, entries, then groupTrimRuns, which passes each message to parseFstrimLine.
 * Each step that fails returns early with read still false and error filled in, and
 * journalTrimRunLines prints that error in place of the runs. The loaded library functions are the
 * one state shared between calls.
 */
#include "stats/trim_journal.h"

#include "frame/safe_text.h"
#include "stats/human_size.h"
#include "stats/trim_timer.h"

#include <dlfcn.h>
#include <grp.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

namespace {

constexpr const char* kSystemdLibrary = "libsystemd.so.0";
// Used in error texts only; the library finds the system's journals by itself.
constexpr const char* kSystemJournals = "/var/log/journal or /run/log/journal";

// The few sd-journal entry points the reader calls, typed from libsystemd's
// own header; the program links none of them.
struct JournalFunctions {
    // True only when every pointer below was found, so one test before the first call covers them
    // all.
    bool loaded = false;
    std::string error;
    decltype(&sd_journal_open) open = nullptr;
    decltype(&sd_journal_open_directory) openDirectory = nullptr;
    decltype(&sd_journal_close) close = nullptr;
    decltype(&sd_journal_add_match) addMatch = nullptr;
    decltype(&sd_journal_next) next = nullptr;
    decltype(&sd_journal_get_data) getData = nullptr;
    decltype(&sd_journal_get_realtime_usec) getRealtime = nullptr;
    decltype(&sd_journal_get_usage) getUsage = nullptr;
};

// F is deduced from the field passed in, so the symbol takes the type the header declares for it.
// A missing symbol leaves the pointer as it was and names itself in error.
template <typename F> bool bind(void* library, const char* name, F& function, std::string& error) {
    void* symbol = dlsym(library, name);
    if (!symbol) {
        error = std::string("cannot load ") + kSystemdLibrary + ": it lacks " + name;
        return false;
    }
    function = reinterpret_cast<F>(symbol);
    return true;
}

JournalFunctions loadFunctions() {
    JournalFunctions f;
    // RTLD_NOW resolves the library's own symbols here, so one that cannot be resolved fails at
    // this call and not in the middle of reading. RTLD_LOCAL keeps its names out of later lookups
    // by other libraries.
    void* library = dlopen(kSystemdLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may return null, and a std::string must not be built from null.
        const char* reason = dlerror();
        f.error = std::string("cannot load ") + kSystemdLibrary + ": " + (reason ? reason : "unknown reason");
        return f;
    }
    // The chain stops at the first symbol that is missing, so error names that one.
    f.loaded = bind(library, "sd_journal_open", f.open, f.error) &&
               bind(library, "sd_journal_open_directory", f.openDirectory, f.error) &&
               bind(library, "sd_journal_close", f.close, f.error) &&
               bind(library, "sd_journal_add_match", f.addMatch, f.error) &&
               bind(library, "sd_journal_next", f.next, f.error) &&
               bind(library, "sd_journal_get_data", f.getData, f.error) &&
               bind(library, "sd_journal_get_realtime_usec", f.getRealtime, f.error) &&
               bind(library, "sd_journal_get_usage", f.getUsage, f.error);
    // Kept open for the rest of the process, as a linked library would be.
    return f;
}

const JournalFunctions& journalFunctions() {
    // Loaded on the first call and kept. A failure is kept as well: later calls get the same error
    // without another try.
    static const JournalFunctions functions = loadFunctions();
    return functions;
}

// The value of one field of the current entry; empty when it has none.
std::string field(const JournalFunctions& f, sd_journal* journal, const char* name) {
    const void* data = nullptr;
    std::size_t length = 0;
    // data points into memory the journal owns and may reuse at the next call, so the value is
    // copied out below. Its length comes from the call, as the data need not end in a zero byte.
    if (f.getData(journal, name, &data, &length) < 0 || !data) return "";
    const std::size_t skip = std::strlen(name) + 1; // "NAME="
    if (length < skip) return "";
    return std::string(static_cast<const char*>(data) + skip, length - skip);
}

// A member of a group that may read the journal files.
bool inJournalGroup() {
    // The first getgroups call only asks for the count. The extra element keeps the size above 0,
    // since a size of 0 would make the second call ask for the count again and fill nothing.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, getgroups(0, nullptr))) + 1);
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    // getgroups need not list the effective group, so it is added by hand.
    groups.push_back(getegid());
    for (const char* name : {"systemd-journal", "adm"}) {
        group entry {};
        group* found = nullptr;
        char buffer[4096];
        if (getgrnam_r(name, &entry, buffer, sizeof buffer, &found) != 0 || !found) continue;
        for (gid_t id : groups)
            if (id == found->gr_gid) return true;
    }
    return false;
}

// The boot id without dashes, as the journal's _BOOT_ID holds it.
bool readBootId(const std::string& path, std::string& id, std::string& error) {
    std::ifstream in(path);
    std::string text;
    if (!in || !std::getline(in, text)) {
        error = "cannot read " + path + ": " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    id.clear();
    // Hex digits are kept in lower case, and dashes, spaces and carriage returns are skipped;
    // another character ends the id. A UUID of 36 characters loses its four dashes and leaves the
    // 32 digits tested below.
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c != '-' && c != ' ' && c != '\r') break;
    if (id.size() != 32) {
        error = path + " holds no boot id";
        return false;
    }
    return true;
}

} // namespace

// Works from the right, because a mount point may itself hold spaces, brackets or ": ". From "/:
// 20 GiB (21474836480 bytes) trimmed on /dev/mapper/root" it takes the device after "trimmed",
// then the digits back to " (", then "/" before the colon. report is written only after every test
// has passed, so a false return leaves it unchanged.
bool parseFstrimLine(const std::string& message, FstrimReport& report) {
    static const std::string kTrimmed = " bytes) trimmed";
    const std::size_t trimmed = message.rfind(kTrimmed);
    if (trimmed == std::string::npos) return false;
    std::string rest = message.substr(trimmed + kTrimmed.size());
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    std::string device;
    // Text after "trimmed" must be " on " with at least one character behind it, or the whole line
    // is refused.
    if (rest.rfind(" on ", 0) == 0 && rest.size() > 4) device = rest.substr(4);
    else if (!rest.empty()) return false;

    const std::size_t open = message.rfind(" (", trimmed);
    if (open == std::string::npos || open + 2 >= trimmed) return false;
    std::uint64_t bytes = 0;
    for (std::size_t i = open + 2; i < trimmed; ++i) {
        const char c = message[i];
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as an unsigned overflow would wrap unnoticed.
        // 18446744073709551615 still passes; with a last digit of 6 the limit is
        // 1844674407370955160, one less than bytes, and the line is refused.
        if (bytes > (UINT64_MAX - digit) / 10) return false;
        bytes = bytes * 10 + digit;
    }
    // The mount point ends at the last ": " before the human size.
    const std::size_t colon = message.rfind(": ", open);
    if (colon == std::string::npos || colon == 0) return false;
    report.mountPoint = message.substr(0, colon);
    report.device = device;
    report.bytes = bytes;
    return true;
}

std::vector<JournalTrimRun> groupTrimRuns(const std::vector<FstrimJournalLine>& lines) {
    std::vector<JournalTrimRun> runs;
    // Holds indexes, not pointers, because runs may move its elements as it grows.
    std::map<std::string, std::size_t> byInvocation;
    std::size_t timedRun = SIZE_MAX;  // the run the last line without an id went to
    std::uint64_t timedLast = 0;      // ... and that line's time
    const auto gap = static_cast<std::uint64_t>(kJournalRunGapSeconds * 1e6);
    for (const FstrimJournalLine& line : lines) {
        FstrimReport report;
        // Skipped before any state changes, so a warning between two reports neither ends a run
        // nor extends its time.
        if (!parseFstrimLine(line.message, report)) continue;
        std::size_t run = SIZE_MAX;
        if (!line.invocationId.empty()) {
            auto found = byInvocation.find(line.invocationId);
            if (found != byInvocation.end()) run = found->second;
            // A line with an id breaks the chain of lines without one: the next line that has none
            // starts a new run.
            timedRun = SIZE_MAX;
        } else if (timedRun != SIZE_MAX && line.realtimeMicros >= timedLast &&
                   line.realtimeMicros - timedLast <= gap) {
            // The gap counts from the run's last line, not its start: reports at 0, 500 and 1000
            // seconds form one run though they span more than 600. A clock that stepped back
            // starts a new run, which also keeps the unsigned subtraction from wrapping.
            run = timedRun;
        }
        if (run == SIZE_MAX) {
            run = runs.size();
            runs.push_back(JournalTrimRun{line.realtimeMicros, {}});
            if (!line.invocationId.empty()) byInvocation[line.invocationId] = run;
        }
        if (line.invocationId.empty()) {
            timedRun = run;
            timedLast = line.realtimeMicros;
        }
        runs[run].fileSystems.push_back(report);
    }
    return runs;
}

JournalTrimRuns readJournalTrimRuns(const std::string& directory, const std::string& bootIdPath) {
    JournalTrimRuns result;
    std::string bootId;
    if (!readBootId(bootIdPath, bootId, result.error)) return result;
    const JournalFunctions& f = journalFunctions();
    if (!f.loaded) {
        result.error = f.error;
        return result;
    }
    sd_journal* journal = nullptr;
    const int opened = directory.empty() ? f.open(&journal, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM)
                                         : f.openDirectory(&journal, directory.c_str(), 0);
    const std::string where = directory.empty() ? kSystemJournals : directory;
    if (opened < 0 || !journal) {
        result.error = (directory.empty() ? std::string("") : directory + ": ") + std::strerror(-opened);
        return result;
    }
    // No file opened: there are none, or this user may not read them.
    std::uint64_t usage = 0;
    // Opening can succeed without a single readable file, so the space used tells the cases apart.
    // If the usage cannot be had, reading goes on.
    if (f.getUsage(journal, &usage) >= 0 && usage == 0) {
        if (geteuid() != 0 && !inJournalGroup())
            result.error = "no journal file in " + where +
                           " could be opened: not root and not in the systemd-journal or adm group";
        else
            result.error = "no journal files in " + where;
        f.close(journal);
        return result;
    }
    // Matches on different fields must both hold, so an entry needs this unit and this boot.
    const std::string unitMatch = std::string("_SYSTEMD_UNIT=") + kFstrimUnit;
    const std::string bootMatch = "_BOOT_ID=" + bootId;
    if (f.addMatch(journal, unitMatch.data(), unitMatch.size()) < 0 ||
        f.addMatch(journal, bootMatch.data(), bootMatch.size()) < 0) {
        result.error = "cannot select the lines of " + std::string(kFstrimUnit);
        f.close(journal);
        return result;
    }
    std::vector<FstrimJournalLine> lines;
    int step = 0;
    // A fresh journal stands before its first entry, so this reads oldest first, the order
    // groupTrimRuns relies on. The result is 0 at the end and negative on an error.
    while ((step = f.next(journal)) > 0) {
        FstrimJournalLine line;
        std::uint64_t when = 0;
        if (f.getRealtime(journal, &when) >= 0) line.realtimeMicros = when;
        line.invocationId = field(f, journal, "_SYSTEMD_INVOCATION_ID");
        line.message = field(f, journal, "MESSAGE");
        lines.push_back(std::move(line));
    }
    // Closed before step is looked at, so both outcomes release it; lines holds copies.
    f.close(journal);
    // An error part way drops the lines already read, so a partial list is not shown as the whole
    // boot.
    if (step < 0) {
        result.error = where + ": " + std::strerror(-step);
        return result;
    }
    result.read = true;
    result.runs = groupTrimRuns(lines);
    return result;
}

std::vector<std::string> journalTrimRunLines(const JournalTrimRuns& journal) {
    if (!journal.read) return {"trim runs this boot: cannot read the journal: " + safeText(journal.error)};
    if (journal.runs.empty()) return {"trim runs this boot: none in the journal"};
    std::vector<std::string> lines;
    // With seven runs and five shown, first is 2 and the two oldest are left out. The comparison
    // comes first because the unsigned subtraction would wrap with fewer runs.
    const std::size_t first = journal.runs.size() > kShownTrimRuns ? journal.runs.size() - kShownTrimRuns : 0;
    for (std::size_t r = first; r < journal.runs.size(); ++r) {
        const JournalTrimRun& run = journal.runs[r];
        std::uint64_t total = 0;
        for (const FstrimReport& fs : run.fileSystems) total += fs.bytes;
        const std::size_t count = run.fileSystems.size();
        lines.push_back("trim run " + utcMinute(static_cast<std::time_t>(run.startMicros / 1000000)) + ": " +
                        std::to_string(count) + (count == 1 ? " file system, " : " file systems, ") + humanSize(total));
        for (const FstrimReport& fs : run.fileSystems)
            lines.push_back("  " + safeText(fs.mountPoint) + "  " + humanSize(fs.bytes) +
                            (fs.device.empty() ? "" : " on " + safeText(fs.device)));
    }
    return lines;
}
