/*
 * Works out from files alone whether the periodic trim is enabled, when it last ran and which file
 * systems it covers. For an enabled timer, readTrimTimer calls readTrimService, which finds the
 * unit, folds its drop-ins into one list of ExecStart= values and turns each into an FstrimRun
 * through splitExecStart, parseFstrimArguments and resolveRun. A step that cannot interpret its
 * input returns false with a reason, which lands in coverageUnknown. coverageKnown is set only
 * once the runs are complete, so runs may be partly filled while it is false. timerSkips and
 * trimTimerLine then answer from the filled TrimTimer without reading files again.
 */
#include "stats/trim_timer.h"

#include "stats/proc_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <sstream>

namespace {

constexpr int kMaxLinkHops = 8; // symlinks followed from a unit file to what it names

// Leading slashes are dropped so that an absolute path stays inside the root: "/etc/fstab" under
// "/tmp/tree" is "/tmp/tree/etc/fstab", and under "/" it is "/etc/fstab" without a doubled slash.
std::string under(const std::string& root, const std::string& relative) {
    std::string rel = relative;
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    if (root.empty() || root.back() != '/') return root + "/" + rel;
    return root + rel;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "/home/" and "//home" are "/home".
std::string normalPath(const std::string& path) {
    std::string out;
    for (char c : path) {
        // A slash right after a slash is skipped here; the loop below takes off a trailing one but
        // keeps the single character of "/" itself, so the root still compares equal to "/".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// A unit file as systemd would load it: symlinks followed inside the root
// (absolute targets name paths under it). RETURNS: the file's path; empty
// when it does not exist; masked set when it is a link to /dev/null or empty.
std::string locateUnitFile(const std::string& root, std::string path, bool& masked) {
    masked = false;
    // Eight paths are looked at, so at most seven links may lead to the file. Links that form a
    // circle run out of hops and count as a file that does not exist.
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        // lstat shows the link itself. A stat would let the kernel follow absolute targets from
        // the real root instead of the given one.
        if (lstat(path.c_str(), &info) != 0) return "";
        if (!S_ISLNK(info.st_mode)) {
            masked = S_ISREG(info.st_mode) && info.st_size == 0;
            return path;
        }
        char target[PATH_MAX];
        // readlink writes no terminator, so one byte of the buffer is held back for the NUL added
        // below.
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) return "";
        target[length] = '\0';
        // Compared as text before the target is placed under the root, so a fixture tree needs no
        // dev/null of its own.
        if (std::strcmp(target, "/dev/null") == 0) {
            masked = true;
            return path;
        }
        // A relative target counts from the directory of the link: "../a.service" in
        // "/etc/systemd/system/" becomes "/etc/systemd/system/../a.service". The next hop then
        // examines the new path.
        path = target[0] == '/' ? under(root, target) : path.substr(0, path.rfind('/') + 1) + target;
    }
    return "";
}

// The ExecStart= values of the [Service] section of text, applied to execs in
// order: an empty value empties the list.
void applyExecStarts(const std::string& text, std::vector<std::string>& execs) {
    std::istringstream lines(text);
    // The section starts empty on each call, so a drop-in needs its own [Service] header before
    // its ExecStart= lines count.
    std::string section;
    std::string pending;
    for (std::string line; std::getline(lines, line);) {
        std::string stripped = trimmed(line);
        // Comments stay comments inside a continued line, as systemd has it.
        if (!stripped.empty() && (stripped[0] == '#' || stripped[0] == ';')) continue;
        // The backslash becomes a space and the text waits in pending until a line without one
        // completes it: "ExecStart=/sbin/fstrim \" followed by "-a" is handled as one assignment
        // whose words are still apart.
        if (!stripped.empty() && stripped.back() == '\\') {
            stripped.pop_back();
            pending += stripped + " ";
            continue;
        }
        const std::string whole = trimmed(pending + stripped);
        pending.clear();
        if (whole.empty()) continue;
        if (whole.front() == '[') {
            section = whole;
            continue;
        }
        if (section != "[Service]") continue;
        // Only the first equals sign separates key and value, so "ExecStart=/sbin/fstrim
        // --listed-in=/etc/fstab" keeps the second one in its value.
        const std::size_t equals = whole.find('=');
        if (equals == std::string::npos) continue;
        if (trimmed(whole.substr(0, equals)) != "ExecStart") continue;
        const std::string value = trimmed(whole.substr(equals + 1));
        if (value.empty()) execs.clear();
        else execs.push_back(value);
    }
}

// A directory that cannot be opened gives an empty list, which lets callers try optional
// directories freely. The names come in no particular order and include "." and "..", so the
// caller filters and sorts.
std::vector<std::string> directoryEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// A value option of fstrim: the long name, its letter, whether it takes a value.
struct FstrimOption {
    const char* name;
    char letter; // 0: long only
    bool value;
};
// Both option loops of parseFstrimArguments search this table. The value flag decides whether the
// following word is swallowed: without it, the "1M" in "-m 1M /home" would be taken for a second
// mount point.
constexpr FstrimOption kFstrimOptions[] = {
    {"all", 'a', false},       {"fstab", 'A', false},  {"help", 'h', false},
    {"listed-in", 'I', true},  {"version", 'V', false}, {"offset", 'o', true},
    {"length", 'l', true},     {"minimum", 'm', true}, {"verbose", 'v', false},
    {"quiet-unsupported", 0, false}, {"quiet", 0, false}, {"dry-run", 'n', false},
};

// The effect of one option on the arguments.
bool takeFstrimOption(const FstrimOption& option, const std::string& value, FstrimArguments& parsed, std::string& why) {
    // The caller has already matched the option and fetched its value. Options without a branch
    // here, such as --minimum or --verbose, are accepted and change nothing, since they do not
    // affect which file systems are chosen.
    const std::string name = option.name;
    if (name == "all") parsed.all = true;
    else if (name == "fstab") {
        parsed.all = true;
        // Overwrites any earlier list, as --listed-in does, so the last of the two on the command
        // line decides. A plain --all leaves a list already given in place.
        parsed.lists = std::string(kFstabPath);
    } else if (name == "listed-in") {
        parsed.all = true;
        parsed.lists = value;
    } else if (name == "dry-run") {
        parsed.dryRun = true;
    } else if (name == "help" || name == "version") {
        why = "fstrim --" + name + " trims nothing";
        return false;
    }
    return true;
}

} // namespace

// Walks the value once, character by character, with inWord telling an empty quoted word ("") from
// no word at all and quote holding the quote character still open. It refuses whatever would need
// systemd's own expansion rather than passing it on literally. On false, words may hold a partial
// result and must not be used.
bool splitExecStart(const std::string& value, std::vector<std::string>& words, std::string& why) {
    words.clear();
    std::size_t i = 0;
    bool ownArgv0 = false;
    // Prefixes may be combined in any order, as in "-@/sbin/fstrim fstrim -a"; only @ matters
    // later, because it adds a word that is no argument.
    while (i < value.size() && std::strchr("@-:+!", value[i])) {
        if (value[i] == '@') ownArgv0 = true;
        ++i;
    }
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (!quote && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        // Set before the quote checks, so that an opening quote alone already begins a word and ""
        // yields an empty one.
        inWord = true;
        if (quote && c == quote) {
            quote = 0;
            continue;
        }
        if (!quote && (c == '"' || c == '\'')) {
            quote = c;
            continue;
        }
        if (c == '\\' && quote != '\'') {
            if (++i >= value.size()) {
                why = "ExecStart= ends in a backslash";
                return false;
            }
            const char e = value[i];
            if (e == 'n') word += '\n';
            else if (e == 't') word += '\t';
            else if (e == 's') word += ' ';
            else if (e == '\\' || e == '"' || e == '\'' || e == ' ') word += e;
            else {
                why = std::string("ExecStart= uses the escape \\") + e;
                return false;
            }
            continue;
        }
        // Checked inside quotes as well as outside. "%%" takes two characters and yields one,
        // while "%i" stops the split with the specifier named in why.
        if (c == '%') {
            if (i + 1 < value.size() && value[i + 1] == '%') {
                word += '%';
                ++i;
                continue;
            }
            why = "ExecStart= uses the specifier %" + value.substr(i + 1, 1);
            return false;
        }
        if (c == '$') {
            if (i + 1 < value.size() && value[i + 1] == '$') {
                word += '$';
                ++i;
                continue;
            }
            // The name shown runs up to the next blank: for "$OPTS -a" the reason reads "uses a
            // variable ($OPTS)".
            why = "ExecStart= uses a variable ($" + value.substr(i + 1, value.find_first_of(" \t", i) - i - 1) + ")";
            return false;
        }
        word += c;
    }
    if (quote) {
        why = "ExecStart= has an unclosed quote";
        return false;
    }
    if (inWord) words.push_back(word);
    for (const std::string& w : words)
        if (w == ";") {
            why = "ExecStart= holds several commands";
            return false;
        }
    // "@/sbin/fstrim fstrim -a": the second word is only argv[0].
    if (ownArgv0 && words.size() >= 2) words.erase(words.begin() + 1);
    // Past this check words[0] exists, which readTrimService relies on when it takes the command
    // name from it.
    if (words.empty()) {
        why = "ExecStart= names no command";
        return false;
    }
    return true;
}

// Mirrors the way getopt_long reads a command line: options and mount points may be mixed, and
// each option goes through takeFstrimOption. parsed is reset first, so nothing is left over from
// an earlier call, but on false it may be half filled.
bool parseFstrimArguments(const std::vector<std::string>& arguments, FstrimArguments& parsed, std::string& why) {
    parsed = FstrimArguments{};
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // An empty word and a lone "-" are mount points, not options, and so is everything after
        // "--".
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            parsed.mountPoints.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        if (arg[1] == '-') {
            // getopt_long takes any unambiguous beginning of a long name.
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const FstrimOption* match = nullptr;
            int matches = 0;
            for (const FstrimOption& option : kFstrimOptions) {
                // An exact name wins at once over longer names that begin with it: "--quiet" is
                // accepted although "--quiet-unsupported" matches too. "--qui" fits both, leaves
                // matches at 2 and is refused, while "--verb" fits only "--verbose".
                if (name == option.name) {
                    match = &option;
                    matches = 1;
                    break;
                }
                if (!name.empty() && std::strncmp(option.name, name.c_str(), name.size()) == 0) {
                    match = &option;
                    ++matches;
                }
            }
            if (matches != 1) {
                why = "fstrim does not know the option " + arg.substr(0, equals);
                return false;
            }
            std::string value;
            if (match->value) {
                if (equals != std::string::npos) value = arg.substr(equals + 1);
                else if (i + 1 < arguments.size()) value = arguments[++i];
                else {
                    why = "fstrim --" + std::string(match->name) + " lacks its value";
                    return false;
                }
            } else if (equals != std::string::npos) {
                why = "fstrim --" + std::string(match->name) + " takes no value";
                return false;
            }
            if (!takeFstrimOption(*match, value, parsed, why)) return false;
            continue;
        }
        // A cluster of short options ("-av"); a value option takes the rest.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const FstrimOption* match = nullptr;
            for (const FstrimOption& option : kFstrimOptions)
                if (option.letter == arg[k]) match = &option;
            if (!match) {
                why = std::string("fstrim does not know the option -") + arg[k];
                return false;
            }
            std::string value;
            if (match->value) {
                // The rest of the cluster is the value if there is any, else the next word: "-m1M"
                // and "-m 1M" both give "1M". Setting k to the end then keeps the characters of
                // the value from being read as options.
                if (k + 1 < arg.size()) value = arg.substr(k + 1);
                else if (i + 1 < arguments.size()) value = arguments[++i];
                else {
                    why = std::string("fstrim -") + arg[k] + " lacks its value";
                    return false;
                }
                k = arg.size();
            }
            if (!takeFstrimOption(*match, value, parsed, why)) return false;
        }
    }
    // fstrim itself refuses a mount point beside -a, -A or -I, and wants one without.
    if (parsed.all ? !parsed.mountPoints.empty() : parsed.mountPoints.size() != 1) {
        why = "fstrim would refuse its arguments";
        return false;
    }
    return true;
}

