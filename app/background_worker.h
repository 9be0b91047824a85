// The background worker that exists only with --screenshot or --logging: it
// writes "sample" rows to the CSV log at once and every --interval seconds,
// captures the window two seconds after it started and ends the process, and
// ends it cleanly on SIGINT, SIGTERM or SIGHUP. It shares the display connection
// (XInitThreads comes first) and never touches widgets or the statistics.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "frame/command_line.h"

constexpr double kSettleSeconds = 2.0;

// The self-pipe the stop signals write to; both -1 until created.
extern int wakePipe[2];
// Set by the signal handler only. The handler may run on the GUI thread while
// the worker reads the flag, so it is a lock-free atomic (async-signal-safe and
// race-free across threads), not a plain volatile sig_atomic_t.
extern std::atomic<int> stopRequested;
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

// Does nothing without a screenshot or log path. A log that cannot be opened
// prints "error: <text>" and exits the process with status 2 (exit handlers run).
// SIGINT, SIGTERM and SIGHUP end the run; an --interval below 0.1 s prints
// "warning: --interval X is below 0.1 s; writing rows 0.1 s apart" and rows
// are then 0.1 s apart.
void startBackgroundWorker(Display* display, Window window, const CommonOptions& options);

// Installs onStopSignal for SIGINT, SIGTERM and SIGHUP, without SA_RESTART.
void installStopSignals();

// The interval between CSV rows: the requested one, or 0.1 s with the warning
// above printed to err when the request is shorter.
double effectiveLogInterval(double requestedSeconds, std::FILE* err);

// What the worker reads of the command line, copied before it starts.
struct WorkerSettings {
    std::string screenshotPath; // empty: no screenshot
    std::string loggingPath;    // empty: no log
    double intervalSeconds = 5.0;
    int verbosity = 0;          // negative: no "screenshot written to" line
};

// The thread body; never returns: it ends the whole process.
void backgroundWorker(Display* display, Window window, WorkerSettings settings);

void onStopSignal(int signalNumber);
