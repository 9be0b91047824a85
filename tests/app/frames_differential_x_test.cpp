// Random sessions against the monitor window, in every render mode, without
// a theme and with both GitHub themes: pointer motions over and between the
// widgets, presses and releases, keys for the entry and the graph, the wheel,
// drags on the graph, rows of the device list chosen (their device's line in
// the graph) and chosen again, the pointer leaving the window, "Show all",
// live samples from a diskstats file that keeps changing, example data, Stop,
// Refresh, exposures, unmapping and mapping, resizes (to the sizes a layout
// changes at, and at random, now and then and before every 25th step);
// steady streams of live samples that fill the history, so that later
// samples scroll the plot; at scale 1 and, for some modes and themes, at
// 1.5, 2 and 3. Sessions of a second kind keep the pointer over the graph's
// plot most of the time, so that its crosshair and tooltip move, flip sides,
// go and come back over a plot that scrolls, zooms and pans, at scales 1,
// 1.5 and 2. Every step goes through the X server
// and the program's own event handling; after each one the window must show
// exactly the frame composed whole from the same state.
//
// The steps come from a seed, printed by every run; a failure names the seed
// and the step. KOVANLETH_FRAMES_SEED replays a seed, KOVANLETH_FRAMES_STEPS
// sets the number of steps per mode and theme (scripts/frames-differential.sh
// runs the long form).
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/monitor_actions.h"
#include "app/monitor_layout.h"
#include "app/monitor_main.h"
#include "app/monitor_startup.h"
#include "app/monitor_window.h"
#include "frame/themes.h"
#include "stats/activity.h"
#include "support/monitor_fixture.h"
#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/display_scale.h"
#include "toolkit/render_setting.h"

