/*
 * Turns the command line into the monitor's settings and those into a mapped X window with its
 * widgets. The option readers keep no state: they walk the words in order and report failure as
 * false plus a message. The window steps instead pass display, screen, scale and window to one
 * another through monitorApp, so each relies on what the earlier ones stored: the scale needs the
 * display, the window's size needs the scale, and the widgets need the window.
 */
#include "app/monitor_startup.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "app/fleet_module.h"
#include "app/monitor_actions.h"
#include "app/monitor_layout.h"
#include "app/monitor_window.h"
#include "app/window_identity.h"
#include "stats/check_formats.h"
#include "frame/safe_text.h"
#include "toolkit/back_buffer.h"
#include "toolkit/display_scale.h"
#include "toolkit/render_setting.h"
#include "toolkit/smooth_style.h"

namespace {

constexpr const char* kWindowTitle = "kovanleth - util_tarsil";
// Pins the header's mask to its number, so an event added or dropped there fails to compile here:
// 0x1 + 0x4 + 0x8 + 0x20 + 0x40 + 0x8000 + 0x20000 = 0x2806D.
static_assert(kMonitorInputMask == 0x2806D, "the monitor's input mask");

} // namespace

AppCommandLine monitorCommandLine() {
    AppCommandLine app;
    app.appName = "kovanleth";
    app.appVersion = "1.0.0";
    app.appOptionsHelp = "app options:\n"
                         "  --prometheus URL       watch the hosts a Prometheus server scrapes with\n"
                         "                         node_exporter (http:// or https://, user:password@ ok);\n"
                         "                         --logging still logs this machine's own sector totals\n"
                         "  --netrc-file FILE      with --prometheus: user name and password from FILE\n"
                         "                         (default ~/.netrc) instead of the URL, which ps shows\n"
                         "  --bearer-token-file FILE  with --prometheus: send the token in FILE\n"
                         "  --check                tell whether TRIM works on each device (no GUI): exit 0\n"
                         "                         all working, unsupported or unused; 3 idle or blocked; 4 unknown\n"
                         "  --format FORMAT        with --check: text (default), json, or openmetrics for\n"
                         "                         node_exporter's textfile collector\n"
                         "  --output FILE          with --check: write the report to FILE atomically\n"
                         "  -x, --extended         also what discards cost, as iostat -x: D/s, DRQM/s,\n"
                         "                         %DRQM, D_AWAIT, DAREQ-SZ in the table; D_AWAIT and\n"
                         "                         DAREQ-SZ in the list, all five in the selected row's tooltip";
    // An option with a value is listed twice, as the bare word and with a trailing "="; --check
    // and --extended take no value and are listed once.
    app.acceptedAppOptions = {"--prometheus", "--prometheus=", "--netrc-file", "--netrc-file=", "--bearer-token-file",
                              "--bearer-token-file=", "--check", "--format", "--format=", "--output", "--output=",
                              "--extended"};
    app.logColumns = {"disk_read_sectors", "disk_write_sectors"};
    return app;
}

