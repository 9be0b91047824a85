#include "app/background_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "frame/command_line.h"
#include "frame/event_log.h"
#include "frame/monotonic_clock.h"
#include "frame/screenshot.h"
#include "stats/diskstats.h"

int wakePipe[2] = {-1, -1};
std::atomic<int> stopRequested{0};

namespace {

// The worker's thread, once it runs: a stop signal that lands on another
// thread is passed on to it, so that a write or open the worker waits in
// (a slow FIFO reader) ends with EINTR instead of waiting on.
std::atomic<pthread_t> workerThread{};
std::atomic<bool> workerThreadKnown{false};

// Rows closer together than this fill a disk for nothing.
constexpr double kShortestIntervalSeconds = 0.1;

constexpr double kLongestWaitSeconds = 1e9;

// Whole milliseconds since the start, as seconds.
double elapsedSince(double start) {
    const long long ms = static_cast<long long>((monotonicSeconds() - start) * 1000.0);
    return static_cast<double>(ms) / 1000.0;
}

void writeSampleRow() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (eventLog.file) writeEvent(eventLog, readIoSectorTotals(), "sample");
}

// Sleeps until the deadline or until a stop signal writes to the pipe. Against
// a monotonic deadline, so a poll cut short by a signal resumes for the rest.
void waitOnPipe(double seconds) {
    // An enormous --interval (even "inf" parses as a number > 0) waits for a
    // signal in practice; keep the deadline arithmetic finite.
    if (!(seconds < kLongestWaitSeconds)) seconds = kLongestWaitSeconds;
    const double deadline = monotonicSeconds() + seconds;
    for (;;) {
        double remaining = deadline - monotonicSeconds();
        if (remaining <= 0) return;
        int timeout = remaining > 2147483.0 ? INT_MAX : static_cast<int>(remaining * 1000) + 1;
        pollfd fd{wakePipe[0], POLLIN, 0};
        int result = poll(&fd, wakePipe[0] >= 0 ? 1 : 0, timeout);
        if (result < 0 && errno == EINTR) continue;
        return;
    }
}

[[noreturn]] void takeScreenshotAndExit(Display* display, Window window, const WorkerSettings& o) {
    std::string error;
    // The display lock is held around the X requests only: writing the file
    // may take its time (a FIFO with a slow reader), and the window must keep
    // answering meanwhile.
    bool written = captureWindowPngLocking(display, window, 0, 0, o.screenshotPath, error);
    // A stop signal that cut the writing short is a stop, not a failure.
    if (!written && stopRequested) {
        writeShutdownEvent();
        _exit(0);
    }
    if (written) {
        if (o.verbosity >= 0) std::fprintf(stderr, "screenshot written to %s\n", o.screenshotPath.c_str());
        writeShutdownEvent();
        _exit(0);
    }
    std::fprintf(stderr, "error: %s\n", error.c_str());
    writeShutdownEvent();
    _exit(1);
}

} // namespace

void onStopSignal(int signalNumber) {
    const int savedErrno = errno;
    stopRequested = 1;
    if (wakePipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(wakePipe[1], &byte, 1);
        (void)ignored;
    }
    // pthread_kill is async-signal-safe; on the worker itself nothing is passed on.
    if (workerThreadKnown && !pthread_equal(pthread_self(), workerThread.load())) pthread_kill(workerThread.load(), signalNumber);
    errno = savedErrno;
}

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in open, read or write ends with EINTR, so a stop
    // is answered whatever the worker was waiting for.
    action.sa_flags = 0;
    // A closed terminal (SIGHUP) ends the run like SIGTERM, with its shutdown row.
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

double effectiveLogInterval(double requestedSeconds, std::FILE* err) {
    if (requestedSeconds >= kShortestIntervalSeconds) return requestedSeconds;
    std::fprintf(err, "warning: --interval %g is below %g s; writing rows %g s apart\n", requestedSeconds,
                 kShortestIntervalSeconds, kShortestIntervalSeconds);
    return kShortestIntervalSeconds;
}

void backgroundWorker(Display* display, Window window, WorkerSettings o) {
    workerThread = pthread_self();
    workerThreadKnown = true;
    const bool screenshot = !o.screenshotPath.empty();
    const bool logging = !o.loggingPath.empty();
    const double start = monotonicSeconds();
    double nextLog = 0.0;
    if (logging) {
        std::lock_guard<std::mutex> lock(logMutex);
        writeEvent(eventLog, readIoSectorTotals(), "sample");
        nextLog = o.intervalSeconds;
    }
    while (!stopRequested) {
        double elapsed = elapsedSince(start);
        if (screenshot && elapsed >= kSettleSeconds) takeScreenshotAndExit(display, window, o);
        if (logging && elapsed >= nextLog) {
            writeSampleRow();
            nextLog += o.intervalSeconds;
            // Fell a whole interval or more behind: drop the missed rows.
            if (elapsed >= nextLog) nextLog = elapsed + o.intervalSeconds;
        }
        double wait;
        if (screenshot && logging)
            wait = (kSettleSeconds < nextLog ? kSettleSeconds : nextLog) - elapsed;
        else if (screenshot)
            wait = kSettleSeconds - elapsed;
        else
            wait = nextLog - elapsed;
        if (wait <= 0) continue;
        waitOnPipe(wait);
    }
    writeShutdownEvent();
    _exit(0);
}

void startBackgroundWorker(Display* display, Window window, const CommonOptions& o) {
    if (o.screenshotPath.empty() && o.loggingPath.empty()) return;
    if (pipe(wakePipe) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
    } else {
        // Nobody drains the pipe; a full one must not block the handler.
        for (int fd : wakePipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(wakePipe[1], F_SETFL, fcntl(wakePipe[1], F_GETFL) | O_NONBLOCK);
    }
    // Before the log is opened: a stop signal that arrives between the header
    // and the worker's start must still end the log with its "shutdown" row.
    installStopSignals();
    if (!o.loggingPath.empty()) {
        std::string error;
        if (!openEventLog(eventLog, o.loggingPath, "kovanleth", {"disk_read_sectors", "disk_write_sectors"}, error)) {
            std::fprintf(stderr, "error: %s\n", error.c_str());
            std::exit(2);
        }
        std::atexit([] { writeShutdownEvent(); });
    }
    // The worker gets its own copy of the settings: when the window is closed,
    // main returns and static destruction of the options may overlap the
    // worker's last moments.
    const double interval = o.loggingPath.empty() ? o.intervalSeconds : effectiveLogInterval(o.intervalSeconds, stderr);
    WorkerSettings settings{o.screenshotPath, o.loggingPath, interval, o.verbosity};
    std::thread(backgroundWorker, display, window, std::move(settings)).detach();
}