namespace {

constexpr int kShortRunSteps = 150;

unsigned long long seedFromEnvironment() {
    if (const char* s = std::getenv("KOVANLETH_FRAMES_SEED"); s && *s) return std::strtoull(s, nullptr, 0);
    return std::random_device{}() ^ (static_cast<unsigned long long>(std::random_device{}()) << 32);
}

int stepsFromEnvironment() {
    if (const char* s = std::getenv("KOVANLETH_FRAMES_STEPS"); s && *s) return std::max(1, std::atoi(s));
    return kShortRunSteps;
}

struct Combination {
    RenderMode mode;
    const char* theme; // null: no theme
    double scale = 1.0;
};

std::string combinationName(const Combination& c) {
    std::string name = c.mode == RenderMode::immediate ? "immediate" : c.mode == RenderMode::dirty ? "dirty" : "retained";
    name += "_";
    name += c.theme ? c.theme : "plain";
    if (c.scale != 1.0) {
        char text[32];
        std::snprintf(text, sizeof text, "_scale%g", c.scale);
        name += text;
        for (char& ch : name)
            if (ch == '.') ch = '_';
    }
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

// A diskstats file whose counters move on at every sample; devices come and
// go now and then.
struct ChangingDiskstats {
    struct Device {
        const char* name;
        int major;
        int minor;
        unsigned long long discards = 0;
        unsigned long long sectors = 0;
        unsigned long long ms = 0;
        bool present = true;
    };
    std::string path;
    std::vector<Device> devices = {{"sda", 8, 0}, {"sdb", 8, 16}, {"nvme0n1", 259, 0},
                                   {"nvme1n1", 259, 1}, {"vda", 252, 0}, {"loop0", 7, 0}};
    void write() const {
        std::string text;
        char line[256];
        for (const Device& d : devices) {
            if (!d.present) continue;
            std::snprintf(line, sizeof line, "%4d %7d %s 1200 10 52000 300 800 20 41000 900 0 %llu %llu %llu 0 %llu %llu 0 0\n",
                          d.major, d.minor, d.name, d.ms, d.ms, d.discards, d.sectors, d.ms);
            text += line;
        }
        testsupport::writeFile(path, text);
    }
    // A steady stream: every device discards in a short repeating cycle, so
    // once the history holds a whole cycle a new sample leaves the graph's
    // range as it is and the plot scrolls.
    void advanceSteadily(int k) {
        for (Device& d : devices) {
            const unsigned long long burst = 100 + 40 * static_cast<unsigned long long>((k * 3 + d.minor) % 5);
            d.discards += burst;
            d.sectors += burst * 64;
            d.ms += 5;
        }
        write();
    }
    void advance(std::mt19937_64& random) {
        for (Device& d : devices) {
            if (random() % 12 == 0) d.present = !d.present;
            const unsigned long long burst = random() % 3 == 0 ? random() % 4000 : random() % 20;
            d.discards += burst;
            d.sectors += burst * (8 + random() % 2048);
            d.ms += random() % 50;
        }
        write();
    }
};

// The part of the window on the screen, in window coordinates: only there can
// it be read back (and seen).
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Rect onScreen(Display* display, Window window, int width, int height) {
    int rootX = 0;
    int rootY = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
    const int screen = DefaultScreen(display);
    Rect r;
    r.x = std::max(0, -rootX);
    r.y = std::max(0, -rootY);
    r.width = std::min(width, DisplayWidth(display, screen) - rootX) - r.x;
    r.height = std::min(height, DisplayHeight(display, screen) - rootY) - r.y;
    return r;
}

std::vector<char> readRect(Display* display, Drawable drawable, const Rect& r) {
    XSync(display, False);
    XImage* image = XGetImage(display, drawable, r.x, r.y, static_cast<unsigned>(r.width),
                              static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<char> pixels;
    for (int y = 0; y < r.height; ++y) {
        const char* row = image->data + y * image->bytes_per_line;
        pixels.insert(pixels.end(), row, row + 4 * r.width);
    }
    XDestroyImage(image);
    return pixels;
}

// The rectangle r out of a whole picture `width` pixels wide, row by row.
std::vector<char> crop(const std::vector<char>& whole, int width, const Rect& r) {
    std::vector<char> pixels;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int y = r.y; y < r.y + r.height; ++y) {
        const std::size_t from = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(r.x) * 4;
        if (from + static_cast<std::size_t>(r.width) * 4 > whole.size()) return {};
        pixels.insert(pixels.end(), whole.begin() + static_cast<long>(from),
                      whole.begin() + static_cast<long>(from + static_cast<std::size_t>(r.width) * 4));
    }
    return pixels;
}

// Where two pictures of the window differ: the number of pixels and the box
// around them.
std::string describeDifference(const std::vector<char>& a, const std::vector<char>& b, const Rect& r) {
    const int width = r.width;
    if (a.size() != b.size()) return "the pictures differ in size";
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::size_t count = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    for (std::size_t i = 0; i + 4 <= a.size(); i += 4) {
        if ((a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2])) continue;
        ++count;
        const int x = r.x + static_cast<int>((i % stride) / 4);
        const int y = r.y + static_cast<int>(i / stride);
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    return std::to_string(count) + " pixels differ, between " + std::to_string(left) + "," + std::to_string(top) +
           " and " + std::to_string(right) + "," + std::to_string(bottom);
}

struct FramesDifferential : ::testing::TestWithParam<Combination> {
    Display* display = nullptr;
    std::string scratch;
    ChangingDiskstats diskstats;
    int steadySamples = 0;
    int savedStdout = -1;

    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        const Combination c = GetParam();
        scratch = testsupport::makeScratchDir();
        diskstats.path = scratch + "/diskstats";
        diskstats.write();
        monitorDiskstatsPath = diskstats.path;
        activityState = ActivityState{};
        renderModeSetting() = c.mode;
        silenceStdout();
        testsupport::prepareTestMonitor(display, c.theme ? findTheme(c.theme) : nullptr);
        useMonitorScale(c.scale);
        // The program's own start-up: its window at its place, shown, built.
        createMonitorWindow(CommonOptions{});
        showMonitorWindow();
        buildMonitor(monitorApp.window);
        startWatchingAction();
        settle();
        restoreStdout();
    }

    // The actions print their console tables and reports; thousands of them
    // would bury the test's own output, which goes to standard output too.
    void silenceStdout() {
        std::fflush(stdout);
        savedStdout = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    void restoreStdout() {
        if (savedStdout < 0) return;
        std::fflush(stdout);
        dup2(savedStdout, 1);
        close(savedStdout);
        savedStdout = -1;
    }

    void TearDown() override {
        restoreStdout();
        monitorDiskstatsPath = "/proc/diskstats";
        monitorApp.dc.backBuffer = BackBuffer{};
        resetFrameHistory();
        renderModeSetting() = RenderMode::retained;
        windowScaleSetting() = 1.0;
        if (display) XCloseDisplay(display);
        monitorApp = MonitorApp{};
        monitor = MonitorWidgets{};
        activityState = ActivityState{};
        if (!scratch.empty()) {
            unlink(diskstats.path.c_str());
            rmdir(scratch.c_str());
        }
    }

    // Handles what the server has sent, the way the main loop does, until
    // nothing more comes.
    void settle() {
        do {
            XSync(display, False);
            processPendingEvents();
            XSync(display, False);
        } while (XPending(display));
    }

    void send(XEvent& event, long mask) {
        XSendEvent(display, monitorApp.window, False, mask, &event);
    }

    void pointerEvent(int type, int x, int y, unsigned button, unsigned state) {
        XEvent event{};
        if (type == MotionNotify) {
            XMotionEvent& m = event.xmotion;
            m.type = MotionNotify;
            m.display = display;
            m.window = monitorApp.window;
            m.root = DefaultRootWindow(display);
            m.x = x;
            m.y = y;
            m.state = state;
            m.same_screen = True;
            send(event, PointerMotionMask);
            return;
        }
        XButtonEvent& b = event.xbutton;
        b.type = type;
        b.display = display;
        b.window = monitorApp.window;
        b.root = DefaultRootWindow(display);
        b.x = x;
        b.y = y;
        b.button = button;
        b.state = state;
        b.same_screen = True;
        send(event, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
    }

    void key(KeySym keysym) {
        XEvent event{};
        XKeyEvent& k = event.xkey;
        k.type = KeyPress;
        k.display = display;
        k.window = monitorApp.window;
        k.root = DefaultRootWindow(display);
        k.same_screen = True;
        k.keycode = XKeysymToKeycode(display, keysym);
        if (k.keycode == 0) return;
        if (XLookupKeysym(&k, 0) != keysym) k.state = ShiftMask;
        send(event, KeyPressMask);
    }

    static const Widget* widgetAt(int index) {
        MonitorWidgets& m = monitor;
        const Widget* all[] = {&m.title.base,      &m.status.base,  &m.graph.base,   &m.devices.base,
                               &m.topLabel.base,   &m.countEntry.base, &m.showAll.base, &m.refresh.base,
                               &m.stop.base,       &m.example.base, &m.selftest.base, &m.bottomStatus.base};
        return all[index % 12];
    }

    int windowWidth() {
        XWindowAttributes attrs;
        return XGetWindowAttributes(display, monitorApp.window, &attrs) ? attrs.width : 960;
    }
    int windowHeight() {
        XWindowAttributes attrs;
        return XGetWindowAttributes(display, monitorApp.window, &attrs) ? attrs.height : 680;
    }

    // A point over a widget (inside it, on its edge or just outside) or
    // anywhere in the window.
    void pickPoint(std::mt19937_64& random, int& x, int& y) {
        if (random() % 4 == 0) {
            x = static_cast<int>(random() % static_cast<unsigned>(windowWidth() + 20)) - 10;
            y = static_cast<int>(random() % static_cast<unsigned>(windowHeight() + 20)) - 10;
            return;
        }
        const Widget& w = *widgetAt(static_cast<int>(random() % 12));
        x = w.left - 3 + static_cast<int>(random() % static_cast<unsigned>(w.right - w.left + 7));
        y = w.top - 3 + static_cast<int>(random() % static_cast<unsigned>(w.bottom - w.top + 7));
    }

    // Samples of the steady stream, taken while watching; `what` says so.
    void takeSteadySamples(int samples, char* what, std::size_t size) {
        for (int i = 0; i < samples; ++i) {
            diskstats.advanceSteadily(++steadySamples);
            if (activityState.watching) takeLiveSample();
        }
        std::snprintf(what, size, "%d live sample(s) of a steady stream%s", samples,
                      activityState.watching ? "" : " (not watching: none)");
    }
    void takeChangingSample(std::mt19937_64& random, char* what, std::size_t size) {
        diskstats.advance(random);
        std::snprintf(what, size, "live sample%s", activityState.watching ? "" : " (not watching: none)");
        if (activityState.watching) takeLiveSample();
    }

    void leaveWindow() {
        XEvent event{};
        XCrossingEvent& c = event.xcrossing;
        c.type = LeaveNotify;
        c.display = display;
        c.window = monitorApp.window;
        c.root = DefaultRootWindow(display);
        c.detail = NotifyAncestor;
        c.same_screen = True;
        send(event, LeaveWindowMask);
    }

    // The middle of the device list's row `wanted`, or of the list.
    static void pointOnRow(int wanted, int& x, int& y) {
        const ListView& list = monitor.devices;
        x = (list.base.left + list.base.right) / 2;
        y = -1;
        for (int py = list.base.top; py < list.base.bottom && y < 0; ++py)
            if (rowAtPoint(list, x, py) == wanted) y = py;
        if (y < 0) y = (list.base.top + list.base.bottom) / 2;
    }

    void click(int x, int y, unsigned button = 1) {
        pointerEvent(ButtonPress, x, y, button, 0);
        pointerEvent(ButtonRelease, x, y, button, button == 1 ? Button1Mask : 0);
    }
    void clickOn(const Widget& w) { click((w.left + w.right) / 2, (w.top + w.bottom) / 2); }

    // One to three keys of `keys`, at random; returns their names.
    template <std::size_t N>
    std::string pressKeys(std::mt19937_64& random, const KeySym (&keys)[N]) {
        const int count = 1 + static_cast<int>(random() % 3);
        std::string names;
        for (int i = 0; i < count; ++i) {
            const KeySym k = keys[random() % N];
            key(k);
            names += std::string(" ") + XKeysymToString(k);
        }
        return names;
    }

    // One to three turns of the wheel, up or down, at x,y.
    void turnWheel(std::mt19937_64& random, int x, int y, char* what, std::size_t size) {
        const unsigned wheel = random() % 2 ? 4 : 5;
        const int turns = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < turns; ++i) click(x, y, wheel);
        std::snprintf(what, size, "%d wheel turn(s) %s at %d,%d", turns, wheel == 4 ? "up" : "down", x, y);
    }

    // A drag on the graph from x,y: pressed, one to five moves sideways,
    // released.
    void dragFrom(std::mt19937_64& random, int x, int y, char* what, std::size_t size) {
        pointerEvent(ButtonPress, x, y, 1, 0);
        const int moves = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < moves; ++i) {
            x += static_cast<int>(random() % 161) - 80;
            pointerEvent(MotionNotify, x, y, 0, Button1Mask);
        }
        pointerEvent(ButtonRelease, x, y, 1, Button1Mask);
        std::snprintf(what, size, "drag on the graph to %d,%d", x, y);
    }

    // One random step; returns what it did.
    std::string step(std::mt19937_64& random, bool& buttonHeld) {
        char what[160];
        int x = 0;
        int y = 0;
        const unsigned kind = static_cast<unsigned>(random() % 100);
        MonitorWidgets& m = monitor;
        if (kind < 30) {
            const int moves = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < moves; ++i) {
                pickPoint(random, x, y);
                pointerEvent(MotionNotify, x, y, 0, buttonHeld ? Button1Mask : 0);
            }
            std::snprintf(what, sizeof what, "%d pointer motion(s), the last to %d,%d", moves, x, y);
        } else if (kind < 38) {
            pickPoint(random, x, y);
            pointerEvent(ButtonPress, x, y, 1, 0);
            buttonHeld = true;
            std::snprintf(what, sizeof what, "press at %d,%d", x, y);
        } else if (kind < 46) {
            pickPoint(random, x, y);
            pointerEvent(ButtonRelease, x, y, 1, Button1Mask);
            buttonHeld = false;
            std::snprintf(what, sizeof what, "release at %d,%d", x, y);
        } else if (kind < 52) {
            pickPoint(random, x, y);
            click(x, y);
            buttonHeld = false;
            std::snprintf(what, sizeof what, "click at %d,%d", x, y);
        } else if (kind < 60) {
            static const KeySym keys[] = {XK_0, XK_1, XK_2, XK_5, XK_9, XK_a, XK_BackSpace, XK_Delete, XK_Left,
                                          XK_Right, XK_Home, XK_End, XK_Return, XK_space, XK_plus, XK_minus,
                                          XK_equal, XK_r, XK_Up, XK_Down};
            std::snprintf(what, sizeof what, "keys%s", pressKeys(random, keys).c_str());
        } else if (kind < 64) {
            // The entry first, then typing into it.
            clickOn(m.countEntry.base);
            key(XK_End);
            key(XK_BackSpace);
            key(random() % 2 ? XK_3 : XK_1);
            std::snprintf(what, sizeof what, "typed into the count entry");
        } else if (kind < 68) {
            const Widget& g = m.graph.base;
            x = g.left + 60 + static_cast<int>(random() % static_cast<unsigned>(g.right - g.left - 80));
            y = g.top + 20 + static_cast<int>(random() % static_cast<unsigned>(g.bottom - g.top - 40));
            turnWheel(random, x, y, what, sizeof what);
        } else if (kind < 72) {
            const Widget& g = m.graph.base;
            x = g.left + 60 + static_cast<int>(random() % static_cast<unsigned>(g.right - g.left - 80));
            y = g.top + 20 + static_cast<int>(random() % static_cast<unsigned>(g.bottom - g.top - 40));
            dragFrom(random, x, y, what, sizeof what);
        } else if (kind < 75) {
            clickOn(m.showAll.base);
            std::snprintf(what, sizeof what, "\"Show all\" clicked");
        } else if (kind < 80) {
            // Now and then a steady stream long enough to fill the history;
            // otherwise one sample of it: with a full history it scrolls.
            takeSteadySamples(random() % 4 == 0 ? kHistoryLength + 2 : 1, what, sizeof what);
        } else if (kind < 84) {
            takeChangingSample(random, what, sizeof what);
        } else if (kind < 86) {
            clickOn(m.example.base);
            std::snprintf(what, sizeof what, "\"Show example data\" clicked");
        } else if (kind < 87) {
            clickOn(m.stop.base);
            std::snprintf(what, sizeof what, "\"Stop\" clicked");
        } else if (kind < 89) {
            clickOn(m.refresh.base);
            std::snprintf(what, sizeof what, "\"Refresh\" clicked");
        } else if (kind < 90) {
            clickOn(m.selftest.base);
            std::snprintf(what, sizeof what, "\"Run selftest\" clicked");
        } else if (kind < 93) {
            // A device row chosen (its rate joins the graph, and scrolls with
            // the totals on the next samples), now and then the graphed one
            // again, which takes the line away.
            const ListView& list = m.devices;
            const int rows = static_cast<int>(list.rows.size());
            const int wanted = rows > 0 ? static_cast<int>(random() % static_cast<unsigned>(rows)) : 0;
            pointOnRow(wanted, x, y);
            click(x, y);
            std::snprintf(what, sizeof what, "row %d of %d clicked at %d,%d (graphed now: \"%s\")", wanted, rows, x, y,
                          monitorApp.graphed.device.c_str());
        } else if (kind < 94) {
            leaveWindow();
            std::snprintf(what, sizeof what, "the pointer left the window");
        } else if (kind < 95) {
            pickPoint(random, x, y);
            const int w = 1 + static_cast<int>(random() % 400);
            const int h = 1 + static_cast<int>(random() % 300);
            XClearArea(display, monitorApp.window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), True);
            std::snprintf(what, sizeof what, "exposure of %dx%d at %d,%d", w, h, x, y);
        } else if (kind < 96) {
            // Partly off the screen now and then, where nothing can be read
            // back from the window; back at its place as often.
            const int screen = DefaultScreen(display);
            if (random() % 2) {
                x = static_cast<int>(random() % static_cast<unsigned>(DisplayWidth(display, screen) - 100)) - 300;
                y = static_cast<int>(random() % static_cast<unsigned>(DisplayHeight(display, screen) - 100)) - 200;
            } else {
                x = 20;
                y = 20;
            }
            XMoveWindow(display, monitorApp.window, x, y);
            std::snprintf(what, sizeof what, "moved to %d,%d", x, y);
        } else if (kind < 98) {
            XUnmapWindow(display, monitorApp.window);
            settle();
            // What happens while the window is away must show once it is back.
            if (random() % 2) {
                pickPoint(random, x, y);
                pointerEvent(MotionNotify, x, y, 0, 0);
                settle();
            }
            XMapWindow(display, monitorApp.window);
            std::snprintf(what, sizeof what, "unmapped and mapped again");
        } else {
            resize(random, what, sizeof what);
        }
        settle();
        return what;
    }

    // The window manager's resize: to the classic or the minimum size at the
    // window's scale, to a size of the layout table, or anywhere between
    // far too small and larger than the screen.
    void resize(std::mt19937_64& random, char* what, std::size_t size) {
        const double scale = monitorApp.scale;
        const WindowSize sizes[] = {monitorDefaultSize(scale), monitorMinimumSize(scale), {640, 480},
                                    {1280, 800},              {1920, 1200},             {960, 680}};
        const unsigned pick = static_cast<unsigned>(random() % 9);
        int w = 0;
        int h = 0;
        if (pick < 6) {
            w = sizes[pick].width;
            h = sizes[pick].height;
        } else {
            w = 300 + static_cast<int>(random() % 1400);
            h = 250 + static_cast<int>(random() % 1000);
        }
        XResizeWindow(display, monitorApp.window, static_cast<unsigned>(w), static_cast<unsigned>(h));
        std::snprintf(what, size, "resized to %dx%d", w, h);
    }

    // Steps from stepOf, each compared with the whole frame of its state; a
    // resize before every 25th. `kind` names the session in its lines.
    template <typename StepOf>
    void runSession(const std::string& kind, StepOf stepOf) {
        const unsigned long long seed = seedFromEnvironment();
        const int steps = stepsFromEnvironment();
        const std::string name = kind + combinationName(GetParam());
        std::fprintf(stderr, "frames differential %s: KOVANLETH_FRAMES_SEED=%llu, %d steps\n", name.c_str(), seed,
                     steps);
        std::mt19937_64 random(seed);
        bool buttonHeld = false;
        std::string previous = "start-up";
        const unsigned long movedBefore = monitorApp.painter.bodiesMoved;
        for (int i = 1; i <= steps; ++i) {
            silenceStdout();
            std::string what;
            if (i % 25 == 0) {
                char resized[64];
                resize(random, resized, sizeof resized);
                settle();
                what = std::string(resized) + ", then ";
            }
            what += stepOf(random, buttonHeld);
            restoreStdout();
            const int width = windowWidth();
            const int height = windowHeight();
            const Rect seen = onScreen(display, monitorApp.window, width, height);
            ASSERT_GT(seen.width, 0);
            ASSERT_GT(seen.height, 0);
            const std::vector<char> shown = readRect(display, monitorApp.window, seen);
            const std::vector<char> whole = crop(testsupport::wholeFramePixels(display), width, seen);
            ASSERT_FALSE(shown.empty());
            ASSERT_FALSE(whole.empty());
            if (shown != whole) {
                ADD_FAILURE() << name << ": step " << i << " of KOVANLETH_FRAMES_SEED=" << seed << " (" << what
                              << "; the step before: " << previous << "): " << describeDifference(shown, whole, seen)
                              << " in a " << width << "x" << height << " window";
                return;
            }
            previous = what;
        }
        std::fprintf(stderr, "frames differential %s: %lu frame(s) scrolled the plot\n", name.c_str(),
                     monitorApp.painter.bodiesMoved - movedBefore);
    }
};

} // namespace

