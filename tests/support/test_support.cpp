/*
 * Shared helpers for the tests, in a few independent groups. Paths come from environment variables
 * with compiled-in defaults, and programs are run by spawnProgram, which runProgram wraps with
 * output collection and a timeout. The image helpers reduce what the X server drew to ink counts
 * or raw bytes that tests can compare. XErrorTrap counts X errors through file-level state,
 * because an Xlib error handler is process-wide and receives no pointer of the caller's.
 */
#include "support/test_support.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/monotonic_clock.h"

namespace testsupport {

// A variable set to an empty string counts as unset.
static std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string fixturePath(const std::string& name) { return envOr("KOVANLETH_FIXTURES", KOVANLETH_DEFAULT_FIXTURES) + "/" + name; }

std::string binaryPath() { return envOr("KOVANLETH_BIN", KOVANLETH_DEFAULT_BIN); }

std::string sourcePath(const std::string& relative) {
    return envOr("KOVANLETH_SOURCE_DIR", KOVANLETH_DEFAULT_SOURCE_DIR) + "/" + relative;
}

std::string makeScratchDir() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array; the
    // result is copied into the string before that array goes away.
    char templ[] = "/tmp/kovanleth-test-XXXXXX";
    const char* dir = mkdtemp(templ);
    return dir ? dir : "/tmp";
}

bool makeSparseFile(const std::string& path, long long bytes) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) return false;
    // ftruncate sets the length without writing data, so the file can be large and take up hardly
    // any disk space.
    const bool sized = ftruncate(fd, bytes) == 0;
    // close comes first in the expression so that it runs even when the resizing failed.
    return close(fd) == 0 && sized;
}

bool kernelDiscardCounters(const std::string& device, unsigned long long& discards, unsigned long long& sectors) {
    std::ifstream in("/proc/diskstats");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string major, minor, name;
        fields >> major >> minor >> name;
        if (name != device) continue;
        std::vector<unsigned long long> c;
        for (unsigned long long v; fields >> v;) c.push_back(v);
        // With the first three columns taken off, index 11 is discards completed and index 13
        // sectors discarded. Kernels that do not count discards print fewer columns, which gives
        // false, as a device not listed does.
        if (c.size() < 14) return false;
        discards = c[11];
        sectors = c[13];
        return true;
    }
    return false;
}

std::string attachLoopDevice(const std::string& image, bool partitions) {
    const std::string command =
        std::string("losetup -f --show ") + (partitions ? "-P " : "") + "'" + image + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int status = pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // losetup prints the device it chose, so both a clean exit status and a /dev/loop name are
    // required; anything else becomes an empty string.
    if (status != 0 || out.rfind("/dev/loop", 0) != 0) return "";
    return out;
}

namespace {

// Counts the pixels in each column that are not white, then trims the empty columns on both sides,
// so the result does not depend on where the text stands horizontally. Counts of 0 0 3 0 2 0
// become 3 0 2: gaps inside are kept. An all-white image gives an empty list.
std::vector<int> inkOf(XImage* image, int width, int height) {
    std::vector<int> columns(static_cast<std::size_t>(width), 0);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            if ((XGetPixel(image, i, j) & 0xFFFFFF) != 0xFFFFFF) ++columns[static_cast<std::size_t>(i)];
    auto first = std::find_if(columns.begin(), columns.end(), [](int n) { return n > 0; });
    if (first == columns.end()) return {};
    // base() of a reverse iterator points one past the element found, which is just the end that
    // the range constructor needs.
    auto last = std::find_if(columns.rbegin(), columns.rend(), [](int n) { return n > 0; }).base();
    return std::vector<int>(first, last);
}

} // namespace

std::vector<int> inkColumns(Display* display, Window window, int x, int y, int width, int height) {
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<int> columns = inkOf(image, width, height);
    XDestroyImage(image);
    return columns;
}