namespace {

// What one command trims, its lists read. RETURNS: false with why when that
// cannot be told.
bool resolveRun(const FstrimArguments& arguments, const std::string& root, const std::string& procRoot,
                FstrimRun& run, std::string& why) {
    // Tested first because a dry run trims nothing whichever file systems the other arguments
    // select.
    if (arguments.dryRun) {
        run.scope = FstrimRun::Scope::Nothing;
        run.why = "fstrim.service runs fstrim --dry-run";
        return true;
    }
    if (!arguments.all) {
        run.scope = FstrimRun::Scope::Named;
        // Normalised here because timerSkips compares with a normalised path; "/home/" on the
        // command line must match "/home".
        for (const std::string& point : arguments.mountPoints) run.mountPoints.push_back(normalPath(point));
        return true;
    }
    if (!arguments.lists) {
        run.scope = FstrimRun::Scope::Mounted;
        return true;
    }
    // The first list that exists and names anything; the kernel's mountinfo
    // names everything mounted.
    std::string lists = *arguments.lists;
    std::size_t start = 0;
    // For a last list without a colon after it, start becomes size + 1, which ends the loop. Empty
    // pieces, as in "/etc/fstab::", are skipped.
    while (start <= lists.size()) {
        std::size_t colon = lists.find(':', start);
        if (colon == std::string::npos) colon = lists.size();
        const std::string list = lists.substr(start, colon - start);
        start = colon + 1;
        if (list.empty()) continue;
        if (list.front() != '/') {
            why = "fstrim --listed-in names the relative path " + list;
            return false;
        }
        if (normalPath(list) == kMountinfoPath) {
            run.scope = FstrimRun::Scope::Mounted;
            return true;
        }
        // Dropping five characters keeps the slash: "/proc/self/mounts" becomes procRoot +
        // "/self/mounts". Other lists are looked up under the root.
        const std::string file = list.rfind("/proc/", 0) == 0 ? procRoot + list.substr(5) : under(root, list);
        std::vector<FstabEntry> entries;
        if (!readFstab(file, entries)) {
            // A missing list passes the turn to the next one, as an empty list does below. Any
            // other error ends the search, since going on could report a list that fstrim would
            // not have reached.
            if (errno == ENOENT) continue;
            why = "cannot read " + file + ": " + std::strerror(errno);
            return false;
        }
        if (entries.empty()) continue;
        run.scope = FstrimRun::Scope::Listed;
        run.list = list;
        run.entries = std::move(entries);
        return true;
    }
    run.scope = FstrimRun::Scope::Nothing;
    run.why = "none of " + lists + " lists a file system";
    return true;
}

// What fstrim.service trims, into timer.
void readTrimService(const std::string& root, const std::string& procRoot, TrimTimer& timer) {
    bool masked = false;
    for (const char* directory : kUnitDirectories) {
        // The first directory with a usable file wins, and masked belongs to that file because the
        // loop stops there. A dangling link counts as not found, so the next directory is tried.
        const std::string found = locateUnitFile(root, under(root, std::string(directory) + "/fstrim.service"), masked);
        if (found.empty()) continue;
        timer.servicePath = found;
        break;
    }
    if (timer.servicePath.empty()) {
        timer.coverageUnknown = "no fstrim.service found";
        return;
    }
    // A masked unit is a known answer, not an unknown one: a single run of the default scope
    // Nothing carries the reason, and the drop-ins are not read.
    if (masked) {
        FstrimRun run;
        run.why = "fstrim.service is masked";
        timer.runs.push_back(run);
        timer.coverageKnown = true;
        return;
    }
    std::string text;
    if (!readProcFile(timer.servicePath.c_str(), text, kConfigFileLimit)) {
        timer.coverageUnknown = "cannot read " + timer.servicePath;
        return;
    }
    std::vector<std::string> execs;
    applyExecStarts(text, execs);

    // Drop-ins from every directory, one of a name from the first directory
    // that has it, applied in the order of their names.
    std::map<std::string, std::string> dropIns;
    for (const char* directory : kUnitDirectories) {
        const std::string dir = under(root, std::string(directory) + "/fstrim.service.d");
        // emplace keeps the first path stored for a name, so the directory order decides between
        // equal names while the map sorts them. A drop-in linked to /dev/null still takes its name
        // here and thereby hides the packaged one, then is skipped below.
        for (const std::string& name : directoryEntries(dir))
            if (endsWith(name, ".conf")) dropIns.emplace(name, dir + "/" + name);
    }
    for (const auto& [name, path] : dropIns) {
        bool maskedDropIn = false;
        const std::string file = locateUnitFile(root, path, maskedDropIn);
        if (file.empty() || maskedDropIn) continue;
        if (!readProcFile(file.c_str(), text, kConfigFileLimit)) {
            timer.coverageUnknown = "cannot read " + path;
            return;
        }
        // Works on the same list as the unit, so a drop-in can replace its command: "ExecStart="
        // empties the list and "ExecStart=/sbin/fstrim -a" after it leaves just that one. Without
        // the empty line the command would be added.
        applyExecStarts(text, execs);
    }
    if (execs.empty()) {
        timer.coverageUnknown = "fstrim.service has no ExecStart=";
        return;
    }
    for (const std::string& exec : execs) {
        std::vector<std::string> words;
        std::string why;
        if (!splitExecStart(exec, words, why)) {
            timer.coverageUnknown = why;
            return;
        }
        // Keeps what follows the last slash: "/sbin/fstrim" gives "fstrim". Without a slash, rfind
        // returns npos, npos + 1 wraps to 0 and the whole word remains.
        const std::string command = words[0].substr(words[0].rfind('/') + 1);
        if (command != "fstrim") {
            timer.coverageUnknown = "fstrim.service runs " + words[0] + ", not fstrim";
            return;
        }
        FstrimArguments arguments;
        FstrimRun run;
        if (!parseFstrimArguments(std::vector<std::string>(words.begin() + 1, words.end()), arguments, why) ||
            !resolveRun(arguments, root, procRoot, run, why)) {
            timer.coverageUnknown = why;
            return;
        }
        timer.runs.push_back(std::move(run));
    }
    timer.coverageKnown = true;
}

} // namespace