TEST_P(FramesDifferential, EveryStepShowsTheWholeFrameOfItsState) {
    runSession("", [this](std::mt19937_64& random, bool& buttonHeld) { return step(random, buttonHeld); });
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndThemes, FramesDifferential,
    ::testing::Values(Combination{RenderMode::immediate, nullptr}, Combination{RenderMode::immediate, "github-dark"},
                      Combination{RenderMode::immediate, "github-light"}, Combination{RenderMode::dirty, nullptr},
                      Combination{RenderMode::dirty, "github-dark"}, Combination{RenderMode::dirty, "github-light"},
                      Combination{RenderMode::retained, nullptr}, Combination{RenderMode::retained, "github-dark"},
                      Combination{RenderMode::retained, "github-light"}),
    [](const ::testing::TestParamInfo<Combination>& info) { return combinationName(info.param); });

// Sessions around the graph's crosshair: the pointer over the plot most of
// the time (anywhere in it, on its edges and corners, where the tooltip
// flips to the pointer's left, on the tooltip's row), live samples that
// scroll the plot under it or move its range, zoom and pan with the wheel,
// the keys and drags while it shows, a device's line (a tooltip of two
// lines), the pointer leaving the plot and the window, exposures and
// resizes. The history is full from the start, so steady samples scroll.
struct CrosshairDifferential : FramesDifferential {
    // A point of the plot: its inside, edges, corners, the right part where
    // the tooltip goes to the pointer's left, or the top rows it lies on.
    void plotPoint(std::mt19937_64& random, int& x, int& y) {
        const PlotArea p = plotArea(monitor.graph);
        const int width = std::max(p.width, 1);
        const int height = std::max(p.height, 1);
        x = p.left + static_cast<int>(random() % static_cast<unsigned>(width + 1));
        y = p.top + static_cast<int>(random() % static_cast<unsigned>(height + 1));
        switch (random() % 8) {
        case 0:
            x = random() % 2 ? p.left : p.left + p.width;
            break;
        case 1:
            y = random() % 2 ? p.top : p.bottom;
            break;
        case 2:
            x = random() % 2 ? p.left : p.left + p.width;
            y = random() % 2 ? p.top : p.bottom;
            break;
        case 3:
        case 4:
            x = p.left + p.width - static_cast<int>(random() % static_cast<unsigned>(std::min(width, 420) + 1));
            break;
        case 5:
            y = p.top + static_cast<int>(random() % static_cast<unsigned>(std::min(height, 60) + 1));
            break;
        default:
            break;
        }
    }

