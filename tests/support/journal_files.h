// Real journal files for the tests, made by systemd-journal-remote from the
// journal's export format: entries with their boot, unit, invocation id and
// message, written in the journal's own binary format (no journald needed),
// for the readers to open through libsystemd as they open the system's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

constexpr const char* kJournalRemote = "/lib/systemd/systemd-journal-remote";

struct JournalEntry {
    std::uint64_t realtimeMicros = 0;
    std::string bootId;       // 32 hexadecimal digits
    std::string unit;         // _SYSTEMD_UNIT, none when empty
    std::string invocationId; // _SYSTEMD_INVOCATION_ID, none when empty
    std::string message;      // may hold any byte, a newline too
};

// True when systemd-journal-remote is installed.
bool haveJournalRemote();

// Makes directory (and its parents) and the journal file directory/NAME.journal
// holding entries in their order.
// RETURNS: empty on success, else what went wrong.
std::string makeJournal(const std::string& directory, const std::vector<JournalEntry>& entries,
                        const std::string& name = "system");

} // namespace testsupport
