// The background worker that exists only with --screenshot or --logging: it
// writes "sample" rows to the CSV log at once and every --interval seconds,
// captures the window two seconds after it started and ends the process, and
// ends it cleanly on SIGINT or SIGTERM. It shares the display connection
// (XInitThreads comes first) and never touches widgets or the statistics.
#pragma once

#include <X11/Xlib.h>

#include <csignal>

constexpr double kSettleSeconds = 2.0;

// The self-pipe the stop signals write to; both -1 until created.
extern int wakePipe[2];
// Set by the signal handler only.
extern volatile std::sig_atomic_t stopRequested;

// Does nothing without a screenshot or log path. A log that cannot be opened
// prints "error: <text>" and exits the process with status 2 (exit handlers run).
void startBackgroundWorker(Display* display, Window window);

// The thread body; never returns: it ends the whole process.
void backgroundWorker(Display* display, Window window);

void onStopSignal(int signalNumber);