    std::string crosshairStep(std::mt19937_64& random, bool& buttonHeld) {
        char what[160];
        int x = 0;
        int y = 0;
        MonitorWidgets& m = monitor;
        const unsigned kind = static_cast<unsigned>(random() % 100);
        if (kind < 36) {
            const int moves = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < moves; ++i) {
                plotPoint(random, x, y);
                pointerEvent(MotionNotify, x, y, 0, buttonHeld ? Button1Mask : 0);
            }
            std::snprintf(what, sizeof what, "%d pointer motion(s) over the plot, the last to %d,%d", moves, x, y);
        } else if (kind < 42) {
            // Off the plot: just beside it, onto the list, or anywhere.
            const PlotArea p = plotArea(m.graph);
            switch (random() % 3) {
            case 0:
                x = random() % 2 ? p.left - 1 : p.left + p.width + 1;
                y = p.top + static_cast<int>(random() % static_cast<unsigned>(std::max(p.height, 1)));
                break;
            case 1:
                x = p.left + static_cast<int>(random() % static_cast<unsigned>(std::max(p.width, 1)));
                y = random() % 2 ? p.top - 1 : p.bottom + 1;
                break;
            default:
                pickPoint(random, x, y);
                break;
            }
            pointerEvent(MotionNotify, x, y, 0, buttonHeld ? Button1Mask : 0);
            std::snprintf(what, sizeof what, "pointer motion off the plot to %d,%d", x, y);
        } else if (kind < 62) {
            takeSteadySamples(random() % 10 == 0 ? 4 : 1, what, sizeof what);
        } else if (kind < 68) {
            takeChangingSample(random, what, sizeof what);
        } else if (kind < 75) {
            plotPoint(random, x, y);
            pointerEvent(MotionNotify, x, y, 0, 0);
            turnWheel(random, x, y, what, sizeof what);
            buttonHeld = false;
        } else if (kind < 80) {
            // Focus on the graph, the pointer staying over the plot, then
            // its keys: zoom, pan, back to all samples.
            plotPoint(random, x, y);
            click(x, y);
            buttonHeld = false;
            static const KeySym keys[] = {XK_plus, XK_minus, XK_equal, XK_Left, XK_Right, XK_r, XK_Home};
            const std::string names = pressKeys(random, keys);
            std::snprintf(what, sizeof what, "click at %d,%d, then keys%s", x, y, names.c_str());
        } else if (kind < 86) {
            plotPoint(random, x, y);
            dragFrom(random, x, y, what, sizeof what);
            buttonHeld = false;
        } else if (kind < 91) {
            leaveWindow();
            std::snprintf(what, sizeof what, "the pointer left the window");
        } else if (kind < 95) {
            // A device's line (and the tooltip's second line), or none again;
            // the pointer goes back over the plot.
            const ListView& list = m.devices;
            const int rows = static_cast<int>(list.rows.size());
            const int wanted = rows > 0 ? static_cast<int>(random() % static_cast<unsigned>(std::min(rows, 3))) : 0;
            int rx = 0;
            int ry = 0;
            pointOnRow(wanted, rx, ry);
            click(rx, ry);
            plotPoint(random, x, y);
            pointerEvent(MotionNotify, x, y, 0, 0);
            buttonHeld = false;
            std::snprintf(what, sizeof what, "row %d clicked (graphed now: \"%s\"), then the pointer to %d,%d", wanted,
                          monitorApp.graphed.device.c_str(), x, y);
        } else if (kind < 98) {
            plotPoint(random, x, y);
            const int w = 1 + static_cast<int>(random() % 400);
            const int h = 1 + static_cast<int>(random() % 300);
            XClearArea(display, monitorApp.window, x - w / 2, y - h / 2, static_cast<unsigned>(w),
                       static_cast<unsigned>(h), True);
            std::snprintf(what, sizeof what, "exposure of %dx%d around %d,%d", w, h, x, y);
        } else {
            resize(random, what, sizeof what);
            settle();
            plotPoint(random, x, y);
            pointerEvent(MotionNotify, x, y, 0, 0);
            const std::size_t used = std::strlen(what);
            std::snprintf(what + used, sizeof what - used, ", the pointer to %d,%d", x, y);
        }
        settle();
        return what;
    }
};

