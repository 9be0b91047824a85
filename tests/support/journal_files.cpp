/*
 * Turns a list of entries into a journal file by writing them as export text and having
 * systemd-journal-remote convert that text. The text goes through a temporary file beside the
 * result, which is removed after the conversion whatever its outcome. Errors come back as text, so
 * a caller checks for an empty string.
 */
#include "support/journal_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

// One field of the export format: "NAME=value\n", or, for a value with a
// newline, the name, a newline, the length as 64-bit little endian, the value
// and a newline.
void addField(std::string& out, const std::string& name, const std::string& value) {
    if (value.find('\n') == std::string::npos) {
        out += name + "=" + value + "\n";
        return;
    }
    out += name + "\n";
    std::uint64_t size = value.size();
    // Lowest byte first: a size of 300 (0x12c) gives the bytes 2c 01 and then six zeros.
    for (int i = 0; i < 8; ++i) out += static_cast<char>((size >> (8 * i)) & 0xff);
    out += value + "\n";
}

void makeDirectories(const std::string& path) {
    // Starting at 1 skips a leading slash: "/a/b/c" makes "/a", "/a/b" and, after the loop, the
    // whole path. Results are ignored because a directory that exists already also makes mkdir
    // fail; a missing one shows when the input file cannot be opened.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

} // namespace

bool haveJournalRemote() { return access(kJournalRemote, X_OK) == 0; }

std::string makeJournal(const std::string& directory, const std::vector<JournalEntry>& entries,
                        const std::string& name) {
    if (!haveJournalRemote()) return std::string(kJournalRemote) + " is not installed";
    makeDirectories(directory);
    std::string text;
    std::uint64_t monotonic = 1000000;
    for (const JournalEntry& e : entries) {
        addField(text, "__REALTIME_TIMESTAMP", std::to_string(e.realtimeMicros));
        // Each entry is 1000 microseconds after the one before, the first at 1001000.
        addField(text, "__MONOTONIC_TIMESTAMP", std::to_string(monotonic += 1000));
        addField(text, "_BOOT_ID", e.bootId);
        if (!e.unit.empty()) addField(text, "_SYSTEMD_UNIT", e.unit);
        if (!e.invocationId.empty()) addField(text, "_SYSTEMD_INVOCATION_ID", e.invocationId);
        addField(text, "_TRANSPORT", "stdout");
        addField(text, "MESSAGE", e.message);
        // An empty line ends an entry in the export format.
        text += "\n";
    }
    const std::string input = directory + "/" + name + ".export";
    FILE* file = std::fopen(input.c_str(), "wb");
    if (!file) return "cannot write " + input;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as much as that of
    // fwrite.
    if (std::fclose(file) != 0 || !written) return "cannot write " + input;
    const std::string output = directory + "/" + name + ".journal";
    const std::string command = std::string(kJournalRemote) + " --output='" + output + "' - <'" + input +
                                "' >'" + input + ".log' 2>&1";
    const int status = std::system(command.c_str());
    unlink(input.c_str());
    if (status != 0) return command + " failed";
    // Reached only on success; after a failure the log stays for reading.
    unlink((input + ".log").c_str());
    return "";
}

} // namespace testsupport