std::vector<char> windowPixels(Display* display, Drawable drawable, int width, int height) {
    // Makes the server process all drawing requested so far before the picture is taken.
    XSync(display, False);
    XImage* image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    // These are the bytes as the server sent them, row padding included, so they suit comparison
    // with another capture of the same size and depth rather than reading colours.
    std::vector<char> pixels(image->data, image->data + image->bytes_per_line * image->height);
    XDestroyImage(image);
    return pixels;
}

std::vector<int> textInk(Display* display, const char* fontName, const std::string& text) {
    XFontStruct* font = XLoadQueryFont(display, fontName);
    if (!font) return {};
    // The 4 extra pixels leave a margin of 2 on each side, matching the offset of 2 at which the
    // text is drawn, so that glyphs reaching slightly outside their box are not cut off.
    const int width = XTextWidth(font, text.c_str(), static_cast<int>(text.size())) + 4;
    const int height = font->ascent + font->descent + 4;
    const int screen = DefaultScreen(display);
    Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), static_cast<unsigned>(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    // A new pixmap has undefined contents, so it is painted white before the text; inkOf would
    // count any leftovers as ink.
    XSetForeground(display, gc, WhitePixel(display, screen));
    XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetForeground(display, gc, BlackPixel(display, screen));
    XSetFont(display, gc, font->fid);
    XDrawString(display, pixmap, gc, 2, 2 + font->ascent, text.c_str(), static_cast<int>(text.size()));
    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    std::vector<int> columns;
    if (image) {
        columns = inkOf(image, width, height);
        XDestroyImage(image);
    }
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    XFreeFont(display, font);
    return columns;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string builtModulePath(const std::string& name) {
    const std::string built = binaryPath();
    // Modules are looked for relative to the directory of the binary, so setting KOVANLETH_BIN
    // moves both together.
    return built.substr(0, built.rfind('/')) + "/../lib/kovanleth/" + name;
}

ProgramCopy copyProgram(const std::vector<std::string>& modules, const std::string& module, const std::string& standIn) {
    ProgramCopy copy;
    copy.scratch = makeScratchDir();
    std::filesystem::create_directories(copy.scratch + "/bin");
    std::filesystem::create_directories(copy.scratch + "/lib/kovanleth");
    copy.program = copy.scratch + "/bin/kovanleth";
    std::filesystem::copy_file(binaryPath(), copy.program);
    for (const std::string& name : modules)
        std::filesystem::copy_file(builtModulePath(name), copy.scratch + "/lib/kovanleth/" + name);
    // Names the same file as lib/kovanleth in the scratch directory, but spelled by way of bin/..,
    // as builtModulePath does.
    copy.module = copy.scratch + "/bin/../lib/kovanleth/" + module;
    // "junk" gives a text file in the module's place, an empty string leaves the place as it is,
    // and anything else is a file to copy there. copy_file throws when the target exists, so a
    // module replaced by a file must not be listed in modules too.
    if (standIn == "junk")
        writeFile(copy.module, "not a shared object");
    else if (!standIn.empty())
        std::filesystem::copy_file(standIn, copy.module);
    return copy;
}

bool isOneLine(const std::string& text, const std::string& start, const std::string& end) {
    const std::string ending = end + "\n";
    // The length test keeps start and end from sharing characters: "ab\n" does not match start
    // "ab" with end "b", as 3 is less than 2 + 2.
    return text.rfind(start, 0) == 0 && text.size() >= start.size() + ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0 &&
           std::count(text.begin(), text.end(), '\n') == 1;
}

// On success the caller owns both read ends and has to reap the pid. A failing exec is not
// reported here: it shows later as exit status 127.
int spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& outFd,
                 int& errFd) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0) return -1;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        return -1;
    }
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        for (const std::string& e : env) {
            // Split at the first '=', so "A=b=c" sets A to "b=c" and "A=" sets it to an empty
            // string. This happens in the child, so the test's own environment is untouched.
            std::size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so the first argument must be a path, and argv must not be
        // empty.
        execv(args[0], args.data());
        // _exit skips the exit handlers and the stdio buffers copied from the test process, which
        // would otherwise be written a second time.
        _exit(127);
    }
    // While the parent held the write ends open, reading would never reach the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
    return pid;
}

RunResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     double timeoutSeconds) {
    RunResult result;
    int outFd = -1;
    int errFd = -1;
    pid_t pid = spawnProgram(argv, env, outFd, errFd);
    if (pid < 0) return result;
    double deadline = monotonicSeconds() + timeoutSeconds;
    bool outOpen = true;
    bool errOpen = true;
    bool killed = false;
    // Both pipes are read as data arrives, since a child blocked on a full pipe would never
    // finish. The loop ends when both have closed, and only then is the child reaped.
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        double left = deadline - monotonicSeconds();
        // At the deadline the child is killed once, but the loop goes on, so what it wrote before
        // is still collected.
        if (left <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        int n = poll(fds, 2, left > 0 ? static_cast<int>(left * 1000) + 1 : 100);
        if (n < 0 && errno == EINTR) continue;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            bool& open = i == 0 ? outOpen : errOpen;
            if (!open || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0)
                open = false;
            else
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
        }
    }
    close(outFd);
    close(errFd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed at the timeout reports 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

StreamCapture::StreamCapture() : stream(open_memstream(&data, &size)) {}

// The stream must be closed before the buffer is freed, because closing still writes to it.
StreamCapture::~StreamCapture() {
    if (stream) std::fclose(stream);
    std::free(data);
}

std::string StreamCapture::text() {
    // open_memstream brings data and size up to date on a flush or close, so without this the text
    // could be stale.
    std::fflush(stream);
    return std::string(data, size);
}

Display* openTestDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    return XOpenDisplay(nullptr);
}

Window createTestWindow(Display* display, int x, int y, int width, int height, unsigned long background) {
    int screen = DefaultScreen(display);
    XSetWindowAttributes attrs{};
    // Keeps a window manager from moving, resizing or framing the window, so the requested
    // geometry holds.
    attrs.override_redirect = True;
    attrs.background_pixel = background;
    attrs.event_mask = ExposureMask | StructureNotifyMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, DefaultDepth(display, screen), InputOutput,
                                  DefaultVisual(display, screen), CWOverrideRedirect | CWBackPixel | CWEventMask,
                                  &attrs);
    XMapRaised(display, window);
    XEvent ev;
    // Drawing done before the first Expose could be lost, so the window is returned only after
    // that event has arrived.
    do {
        XWindowEvent(display, window, ExposureMask, &ev);
    } while (ev.type != Expose);
    XSync(display, False);
    return window;
}

std::uint32_t pixelAt(Display* display, Drawable drawable, int x, int y) {
    XImage* image = XGetImage(display, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
    // A real pixel is masked to 24 bits, so this value cannot be mistaken for a colour, not even
    // for white, 0xFFFFFF.
    if (!image) return 0xFFFFFFFFu;
    std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return p;
}

static int trappedErrors = 0;
static int (*previousHandler)(Display*, XErrorEvent*) = nullptr;

static int countError(Display*, XErrorEvent*) {
    ++trappedErrors;
    return 0;
}

XErrorTrap::XErrorTrap(Display* d) : display(d) {
    // X errors arrive late, so the sync lets those of earlier requests reach the old handler
    // before counting starts from zero. The saved handler and the counter exist once, so traps
    // must not be nested.
    XSync(display, False);
    trappedErrors = 0;
    previousHandler = XSetErrorHandler(countError);
}

XErrorTrap::~XErrorTrap() {
    // Errors of requests made inside the trap are collected before the previous handler returns;
    // otherwise they would reach that one.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
}

int XErrorTrap::errors() const {
    // The round trip brings in the errors of requests still under way, so the count covers
    // everything sent so far.
    XSync(display, False);
    return trappedErrors;
}

} // namespace testsupport
