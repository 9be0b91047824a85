// Start-up time of an X11 program, measured from outside the same way for
// every program: from its exec to the first complete frame on the screen.
// Run by scripts/bench-peers.sh on an X server of the program's own:
//   first_frame_probe SECONDS OUTFILE -- COMMAND [ARGUMENT...]
// starts COMMAND and, for SECONDS, reads back the largest mapped top-level
// window's pixels (at most 400 x 300 of them, from its top-left corner) as
// often as the server answers. A window's content is the
// count of its pixels that differ from its most common colour (a freshly
// mapped window shows its background only: no content). The first complete
// frame is the first read-back with content that stays within 10 % of it for
// the next 250 ms: the program has drawn all it draws at once. OUTFILE gets "pid PID" as soon as COMMAND runs and,
// after SECONDS, "mapped MS" and "first-frame MS" (milliseconds since the
// exec, -1 when never seen). The program keeps running when the probe ends.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr double kSteadyShare = 0.1;
// At most this much of a window, from its top-left corner, is read back: the
// probe's own load on the server is then alike for small and large windows.
constexpr int kLookWidth = 400;
constexpr int kLookHeight = 300;
constexpr double kSteadyMs = 250.0;

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Look {
    bool mapped = false;
    long content = 0; // pixels that differ from the window's most common colour
};

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The largest viewable child of the root window, or 0.
Window largestTopLevel(Display* display, Window root, XWindowAttributes& best) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    long bestArea = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(display, children[i], &attrs)) continue;
        if (attrs.map_state != IsViewable || attrs.c_class != InputOutput) continue;
        const long area = static_cast<long>(attrs.width) * attrs.height;
        if (area > bestArea) {
            bestArea = area;
            best = attrs;
            found = children[i];
        }
    }
    if (children) XFree(children);
    return found;
}

Look look(Display* display, Window root, int screenWidth, int screenHeight) {
    Look result;
    XWindowAttributes attrs{};
    if (!largestTopLevel(display, root, attrs)) return result;
    result.mapped = true;
    // The window's rectangle as the screen shows it (read from the root, so a
    // window partly off the screen is read where it is visible).
    int x = attrs.x + attrs.border_width;
    int y = attrs.y + attrs.border_width;
    int right = x + (attrs.width < kLookWidth ? attrs.width : kLookWidth);
    int bottom = y + (attrs.height < kLookHeight ? attrs.height : kLookHeight);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (right > screenWidth) right = screenWidth;
    if (bottom > screenHeight) bottom = screenHeight;
    if (right <= x || bottom <= y) return result;
    XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(right - x), static_cast<unsigned>(bottom - y),
                              AllPlanes, ZPixmap);
    if (!image) return result;
    const int w = right - x;
    const int h = bottom - y;
    // The most common colour, from every 7th pixel: enough to find a background.
    std::unordered_map<unsigned long, long> votes;
    for (int yy = 0; yy < h; yy += 3)
        for (int xx = yy % 7; xx < w; xx += 7) ++votes[XGetPixel(image, xx, yy)];
    unsigned long background = 0;
    long most = -1;
    for (const auto& [pixel, n] : votes)
        if (n > most) {
            most = n;
            background = pixel;
        }
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx)
            if (XGetPixel(image, xx, yy) != background) ++result.content;
    XDestroyImage(image);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fputs("usage: first_frame_probe SECONDS OUTFILE -- COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "first_frame_probe: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("first_frame_probe: cannot open display\n", stderr);
        return 1;
    }
    XSetErrorHandler(ignoreErrors); // windows may go away between the query and the read
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int screenWidth = DisplayWidth(display, screen);
    const int screenHeight = DisplayHeight(display, screen);

    std::fflush(nullptr);
    const double started = monotonicMs();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "first_frame_probe: fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        execvp(argv[4], argv + 4);
        std::fprintf(stderr, "first_frame_probe: cannot run %s: %s\n", argv[4], std::strerror(errno));
        _exit(127);
    }
    std::fprintf(out, "pid %d\n", static_cast<int>(child));
    std::fflush(out);

    struct Seen {
        double ms;
        Look look;
    };
    std::vector<Seen> seen;
    seen.reserve(4096);
    for (;;) {
        if (monotonicMs() - started > seconds * 1e3) break;
        const Look l = look(display, root, screenWidth, screenHeight);
        // Timed when the pixels are back: the frame was on the screen by then.
        seen.push_back({monotonicMs() - started, l});
        usleep(1000);
    }
    // The first frame is complete when the program has drawn what it draws at
    // once: content that then stays within 10 % for kSteadyMs (a program that
    // paints its frame in pieces is complete after its last piece; values
    // that change later move little of it).
    double mapped = -1;
    double firstFrame = -1;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        if (mapped < 0 && s.look.mapped) mapped = s.ms;
        if (s.look.content <= 0) continue;
        bool steady = false;
        for (std::size_t j = i + 1; j < seen.size(); ++j) {
            const double drift = static_cast<double>(seen[j].look.content - s.look.content);
            if (drift > kSteadyShare * static_cast<double>(s.look.content) ||
                -drift > kSteadyShare * static_cast<double>(s.look.content))
                break;
            if (seen[j].ms - s.ms >= kSteadyMs) {
                steady = true;
                break;
            }
        }
        if (steady) {
            firstFrame = s.ms;
            break;
        }
    }
    if (std::getenv("FIRST_FRAME_PROBE_TRACE"))
        for (const Seen& s : seen) std::fprintf(stderr, "%.1f %d %ld\n", s.ms, s.look.mapped ? 1 : 0, s.look.content);
    std::fprintf(out, "mapped %.1f\nfirst-frame %.1f\nlooks %zu\n", mapped, firstFrame, seen.size());
    std::fclose(out);
    XCloseDisplay(display);
    return 0;
}
