// The monitor window in this process, on the test X server: the widgets
// as built, the styles and theme colours, the routing of input events to the
// widgets in their fixed order, the live sampling step of the main loop
// against diskstats readings in a scratch directory, and what a frame leaves
// on the screen. The window is set up the way runMonitor does it.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/monitor_actions.h"
#include "app/monitor_graph_units.h"
#include "app/monitor_layout.h"
#include "app/monitor_main.h"
#include "app/monitor_startup.h"
#include "app/monitor_window.h"
#include "app/window_identity.h"
#include "frame/themes.h"
#include "stats/activity.h"
#include "stats/sample_texts.h"
#include "support/patient_display.h"
#include "support/sysfs_tree.h"
#include "support/monitor_fixture.h"
#include "support/test_support.h"
#include "toolkit/back_buffer.h"
#include "toolkit/colours.h"
#include "toolkit/display_scale.h"
#include "toolkit/shapes.h"
#include "toolkit/smooth_style.h"
#include "toolkit/toolkit_settings.h"

namespace {

// The newline is part of the constant, so a position found with it plus its length is the first
// character of the first device row. The tests that check console rows cut the captured output
// there, and so compare row text without counting columns of the heading.
constexpr const char* kConsoleHeader = "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS\n";

// Window coordinates of the controls' centres.
constexpr int kControlY = 562;
// Each centre is the widget's left edge plus half its width in the 960 by 680 layout at scale 1:
// Refresh 270 + 100/2 = 320, Stop 380 + 80/2 = 420. The shared height is 545 + 34/2 = 562. In
// another window size or scale these points may miss the controls, so a change of the layout has
// to be carried over to them.
constexpr int kRefreshX = 320;
constexpr int kStopX = 420;
constexpr int kExampleX = 560;
constexpr int kShowAllX = 200;
constexpr int kEntryX = 100;
// The middle of the graph's rectangle, which spans 20 to 940 across and 70 to 290 down; the point
// lies in the plot, clear of the margins that hold the axis labels.
constexpr int kGraphX = 480;
constexpr int kGraphY = 180;

// Runs the monitor in the test's own process. Input does not travel through the X server: the
// helpers fill in event structures and hand them straight to the routing functions, while pixels
// are read back from the real window. The monitor keeps its state in globals, so a test with
// several cases calls TearDown and SetUp itself between them to give each case a fresh connection
// and fresh globals.
struct MonitorX : ::testing::Test {
    Display* display = nullptr;
    // Stays empty when SetUp skips for want of a display, and TearDown takes that as the sign that
    // there is no directory to remove.
    std::string scratch;
    std::string diskstats; // what monitorDiskstatsPath points at

    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        // Everything process-wide starts afresh: the tests share one process
        // when the executable runs on its own.
        monitorApp = MonitorApp{};
        // The widgets and the activity state are replaced as a whole rather than field by field,
        // so a field added later starts from its default here as well.
        monitor = MonitorWidgets{};
        activityState = ActivityState{};
        monitorApp.dc.backBuffer = BackBuffer{};
        resetFrameHistory();
        currentTheme = nullptr;
        smoothStyle = SmoothStyle{};
        // The connection opened above is a new one. Fonts and colours looked up on the connection
        // of the test before belong to that one and must not be used with this one.
        resetTextAndColourCaches();
        scratch = testsupport::makeScratchDir();
        diskstats = scratch + "/diskstats";
        // The file has to hold a reading before a test starts watching, because the start takes
        // its baseline from it. A test then puts another reading in its place and takes a sample,
        // which reports the difference between the two.
        useReading("app-diskstats-before");
        monitorDiskstatsPath = diskstats;
        // No sysfs: the fixture's devices are standalone disks on any machine.
        monitorSysfsRoot = "/nonexistent/kovanleth-sysfs";
    }

    // Runs after each test, after a skipped one too, and between the cases of some tests. It
    // therefore copes with a null display and an empty scratch path, and puts back the paths,
    // theme and scale that a test may have changed.
    void TearDown() override {
        // The variable has to go before the settings are read again: readToolkitSettings looks at
        // the environment, so in the other order a value set by one case would live on in the
        // settings of the next test.
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
        // The test of the minimum sizes ends at scale 3.0, while the fixed coordinates of the
        // controls hold at scale 1.
        windowScaleSetting() = 1.0;
        monitorDiskstatsPath = "/proc/diskstats";
        monitorSysfsRoot = "/sys";
        currentTheme = nullptr;
        smoothStyle = SmoothStyle{};
        // Closing the connection also destroys the window and the other server resources made on
        // it. The globals that still hold their ids are cleared right after, so nothing later can
        // draw with an id of the closed connection.
        if (display) XCloseDisplay(display);
        monitorApp = MonitorApp{};
        monitor = MonitorWidgets{};
        monitorApp.dc.backBuffer = BackBuffer{};
        resetFrameHistory();
        if (!scratch.empty()) {
            // The file goes first, since rmdir removes an empty directory only. The result of
            // unlink is not looked at, because some tests have already deleted the file to make a
            // sample fail.
            unlink(diskstats.c_str());
            rmdir(scratch.c_str());
        }
    }

    // Replaces the whole contents of the file that the monitor reads. Nothing is sampled here; the
    // change shows at the next startWatchingAction or takeLiveSample.
    void useReading(const std::string& fixture) {
        testsupport::writeFile(diskstats, testsupport::readFile(testsupport::fixturePath(fixture)));
    }

    // Display, window, context, widgets and callbacks, as runMonitor sets them
    // up; startWatchingAction is left to the test.
    void buildWindow(const char* themeName = nullptr) {
        // A null name stands for the plain look without a theme. A name that findTheme does not
        // know would give null as well, and the assertion below tells the two apart, so that a
        // misspelt theme is not tested as the plain look.
        const Theme* theme = themeName ? findTheme(themeName) : nullptr;
        if (themeName) {
            ASSERT_NE(theme, nullptr) << themeName;
        }
        testsupport::prepareTestMonitor(display, theme);
        MonitorApp& a = monitorApp;
        createMonitorWindow(CommonOptions{});
        showMonitorWindow();
        XEvent event;
        // Mapping a window is asynchronous: it can be drawn in and read back only once the server
        // has made it viewable, which the first Expose tells. XWindowEvent blocks until an event
        // of the mask arrives for this window and leaves the other events in the queue for the
        // main loop's functions.
        do {
            XWindowEvent(display, a.window, ExposureMask, &event);
        } while (event.type != Expose);
        // The loop above took this event out of the queue, so processPendingEvents will never see
        // it. Its rectangle is handed on by hand, as the main loop would have done.
        handleExpose(monitorApp.dc, a.window, event.xexpose.x, event.xexpose.y, event.xexpose.width,
                     event.xexpose.height);
        testsupport::buildTestMonitor(a.window);
    }

    // Runs an action with standard output captured, then paints the frame it
    // asked for, as the main loop's turn ends; returns what it printed.
    template <typename F>
    std::string printed(F action) {
        // googletest allows one capture of standard output at a time, so an action given to this
        // helper must not call it again. The frame is painted before the capture ends, and
        // anything printed while painting would count as output too.
        testing::internal::CaptureStdout();
        action();
        paintDueFrame();
        return testing::internal::GetCapturedStdout();
    }

    // Fields that are not set stay zero: no window, no time, no modifier keys. That is enough
    // because the event goes directly to the routing functions.
    static XButtonEvent buttonEvent(int type, int x, int y, unsigned button) {
        XButtonEvent e{};
        e.type = type;
        e.x = x;
        e.y = y;
        e.button = button;
        return e;
    }
    // Passes on the router's answer, which is whether a repaint is wanted, and paints nothing
    // itself. A test can thus look at the pressed state between a press and its release; click is
    // the variant that also paints.
    bool press(int x, int y, unsigned button = 1) { return routeButtonPress(buttonEvent(ButtonPress, x, y, button)); }
    bool release(int x, int y, unsigned button = 1) {
        return routeButtonRelease(buttonEvent(ButtonRelease, x, y, button));
    }
    // A press and its release in one turn of the main loop: one frame.
    void click(int x, int y) {
        press(x, y);
        release(x, y);
        paintDueFrame();
    }
    // The state field stays zero, so the event does not say that a button is held. A drag in the
    // entry still works, since it hangs on the entry's own selecting flag, set by the press
    // before.
    bool motion(int x, int y) {
        XMotionEvent e{};
        e.type = MotionNotify;
        e.x = x;
        e.y = y;
        return routePointerMotion(e);
    }

    // A key event that XLookupString turns back into keysym, with Shift when
    // the keymap has it on the shifted level.
    bool key(KeySym keysym) {
        // A keysym such as plus may sit on the shifted level of its key. On a US keymap the first
        // round, without Shift, gives equal for that key; the second round, with Shift, gives
        // plus, and that event is the one routed. Trying both keeps the tests independent of the
        // server's keymap.
        KeyCode code = XKeysymToKeycode(display, keysym);
        // XKeysymToKeycode returns 0 when no key produces the keysym. The test then fails here
        // with a clear message instead of further down.
        EXPECT_NE(code, 0) << "keysym " << keysym << " is not in the server's keymap";
        for (unsigned state : {0u, static_cast<unsigned>(ShiftMask)}) {
            XKeyEvent e{};
            e.type = KeyPress;
            // XLookupString finds the keymap through the display stored in the event, so this
            // field must be set even though the event never came from a server.
            e.display = display;
            e.window = monitorApp.window;
            e.keycode = code;
            e.state = state;
            char text[8];
            KeySym got = 0;
            // The lookup takes a pointer to an event it may change, so it works on a copy and the
            // router gets the event as it was built. Its text buffer is not used and is not
            // terminated by a zero; the keysym alone is compared.
            XKeyEvent probe = e;
            XLookupString(&probe, text, sizeof text, &got, nullptr);
            if (got == keysym) return routeKeyPress(e);
        }
        // Neither level of the key gave the keysym. The failure is recorded and false returned,
        // the same answer as for a key that asks for no repaint.
        ADD_FAILURE() << "no key state gives keysym " << keysym;
        return false;
    }