// One pass in which the first matching block takes the word and, through ++i, its value. Fields
// are written as the words are read, so after a false return monitor may be partly filled.
bool readMonitorOptions(const CommonOptions& options, MonitorOptions& monitor, std::string& error) {
    const std::vector<std::string>& args = options.appArgs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--logic") break; // the rest belongs to the application's logic, not to the window
        if (arg == "--check") {
            monitor.check = true;
            continue;
        }
        if (arg == "--extended" || arg == "-x") {
            monitor.extended = true;
            continue;
        }
        // --format FORMAT, --format=FORMAT, --output FILE, --output=FILE.
        std::string value;
        // Non-null once a name matched. The value alone could not tell, since "--output=" matches
        // with an empty one.
        const char* checkOption = nullptr;
        for (const char* name : {"--format", "--output"}) {
            const std::string withEquals = std::string(name) + "=";
            if (arg == name) {
                // A next word starting with "--" means the value was left out; one with a single
                // dash is taken as the value.
                if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                    error = std::string(name) + (arg == "--format" ? " needs a FORMAT" : " needs a FILE");
                    return false;
                }
                // arg still refers to the option word after ++i, so the loop's second name is not
                // compared with the value just taken.
                value = args[++i];
                checkOption = name;
            } else if (arg.rfind(withEquals, 0) == 0) {
                value = arg.substr(withEquals.size());
                checkOption = name;
            }
        }
        if (checkOption) {
            if (std::string(checkOption) == "--format") {
                if (!parseCheckFormat(value, monitor.checkOutput.format)) {
                    error = "--format takes text, json or openmetrics";
                    return false;
                }
            } else if (value.empty()) {
                error = "--output needs a FILE";
                return false;
            } else {
                monitor.checkOutput.path = value;
            }
            monitor.checkOutputGiven = true;
            continue;
        }
        // --netrc-file FILE, --bearer-token-file FILE, also with "=".
        std::string* fleetFile = nullptr;
        for (const char* name : {"--netrc-file", "--bearer-token-file"}) {
            const std::string withEquals = std::string(name) + "=";
            // The third character tells the two names apart: 'n' in "--netrc-file", 'b' in
            // "--bearer-token-file".
            std::string* target = name[2] == 'n' ? &monitor.netrcFile : &monitor.bearerTokenFile;
            if (arg == name) {
                if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                    error = std::string(name) + " needs a file";
                    return false;
                }
                *target = args[++i];
                fleetFile = target;
            } else if (arg.rfind(withEquals, 0) == 0) {
                *target = arg.substr(withEquals.size());
                fleetFile = target;
            }
            // Catches "--netrc-file=" as well as an empty word given as the value.
            if (fleetFile && fleetFile->empty()) {
                error = std::string(name) + " needs a file";
                return false;
            }
            if (fleetFile) break;
        }
        if (fleetFile) continue;
        std::string url;
        // A URL given as a plain word is still ignored, but most likely meant.
        if (monitor.strayUrl.empty() && arg.rfind("-", 0) != 0 && arg.find("://") != std::string::npos)
            monitor.strayUrl = shownArgument(arg);
        if (arg == "--prometheus") {
            // The parser keeps a following word as a word of its own.
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                error = "--prometheus needs a URL";
                return false;
            }
            // Stepping over the URL here also keeps the next round from noting it as a stray one.
            url = args[++i];
        } else if (arg.rfind("--prometheus=", 0) == 0) {
            url = arg.substr(std::string("--prometheus=").size());
        } else {
            // Words not known here are passed over without an error.
            continue;
        }
        std::string why;
        if (url.empty()) {
            error = "--prometheus needs a URL";
            return false;
        }
        // Without the fleet's module or libcurl no URL can be read; the
        // start-up says so (exit 1) rather than calling a sound URL invalid.
        std::string unavailable;
        const FleetModuleEntries* fleet = fleetModule(unavailable);
        if (fleet && fleet->httpClientAvailable(unavailable) && !fleet->checkServerUrl(url, why)) {
            // The URL may hold a password: it is shown without its user part.
            std::string shown = fleet->urlForDisplay(url);
            // When the display form is only "(invalid URL)", quoting it would add nothing, so the
            // message keeps just the reason.
            error = shown == "(invalid URL)" ? "invalid --prometheus URL (" + why + ")"
                                             : "invalid --prometheus URL '" + shown + "' (" + why + ")";
            return false;
        }
        // Reached once per --prometheus, so a later URL replaces this one, but an earlier one that
        // fails the check has already ended the read.
        monitor.prometheusUrl = url;
    }
    // Judged after the loop because --check may come after the options that depend on it.
    if (monitor.checkOutputGiven && !monitor.check) {
        error = "--format and --output are for --check";
        return false;
    }
    return true;
}

// Masks nothing itself: the caller passes the word already in its shown form, as
// readMonitorOptions keeps it in strayUrl.
std::string strayUrlHint(const std::string& shownWord) {
    return "kovanleth: ignoring '" + shownWord + "'; did you mean --prometheus URL?";
}

// Walks the raw argv, not appArgs, so the common parser's options count too. The first foreign
// option is remembered and named in the message, wherever --check stands.
bool checkStandsAlone(int argc, char** argv, std::string& error) {
    bool check = false;
    std::string other;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--logic") break; // nothing after it is an option of the monitor
        if (arg == "--check") check = true;
        else if (arg == "--format" || arg == "--output") ++i; // the check's own, with their value
        else if (arg.rfind("--format=", 0) == 0 || arg.rfind("--output=", 0) == 0) continue;
        else if (other.empty() && (arg.rfind("--", 0) == 0 || arg == "-x")) other = arg; // other words are no options
    }
    if (!check || other.empty()) return true;
    const std::size_t equals = other.find('=');
    error = "--check cannot be combined with " + (equals == std::string::npos ? other : other.substr(0, equals));
    return false;
}

// Needs nothing but argv, so it can be asked before any options are parsed.
bool checkRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--logic") break;
        if (arg == "--check") return true;
    }
    return false;
}

void applyCommonOptions(const CommonOptions& options) {
    if (options.renderMode) renderModeSetting() = *options.renderMode;
    applyThemeStyle(options.theme);
}

void useMonitorDisplay(Display* display, const Theme* theme) {
    MonitorApp& a = monitorApp;
    a.theme = theme;
    a.display = display;
    a.screen = DefaultScreen(display);
    // Needs a.screen, set just above, for the colormap. Each colour channel is multiplied by 257
    // to fill X's 16-bit range (255 becomes 65535); with no theme, or when the colour cannot be
    // allocated, it is the white pixel.
    a.background = windowBackground(display, a.screen, theme);
}

