#include "frame/event_log.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "frame/directories.h"

EventLog eventLog;
std::mutex logMutex;

namespace {

std::string expectedHeader(const std::vector<std::string>& columns) {
    std::string header = "timestamp,app,event";
    for (const std::string& column : columns) header += "," + column;
    return header;
}

void reportWriteFailure(EventLog& log, int error) {
    if (log.writeFailureReported) return;
    log.writeFailureReported = true;
    std::fprintf(stderr, "error: cannot write logging file %s: %s\n", log.path.c_str(), std::strerror(error));
}

// Reading a header makes sense only for a regular file: a terminal or a FIFO
// would block the start-up, and devices such as /dev/full or /dev/zero read
// back endless zero bytes that would be taken for a foreign header.
bool isRegularFile(std::FILE* file) {
    struct stat info;
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

// Closes the log with its "shutdown" row; the caller decides about locking.
void closeWithShutdownRow(EventLog& log) {
    if (log.file == nullptr || log.closed) return;
    writeEvent(log, {}, "shutdown");
    if (std::fclose(log.file) != 0) reportWriteFailure(log, errno);
    log.file = nullptr;
    log.closed = true;
}

}  // namespace

EventLog::~EventLog() { closeWithShutdownRow(*this); }

bool openEventLog(EventLog& log, const std::string& path, const std::string& app,
                  const std::vector<std::string>& columns, std::string& error) {
    log.app = app;
    log.columns = columns;
    log.path = path;
    ensureParentDirectories(path);
    const std::string header = expectedHeader(columns);

    bool headerPresent = false;
    bool endsMidLine = false;
    if (std::FILE* existing = std::fopen(path.c_str(), "r")) {
        char line[4096];
        if (isRegularFile(existing) && std::fgets(line, sizeof line, existing) != nullptr) {
            std::string first = line;
            while (!first.empty() && (first.back() == '\r' || first.back() == '\n')) first.pop_back();
            if (first != header) {
                error = "logging file " + path + " exists with different header '" + first + "', expected '" +
                        header + "'; refusing to append/truncate";
                std::fclose(existing);
                return false;
            }
            headerPresent = true;
            // A row cut short by an earlier run (a full disk, a kill) must not
            // swallow this run's first row: start it on a line of its own.
            endsMidLine = std::fseek(existing, -1, SEEK_END) == 0 && std::fgetc(existing) != '\n';
        }
        std::fclose(existing);
    }

    log.file = std::fopen(path.c_str(), "a");
    if (log.file == nullptr) {
        error = "cannot open logging file " + path + ": " + std::strerror(errno);
        return false;
    }
    log.closed = false;
    if (endsMidLine) {
        if (std::fputc('\n', log.file) == EOF || std::fflush(log.file) != 0) reportWriteFailure(log, errno);
    }
    if (!headerPresent) {
        if (std::fprintf(log.file, "%s\n", header.c_str()) < 0 || std::fflush(log.file) != 0)
            reportWriteFailure(log, errno);
    }
    return true;
}

bool writeEvent(EventLog& log, const std::vector<std::string>& values, const std::string& event) {
    if (log.file == nullptr) return false;
    std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    // Every step is checked so that a full disk is reported instead of rows
    // silently vanishing; later rows are still tried.
    bool ok = std::fprintf(log.file, "%s,%s,%s", stamp, log.app.c_str(), event.c_str()) >= 0;
    for (std::size_t i = 0; ok && i < log.columns.size(); ++i) {
        ok = std::fprintf(log.file, ",%s", i < values.size() ? values[i].c_str() : "") >= 0;
    }
    if (ok) ok = std::fputc('\n', log.file) != EOF;
    if (ok) ok = std::fflush(log.file) == 0;
    if (!ok) reportWriteFailure(log, errno);
    return ok;
}

void writeShutdownEvent(EventLog& log) {
    std::lock_guard<std::mutex> lock(logMutex);
    closeWithShutdownRow(log);
}

void writeShutdownEvent() { writeShutdownEvent(eventLog); }