TEST_P(CrosshairDifferential, EveryStepShowsTheWholeFrameOfItsState) {
    silenceStdout();
    for (int i = 0; i < kHistoryLength + 2; ++i) {
        diskstats.advanceSteadily(++steadySamples);
        takeLiveSample();
    }
    settle();
    restoreStdout();
    runSession("crosshair ",
               [this](std::mt19937_64& random, bool& buttonHeld) { return crosshairStep(random, buttonHeld); });
}

// Scales 1, 1.5 and 2: the tooltip's offsets and font, and the plot's size,
// follow the scale; the dashed lines stay one pixel wide.
INSTANTIATE_TEST_SUITE_P(
    ModesThemesAndScales, CrosshairDifferential,
    ::testing::Values(Combination{RenderMode::retained, nullptr}, Combination{RenderMode::dirty, "github-dark"},
                      Combination{RenderMode::retained, "github-light", 1.5},
                      Combination{RenderMode::dirty, nullptr, 1.5}, Combination{RenderMode::retained, "github-dark", 2.0},
                      Combination{RenderMode::dirty, "github-light", 2.0}),
    [](const ::testing::TestParamInfo<Combination>& info) { return combinationName(info.param); });

// Larger scales: wider lines and shadows, larger fonts and radii, and a
// default window that may not fit the screen (then cut off by it).
INSTANTIATE_TEST_SUITE_P(
    Scales, FramesDifferential,
    ::testing::Values(Combination{RenderMode::retained, nullptr, 1.5}, Combination{RenderMode::retained, "github-dark", 2.0},
                      Combination{RenderMode::dirty, "github-light", 1.5}, Combination{RenderMode::immediate, "github-dark", 2.0},
                      Combination{RenderMode::dirty, nullptr, 3.0}),
    [](const ::testing::TestParamInfo<Combination>& info) { return combinationName(info.param); });