void useMonitorScale(double chosen) {
    MonitorApp& a = monitorApp;
    // Without a display only the chosen scale and GDK_SCALE can decide. XResourceManagerString may
    // also return null, when the root window holds no resources.
    a.scale = chooseDisplayScale(chosen, a.display ? XResourceManagerString(a.display) : nullptr,
                                 std::getenv("GDK_SCALE"));
    windowScaleSetting() = a.scale;
    scaleSmoothStyle(a.scale);
}

Window createMonitorWindow(const CommonOptions& options) {
    MonitorApp& a = monitorApp;
    const int screenWidth = DisplayWidth(a.display, a.screen);
    const int screenHeight = DisplayHeight(a.display, a.screen);
    int x = 20;
    int y = 20;
    // Both lengths must be given; a width or height alone is ignored.
    const bool sizeChosen = options.width > 0 && options.height > 0;
    const WindowSize normal = monitorDefaultSize(a.scale);
    // The classic size at a large scale may not fit a small screen; with
    // its border and place it then just does.
    int width = sizeChosen ? options.width : std::min(normal.width, screenWidth - x - 2);
    // The 2 is the border's two edges. On a screen 600 high at scale 1, 680 is cut to 600 - 20 - 2
    // = 578. A size from the command line is not cut.
    int height = sizeChosen ? options.height : std::min(normal.height, screenHeight - y - 2);
    if (options.fullscreen) {
        // With its 1-pixel border the window then covers exactly the screen.
        x = 0;
        // Fullscreen also overrides a size from the command line.
        y = 0;
        width = screenWidth - 2;
        height = screenHeight - 2;
    }
    // On a tiny screen the subtraction can reach zero or less; X refuses a zero size, and a
    // negative one would turn huge in the unsigned cast.
    width = std::max(width, 1);
    height = std::max(height, 1);
    a.window = XCreateSimpleWindow(a.display, RootWindow(a.display, a.screen), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 1, BlackPixel(a.display, a.screen), a.background);
    // Noted before any ConfigureNotify arrives, so monitorWindowSize can give buildMonitorWindow
    // the size to lay out for.
    noteWindowSize(a.dc, a.window, width, height);

    // Null only when memory runs out; the window then goes without hints.
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        const WindowSize least = monitorMinimumSize(a.scale);
        hints->flags = PMinSize | PPosition | (sizeChosen ? USSize : PSize);
        // A minimum larger than the screen could never be shown whole, so it stops at the screen
        // less the border.
        hints->min_width = std::min(least.width, screenWidth - 2);
        hints->min_height = std::min(least.height, screenHeight - 2);
        hints->x = x;
        hints->y = y;
        hints->width = width;
        hints->height = height;
        XSetWMNormalHints(a.display, a.window, hints);
        XFree(hints);
    }
    if (options.fullscreen) {
        // A window manager places and decorates a plain window even when it
        // is the screen's size; this asks it for the screen itself.
        Atom fullscreen = XInternAtom(a.display, "_NET_WM_STATE_FULLSCREEN", False);
        // Must be set before the window is mapped: window managers read this property at mapping,
        // and later changes have to be asked for by a client message. Format 32 data is passed to
        // Xlib as longs, which an Atom is.
        XChangeProperty(a.display, a.window, XInternAtom(a.display, "_NET_WM_STATE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen), 1);
    }
    return a.window;
}

void showMonitorWindow() {
    MonitorApp& a = monitorApp;
    XStoreName(a.display, a.window, kWindowTitle);
    setWindowIdentity(a.display, a.window, kWindowTitle);
    // Selected before mapping, or the first Expose and MapNotify could be missed.
    XSelectInput(a.display, a.window, kMonitorInputMask);
    a.deleteAtom = XInternAtom(a.display, "WM_DELETE_WINDOW", False);
    // The atom stays in monitorApp so that the close message can be recognised when it arrives.
    XSetWMProtocols(a.display, a.window, &a.deleteAtom, 1);
    // Comes last, so the window manager finds title, identity and protocols in place when it takes
    // the window over.
    XMapWindow(a.display, a.window);
}

void buildMonitor(Window window) {
    MonitorApp& a = monitorApp;
    a.window = window;
    // The screen's shared default GC belongs to Xlib and must not be freed.
    a.gc = DefaultGC(a.display, a.screen);
    a.dc.display = a.display;
    a.dc.window = window;
    a.dc.drawable = window;
    a.dc.screen = a.screen;
    a.dc.gc = a.gc;
    // buildMonitorWindow adds its styles on each build, so a second build must start from an empty
    // list.
    a.dc.styles.clear();
    a.dc.activeStyle = 0;
    // Widgets come before actions: building assigns fresh widgets, which would wipe out callbacks
    // installed earlier.
    buildMonitorWindow();
    wireMonitorActions();
}
