// The append-only CSV event log behind "--logging": header check, timestamped
// rows and the single "shutdown" row; missing parent directories are created
// first (frame/directories.h). Called by the background worker and the exit
// path; never touches X and never ends the process.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

struct EventLog {
    std::FILE* file = nullptr;          // null while no log is open
    std::string app;                    // written into every row
    std::vector<std::string> columns;   // extra columns after timestamp,app,event
    bool closed = false;                // set once "shutdown" was written and the file closed
    std::string path;                   // kept for the write-failure message
    bool writeFailureReported = false;  // the write-failure message is printed once per run of failures
    bool regularFile = false;           // a failed row can be cut off again (not on a device)
    unsigned long long unwrittenRows = 0;  // rows lost since the last row that was written
    unsigned long long unwrittenTotal = 0; // rows lost in this run, for the closing summary
    std::string pendingPrefix;          // header or line end that could not be written yet

    EventLog() = default;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    // Static destruction at process end: writes the "shutdown" row without
    // locking if writeShutdownEvent has not run yet, then closes the file.
    ~EventLog();
};

// The process-wide log and the mutex that serialises every row written to it.
extern EventLog eventLog;
extern std::mutex logMutex;

// Opens the log at path for appending, writing the header when the file is new
// or empty. The open never waits: a FIFO, a socket, a block device or a
// directory is refused (a FIFO without a reader would block the start-up, and
// appending to a disk would overwrite it); character devices such as
// /dev/null or a terminal are written as streams. Returns false with error set
// to "logging file <path> exists with different header '<line>', expected
// '<header>'; refusing to append/truncate" (the file is left untouched),
// "cannot open logging file <path>: not a regular file" or "cannot open
// logging file <path>: <strerror>". A header that cannot be written is
// reported like a failed row (see writeEvent).
bool openEventLog(EventLog& log, const std::string& path, const std::string& app,
                  const std::vector<std::string>& columns, std::string& error);

// Writes one row (UTC timestamp, app, event, one value per column: missing
// values empty, surplus values dropped, nothing quoted) with one write, so no
// row is ever half in a buffer. Does not lock: the caller holds logMutex.
// Returns false and writes nothing while no file is open. A row that cannot be
// written whole (a full disk) is cut off again, so the file still ends with
// its last whole row and the next row starts a line of its own; it is counted,
// false is returned and "error: cannot write logging file <path>: <strerror>"
// goes to stderr once per run of failures. The first row written after such a
// run prints "kovanleth: logging file <path> written again; N rows could not
// be written".
bool writeEvent(EventLog& log, const std::vector<std::string>& values, const std::string& event);

// Locks logMutex; writes the "shutdown" row (no values) and closes the file,
// once: later calls, and the destructor, then do nothing. When rows were lost
// in this run, the shutdown row among them, prints "kovanleth: N rows could
// not be written to logging file <path>" to stderr.
void writeShutdownEvent(EventLog& log);

// The same for the process-wide eventLog; fits atexit().
void writeShutdownEvent();
