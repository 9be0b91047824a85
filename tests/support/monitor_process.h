// The real monitor binary as a running process for the end-to-end tests: its
// standard output and error collected while it runs, waits for expected
// output or for its exit, signals, its top-level window found on the test X
// server, and pointer and key input sent there through xdotool. Used by the
// app tests only; never ends any process it did not start.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "frame/monotonic_clock.h"

namespace testsupport {

// The program's own clock, under the name the tests' waits use.
using ::monotonicSeconds;

struct MonitorProcess {
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    std::string out;
    std::string err;
    bool exited = false;
    int status = -1; // exit status, or 128 + signal
    double startedAt = 0.0; // monotonic seconds
};

// Starts binaryPath() with args; env entries as for runProgram ("NAME=value",
// or "NAME" alone to remove). False when fork failed.
bool startMonitor(MonitorProcess& process, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {});

// Reads whatever the process has written, waiting at most `seconds` for more.
void pumpOutput(MonitorProcess& process, double seconds);

// Waits until standard output (or error) holds `needle` at or after byte
// `from`; true when found before the timeout or the end of the process.
bool waitForOutput(MonitorProcess& process, const std::string& needle, std::size_t from, double timeoutSeconds,
                   bool onStderr = false);

// Waits for the process to end, collecting the rest of its output. False on timeout.
bool waitForExit(MonitorProcess& process, double timeoutSeconds);

// SIGKILL and reap when still running; closes the pipes. Safe to call twice.
void stopMonitor(MonitorProcess& process);

// The top-level windows titled "kovanleth - util_tarsil".
std::vector<Window> monitorWindows(Display* display);

// A viewable monitor window that is not among `before`; 0 on timeout. With
// the pid of the program that makes it, the window whose _NET_WM_PID names
// it is taken even when its id is among `before`: a server gives a client
// that connects after another one ended the same ids, so the new window may
// carry the id of one that was just going away.
Window waitForMonitorWindow(Display* display, const std::vector<Window>& before, double timeoutSeconds,
                            pid_t pid = -1);

// Starts the program with `args` and `env` and waits up to 10 s for its
// window. RETURNS: the window; 0, with a test failure that says why (and the
// program's standard error), when it did not start or showed none.
Window launchMonitor(Display* display, MonitorProcess& process, const std::vector<std::string>& args,
                     const std::vector<std::string>& env);

// Waits until the server has destroyed a monitor window whose program ended:
// a client that connects next may be given the same window id, which
// waitForMonitorWindow would then take for the old window. False on timeout.
bool waitForMonitorWindowGone(Display* display, Window window, double timeoutSeconds);

bool haveXdotool();
// Runs "xdotool <arguments>" on $DISPLAY; true when it exited 0.
bool xdotool(const std::string& arguments);
// Moves the pointer to window-relative x, y and clicks button 1.
bool clickInWindow(Window window, int x, int y);

} // namespace testsupport
