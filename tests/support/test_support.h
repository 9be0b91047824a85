// Shared by the tests: fixture and binary paths from the environment that
// ctest sets, scratch directories, running the real binary, and a private
// window on the test X server ($DISPLAY, started by scripts/test.sh) whose
// pixels can be read back.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

std::string fixturePath(const std::string& name); // tests/fixtures/<name>
std::string binaryPath();                          // the built kovanleth
std::string sourcePath(const std::string& relative); // a file of the source tree
std::string makeScratchDir();                      // fresh directory under /tmp
std::string readFile(const std::string& path);

// The pixels of a window (or pixmap) of that size as the server holds them,
// row by row, after the requests sent so far; empty when it cannot be read.
std::vector<char> windowPixels(Display* display, Drawable drawable, int width, int height);

// A text's signature on the white window: for each pixel column from the first
// to the last with ink (a pixel other than white), how many of its pixels have
// ink. inkColumns reads a band of the window; textInk draws the text with the
// named font on white, as a label does, to compare with.
std::vector<int> inkColumns(Display* display, Window window, int x, int y, int width, int height);
std::vector<int> textInk(Display* display, const char* fontName, const std::string& text);

// A sparse file of `bytes` at path, for a loop device to sit on; false when it
// cannot be made.
bool makeSparseFile(const std::string& path, long long bytes);
// Attaches the first free loop device to the image file, with its partition
// table read when `partitions` (losetup -P). RETURNS: "/dev/loopN", or "" when
// no loop device can be attached here.
std::string attachLoopDevice(const std::string& image, bool partitions = false);
// Discards completed and sectors discarded of `device` since boot, read
// straight from the kernel's /proc/diskstats (not through the program's
// reader, which the tests check against it); false when it is not listed.
bool kernelDiscardCounters(const std::string& device, unsigned long long& discards, unsigned long long& sectors);
void writeFile(const std::string& path, const std::string& contents);

// The path of one of the program's modules as the build lays it out
// (lib/kovanleth, reached from the built program's folder as from bin/).
std::string builtModulePath(const std::string& name);

// A copy of the built program in bin/ of a fresh scratch directory, the
// build's modules named in `modules` beside it in lib/kovanleth as
// installed, and in the place of the module named `module` what standIn says:
// nothing when it is empty, a file that is no shared object for "junk",
// otherwise a copy of the file it names.
struct ProgramCopy {
    std::string scratch; // the caller removes it (std::filesystem::remove_all)
    std::string program; // scratch/bin/kovanleth
    std::string module;  // scratch/bin/../lib/kovanleth/MODULE, as the program names it
};
ProgramCopy copyProgram(const std::vector<std::string>& modules, const std::string& module, const std::string& standIn);

// Whether text is exactly one line, beginning with start and ending with end.
bool isOneLine(const std::string& text, const std::string& start, const std::string& end);

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};
// Starts argv (argv[0] is the program) with its stdin on /dev/null and its
// stdout and stderr on pipes whose read ends land in outFd and errFd; env as
// for runProgram. Returns the child's pid, or -1 when it could not be started.
int spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& outFd,
                 int& errFd);

// Runs argv (argv[0] is the program) with extra "NAME=value" environment entries
// (an entry "NAME" alone removes the variable); waits at most timeoutSeconds.
RunResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     double timeoutSeconds = 30.0);

// Everything printed to `stream`, for comparing with literal text.
struct StreamCapture {
    StreamCapture();
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    std::string text();
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = nullptr;
};

// Opens $DISPLAY; null when there is none (callers GTEST_SKIP).
Display* openTestDisplay();

// A mapped top-level window of the given size and background, with its first
// Expose already consumed. Override-redirect so no window manager moves it.
Window createTestWindow(Display* display, int x, int y, int width, int height, unsigned long background);

// 0xRRGGBB of one pixel of a drawable (TrueColor 24/32-bit layout).
std::uint32_t pixelAt(Display* display, Drawable drawable, int x, int y);

// Counts X errors while alive instead of letting them reach the default handler.
struct XErrorTrap {
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    int errors() const;
    Display* display;
};

} // namespace testsupport