TrimTimer readTrimTimer(const std::string& root, const std::string& procRoot) {
    TrimTimer timer;
    struct stat info {};
    // lstat accepts a dangling link, which is enough to enable the timer; the stamp below is read
    // with stat, as its own modification time is wanted. Without a stamp lastRun stays unset,
    // which reads as never run.
    timer.enabled = lstat(under(root, kFstrimTimerWants).c_str(), &info) == 0;
    if (stat(under(root, kFstrimTimerStamp).c_str(), &info) == 0) timer.lastRun = info.st_mtime;
    timer.systemdRunning = lstat(under(root, kSystemdRunning).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    // For a timer that is not enabled the service is not examined, so coverageKnown stays false
    // and runs stays empty.
    if (timer.enabled) readTrimService(root, procRoot, timer);
    return timer;
}

// One run that covers the mount point settles the matter with an empty string. Otherwise the
// reason of the first run is given, even if later runs miss it for other reasons.
std::string timerSkips(const TrimTimer& timer, const std::string& mountPoint) {
    const std::string point = normalPath(mountPoint);
    std::string why;
    for (const FstrimRun& run : timer.runs) {
        std::string skipped;
        switch (run.scope) {
        case FstrimRun::Scope::Mounted: return "";
        case FstrimRun::Scope::Named:
            if (std::find(run.mountPoints.begin(), run.mountPoints.end(), point) != run.mountPoints.end()) return "";
            // front() needs at least one mount point; parseFstrimArguments guarantees exactly one
            // for a run without a list or --all.
            skipped = "fstrim.service names only " + run.mountPoints.front();
            break;
        case FstrimRun::Scope::Listed: {
            skipped = "not in " + run.list;
            bool listed = false;
            for (const FstabEntry& entry : run.entries) {
                if (normalPath(entry.target) != point) continue;
                // One entry without the option is enough, wherever it stands among several for the
                // same target. If they all carry it, the reason changes from "not in /etc/fstab"
                // to "X-fstrim.notrim in /etc/fstab".
                if (!hasOption(entry.options, "X-fstrim.notrim")) listed = true;
                else skipped = "X-fstrim.notrim in " + run.list;
            }
            if (listed) return "";
            break;
        }
        case FstrimRun::Scope::Nothing: skipped = run.why; break;
        }
        if (why.empty()) why = skipped;
    }
    return why.empty() ? "fstrim.service runs nothing" : why;
}

std::string utcMinute(std::time_t when) {
    std::tm parts{};
    // The "?" is what the caller gets when gmtime_r cannot represent the time.
    char text[64] = "?";
    if (gmtime_r(&when, &parts)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

// The order of the tests matters: where systemd does not run, that is reported even if a stamp
// from an earlier run exists.
std::string trimTimerLine(const TrimTimer& timer) {
    if (!timer.enabled) return "periodic trim: fstrim.timer not enabled";
    if (!timer.systemdRunning) return "periodic trim: fstrim.timer enabled, but systemd is not running here, so it never fires";
    if (!timer.lastRun) return "periodic trim: fstrim.timer enabled, never run";
    return "periodic trim: fstrim.timer enabled, last run " + utcMinute(*timer.lastRun);
}
