// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "support/monitor_process.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frame/monotonic_clock.h"
#include "support/test_support.h"

namespace testsupport {

// The record is replaced only once the program has been spawned, so a failed start leaves it as it
// was. Its old pid and descriptors are overwritten without being released: stop an earlier process
// first.
bool startMonitor(MonitorProcess& process, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {binaryPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    int outFd = -1;
    int errFd = -1;
    pid_t pid = spawnProgram(argv, env, outFd, errFd);
    if (pid < 0) return false;
    process = MonitorProcess{};
    process.pid = pid;
    process.outFd = outFd;
    process.errFd = errFd;
    process.startedAt = monotonicSeconds();
    return true;
}

// Collects the exit status at most once: after that, exited keeps waitpid from being called on a
// pid that may belong to another process.
static void reapIfEnded(MonitorProcess& process, bool block) {
    if (process.exited || process.pid < 0) return;
    int status = 0;
    pid_t got = waitpid(process.pid, &status, block ? 0 : WNOHANG);
    if (got != process.pid) return;
    process.exited = true;
    // A death by signal is given as the shell gives it: SIGKILL (9) becomes 137.
    process.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits up to the given seconds for output, then reads at most one buffer from each pipe. A pipe
// at its end is closed and its descriptor set to -1, which the waiting functions take as the sign
// that no more will come.
void pumpOutput(MonitorProcess& process, double seconds) {
    const double deadline = monotonicSeconds() + seconds;
    for (;;) {
        // poll skips negative descriptors, so a closed pipe can keep its place in the array.
        pollfd fds[2] = {{process.outFd, POLLIN, 0}, {process.errFd, POLLIN, 0}};
        if (process.outFd < 0 && process.errFd < 0) return;
        double left = deadline - monotonicSeconds();
        // Rounded up: with 0.4 ms left, plain truncation would give a timeout of 0 and return
        // before the deadline.
        int n = poll(fds, 2, left > 0 ? static_cast<int>(left * 1000) + 1 : 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? process.outFd : process.errFd;
            // A hang-up is read too, since bytes may still be waiting in the pipe; its end shows
            // as a read of 0.
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(fd, buf, sizeof buf);
            if (got <= 0) {
                close(fd);
                fd = -1;
            } else {
                (i == 0 ? process.out : process.err).append(buf, static_cast<std::size_t>(got));
            }
        }
        // Return as soon as something arrived; callers loop on their condition.
        return;
    }
}

// Searches all the text collected since the offset, so a needle split over two reads is still
// found. The text is looked at before the deadline, so output already collected is found even with
// a timeout of 0.
bool waitForOutput(MonitorProcess& process, const std::string& needle, std::size_t from, double timeoutSeconds,
                   bool onStderr) {
    const double deadline = monotonicSeconds() + timeoutSeconds;
    for (;;) {
        const std::string& text = onStderr ? process.err : process.out;
        if (text.size() >= from && text.find(needle, from) != std::string::npos) return true;
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return false;
        if (process.outFd < 0 && process.errFd < 0) return false;
        pumpOutput(process, std::min(left, 0.2));
    }
}

// Reads both pipes to their end before waiting for the process, because a child blocked on a full
// pipe would never exit. On false the process may still be running and is left to stopMonitor.
bool waitForExit(MonitorProcess& process, double timeoutSeconds) {
    const double deadline = monotonicSeconds() + timeoutSeconds;
    while (process.outFd >= 0 || process.errFd >= 0) {
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return false;
        pumpOutput(process, std::min(left, 0.2));
    }
    // Both pipes are closed: the process is gone or about to be.
    while (!process.exited) {
        reapIfEnded(process, false);
        if (process.exited) break;
        if (monotonicSeconds() > deadline) return false;
        usleep(10000);
    }
    return true;
}

void stopMonitor(MonitorProcess& process) {
    if (process.pid > 0 && !process.exited) {
        // A process that ended by itself is reaped first and keeps its own status instead of being
        // signalled. After SIGKILL the blocking wait is short, as that signal cannot be caught.
        reapIfEnded(process, false);
        if (!process.exited) {
            kill(process.pid, SIGKILL);
            reapIfEnded(process, true);
        }
    }
    for (int* fd : {&process.outFd, &process.errFd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

// Looks only at direct children of the root window, so a window that a window manager has put into
// a frame of its own is not found.
std::vector<Window> monitorWindows(Display* display) {
    std::vector<Window> found;
    Window root = DefaultRootWindow(display);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XErrorTrap trap(display); // a window may vanish between the query and its name
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, "kovanleth - util_tarsil") == 0) found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

namespace {

// The window's _NET_WM_PID; -1 when it has none.
long windowPid(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    // Xlib hands out items of format 32 as longs, eight bytes each on 64-bit Linux, hence the read
    // through unsigned long.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

} // namespace

// Returns the first viewable monitor window that is not in the earlier list. The server can give a
// new client the id of a window that is gone, so a listed id is accepted as well when its
// _NET_WM_PID is the given pid; a pid of 0 or less turns that off.
Window waitForMonitorWindow(Display* display, const std::vector<Window>& before, double timeoutSeconds, pid_t pid) {
    const double deadline = monotonicSeconds() + timeoutSeconds;
    while (monotonicSeconds() < deadline) {
        for (Window w : monitorWindows(display)) {
            XErrorTrap trap(display);
            const bool old = std::find(before.begin(), before.end(), w) != before.end();
            if (old && !(pid > 0 && windowPid(display, w) == pid)) continue;
            XWindowAttributes attrs;
            // A window that exists but is not mapped yet is passed over and looked at again in the
            // next round.
            if (XGetWindowAttributes(display, w, &attrs) && attrs.map_state == IsViewable) return w;
        }
        usleep(20000);
    }
    return 0;
}

Window launchMonitor(Display* display, MonitorProcess& process, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
    // Has to be taken before the start, or the new window could be counted among the old ones.
    const std::vector<Window> before = monitorWindows(display);
    if (!startMonitor(process, args, env)) {
        ADD_FAILURE() << "cannot start " << binaryPath();
        return 0;
    }
    const Window window = waitForMonitorWindow(display, before, 10.0, process.pid);
    if (window == 0) {
        // Collects what the process has written so far, for the failure message below.
        pumpOutput(process, 0.1);
        ADD_FAILURE() << "no window appeared; stderr: " << process.err;
    }
    return window;
}

// Goes by the list of named windows, not by visibility: a window that is only unmapped still
// counts as present.
bool waitForMonitorWindowGone(Display* display, Window window, double timeoutSeconds) {
    const double deadline = monotonicSeconds() + timeoutSeconds;
    while (monotonicSeconds() < deadline) {
        const std::vector<Window> shown = monitorWindows(display);
        if (std::find(shown.begin(), shown.end(), window) == shown.end()) return true;
        usleep(20000);
    }
    return false;
}

bool haveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// The arguments reach the shell as one string, so a word with blanks needs its own quotes. True
// means that xdotool ended with status 0.
bool xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Moves the pointer of the display xdotool uses to a place counted from the window's top left
// corner, then presses button 1. The result does not tell whether the monitor has handled the
// click yet, so a test waits for its effect.
bool clickInWindow(Window window, int x, int y) {
    return xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " +
                   std::to_string(y) + " click 1");
}

} // namespace testsupport
