#include "frame/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

const char* rowsWord(unsigned long long count) { return count == 1 ? "row" : "rows"; }

// Appends text with plain write calls, so nothing is ever left in a stdio
// buffer to be glued to a later row. When it cannot be written whole, the
// file is cut back to where it ended before, on a regular file: a torn row
// never stays behind. Returns false with errno set.
bool appendWhole(EventLog& log, const std::string& text) {
    const int fd = fileno(log.file);
    const off_t before = log.regularFile ? lseek(fd, 0, SEEK_END) : -1;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int saved = written == 0 ? EIO : errno;
            if (before >= 0 && done > 0 && ftruncate(fd, before) != 0) {
                // Nothing more can be done about it; the next row still starts a line of its own.
                log.pendingPrefix = "\n" + log.pendingPrefix;
            }
            errno = saved;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Writes one row with whatever must come before it; counts and reports a row
// that could not be written, and reports the count once writing works again.
bool writeRow(EventLog& log, const std::string& row) {
    if (!appendWhole(log, log.pendingPrefix + row)) {
        const int saved = errno;
        ++log.unwrittenRows;
        ++log.unwrittenTotal;
        reportWriteFailure(log, saved);
        return false;
    }
    log.pendingPrefix.clear();
    if (log.unwrittenRows > 0) {
        std::fprintf(stderr, "kovanleth: logging file %s written again; %llu %s could not be written\n",
                     log.path.c_str(), log.unwrittenRows, rowsWord(log.unwrittenRows));
        log.unwrittenRows = 0;
        log.writeFailureReported = false;
    }
    return true;
}

// Closes the log with its "shutdown" row; the caller decides about locking.
void closeWithShutdownRow(EventLog& log) {
    if (log.file == nullptr || log.closed) return;
    writeEvent(log, {}, "shutdown");
    if (std::fclose(log.file) != 0) reportWriteFailure(log, errno);
    log.file = nullptr;
    log.closed = true;
    if (log.unwrittenTotal > 0)
        std::fprintf(stderr, "kovanleth: %llu %s could not be written to logging file %s\n", log.unwrittenTotal,
                     rowsWord(log.unwrittenTotal), log.path.c_str());
}

// Opens path for appending without waiting, and only as a file a log can
// live in. Returns the descriptor, or -1 with error set.
int openForAppending(const std::string& path, struct stat& info, std::string& error) {
    const std::string refused = "cannot open logging file " + path + ": not a regular file";
    // O_NONBLOCK: a FIFO without a reader answers at once (ENXIO) instead of
    // waiting for one, and a serial line does not wait for its carrier.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int saved = errno;
        struct stat node;
        if (saved == ENXIO && stat(path.c_str(), &node) == 0 && !S_ISREG(node.st_mode))
            error = refused;
        else
            error = "cannot open logging file " + path + ": " + std::strerror(saved);
        return -1;
    }
    if (fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISBLK(info.st_mode) ||
        S_ISDIR(info.st_mode)) {
        close(fd);
        error = refused;
        return -1;
    }
    // Rows are written whole or not at all; on a terminal that means waiting.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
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

    struct stat info;
    const int fd = openForAppending(path, info, error);
    if (fd < 0) return false;

    bool headerPresent = false;
    bool endsMidLine = false;
    // The header is read through a descriptor of its own, from the same file
    // only, and only from a regular file: devices such as /dev/zero read back
    // endless bytes that would be taken for a foreign header.
    const int reader = S_ISREG(info.st_mode) ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    struct stat readerInfo;
    if (reader >= 0 && (fstat(reader, &readerInfo) != 0 || readerInfo.st_dev != info.st_dev ||
                        readerInfo.st_ino != info.st_ino)) {
        close(reader);
    } else if (std::FILE* existing = reader >= 0 ? fdopen(reader, "r") : nullptr) {
        char line[4096];
        if (std::fgets(line, sizeof line, existing) != nullptr) {
            std::string first = line;
            while (!first.empty() && (first.back() == '\r' || first.back() == '\n')) first.pop_back();
            if (first != header) {
                error = "logging file " + path + " exists with different header '" + first + "', expected '" +
                        header + "'; refusing to append/truncate";
                std::fclose(existing);
                close(fd);
                return false;
            }
            headerPresent = true;
            // A row cut short by an earlier run (a full disk, a kill) must not
            // swallow this run's first row: start it on a line of its own.
            endsMidLine = std::fseek(existing, -1, SEEK_END) == 0 && std::fgetc(existing) != '\n';
        }
        std::fclose(existing);
    } else if (reader >= 0) {
        close(reader);
    }

    log.file = fdopen(fd, "a");
    if (log.file == nullptr) {
        error = "cannot open logging file " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    log.regularFile = S_ISREG(info.st_mode);
    log.closed = false;
    log.unwrittenRows = log.unwrittenTotal = 0;
    log.writeFailureReported = false;
    // What cannot be written now goes before the first row that can.
    log.pendingPrefix = std::string(endsMidLine ? "\n" : "") + (headerPresent ? "" : header + "\n");
    if (!log.pendingPrefix.empty()) {
        if (appendWhole(log, log.pendingPrefix))
            log.pendingPrefix.clear();
        else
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

    std::string row = std::string(stamp) + "," + log.app + "," + event;
    for (std::size_t i = 0; i < log.columns.size(); ++i) {
        row += ',';
        if (i < values.size()) row += values[i];
    }
    row += '\n';
    return writeRow(log, row);
}

void writeShutdownEvent(EventLog& log) {
    std::lock_guard<std::mutex> lock(logMutex);
    closeWithShutdownRow(log);
}

void writeShutdownEvent() { writeShutdownEvent(eventLog); }
