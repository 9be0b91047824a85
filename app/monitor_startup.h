// The monitor's start-up between parsing the command line and the event loop,
// as the steps runMonitor takes in this order: hand the toolkit what the
// command line chose, take the display, create the window, show it, build
// the widgets. The tests and benchmarks that build the monitor in-process
// take the same steps, so they start it the way the program does. Main
// thread only.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "frame/command_line.h"
#include "stats/trim_check.h"

struct Theme;

// Everything the window asks to be told: keys, pointer (its leaving the
// window too), exposure and the window's own structure changes.
constexpr long kMonitorInputMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                   LeaveWindowMask | ExposureMask | StructureNotifyMask;

// What the common parser is told about the monitor: name, version, the help
// of its options ("--prometheus URL" and "--check", accepted for the monitor
// to read from appArgs) and the two extra log columns.
AppCommandLine monitorCommandLine();

// The monitor's own options, read from CommonOptions' appArgs.
struct MonitorOptions {
    std::string prometheusUrl; // empty: watch this machine's /proc/diskstats
    std::string netrcFile;       // "--netrc-file FILE": credentials by host (empty: ~/.netrc)
    std::string bearerTokenFile; // "--bearer-token-file FILE": a token for an authenticating proxy
    bool check = false;        // "--check": print the TRIM check and exit, no display
    CheckOutput checkOutput;   // "--format FORMAT", "--output FILE": how the check hands its report over
    bool checkOutputGiven = false;
    // The first word left on the command line that looks like a URL, as shown
    // (userinfo masked, escaped); empty when none. The monitor ignores such
    // words but prints strayUrlHint for it.
    std::string strayUrl;
    bool extended = false;     // "--extended" or "-x": iostat's extended discard figures
};

// "kovanleth: ignoring 'WORD'; did you mean --prometheus URL?" for the
// shown word.
std::string strayUrlHint(const std::string& shownWord);

// Reads "--check", "--extended" (or "-x"), "--prometheus URL" and "--prometheus=URL" (the last one
// wins), the fleet's "--netrc-file FILE" and "--bearer-token-file FILE", and the check's "--format FORMAT" and "--output FILE" (also with
// "="), from options.appArgs, up to a "--logic", and notes a stray URL-like
// word (one holding "://"). The URL must be http:// or https://; FORMAT
// text, json or openmetrics; the check's options need --check.
// RETURNS: false with error set to the message for reportUsageError; the
// message never shows the URL's user name or password.
bool readMonitorOptions(const CommonOptions& options, MonitorOptions& monitor, std::string& error);

// "--check" runs alone: with any other option than its own --format and
// --output (the parser has already answered "--help" and "--version" by
// then) it is a usage error.
// RETURNS: false with error set to the message for reportUsageError.
bool checkStandsAlone(int argc, char** argv, std::string& error);

// Whether the command line asks for "--check" (before any "--logic"). The
// check draws nothing, so the drawing settings of the environment
// (ORVANTIS_THEME, ORVANTIS_RENDER_MODE) play no part in it, a bad one included.
bool checkRequested(int argc, char** argv);

// Hands the toolkit what the command line chose: the render mode, when one
// was chosen (otherwise the toolkit reads ORVANTIS_RENDER_MODE on first use),
// and the smooth style of the chosen theme. Before the first frame.
void applyCommonOptions(const CommonOptions& options);

// Fills monitorApp's display, screen, theme and window background pixel.
void useMonitorDisplay(Display* display, const Theme* theme);

// Chooses monitorApp's scale: `chosen` (the command line's, 0 for none),
// else the Xft.dpi of the resources the display's root window holds, else
// GDK_SCALE, else 1 (toolkit/display_scale.h), and hands it to the toolkit
// with the smooth style's lengths scaled. After useMonitorDisplay and
// applyCommonOptions.
void useMonitorScale(double chosen);

// Creates monitorApp's window, not yet mapped, with a one-pixel black border
// and the background pixel: at (20, 20) the classic 960x680 at the scale (no
// larger than the screen), or the size options asks for; with
// "--fullscreen" the whole screen, asked of the window manager too. Its
// WM_NORMAL_HINTS give the layout's minimum size (no larger than the screen)
// and, for a size from the command line, say the user chose it.
Window createMonitorWindow(const CommonOptions& options);

// Names the window, gives it its identity (app/window_identity.h), selects
// kMonitorInputMask, asks the window manager for WM_DELETE_WINDOW instead of
// a kill, and maps the window.
void showMonitorWindow();

// Points the drawing context at the window, registers the styles, builds the
// widgets and installs their callbacks. The live watch is not started.
void buildMonitor(Window window);
