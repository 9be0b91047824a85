// The real kovanleth binary against what makes programs hang or lose data:
// a FIFO as log or screenshot, a stop signal while the worker waits in a
// write, SIGHUP, an interval too short to be meant, a parent that left more
// than 1024 descriptors open. Standard output, standard error, exit status,
// CSV log and window checked from outside.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/monotonic_clock.h"
#include "support/monitor_process.h"
#include "support/patient_display.h"
#include "support/test_support.h"

namespace {

using testsupport::MonitorProcess;
using testsupport::monotonicSeconds;

const std::vector<std::string> kPlainEnvironment = {"ORVANTIS_THEME", "ORVANTIS_RENDER_MODE", "ORVANTIS_ROUNDED",
                                                    "ORVANTIS_NO_CACHE"};
constexpr int kStopX = 420;
constexpr int kControlY = 562;

std::size_t countOf(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// CPU seconds (user + system) a process has used so far.
double cpuSeconds(pid_t pid) {
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct ReliabilityE2E : ::testing::Test {
    Display* display = nullptr;
    MonitorProcess process;
    Window window = 0;
    std::string scratch;

    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        scratch = testsupport::makeScratchDir();
    }
    void TearDown() override {
        testsupport::stopMonitor(process);
        if (display) XCloseDisplay(display);
        if (!scratch.empty() && scratch != "/tmp") {
            const std::string command = "rm -rf '" + scratch + "'";
            if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << scratch;
        }
    }

    bool launch(const std::vector<std::string>& args) {
        window = testsupport::launchMonitor(display, process, args, kPlainEnvironment);
        return window != 0;
    }
};

// --- files that are no files ------------------------------------------------------

TEST_F(ReliabilityE2E, FifoAsLogIsRefusedAtOnce) {
    const std::string fifo = scratch + "/log.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(testsupport::startMonitor(process, {"--logging", fifo}, kPlainEnvironment));
    const bool ended = testsupport::waitForExit(process, 5.0);
    if (!ended) {
        // It waits in the open: a stop signal must still end it.
        kill(process.pid, SIGINT);
        EXPECT_TRUE(testsupport::waitForExit(process, 5.0)) << "SIGINT did not end a run waiting on a FIFO";
    }
    EXPECT_TRUE(ended) << "the open of a FIFO log waited for a reader";
    EXPECT_EQ(process.status, 2);
    EXPECT_EQ(process.err, "error: cannot open logging file " + fifo + ": not a regular file\n");
}

// A reader that opens the FIFO and never reads: the 2 MB image cannot be
// written, yet the window answers its controls and a stop signal ends the run.
TEST_F(ReliabilityE2E, ScreenshotIntoAStalledFifoLeavesTheWindowAnsweringAndStopsOnSignal) {
    if (!testsupport::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string fifo = scratch + "/shot.png";
    const std::string csv = scratch + "/run.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int stalled = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(stalled, 0);
    ASSERT_TRUE(launch({"--screenshot", fifo, "--logging", csv}));
    // Past the settle and the captures the worker is inside the write.
    usleep(3500 * 1000);
    ASSERT_FALSE(testsupport::waitForExit(process, 0.1)) << process.err;
    const std::size_t from = process.out.size();
    EXPECT_TRUE(testsupport::clickInWindow(window, kStopX, kControlY));
    EXPECT_TRUE(testsupport::waitForOutput(process, "kovanleth: stopped after", from, 5.0))
        << "the window did not answer Stop while the screenshot was written";
    ASSERT_EQ(kill(process.pid, SIGINT), 0);
    EXPECT_TRUE(testsupport::waitForExit(process, 5.0)) << "SIGINT did not end a worker waiting in a write";
    close(stalled);
    EXPECT_EQ(process.status, 0) << process.err;
    EXPECT_EQ(process.err.find("screenshot written"), std::string::npos) << process.err;
    EXPECT_EQ(countOf(testsupport::readFile(csv), ",kovanleth,shutdown,,\n"), 1u);
}

// --- signals ------------------------------------------------------------------------

TEST_F(ReliabilityE2E, EveryStopSignalEndsTheLogWithItsShutdownRow) {
    for (int signalNumber : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const std::string csv = scratch + "/" + std::to_string(signalNumber) + ".csv";
        ASSERT_TRUE(launch({"--logging", csv}));
        ASSERT_EQ(kill(process.pid, signalNumber), 0);
        ASSERT_TRUE(testsupport::waitForExit(process, 5.0));
        EXPECT_EQ(process.status, 0) << process.err;
        const std::string log = testsupport::readFile(csv);
        EXPECT_EQ(countOf(log, ",kovanleth,shutdown,,\n"), 1u) << log;
        EXPECT_EQ(log.size() - log.rfind(",kovanleth,shutdown,,\n"), std::strlen(",kovanleth,shutdown,,\n")) << log;
        testsupport::stopMonitor(process);
    }
}

// --- pacing -------------------------------------------------------------------------

TEST_F(ReliabilityE2E, AnIntervalBelowATenthOfASecondIsWidenedWithOneWarning) {
    const std::string csv = scratch + "/fast.csv";
    ASSERT_TRUE(launch({"--logging", csv, "--interval", "1e-300"}));
    usleep(1500 * 1000);
    ASSERT_EQ(kill(process.pid, SIGTERM), 0);
    ASSERT_TRUE(testsupport::waitForExit(process, 5.0));
    EXPECT_EQ(process.status, 0) << process.err;
    EXPECT_EQ(process.err, "warning: --interval 1e-300 is below 0.1 s; writing rows 0.1 s apart\n");
    // Timestamps have whole seconds: no second may hold more rows than 0.1 s
    // spacing allows (ten, and one more where a row falls on the boundary).
    std::map<std::string, int> rowsPerSecond;
    for (const std::string& line : linesOf(testsupport::readFile(csv)))
        if (line.find(",kovanleth,sample,") != std::string::npos) ++rowsPerSecond[line.substr(0, 20)];
    ASSERT_FALSE(rowsPerSecond.empty());
    for (const auto& [second, rows] : rowsPerSecond) EXPECT_LE(rows, 11) << second;
}

// --- the window's own waits -----------------------------------------------------------

// Fifty quick clicks on "Run selftest": each selftest keeps its readings 0.2 s
// apart without holding up the loop, so "Stop" right after them is answered
// at once (not after 50 x 0.2 s) and the selftest still passes.
TEST_F(ReliabilityE2E, QuickSelftestClicksDoNotHoldUpStop) {
    if (!testsupport::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    constexpr int kSelftestX = 742;
    ASSERT_TRUE(launch({}));
    ASSERT_TRUE(testsupport::xdotool("mousemove --window " + std::to_string(window) + " " +
                                     std::to_string(kSelftestX) + " " + std::to_string(kControlY) +
                                     " click --repeat 50 --delay 10 1"));
    const std::size_t from = process.out.size();
    EXPECT_TRUE(testsupport::clickInWindow(window, kStopX, kControlY));
    EXPECT_TRUE(testsupport::waitForOutput(process, "kovanleth: stopped after", from, 3.0))
        << "Stop waited behind the selftests";
    EXPECT_TRUE(testsupport::waitForOutput(process, "selftest: PASS (human ok, ", 0, 5.0)) << process.out;
    EXPECT_EQ(process.out.find("FAIL"), std::string::npos) << process.out;
}

// --- X faults ---------------------------------------------------------------------------

// An Xvfb of this test's own, its address space limited so that a huge
// window's pixmap cannot be had; its display number chosen by the server.
struct PrivateXvfb {
    pid_t pid = -1;
    std::string name; // ":N"
    ~PrivateXvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool startPrivateXvfb(PrivateXvfb& server, const std::string& addressSpaceBytes) {
    int numberPipe[2];
    if (pipe(numberPipe) != 0) return false;
    server.pid = fork();
    if (server.pid == 0) {
        close(numberPipe[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(numberPipe[1]);
        const std::string limit = "--as=" + addressSpaceBytes;
        execlp("prlimit", "prlimit", limit.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(numberPipe[1]);
    std::string number;
    char c = 0;
    pollfd readable{numberPipe[0], POLLIN, 0};
    while (poll(&readable, 1, 10000) > 0 && read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
    close(numberPipe[0]);
    if (server.pid < 0 || number.empty()) return false;
    server.name = ":" + number;
    return true;
}

// Pixels of a band of the window that differ from its top-left pixel (the
// background): the painted title and status text.
int inkIn(Display* display, Window window, int width, int height) {
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long background = XGetPixel(image, 0, 0);
    int ink = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ink += XGetPixel(image, x, y) != background;
    XDestroyImage(image);
    return ink;
}

TEST_F(ReliabilityE2E, AWindowTooLargeForItsPixmapIsPaintedDirectly) {
    if (!testsupport::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit is missing";
    PrivateXvfb server;
    // 1.5 GB: the server runs, a 20000 x 20000 pixmap (1.6 GB) cannot be had.
    if (!startPrivateXvfb(server, "1500000000")) GTEST_SKIP() << "cannot start a private Xvfb";
    Display* small = XOpenDisplay(server.name.c_str());
    ASSERT_NE(small, nullptr) << server.name;
    std::vector<std::string> env = kPlainEnvironment;
    env.push_back("DISPLAY=" + server.name);
    const std::string csv = scratch + "/huge.csv";
    ASSERT_TRUE(testsupport::startMonitor(process, {"--logging", csv}, env));
    const Window huge = testsupport::waitForMonitorWindow(small, {}, 10.0);
    ASSERT_NE(huge, 0u) << process.err;
    const auto xdotoolThere = [&](const std::string& arguments) {
        return testsupport::runProgram({"/bin/sh", "-c", "exec xdotool " + arguments}, {"DISPLAY=" + server.name}).status == 0;
    };
    ASSERT_TRUE(xdotoolThere("windowsize " + std::to_string(huge) + " 20000 20000"));
    // Samples keep coming and the window is painted while it is that large.
    const std::size_t from = process.out.size();
    EXPECT_TRUE(testsupport::waitForOutput(process, "DEVICE", from, 5.0)) << process.err;
    EXPECT_TRUE(testsupport::waitForOutput(process, "DEVICE", process.out.size(), 5.0)) << process.err;
    ASSERT_FALSE(testsupport::waitForExit(process, 0.1)) << "ended: " << process.err;
    XSync(small, False);
    usleep(300 * 1000);
    XClearArea(small, huge, 0, 0, 600, 80, True); // asks for an Expose, answered without the pixmap
    XSync(small, False);
    usleep(500 * 1000);
    EXPECT_GT(inkIn(small, huge, 600, 80), 0) << "nothing painted in the huge window";
    EXPECT_EQ(process.err.find("X Error"), std::string::npos) << process.err;
    // Back to a size the server can hold: the back buffer again, and a clean stop.
    ASSERT_TRUE(xdotoolThere("windowsize " + std::to_string(huge) + " 960 680"));
    usleep(500 * 1000);
    ASSERT_EQ(kill(process.pid, SIGTERM), 0);
    ASSERT_TRUE(testsupport::waitForExit(process, 5.0));
    EXPECT_EQ(process.status, 0) << process.err;
    EXPECT_EQ(countOf(testsupport::readFile(csv), ",kovanleth,shutdown,,\n"), 1u);
    XCloseDisplay(small);
}

TEST_F(ReliabilityE2E, AWindowDestroyedFromOutsideEndsTheRunCleanly) {
    if (!testsupport::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
    const std::string csv = scratch + "/closed.csv";
    ASSERT_TRUE(launch({"--logging", csv}));
    ASSERT_TRUE(testsupport::xdotool("windowclose " + std::to_string(window)));
    ASSERT_TRUE(testsupport::waitForExit(process, 5.0)) << "still running with its window destroyed";
    EXPECT_EQ(process.status, 0) << process.err;
    EXPECT_EQ(process.err.find("X Error"), std::string::npos) << process.err;
    const std::string log = testsupport::readFile(csv);
    EXPECT_EQ(countOf(log, ",kovanleth,shutdown,,\n"), 1u) << log;
}

// --- descriptors ----------------------------------------------------------------------

TEST_F(ReliabilityE2E, AConnectionAboveDescriptor1024IsWaitedOnNotSpunOn) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit wanted{4096, limit.rlim_max < 4096 ? 4096 : limit.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) GTEST_SKIP() << "cannot raise the descriptor limit to 4096";
    // Inherited by the monitor: its X connection lands above 1024.
    std::vector<int> inherited;
    while (inherited.size() < 1100) {
        const int fd = open("/dev/null", O_RDONLY);
        ASSERT_GE(fd, 0);
        inherited.push_back(fd);
    }
    // Close-on-exec descriptors of this process (its own X connection) would
    // leave a low number free in the monitor: kept across the start this once.
    std::vector<int> closeOnExec;
    for (int fd = 0; fd < 1200; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC)) {
            fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
            closeOnExec.push_back(fd);
        }
    }
    const bool launched = launch({});
    for (int fd : closeOnExec) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    for (int fd : inherited) close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_TRUE(launched);
    const double cpuBefore = cpuSeconds(process.pid);
    const std::size_t from = process.out.size();
    // Live samples still come once a second...
    EXPECT_TRUE(testsupport::waitForOutput(process, "DEVICE", from, 5.0)) << process.err;
    usleep(2000 * 1000);
    EXPECT_FALSE(testsupport::waitForExit(process, 0.1)) << "ended: " << process.err;
    // ...and the loop waits between them instead of turning round without end.
    const double used = cpuSeconds(process.pid) - cpuBefore;
    EXPECT_LT(used, 1.0) << "the main loop spun for " << used << " s of CPU in about 3 s";
}

}  // namespace