    // The most frequent colour of a rectangle of the window.
    std::uint32_t dominantColour(int x, int y, int width, int height) {
        // Drawing requests wait in Xlib's buffer. The sync sends them and waits until the server
        // has carried them out, so the image below shows the finished frame.
        XSync(display, False);
        XImage* image = XGetImage(display, monitorApp.window, x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        // This value has bits set above the 24 that a colour uses, so comparing it for equality
        // with a real colour fails. XGetImage gives no image when, for example, the rectangle
        // reaches outside the window.
        if (!image) return 0xFFFFFFFFu;
        std::map<std::uint32_t, int> counts;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) ++counts[static_cast<std::uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFF];
        XDestroyImage(image);
        std::uint32_t best = 0;
        int bestCount = -1;
        // The map runs through the colours in ascending order and the comparison is strict, so of
        // two equally frequent colours the one with the smaller value is returned, whatever the
        // order of the pixels. Starting from -1 lets the first colour be taken.
        for (const auto& [colour, count] : counts)
            if (count > bestCount) {
                best = colour;
                bestCount = count;
            }
        return best;
    }

    // Pixels of a rectangle that are not `background`.
    int pixelsOtherThan(std::uint32_t background, int x, int y, int width, int height) {
        XSync(display, False);
        XImage* image = XGetImage(display, monitorApp.window, x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        // The callers ask either for exactly 0 or for more than 0 pixels, and -1 fails both, so an
        // unreadable window cannot pass for a clean one or a painted one.
        if (!image) return -1;
        int n = 0;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                if ((static_cast<std::uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFF) != background) ++n;
        XDestroyImage(image);
        return n;
    }
};

// --- the widget set as built ------------------------------------------------

TEST_F(MonitorX, TwelveWidgetsAtTheirPlacesWithTheirTexts) {
    buildWindow();
    MonitorWidgets& m = monitor;
    ASSERT_TRUE(m.built);
    // A null caption leaves the caption unchecked, as for the graph and the list. The places are
    // those of the 960 by 680 window at scale 1.
    struct Expect {
        const char* what;
        const Widget* widget;
        int left, top, width, height;
        const char* className;
        const char* caption;
    };
    const Expect table[] = {
        {"title", &m.title.base, 20, 12, 920, 26, "GtkLabel",
         "kovanleth -- TRIM/discard activity monitor from /proc/diskstats"},
        {"status", &m.status.base, 20, 40, 920, 26, "GtkLabel", "starting live watch..."},
        {"graph", &m.graph.base, 20, 70, 920, 220, "XGraph", nullptr},
        {"list", &m.devices.base, 20, 300, 920, 230, "TListView", nullptr},
        {"top label", &m.topLabel.base, 20, 545, 45, 34, "GtkLabel", "Top:"},
        {"count entry", &m.countEntry.base, 70, 545, 60, 34, "GtkEntry", "20"},
        {"show all", &m.showAll.base, 145, 545, 110, 34, "GtkCheckButton", "Show all"},
        {"refresh", &m.refresh.base, 270, 545, 100, 34, "GtkButton", "Refresh"},
        {"stop", &m.stop.base, 380, 545, 80, 34, "GtkButton", "Stop"},
        {"example", &m.example.base, 470, 545, 180, 34, "GtkButton", "Show example data"},
        {"selftest", &m.selftest.base, 660, 545, 165, 34, "GtkButton", "Run selftest"},
        {"bottom status", &m.bottomStatus.base, 20, 600, 920, 28, "GtkLabel", ""},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(e.widget->left, e.left);
        EXPECT_EQ(e.widget->top, e.top);
        // Widgets store their right and bottom edges exclusively, as left plus width: the title at
        // 20 with a width of 920 ends at 940, which is the first column outside it.
        EXPECT_EQ(e.widget->right, e.left + e.width);
        EXPECT_EQ(e.widget->bottom, e.top + e.height);
        EXPECT_EQ(e.widget->className, e.className);
        if (e.caption) {
            EXPECT_EQ(e.widget->caption, e.caption);
        }
        EXPECT_TRUE(e.widget->visible);
        EXPECT_TRUE(e.widget->enabled);
        EXPECT_FALSE(e.widget->focused);
        EXPECT_TRUE(e.widget->styleName.empty()) << "every widget draws with the active style";
    }
    EXPECT_EQ(monitorApp.dc.window, monitorApp.window) << "every widget is painted into the monitor's window";
    for (const Label* label : {&m.title, &m.status, &m.topLabel, &m.bottomStatus}) {
        // -1 at both ends means that no text of the label is selected.
        EXPECT_EQ(label->selectionStart, -1);
        EXPECT_EQ(label->selectionEnd, -1);
    }

    EXPECT_TRUE(m.countEntry.placeholder.empty());
    EXPECT_FALSE(m.showAll.checked);
    EXPECT_TRUE(m.graph.series.empty()) << "the demonstration series are removed";
    EXPECT_EQ(m.graph.viewOffset, 0.0);
    // A span of zero or less stands for the whole view, however many samples there are. It is a
    // different state from a span equal to the number of samples, which the graph's reset keys
    // set.
    EXPECT_LE(m.graph.viewSpan, 0.0);

    // The widths add up to 720 of the list's 920 pixels. The remaining room is what the two extra
    // columns of the extended list go into.
    const std::vector<std::pair<std::string, int>> columns = {
        {"DEVICE", 140}, {"DISCARD/s", 150}, {"BUSY%", 100}, {"TOTAL TRIMMED", 170}, {"DISCARDS", 160}};
    ASSERT_EQ(m.devices.columns.size(), columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(m.devices.columns[i].title, columns[i].first);
        EXPECT_EQ(m.devices.columns[i].width, columns[i].second);
    }
}

// The window manager's resizes: the next frame lays the widgets out for the
// new size, and paints them there; the window asks for the layout's minimum.
TEST_F(MonitorX, AResizeLaysTheWidgetsOutForTheNewSizeOnTheNextFrame) {
    buildWindow();
    MonitorApp& a = monitorApp;
    MonitorWidgets& m = monitor;
    printed([] { startWatchingAction(); });

    XSizeHints* hints = XAllocSizeHints();
    ASSERT_NE(hints, nullptr);
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, a.window, hints, &supplied));
    // The window manager heeds the minimum width and height only when this flag is set, so the
    // numbers alone would prove nothing.
    EXPECT_TRUE(hints->flags & PMinSize);
    EXPECT_EQ(hints->min_width, 640);
    EXPECT_EQ(hints->min_height, 480);
    XFree(hints);

    // 500 by 400 lies below the minimum of 640 by 480: the widgets then keep the minimum's layout
    // and the window cuts them off. The last size is the one the window started with, so the way
    // back is covered too.
    const struct {
        int width, height;
    } sizes[] = {{1200, 900}, {640, 480}, {500, 400}, {1260, 700}, {960, 680}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        XResizeWindow(display, a.window, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
        // Waits until the server has acted on the resize, so that its events are there for
        // processPendingEvents. The frame counter is read after that and before the events are
        // handled, which makes a higher count the work of this resize.
        XSync(display, False);
        const unsigned long frames = a.framesPainted;
        processPendingEvents();
        EXPECT_GT(a.framesPainted, frames) << "a resize is painted at once";
        const MonitorLayout l = layoutMonitor(size.width, size.height, 1.0);
        const struct {
            const Widget* widget;
            LayoutBox box;
        } placed[] = {{&m.title.base, l.title},         {&m.status.base, l.status},
                      {&m.graph.base, l.graph},         {&m.devices.base, l.devices},
                      {&m.topLabel.base, l.topLabel},   {&m.countEntry.base, l.countEntry},
                      {&m.showAll.base, l.showAll},     {&m.refresh.base, l.refresh},
                      {&m.stop.base, l.stop},           {&m.example.base, l.example},
                      {&m.selftest.base, l.selftest},   {&m.bottomStatus.base, l.bottomStatus}};
        for (const auto& p : placed) {
            SCOPED_TRACE(p.widget->className + " " + p.widget->caption);
            EXPECT_EQ(p.widget->left, p.box.left);
            EXPECT_EQ(p.widget->top, p.box.top);
            EXPECT_EQ(p.widget->right, p.box.left + p.box.width);
            EXPECT_EQ(p.widget->bottom, p.box.top + p.box.height);
        }
        const int baseWidths[] = {140, 150, 100, 170, 160};
        ASSERT_EQ(m.devices.columns.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(m.devices.columns[i].width, layoutColumnWidth(l, baseWidths[i]));
        // The graph's outline is drawn at its new right edge, out to the
        // window's margin.
        const int right = m.graph.base.right;
        // At 500 by 400 the graph still ends at 620, the minimum's 640 less the margin of 20, and
        // so lies past the window. XGetImage fails for pixels outside the window, so the check is
        // left out there. At 1200 the strip covers columns 1179 and 1180.
        if (right < size.width) {
            EXPECT_GT(pixelsOtherThan(0xFFFFFF, right - 1, m.graph.base.top + 40, 2, 40), 0);
        }
    }
}

// At the smallest size of every scale, in the fonts the scale loads and the
// paddings of either style, the controls still show their captions whole:
// no button shortens its caption, no caption runs into the next control.
TEST_F(MonitorX, CaptionsStayWholeAtTheMinimumSizeOfEveryScale) {
    // The cast gives both items of the list the type const char*. With a bare nullptr the element
    // type could not be deduced and the loop would not compile.
    for (const char* theme : {static_cast<const char*>(nullptr), "github-dark"}) {
        for (const double scale : {1.0, 1.5, 2.0, 3.0}) {
            SCOPED_TRACE(std::string(theme ? theme : "plain") + " at scale " + std::to_string(scale));
            testsupport::prepareTestMonitor(display, theme ? findTheme(theme) : nullptr);
            // The scale has to be in force before the window and the widgets are made, since the
            // lengths and the font are chosen by it.
            useMonitorScale(scale);
            CommonOptions options;
            const WindowSize least = monitorMinimumSize(scale);
            // Asks for exactly the minimum size, the tightest case the layout has to serve: 640 by
            // 480 at scale 1 and 1920 by 1440 at scale 3.
            options.width = least.width;
            options.height = least.height;
            createMonitorWindow(options);
            testsupport::buildTestMonitor(monitorApp.window);
            MonitorWidgets& m = monitor;
            const Style style = resolveStyle(monitorApp.dc, "");
            ASSERT_NE(style.font, nullptr);
            // The bitmap font of the scale's size, loaded as it is.
            EXPECT_GE(fontHeight(style.font), fixedFontFor(scale).pixelSize - 1);
            // For a font of fixed pitch the widest glyph is as wide as all others, so a caption
            // needs its length times this advance. At 7 pixels a glyph the 17 characters of "Show
            // example data" take 119 pixels.
            EXPECT_EQ(style.font->max_bounds.width, fixedFontFor(scale).advance);
            for (const Button* b : {&m.refresh, &m.stop, &m.example, &m.selftest}) {
                // The caption may use the button's width less the inset on both sides. ellipsize
                // hands back a text that fits unchanged, so getting the same string back proves
                // that nothing was cut.
                const int room = b->base.right - b->base.left - 2 * textInset(style.font);
                EXPECT_EQ(ellipsize(b->base.caption, style.font, room), b->base.caption) << b->base.caption;
            }
            const CheckBoxGeometry g = checkBoxGeometry(m.showAll);
            EXPECT_LE(g.captionX + textWidth(style.font, m.showAll.base.caption), m.refresh.base.left);
            // A label's text is not held to its own rectangle, so the test is where the text ends,
            // not whether it fits the label: it must stop before the entry begins.
            EXPECT_LE(m.topLabel.base.left + textInset(style.font) + textWidth(style.font, "Top:"),
                      m.countEntry.base.left);
            EXPECT_LE(m.selftest.base.right, least.width);
            // Each round makes a window of its own on the same connection, eight in all for two
            // looks and four scales, so each is destroyed before the next is made.
            XDestroyWindow(display, monitorApp.window);
        }
    }
}

// Two stages are told apart. Building alone must neither print nor start watching, and it leaves
// the list's sample rows in place; the first start clears them. The output is captured during the
// build so that an action run by accident shows up as text.
TEST_F(MonitorX, BuildingRunsNoActionAndFirstStartReplacesTheSampleRows) {
    std::string out = printed([&] { buildWindow(); });
    EXPECT_EQ(out, "") << "unticking Show all before the callbacks exist must not start watching";
    EXPECT_FALSE(activityState.watching);
    EXPECT_FALSE(monitor.devices.rows.empty()) << "the list keeps its sample rows until the first update";

    out = printed([] { startWatchingAction(); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(activityState.watching);
    EXPECT_TRUE(activityState.live);
    EXPECT_EQ(monitor.status.base.caption, "watching live...");
    EXPECT_EQ(monitor.bottomStatus.base.caption, "(no samples yet)");
    // Starting takes a baseline only. Rates need a second reading to compare with, so the list
    // stays empty until the first live sample.
    EXPECT_TRUE(monitor.devices.rows.empty());
}

// The four colours are those expected of the style named default, which follows the theme. The
// style named dark is checked against fixed colours, the same with and without a theme.
struct StyleCase {
    const char* theme; // null: no theme
    Rgb background, pressed, frame, text;
};

TEST_F(MonitorX, DefaultAndDarkStylesWithDefaultActive) {
    const Theme* dark = findTheme("github-dark");
    ASSERT_NE(dark, nullptr);
    const Palette& p = dark->palette;
    const StyleCase cases[] = {
        {nullptr, {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}},
        {"github-dark", p.surface, p.border, p.foreground, p.foreground},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.theme ? c.theme : "no theme");
        // googletest has already run SetUp once before the test body. Each case therefore first
        // takes down what is there and sets up anew; what the last case leaves is taken down by
        // googletest itself.
        TearDown();
        SetUp();
        buildWindow(c.theme);
        const DrawContext& dc = monitorApp.dc;
        ASSERT_EQ(dc.styles.size(), 2u);
        const Style& d = dc.styles[0];
        const Style& k = dc.styles[1];
        EXPECT_EQ(d.name, "default");
        EXPECT_EQ(k.name, "dark");
        EXPECT_EQ(dc.activeStyle, 0);
        auto same = [](Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
        EXPECT_TRUE(same(d.background, c.background));
        EXPECT_TRUE(same(d.pressedBackground, c.pressed));
        EXPECT_TRUE(same(d.frame, c.frame));
        EXPECT_TRUE(same(d.text, c.text));
        EXPECT_TRUE(same(k.background, Rgb{45, 45, 48}));
        EXPECT_TRUE(same(k.pressedBackground, Rgb{20, 20, 22}));
        EXPECT_TRUE(same(k.frame, Rgb{200, 200, 200}));
        EXPECT_TRUE(same(k.text, Rgb{240, 240, 240}));
        for (const Style& s : dc.styles) {
            EXPECT_EQ(s.cornerRadius, 6);
            EXPECT_EQ(s.lineWidth, 1);
            EXPECT_NE(s.font, nullptr) << "the fixed 13-pixel font is installed with the test server";
        }
    }
}

// Low and high bound the graph's background because smooth drawing shades it; where it is flat
// both are the same. For github-dark's 0x0D1117, red is 13: 7% of the way to 255 gives 30 or 0x1E,
// and 5% darker gives 12 or 0x0C, the red parts of the two bounds.
struct ThemePixels {
    const char* theme;
    const char* rounded; // ORVANTIS_ROUNDED for the case; null: unset
    std::uint32_t graphLow, graphHigh; // per channel, inclusive
    std::uint32_t listBackground;
};

// The channels are compared one by one, since comparing whole numbers would let wrong colours
// through: 0x0DFF17 lies between 0x0C1016 and 0x1E2227 as a number, yet its green of 0xFF is far
// outside 0x10 to 0x22.
bool channelsWithin(std::uint32_t colour, std::uint32_t low, std::uint32_t high) {
    for (int shift : {16, 8, 0}) {
        std::uint32_t c = (colour >> shift) & 0xFF;
        if (c < ((low >> shift) & 0xFF) || c > ((high >> shift) & 0xFF)) return false;
    }
    return true;
}

TEST_F(MonitorX, ThemeColoursTheGraphAndListBackgrounds) {
    const ThemePixels cases[] = {
        {nullptr, nullptr, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {"github-dark", "0", 0x0D1117, 0x0D1117, 0x161B22},
        // Smooth drawing shades the graph's body from 7% lighter at the top
        // to 5% darker at the bottom of its background colour.
        {"github-dark", nullptr, 0x0C1016, 0x1E2227, 0x161B22},
    };
    for (const ThemePixels& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.theme ? c.theme : "no theme") << ", ORVANTIS_ROUNDED "
                                        << (c.rounded ? c.rounded : "unset"));
        TearDown();
        SetUp();
        if (c.rounded) setenv("ORVANTIS_ROUNDED", c.rounded, 1);
        // Settings are read from the environment when this runs, so it has to come after the
        // variable is set and before the window is built and drawn.
        toolkitSettings() = readToolkitSettings();
        buildWindow(c.theme);
        // The start empties the list of its sample rows. Without it, row text and the highlight
        // could lie in the area whose background is measured below.
        printed([] { startWatchingAction(); });
        renderFrame();
        // Inside the plot and below the (empty) list rows.
        const std::uint32_t graph = dominantColour(100, 90, 800, 150);
        EXPECT_TRUE(channelsWithin(graph, c.graphLow, c.graphHigh)) << std::hex << graph;
        EXPECT_EQ(dominantColour(40, 420, 880, 90), c.listBackground) << std::hex;
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
}

// --- routing of input -------------------------------------------------------

TEST_F(MonitorX, ReturnGoesToTheFirstFocusedButtonInKeyOrder) {
    buildWindow();
    printed([] { startWatchingAction(); });
    // The two clicks leave both buttons focused; the click on Stop does not take the focus from
    // Refresh. Stop comes second so that watching is off, and watching being on again after Return
    // can then be the work of Refresh alone.
    std::string out = printed([&] {
        click(kRefreshX, kControlY);
        click(kStopX, kControlY);
    });
    EXPECT_EQ(out, "kovanleth: stopped after 0 samples; peak 0B, 0 new discards\n");
    ASSERT_TRUE(monitor.refresh.base.focused);
    ASSERT_TRUE(monitor.stop.base.focused);
    ASSERT_FALSE(activityState.watching);

    bool repaint = false;
    out = printed([&] { repaint = key(XK_Return); });
    EXPECT_TRUE(repaint);
    EXPECT_EQ(out, "") << "Stop would have done nothing; Refresh prints nothing on success";
    EXPECT_TRUE(activityState.watching) << "Return must run Refresh, the first focused button";
    EXPECT_EQ(monitor.status.base.caption, "watching live...");
}

TEST_F(MonitorX, ReleaseOutsideAPressedButtonRunsNothingButRepaints) {
    buildWindow();
    printed([] { startWatchingAction(); });
    ASSERT_TRUE(press(kStopX, kControlY));
    EXPECT_TRUE(monitor.stop.base.pressed);
    bool repaint = false;
    // The release is at y = 762, far below the button and even below the window's 680 rows. The
    // button still gets the release, or it would stay pressed, and the repaint shows it released.
    std::string out = printed([&] { repaint = release(kStopX, kControlY + 200); });
    EXPECT_TRUE(repaint);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(monitor.stop.base.pressed);
    EXPECT_TRUE(activityState.watching) << "Stop must not have run";
}

TEST_F(MonitorX, ShowAllWaitsForButtonOneThenRestartsWatchingEitherWay) {
    buildWindow();
    printed([] { startWatchingAction(); });
    useReading("app-diskstats-after");
    printed([] { takeLiveSample(); });
    // One sample is counted on purpose: the restart that ticking the box causes is then visible as
    // the count going back from 1 to 0.
    ASSERT_EQ(activityState.sampleCount, 1);

    ASSERT_TRUE(press(kShowAllX, kControlY, 1));
    EXPECT_FALSE(release(kShowAllX, kControlY, 3)) << "another button's release repaints nothing";
    // The box stays pressed after the foreign release, so it is still waiting for button 1. Its
    // action hangs on that button's release and not on the press.
    EXPECT_TRUE(monitor.showAll.base.pressed);
    EXPECT_FALSE(monitor.showAll.checked);
    EXPECT_EQ(activityState.sampleCount, 1);

    EXPECT_TRUE(release(kShowAllX, kControlY, 1));
    EXPECT_FALSE(monitor.showAll.base.pressed);
    EXPECT_TRUE(monitor.showAll.checked);
    EXPECT_EQ(activityState.sampleCount, 0) << "ticking restarts watching with a new baseline";
    EXPECT_TRUE(activityState.watching);
    EXPECT_EQ(monitor.status.base.caption, "watching live...");

    // The next sample reads the ticked box: loop and ram devices are listed now.
    useReading("app-diskstats-before");
    std::string out = printed([] { takeLiveSample(); });
    // The newline in front and the space behind pin the match to a whole name at the start of a
    // row. sdb is listed as well now, although it has never discarded anything.
    EXPECT_NE(out.find("\nloop0 "), std::string::npos) << out;
    EXPECT_NE(out.find("\nram0 "), std::string::npos) << out;
    EXPECT_NE(out.find("\nsdb "), std::string::npos) << out;

    // Unticking (space on the focused box, no button being focused) restarts too.
    ASSERT_EQ(activityState.sampleCount, 1);
    EXPECT_TRUE(key(XK_space));
    EXPECT_FALSE(monitor.showAll.checked);
    EXPECT_EQ(activityState.sampleCount, 0);
    EXPECT_TRUE(activityState.watching);
}

TEST_F(MonitorX, KeysForTheFocusedEntryReachNeitherGraphNorList) {
    buildWindow();
    printed([&] { click(kExampleX, kControlY); }); // two rows and eight samples to act on
    ASSERT_EQ(monitor.devices.rows.size(), 2u);

    press(kGraphX, kGraphY);
    release(kGraphX, kGraphY);
    ASSERT_TRUE(monitor.graph.base.focused);
    // Asks the list itself which row lies at a height instead of computing it from the header and
    // row heights, and takes the first match going down. It stays at -1 if the second row is
    // nowhere in the list, which the assertion below catches.
    int rowOneY = -1;
    for (int y = 300; y < 530 && rowOneY < 0; ++y)
        if (rowAtPoint(monitor.devices, 480, y) == 1) rowOneY = y;
    ASSERT_GT(rowOneY, 0);
    click(480, rowOneY);
    ASSERT_EQ(monitor.devices.selectedIndex, 1);
    click(kEntryX, kControlY);
    ASSERT_TRUE(monitor.countEntry.base.focused);

    // By now the graph, the list and the entry have each been clicked. The view is saved here so
    // that each key below can be shown to have gone to the entry alone.
    const double offset = monitor.graph.viewOffset;
    const double span = monitor.graph.viewSpan;
    for (KeySym k : {XK_Left, XK_Right, XK_Home, XK_End, XK_plus, XK_minus, XK_r, XK_5}) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(key(k));
        EXPECT_EQ(monitor.graph.viewOffset, offset);
        EXPECT_EQ(monitor.graph.viewSpan, span);
        EXPECT_EQ(monitor.devices.selectedIndex, 1);
    }
    // The arrow keys, Home and End only move the cursor in the entry. End leaves it behind "20",
    // and the last four keys are then typed there as +, -, r and 5.
    EXPECT_EQ(monitor.countEntry.base.caption, "20+-r5");

    // A key the entry and the graph leave alone still reaches the list.
    EXPECT_TRUE(key(XK_Up));
    EXPECT_EQ(monitor.devices.selectedIndex, 0);
}

TEST_F(MonitorX, TheTopEntryTakesNoMoreThanEightCharacters) {
    buildWindow();
    click(kEntryX, kControlY);
    ASSERT_TRUE(monitor.countEntry.base.focused);
    // The entry starts with "20", so six of the 200 nines fit and the other 194 are dropped. After
    // the deletion seven characters are left: the first 7 fills the eighth place and the second is
    // refused, which gives "20999997".
    for (int i = 0; i < 200; ++i) key(XK_9);
    EXPECT_EQ(monitor.countEntry.base.caption, "20999999");
    // Room again after a deletion, for one character.
    key(XK_BackSpace);
    key(XK_7);
    key(XK_7);
    EXPECT_EQ(monitor.countEntry.base.caption, "20999997");
}

TEST_F(MonitorX, PlusZoomsTheGraphOnlyWhenTheEntryLeavesIt) {
    struct Case {
        const char* what;
        bool entryFocused;
        bool graphZooms;
        const char* entryText;
    };
    const Case cases[] = {
        {"graph focused alone", false, true, "20"},
        {"entry focused as well", true, false, "20+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        buildWindow();
        printed([] { showExampleDataAction(); });
        press(kGraphX, kGraphY);
        release(kGraphX, kGraphY);
        // The graph was clicked first and the entry second, so both have had their turn at the
        // focus when plus is typed. The entry is asked before the graph and keeps the key as text.
        if (c.entryFocused) click(kEntryX, kControlY);
        const double span = monitor.graph.viewSpan;
        EXPECT_TRUE(key(XK_plus));
        EXPECT_EQ(monitor.graph.viewSpan != span, c.graphZooms);
        EXPECT_EQ(monitor.countEntry.base.caption, c.entryText);
    }
}

TEST_F(MonitorX, EveryPointerMotionAsksForARepaint) {
    buildWindow();
    printed([] { startWatchingAction(); });
    for (auto [x, y] : std::vector<std::pair<int, int>>{{kGraphX, kGraphY}, {480, 400}, {5, 5}, {950, 670}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_TRUE(motion(x, y));
    }
    // The last motion was at 950, 670, far below the graph, and the flag is still set: it says
    // that the pointer's place is known, not that it lies in the plot. It is cleared when the
    // pointer leaves the window.
    EXPECT_TRUE(monitor.graph.hoverActive);

    // While the entry drags a selection, motion goes to it and not to the graph.
    monitor.graph.hoverActive = false;
    ASSERT_TRUE(press(kEntryX, kControlY));
    ASSERT_TRUE(monitor.countEntry.selecting);
    // 72 is two pixels right of the entry's left edge at 70, before the first character, so the
    // drag takes the cursor to index 0.
    EXPECT_TRUE(motion(72, kControlY));
    EXPECT_FALSE(monitor.graph.hoverActive);
    EXPECT_EQ(monitor.countEntry.cursorIndex, 0) << "dragged to the text's left edge";
    EXPECT_TRUE(release(72, kControlY));
    EXPECT_FALSE(monitor.countEntry.selecting);
}

TEST_F(MonitorX, StackedDevicesAreListedEachButTheDriveAloneIsTotalled) {
    // LVM on dm-crypt on nvme0n1p2: one discard burst shows on all four.
    testsupport::SysfsTree tree;
    tree.disk("nvme0n1", "259:0");
    tree.partition("nvme0n1", "nvme0n1p2", "259:2");
    tree.stacked("dm-0", "253:0", {"nvme0n1p2"}, testsupport::kSsd, "CRYPT-LUKS2-aa-luks", "luks-aa");
    tree.stacked("dm-1", "253:1", {"dm-0"}, testsupport::kSsd, "LVM-bb", "vg-root");
    monitorSysfsRoot = tree.root;
    // Writes one line for each of the four devices with the same counters, as the kernel reports a
    // burst that passes through a stack. After the name come eleven read, write and queue fields,
    // then the discards completed, the discards merged, the sectors discarded and the time spent.
    auto reading = [&](unsigned long long discards, unsigned long long sectors) {
        std::string text;
        for (const char* name : {"nvme0n1", "nvme0n1p2", "dm-0", "dm-1"})
            text += std::string(" 259 0 ") + name + " 10 0 80 1 20 0 160 2 0 3 4 " + std::to_string(discards) + " 0 " +
                    std::to_string(sectors) + " 7 0 0\n";
        testsupport::writeFile(diskstats, text);
    };
    buildWindow();
    reading(100, 8000);
    printed([] { startWatchingAction(); });
    reading(125, 8000 + 4096);
    std::string out = printed([] { takeLiveSample(); });
    for (const char* name : {"nvme0n1", "nvme0n1p2", "dm-0", "dm-1"})
        EXPECT_NE(out.find(std::string("\n") + name + " "), std::string::npos) << name << " missing:\n" << out;
    // Rates are over the real time between the readings; the peak is the
    // drive's rate, not four times it.
    ASSERT_EQ(monitor.devices.rows.size(), 4u);
    // The rate depends on the real time between the two readings and cannot be written down in
    // advance. The drive's own text is taken as the measure for the other rows and for the peak.
    const std::string driveRate = monitor.devices.rows[0][1];
    for (const std::vector<std::string>& row : monitor.devices.rows) EXPECT_EQ(row[1], driveRate) << row[0];
    // 125 less 100 gives 25 discards, counted once. Adding up the four devices would report 100.
    const std::string totals = "1 samples; peak " + driveRate + ", 25 new discards";
    EXPECT_EQ(monitor.bottomStatus.base.caption, "live: " + totals);
    out = printed([&] { click(kStopX, kControlY); });
    EXPECT_EQ(out, "kovanleth: stopped after " + totals + "\n");
}

TEST_F(MonitorX, BusiestOfThreeHundredDevicesListedLastIsShownFirst) {
    auto reading = [&](bool after) {
        std::string text;
        for (int i = 0; i < 300; ++i) {
            // Device i discards 8 * (i + 1) sectors between the readings, so dev0 gains 8 and
            // dev299 gains 2400. The last line of the file thus holds the highest rate, and a cut
            // to the first 20 lines before sorting would lose it.
            const unsigned long long sectors = 100 + (after ? 8ULL * (i + 1) : 0);
            text += " 8 " + std::to_string(i) + " dev" + std::to_string(i) + " 10 0 80 1 20 0 160 2 0 3 4 " +
                    std::to_string(after ? 11 : 10) + " 0 " + std::to_string(sectors) + " 7 0 0\n";
        }
        testsupport::writeFile(diskstats, text);
    };
    buildWindow();
    reading(false);
    printed([] { startWatchingAction(); });
    reading(true);
    std::string out = printed([] { takeLiveSample(); });
    // rfind with position 0 can match only at the very beginning, so a result of 0 means that the
    // output starts with the text.
    ASSERT_EQ(out.rfind(kConsoleHeader, 0), 0u) << out;
    const std::string rows = out.substr(std::string(kConsoleHeader).size());
    EXPECT_EQ(rows.rfind("dev299 ", 0), 0u) << out;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 20) << "Top: 20 rows of 300";
    ASSERT_FALSE(monitor.devices.rows.empty());
    EXPECT_EQ(monitor.devices.rows[0][0], "dev299");
    // Takes the part after the last comma. Each device has one more discard, so the total is 300
    // although 20 rows are listed: the totals also count devices that the Top: limit hides.
    EXPECT_EQ(monitor.bottomStatus.base.caption.substr(monitor.bottomStatus.base.caption.rfind(", ")),
              ", 300 new discards");
}

// --- the live sampling step ---------------------------------------------------

TEST_F(MonitorX, LiveSampleReportsThenAVanishedFileStopsWatching) {
    buildWindow();
    printed([] { startWatchingAction(); });
    useReading("app-diskstats-after");

    std::string out = printed([] { takeLiveSample(); });
    // sda discarded 2048 sectors more; sdb never discarded, loop0 and ram0 are
    // left out while Show all is clear.
    ASSERT_EQ(out.rfind(kConsoleHeader, 0), 0u) << out;
    std::string rows = out.substr(std::string(kConsoleHeader).size());
    EXPECT_EQ(rows.rfind("sda ", 0), 0u) << out;
    // 14 discards are the device's running total, while the bottom line below speaks of 4 new
    // ones, so 10 were there at the baseline. The rate in the same row depends on the time that
    // passed and is not compared.
    EXPECT_NE(rows.find("        2.0M             14\n"), std::string::npos) << out;
    // The first newline is also the last character, which leaves room for one row only.
    EXPECT_EQ(rows.find('\n'), rows.size() - 1) << "one device row only:\n" << out;

    const MonitorWidgets& m = monitor;
    EXPECT_EQ(m.status.base.caption.rfind("sample 1: sda ", 0), 0u) << m.status.base.caption;
    ASSERT_EQ(m.devices.rows.size(), 1u);
    EXPECT_EQ(m.devices.rows[0][0], "sda");
    EXPECT_EQ(m.devices.rows[0][3], "2.0M");
    EXPECT_EQ(m.devices.rows[0][4], "14");
    ASSERT_EQ(m.graph.series.size(), 2u);
    EXPECT_EQ(m.graph.series[0].name, "TRIM B/s");
    EXPECT_EQ(m.graph.series[1].name, "discards/s");
    EXPECT_EQ(m.graph.series[0].values.size(), 1u);
    EXPECT_EQ(m.graph.xLabels, std::vector<std::string>{"now"});
    const std::string bottom = m.bottomStatus.base.caption;
    EXPECT_EQ(bottom.rfind("live: 1 samples; peak ", 0), 0u) << bottom;
    EXPECT_NE(bottom.find(", 4 new discards"), std::string::npos) << bottom;

    // Deleting the file makes the next read fail. The message names /proc/diskstats even though
    // the reading came from the scratch file, because the text is fixed and does not follow
    // monitorDiskstatsPath.
    ASSERT_EQ(unlink(diskstats.c_str()), 0);
    out = printed([] { takeLiveSample(); });
    EXPECT_EQ(out, "kovanleth: /proc/diskstats went away\n");
    EXPECT_FALSE(activityState.watching);
    EXPECT_EQ(m.status.base.caption, "/proc/diskstats went away");
    EXPECT_EQ(m.status.selectionStart, -1);
    EXPECT_EQ(m.status.selectionEnd, -1);
    EXPECT_EQ(m.bottomStatus.base.caption, bottom) << "a failed sample leaves the statistics alone";
    EXPECT_EQ(m.devices.rows.size(), 1u);
}

// One diskstats line per device: its discards completed and sectors discarded.
struct DiscardCounters {
    const char* name;
    int discards;
    int sectors;
};

// The minor number goes up by 16 from one device to the next, as for whole SCSI disks: sda is 8:0,
// sdb 8:16, sdc 8:32. Everything except the name, the discards completed and the sectors discarded
// is the same in each line, so differences between readings come from those two counters.
std::string diskstatsText(const std::vector<DiscardCounters>& devices) {
    std::string text;
    int minor = 0;
    for (const DiscardCounters& d : devices) {
        text += "   8 " + std::to_string(minor) + " " + d.name + " 100 0 800 10 50 0 400 20 0 30 40 " +
                std::to_string(d.discards) + " 0 " + std::to_string(d.sectors) + " 5 0 0\n";
        minor += 16;
    }
    return text;
}

// The name in the highlighted row of the device list; empty when none is.
std::string selectedDevice(const ListView& list) {
    // The negative check has to come first: cast to an unsigned size, -1 would become a huge
    // number. An index of 0 with no rows, as right after a restart, also counts as nothing
    // selected.
    if (list.selectedIndex < 0 || static_cast<std::size_t>(list.selectedIndex) >= list.rows.size()) return "";
    return list.rows[static_cast<std::size_t>(list.selectedIndex)][0];
}

struct MonitorViewX : MonitorX {
    // Watching sda, sdb and sdc, with twelve samples in the graph, the
    // graph zoomed in and panned, and sdb's row selected by the pointer.
    void startZoomedWithSdbSelected() {
        // The counters are not changed during the twelve samples, so the rates are zero. The
        // devices are listed all the same, because each has discarded something before.
        reading({{"sda", 10, 2048}, {"sdb", 10, 2048}, {"sdc", 10, 2048}});
        buildWindow();
        printed([] { startWatchingAction(); });
        for (int i = 0; i < 12; ++i) printed([] { takeLiveSample(); });
        ASSERT_EQ(monitor.devices.rows.size(), 3u);
        click(kGraphX, kGraphY);
        // Two steps in and one to the left: the span falls below the twelve samples and the offset
        // rises above 0, so a reset of either value can be seen.
        for (KeySym k : {XK_plus, XK_plus, XK_Left}) ASSERT_TRUE(key(k));
        ASSERT_GT(monitor.graph.viewSpan, 0.0);
        ASSERT_LT(monitor.graph.viewSpan, 12.0);
        ASSERT_GT(monitor.graph.viewOffset, 0.0);
        int sdbY = -1;
        // The search starts at 320, below the list's header, which takes the 20 pixels from 300
        // on.
        for (int y = 320; y < 530 && sdbY < 0; ++y)
            if (rowAtPoint(monitor.devices, 480, y) == 1) sdbY = y;
        ASSERT_GT(sdbY, 0);
        click(480, sdbY);
        ASSERT_EQ(selectedDevice(monitor.devices), "sdb");
        offset = monitor.graph.viewOffset;
        span = monitor.graph.viewSpan;
    }
    void reading(const std::vector<DiscardCounters>& devices) {
        testsupport::writeFile(diskstats, diskstatsText(devices));
    }
    // The graph and the device list as the server shows them.
    std::string graphAndList() {
        XSync(display, False);
        // The rectangle is the graph and the list together with two pixels around them: 18 to 942
        // across and 68 to 532 down. The status lines lie outside on purpose, as their text
        // changes with the sample number.
        XImage* image = XGetImage(display, monitorApp.window, 18, 68, 924, 464, AllPlanes, ZPixmap);
        if (!image) return "";
        // Copies the raw rows as the image stores them. Two such copies can be compared byte by
        // byte because they come from rectangles of the same size in the same window.
        std::string bytes(image->data, static_cast<std::size_t>(image->bytes_per_line) * 464);
        XDestroyImage(image);
        return bytes;
    }
    // This and the four functions below take nothing and return nothing, so that pointers to them
    // fit into one table of cases.
    void clickRefresh() { click(kRefreshX, kControlY); }
    void clickExample() { click(kExampleX, kControlY); }
    void clickShowAll() { click(kShowAllX, kControlY); }
    void pressR() { EXPECT_TRUE(key(XK_r)); }
    void pressHome() { EXPECT_TRUE(key(XK_Home)); }
    // The view as startZoomedWithSdbSelected left it, kept for comparing after further samples.
    double offset = 0.0;
    double span = 0.0;
};

TEST_F(MonitorViewX, ZoomPanAndTheSelectedDeviceStayAcrossLiveSamples) {
    startZoomedWithSdbSelected();
    renderFrame();
    const std::string before = graphAndList();
    ASSERT_FALSE(before.empty());
    for (int i = 0; i < 3; ++i) printed([] { takeLiveSample(); });
    EXPECT_EQ(monitor.graph.viewOffset, offset);
    EXPECT_EQ(monitor.graph.viewSpan, span);
    EXPECT_EQ(selectedDevice(monitor.devices), "sdb");
    EXPECT_EQ(activityState.sampleCount, 15);
    // Nothing changed in the readings: the zoomed graph and the list look the same.
    EXPECT_TRUE(graphAndList() == before);

    // sdc discards and moves to the top: the selection follows sdb by name.
    reading({{"sda", 10, 2048}, {"sdb", 10, 2048}, {"sdc", 20, 8192}});
    printed([] { takeLiveSample(); });
    ASSERT_EQ(monitor.devices.rows[0][0], "sdc");
    EXPECT_EQ(selectedDevice(monitor.devices), "sdb");
    // The rows are now sdc, sda, sdb. The index has moved from 1 to 2 with its device; an index
    // kept as it was would have highlighted sda.
    EXPECT_EQ(monitor.devices.selectedIndex, 2);

    // sdb leaves the list: nothing is selected, and its return does not
    // select it again.
    reading({{"sda", 10, 2048}, {"sdc", 20, 8192}});
    printed([] { takeLiveSample(); });
    EXPECT_EQ(selectedDevice(monitor.devices), "");
    reading({{"sda", 10, 2048}, {"sdb", 10, 2048}, {"sdc", 20, 8192}});
    printed([] { takeLiveSample(); }); // back in the baseline; listed from the next sample
    printed([] { takeLiveSample(); });
    EXPECT_EQ(monitor.devices.rows.size(), 3u);
    EXPECT_EQ(selectedDevice(monitor.devices), "");
    EXPECT_TRUE(key(XK_Down)) << "the focused list still takes arrow keys";
    // With nothing selected the index is -1, and Down takes it to the first row.
    EXPECT_EQ(monitor.devices.selectedIndex, 0);

    // A failed sample changes neither.
    ASSERT_EQ(unlink(diskstats.c_str()), 0);
    printed([] { takeLiveSample(); });
    EXPECT_EQ(monitor.graph.viewOffset, offset);
    EXPECT_EQ(monitor.graph.viewSpan, span);
    EXPECT_EQ(monitor.devices.selectedIndex, 0);
}

TEST_F(MonitorViewX, RefreshExampleDataShowAllAndTheResetKeysStillResetTheView) {
    struct Case {
        const char* what;
        void (MonitorViewX::*act)();
        bool listReset; // the graph's keys leave the list alone
    };
    const Case cases[] = {
        {"Refresh", &MonitorViewX::clickRefresh, true},
        {"Show example data", &MonitorViewX::clickExample, true},
        {"Show all", &MonitorViewX::clickShowAll, true},
        {"graph key r", &MonitorViewX::pressR, false},
        {"graph key Home", &MonitorViewX::pressHome, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        startZoomedWithSdbSelected();
        printed([&] { (this->*c.act)(); });
        EXPECT_EQ(monitor.graph.viewOffset, 0.0);
        if (c.listReset) {
            EXPECT_LE(monitor.graph.viewSpan, 0.0) << "whole view, as after construction";
            // After Refresh the list has no rows until the next sample, so the check is on the
            // index and not on a device's name.
            EXPECT_EQ(monitor.devices.selectedIndex, 0);
        } else {
            // The reset keys set the span to the number of samples taken so far, twelve here,
            // whereas a reset of the whole view leaves it at zero or below.
            EXPECT_EQ(monitor.graph.viewSpan, 12.0) << "all samples across the plot";
            EXPECT_EQ(selectedDevice(monitor.devices), "sdb");
        }
    }
}

TEST_F(MonitorX, TopEntryLimitsListAndConsoleRows) {
    buildWindow();
    setEntryText(monitorApp.dc, monitor.countEntry, "1");
    std::string out = printed([] { showExampleDataAction(); });
    EXPECT_EQ(monitor.devices.rows.size(), 1u);
    // Eight tables of one row each, all led by sda.
    std::size_t tables = 0;
    // The example prints one table for each of its samples. The search goes on one character
    // behind the last match, so each heading is found once and counted.
    for (std::size_t at = out.find(kConsoleHeader); at != std::string::npos; at = out.find(kConsoleHeader, at + 1)) {
        ++tables;
        std::size_t row = at + std::string(kConsoleHeader).size();
        EXPECT_EQ(out.compare(row, 4, "sda "), 0) << out.substr(row, 80);
    }
    EXPECT_EQ(tables, 8u);
    EXPECT_EQ(out.find("\nsdb "), std::string::npos) << out;
}

// --- what a frame leaves behind -----------------------------------------------

TEST_F(MonitorX, ShorterStatusTextLeavesNoRemains) {
    struct Case {
        const char* what;
        Label* label;
        int y;
        int height;
    };
    buildWindow();
    printed([] { startWatchingAction(); });
    const Case cases[] = {
        {"status label", &monitor.status, 40, 26},
        {"bottom status label", &monitor.bottomStatus, 600, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 110 characters at 7 pixels are 770 pixels, so the text runs to about x = 790. "short"
        // needs 35 pixels and ends before x = 80, from where on the row must be bare background
        // again.
        setLabelText(*c.label, std::string(110, 'W'));
        renderFrame();
        // The fixed font is 7 pixels wide: the long text reaches past x = 600.
        ASSERT_GT(pixelsOtherThan(0xFFFFFF, 600, c.y, 300, c.height), 0) << "the long text was not drawn";
        setLabelText(*c.label, "short");
        renderFrame();
        EXPECT_EQ(pixelsOtherThan(0xFFFFFF, 80, c.y, 860, c.height), 0);
        EXPECT_GT(pixelsOtherThan(0xFFFFFF, 20, c.y, 50, c.height), 0) << "the short text is drawn";
    }
}

TEST_F(MonitorX, ExampleDataShowsItsLastSampleInTheWidgets) {
    buildWindow();
    std::string out = printed([&] { click(kExampleX, kControlY); });
    EXPECT_NE(out.find("peak 61.0M, 238 new discards during run\n"
                       "example: ok (8 samples, 2 devices, synthetic TRIM sequence)\n"),
              std::string::npos)
        << out;
    const MonitorWidgets& m = monitor;
    EXPECT_EQ(m.status.base.caption, "sample 8: sda 820.0K/s, sdb 0B/s");
    EXPECT_EQ(m.bottomStatus.base.caption, "mock: 8 samples; peak 61.0M, 238 new discards");
    ASSERT_EQ(m.devices.rows.size(), 2u);
    // The example's readings and times are fixed, so rates and percentages can be compared as
    // exact text here, which the live tests cannot do.
    EXPECT_EQ(m.devices.rows[0], (std::vector<std::string>{"sda", "820.0K", "0.2%", "1.1T", "307556"}));
    EXPECT_EQ(m.devices.rows[1], (std::vector<std::string>{"sdb", "0B", "0.0%", "512.0G", "120008"}));
    EXPECT_FALSE(activityState.watching);

    // Stop after the example does nothing at all.
    out = printed([&] { click(kStopX, kControlY); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(m.bottomStatus.base.caption, "mock: 8 samples; peak 61.0M, 238 new discards");
}

// The byte rates read as human sizes and the discard count has a scale of its
// own on the right, so its line is not flat on the byte scale's zero.
TEST_F(MonitorX, GraphReadsRatesAsHumanSizesAndDiscardsOnTheirOwnScale) {
    buildWindow();
    printed([&] { click(kExampleX, kControlY); });
    Graph& g = monitor.graph;
    ASSERT_EQ(g.series.size(), 2u);
    // The legend shows the newest value of a series, the same 820.0K that the status line gives
    // for the last sample of the example.
    EXPECT_EQ(legendText(g.series[0], scaleFormat(g, seriesScale(g, 0))), "TRIM B/s 820.0K");
    EXPECT_EQ(legendText(g.series[1], scaleFormat(g, seriesScale(g, 1))), "discards/s 2");
    EXPECT_EQ(g.leftMargin, 56); // "60.0M" is narrow

    const GraphScale s = graphScale(g);
    ASSERT_TRUE(s.hasRightScale);
    const PlotArea& p = s.plot;
    EXPECT_GT(g.rightMargin, 8);
    EXPECT_EQ(p.left + p.width + g.rightMargin, g.base.right);

    // The labels of the right scale, in the colour of "discards/s".
    const std::uint32_t blue = 0x1E50C8;
    XSync(display, False);
    // Starts five pixels right of the plot, so neither the plot's curves nor its edge can add
    // pixels of the same blue to the count.
    const int labelLeft = p.left + p.width + 5;
    XImage* image = XGetImage(display, monitorApp.window, labelLeft, p.top,
                              static_cast<unsigned>(g.base.right - labelLeft), static_cast<unsigned>(p.height),
                              AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    // Counts the pixels that have exactly the series' colour. A few could be chance; more than 20
    // means that labels were drawn there.
    int ink = 0;
    for (int j = 0; j < image->height; ++j)
        for (int i = 0; i < image->width; ++i)
            ink += (static_cast<std::uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFF) == blue;
    XDestroyImage(image);
    EXPECT_GT(ink, 20);

    // The busiest sample of discards is drawn in the top step of its scale,
    // which runs from 0 to the step above it.
    const std::vector<double>& discards = g.series[1].values;
    const std::size_t peak =
        static_cast<std::size_t>(std::max_element(discards.begin(), discards.end()) - discards.begin());
    const GraphScale right = sideScale(s, GraphScaleSide::Right);
    EXPECT_EQ(s.rightMinValue, 0.0);
    EXPECT_GT(s.rightMaxValue, discards[peak]);
    // Together with the line above, this puts the peak in the top step: below the maximum, but not
    // by more than one step. If the step were 50, a peak of 124 would need a scale up to 150,
    // since 100 <= 124 < 150.
    EXPECT_LE(s.rightMaxValue - s.rightStep, discards[peak]);
    // Window coordinates grow downwards, so a larger y than the plot's top means that the peak is
    // drawn below the upper edge, and zero falls on the bottom.
    EXPECT_GT(valueY(right, discards[peak]), p.top);
    EXPECT_EQ(valueY(right, 0.0), p.bottom);

    // The crosshair's tooltip: the sample's clock time, then both values in
    // their units.
    motion(sampleX(s, static_cast<long long>(peak)), kGraphY);
    const std::string text = tooltipText(g, graphScale(g));
    ASSERT_GE(text.size(), 8u) << text;
    // The clock time depends on when the test runs, so only its shape is checked: digits in six of
    // the first eight places, with the separators at 2 and 5 left out.
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i]))) << text;
    EXPECT_EQ(text.substr(8), "  TRIM " + byteRateText(g.series[0].values[peak]) + "  discards 124.0/s") << text;
}

// --- the window's identity ---------------------------------------------------

// A property of the window as the server holds it: its type, format and
// items (32-bit items come as longs).
struct WindowProperty {
    Atom type = 0;
    int format = 0;
    std::vector<unsigned char> bytes;
    std::vector<unsigned long> longs;
};

WindowProperty readProperty(Display* display, Window window, const char* name) {
    WindowProperty p;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is given in units of 32 bits, so 1 << 20 allows 4 MiB and the icon's 2306 items
    // come in a single call. A property that does not exist also counts as success: its type and
    // format are 0 and both vectors stay empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, AnyPropertyType,
                           &p.type, &p.format, &count, &after, &data) != Success)
        return p;
    if (data && p.format == 8) p.bytes.assign(data, data + count);
    if (data && p.format == 32) {
        // Xlib delivers items of format 32 as an array of longs, even where a long has 64 bits, so
        // the data must not be read as 32-bit integers.
        const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
        p.longs.assign(items, items + count);
    }
    if (data) XFree(data);
    return p;
}

TEST_F(MonitorX, WindowTellsTheDesktopItsClassProcessNameAndIcon) {
    buildWindow();
    const Window w = monitorApp.window;
    XSync(display, False);

    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(display, w, &hint));
    EXPECT_STREQ(hint.res_name, "kovanleth");
    EXPECT_STREQ(hint.res_class, "Kovanleth");
    // XGetClassHint allocates the two strings, and the caller has to free each of them.
    XFree(hint.res_name);
    XFree(hint.res_class);
    // The desktop entry the package installs names the same class.
    const std::string entry = testsupport::readFile(testsupport::sourcePath("packaging/kovanleth.desktop"));
    // Desktops match StartupWMClass with the class of a window to tie it to its launcher. If the
    // two names drift apart, the running window loses its entry's icon and grouping.
    EXPECT_NE(entry.find("\nStartupWMClass=Kovanleth\n"), std::string::npos) << entry;

    const WindowProperty pid = readProperty(display, w, "_NET_WM_PID");
    EXPECT_EQ(pid.type, XA_CARDINAL);
    ASSERT_EQ(pid.longs.size(), 1u);
    EXPECT_EQ(pid.longs[0], static_cast<unsigned long>(getpid()));
    // The process id goes with the machine it runs on.
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the name is terminated even if
    // gethostname had to cut it.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const WindowProperty machine = readProperty(display, w, "WM_CLIENT_MACHINE");
    EXPECT_EQ(std::string(machine.bytes.begin(), machine.bytes.end()), host);

    const WindowProperty name = readProperty(display, w, "_NET_WM_NAME");
    EXPECT_EQ(name.type, XInternAtom(display, "UTF8_STRING", False));
    EXPECT_EQ(std::string(name.bytes.begin(), name.bytes.end()), "kovanleth - util_tarsil");

    // The icon: 48 by 48 pixels, the packaged PNG's (scripts/make-window-icon.py
    // --check holds the compiled pixels to it), with opaque and clear ones.
    const WindowProperty icon = readProperty(display, w, "_NET_WM_ICON");
    EXPECT_EQ(icon.type, XA_CARDINAL);
    // The property holds the width, the height and then one item per pixel: 2 + 48 * 48 = 2306.
    ASSERT_EQ(icon.longs.size(), 2u + 48u * 48u);
    EXPECT_EQ(icon.longs[0], 48u);
    EXPECT_EQ(icon.longs[1], 48u);
    int opaque = 0;
    int clear = 0;
    for (std::size_t i = 0; i < 48u * 48u; ++i) {
        // Xlib hands 32-bit items over in longs, sign-extended.
        ASSERT_EQ(icon.longs[2 + i] & 0xFFFFFFFFu, kWindowIconPixels[i]) << i;
        // The highest byte of a pixel is its opacity, 0xFF for opaque and 0 for clear. Each
        // comparison adds 1 when it holds.
        opaque += (kWindowIconPixels[i] >> 24) == 0xFF;
        clear += (kWindowIconPixels[i] >> 24) == 0;
    }
    EXPECT_GT(opaque, 48 * 48 / 4);
    EXPECT_GT(clear, 0);
}

// --- one device on demand ------------------------------------------------------

// The names of the graph's series.
std::vector<std::string> seriesNames(const Graph& g) {
    std::vector<std::string> names;
    for (const GraphSeries& s : g.series) names.push_back(s.name);
    return names;
}

TEST_F(MonitorX, ChoosingARowGraphsItsDeviceUntilChosenAgainOrRefreshed) {
    testsupport::writeFile(diskstats, diskstatsText({{"sda", 10, 2048}, {"sdb", 10, 2048}}));
    buildWindow();
    printed([] { startWatchingAction(); });
    testsupport::writeFile(diskstats, diskstatsText({{"sda", 20, 8192}, {"sdb", 12, 4096}}));
    printed([] { takeLiveSample(); });
    ListView& list = monitor.devices;
    ASSERT_GE(list.rows.size(), 2u);
    const std::vector<std::string> totals = {"TRIM B/s", "discards/s"};
    EXPECT_EQ(seriesNames(monitor.graph), totals) << "no device is graphed before one is chosen";
    // Looks the row up when it is called, so a step finds the row where the list has it at that
    // moment; -1 means that there is no such row.
    auto rowY = [&](int row) {
        for (int y = 320; y < 530; ++y)
            if (rowAtPoint(list, 480, y) == row) return y;
        return -1;
    };
    // Copies of the names are kept, because the list's rows are replaced by later samples. sda
    // comes first: it gained 6144 sectors between the readings and sdb 2048.
    const std::string first = list.rows[0][0];
    const std::string second = list.rows[1][0];

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> series;
        int highlighted; // the list's selected row afterwards
    };
    // The steps build on each other and must stay in this order. Highlight and graphed device are
    // separate: after Refresh the first row is highlighted again but no device is graphed, so
    // pressing that row graphs it, whereas pressing the row of the device already graphed takes it
    // away.
    const Step steps[] = {
        {"press the second row", [&] { click(480, rowY(1)); }, {"TRIM B/s", "discards/s", second}, 1},
        {"a live sample keeps it", [&] { printed([] { takeLiveSample(); }); }, {"TRIM B/s", "discards/s", second}, 1},
        {"the arrow key moves it", [&] { EXPECT_TRUE(key(XK_Up)); }, {"TRIM B/s", "discards/s", first}, 0},
        {"press its row again", [&] { click(480, rowY(0)); }, totals, -1},
        {"press it once more", [&] { click(480, rowY(0)); }, {"TRIM B/s", "discards/s", first}, 0},
        {"Refresh and a sample", [&] { printed([&] { click(kRefreshX, kControlY); takeLiveSample(); }); }, totals, 0},
        {"press the first row", [&] { click(480, rowY(0)); }, {"TRIM B/s", "discards/s", first}, 0},
        {"the example data", [&] { printed([&] { click(kExampleX, kControlY); }); }, totals, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(seriesNames(monitor.graph), step.series);
        EXPECT_EQ(list.selectedIndex, step.highlighted);
        EXPECT_EQ(monitorApp.graphed.device, step.series.size() > 2 ? step.series[2] : std::string());
        // The series share one row of sample times, so a device chosen late must still have as
        // many values as the totals, or its points would stand at the wrong times.
        for (const GraphSeries& s : monitor.graph.series)
            EXPECT_EQ(s.values.size(), monitor.graph.series[0].values.size()) << s.name;
        if (step.series.size() > 2) {
            EXPECT_EQ(monitor.graph.series[2].colour, kDeviceColour);
        }
    }
}

TEST_F(MonitorX, TheGraphedDeviceGoesWhenItLeavesTheList) {
    const struct {
        const char* what;
        std::vector<DiscardCounters> next;
        const char* top;
    } cases[] = {
        {"gone from the readings", {{"sdb", 12, 4096}}, "20"},
        {"below the Top: limit", {{"sda", 20, 8192}, {"sdb", 30, 1 << 20}}, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        testsupport::writeFile(diskstats, diskstatsText({{"sda", 10, 2048}, {"sdb", 10, 2048}}));
        buildWindow();
        printed([] { startWatchingAction(); });
        testsupport::writeFile(diskstats, diskstatsText({{"sda", 20, 8192}, {"sdb", 12, 4096}}));
        printed([] { takeLiveSample(); });
        ASSERT_EQ(monitor.devices.rows[0][0], "sda");
        // 331 is the list's top at 300, 20 for the header, and 11 more into the first row. The
        // press alone chooses the device, so no release is needed.
        EXPECT_TRUE(press(480, 331)); // its row, the first
        ASSERT_EQ(monitorApp.graphed.device, "sda");
        // The limit is changed after the device was chosen and takes effect with the next sample.
        // In the second case sda does not move while sdb gains over a million sectors, so a list
        // of one row shows sdb and drops sda.
        setEntryText(monitorApp.dc, monitor.countEntry, c.top);
        testsupport::writeFile(diskstats, diskstatsText(c.next));
        printed([] { takeLiveSample(); });
        EXPECT_EQ(monitorApp.graphed.device, "");
        EXPECT_EQ(monitor.graph.series.size(), 2u);
        EXPECT_EQ(monitor.devices.selectedIndex, -1);
    }
}

TEST_F(MonitorX, NoCrosshairOnceThePointerLeavesTheWindow) {
    buildWindow();
    printed([] { showExampleDataAction(); });
    EXPECT_TRUE(motion(kGraphX, kGraphY));
    renderFrame();
    EXPECT_FALSE(graphHoverAreas(monitorApp.dc, monitor.graph).empty());
    // The mode stays at zero, which is NotifyNormal: the pointer really moved out, and it is not a
    // leave caused by a grab.
    XCrossingEvent leave{};
    leave.type = LeaveNotify;
    leave.detail = NotifyAncestor;
    EXPECT_TRUE(routePointerLeft(leave)) << "a crosshair was shown: repaint";
    EXPECT_FALSE(monitor.graph.hoverActive);
    EXPECT_TRUE(graphHoverAreas(monitorApp.dc, monitor.graph).empty());
    EXPECT_FALSE(routePointerLeft(leave)) << "nothing to take away";
    // Coming back shows it again.
    EXPECT_TRUE(motion(kGraphX, kGraphY));
    EXPECT_TRUE(monitor.graph.hoverActive);
}

// --extended: two more columns in the list's width and, while the pointer
// rests on the selected row, a tooltip with all five figures; without it the
// list and every frame stay as they were.
TEST_F(MonitorX, ExtendedListAddsTheCostColumnsAndTheSelectedRowsTooltip) {
    constexpr int kWidth = 960;
    constexpr int kHeight = 680;
    const int selectedRowY = 300 + 20 + 2 + 9;
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "plain");
        TearDown();
        SetUp();
        // SetUp has just reset the activity state, so the option is set after it, and before the
        // window is built with its columns.
        activityState.extended = extended;
        buildWindow();
        printed([] { startWatchingAction(); });
        useReading("app-diskstats-after");
        printed([] { takeLiveSample(); });

        const ListView& list = monitor.devices;
        std::vector<std::pair<std::string, int>> columns = {
            {"DEVICE", 140}, {"DISCARD/s", 150}, {"BUSY%", 100}, {"TOTAL TRIMMED", 170}, {"DISCARDS", 160}};
        if (extended) {
            // The two columns add 196 to the 720 of the others. That makes 916 of the list's 920
            // pixels, with four left for its edges.
            columns.push_back({"D_AWAIT", 96});
            columns.push_back({"DAREQ-SZ", 100});
        }
        ASSERT_EQ(list.columns.size(), columns.size());
        int right = columnLeft(list, 0);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(list.columns[i].title, columns[i].first);
            EXPECT_EQ(list.columns[i].width, columns[i].second);
            right += list.columns[i].width;
        }
        EXPECT_LE(right, list.base.right - 2) << "the columns fit in the list";
        ASSERT_FALSE(list.rows.empty());
        EXPECT_EQ(list.rows[0][0], "sda");
        // The extended row holds five cells more than the seven columns of the list, as many as
        // the tooltip has figures.
        EXPECT_EQ(list.rows[0].size(), extended ? 12u : 5u);
        if (extended) {
            EXPECT_EQ(list.rows[0][5], "5.00");
            // The device discarded 2048 more sectors of 512 bytes in 4 discards: 1 MiB divided by
            // 4 is 256 KiB for each.
            EXPECT_EQ(list.rows[0][6], "256.0K");
        }

        renderFrame();
        // Taken before the pointer moves, this picture serves as the frame without a tooltip for
        // the comparisons that follow.
        const std::vector<char> before = testsupport::windowPixels(display, monitorApp.window, kWidth, kHeight);
        motion(100, selectedRowY);
        renderFrame();
        const std::vector<char> over = testsupport::windowPixels(display, monitorApp.window, kWidth, kHeight);
        const XFontStruct* font = resolveStyle(monitorApp.dc, list.base.styleName).font;
        const std::optional<ListTooltip> tip = listTooltip(list, font);
        if (!extended) {
            EXPECT_FALSE(tip.has_value());
            EXPECT_TRUE(over == before) << "no tooltip without the option";
            continue;
        }
        ASSERT_TRUE(tip.has_value());
        EXPECT_EQ(tip->lines[0].rfind("D/s ", 0), 0u);
        EXPECT_EQ(tip->lines[3], "D_AWAIT 5.00");
        EXPECT_EQ(tip->lines[4], "DAREQ-SZ 256.0K");
        EXPECT_GT(tip->left, 100);
        EXPECT_GT(tip->top, selectedRowY);
        EXPECT_LE(tip->left + tip->width, list.base.right - 2);
        EXPECT_FALSE(over == before) << "the tooltip is drawn";
        EXPECT_TRUE(over == testsupport::wholeFramePixels(display)) << "as a frame composed whole";

        // The pointer leaving the window takes it away, as it does the
        // graph's crosshair.
        XCrossingEvent leave{};
        leave.type = LeaveNotify;
        leave.detail = NotifyAncestor;
        EXPECT_TRUE(routePointerLeft(leave)) << "a tooltip was shown: repaint";
        // The leave only reports that a repaint is wanted. The tooltip is still on the screen
        // until this frame, so the pixels may be compared only after it.
        renderFrame();
        EXPECT_FALSE(listTooltip(list, font).has_value());
        EXPECT_TRUE(testsupport::windowPixels(display, monitorApp.window, kWidth, kHeight) == before);
        EXPECT_FALSE(routePointerLeft(leave)) << "nothing to take away";
        // Brings the tooltip back first, so that the motions below are shown to take it away and
        // do not merely find it missing.
        motion(100, selectedRowY);
        renderFrame();

        // Elsewhere, or over a row that is not selected: no tooltip.
        for (int y : {selectedRowY + 18, 640}) {
            motion(100, y);
            renderFrame();
            EXPECT_FALSE(listTooltip(list, font).has_value()) << y;
            // The match with the first picture also proves that the graph shows no crosshair for a
            // pointer below it.
            EXPECT_TRUE(testsupport::windowPixels(display, monitorApp.window, kWidth, kHeight) == before) << y;
        }
    }
}

} // namespace
