// The monitor's process-wide objects (display, window, drawing context, the
// widgets at their places, their table) and the frame painter. Built once by
// main; everything here belongs to the main thread. The background worker
// never touches it.
#pragma once

#include <X11/Xlib.h>

#include <utility>
#include <vector>

#include "app/monitor_actions.h"
#include "app/monitor_layout.h"
#include "stats/fleet.h"
#include "stats/watch.h"
#include "toolkit/frame_painter.h"
#include "toolkit/draw_context.h"
#include "toolkit/widget_table.h"
#include "widgets/button.h"
#include "widgets/graph.h"
#include "widgets/label.h"
#include "widgets/list_view.h"
#include "widgets/text_entry.h"

struct Theme;

struct MonitorApp {
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    Atom deleteAtom = 0;
    DrawContext dc;               // what every paint takes: the window, its GC, styles and back buffer
    const Theme* theme = nullptr; // copied from the command line right after parsing
    int connection = -1;          // the X connection's descriptor, watched by select
    unsigned long background = 0; // the window's background pixel, which every frame starts from
    unsigned long framesPainted = 0;
    bool frameDue = false; // something changed since the last frame (requestFrame)
    WidgetTable widgets;  // the widgets' table, filled by buildMonitorWindow
    // Each widget of the table with its box of the layout (layOutMonitorWindow).
    std::vector<std::pair<Widget*, LayoutBox MonitorLayout::*>> placements;
    FramePainter painter; // its paint parts, and the frames' history
    double scale = 1.0;   // of the whole window, chosen at start-up
    // The window size the widgets are laid out for, and their layout.
    WindowSize laidOutFor;
    MonitorLayout layout;
    // The list's columns as built, at their 1:1 widths: every layout widens
    // or narrows them from these.
    std::vector<ListColumn> baseColumns;
    GraphedView graphed; // the graphed device and the times of the graph's samples
    SelftestRun selftest; // between its two readings
    // The fleet's failure that lasts, so that a server that stays down (or
    // slow, or wrong) gives one line, not one a second, even when the
    // figures in its messages change; the status label shows every one.
    FleetHealth fleetHealth;
};

// The most characters the "Top:" entry takes.
constexpr int kCountEntryMaxLength = 8;

// The widgets in creation (and painting) order, the line of the last
// trim run last.
struct MonitorWidgets {
    bool built = false;
    Label title;
    Label status;
    Graph graph;
    ListView devices;
    Label topLabel;
    TextEntry countEntry;
    CheckButton showAll;
    Button refresh;
    Button stop;
    Button example;
    Button selftest;
    Label bottomStatus;
    // The last trim run seen live, on a line of its own below the rest;
    // empty (and so nothing painted) until the first run ends.
    Label trimRun;
};

extern MonitorApp monitorApp;
extern MonitorWidgets monitor;

// The window's background pixel: the theme's background colour (8-bit
// components widened by 257), or white without a theme or when the colour
// cannot be allocated.
unsigned long windowBackground(Display* display, int screen, const Theme* theme);

// Registers the "default" and "dark" styles and builds the widgets with their
// texts and theme colours, laid out for the window's size (monitorLayoutSize).
// Needs monitorApp's display, window, gc and drawing context.
void buildMonitorWindow();

// The size the window has as its creation and its ConfigureNotify events
// told it (toolkit/back_buffer.h); when the back buffer knows none, the size
// the widgets were last laid out for, or before any the classic size at the
// window's scale.
WindowSize monitorWindowSize();

// Places the widgets (rectangles, list columns, row heights) by
// The device list's column of a fleet's verdicts: its title and its width
// at the base size.
constexpr const char* kVerdictColumn = "VERDICT";
constexpr int kVerdictColumnWidth = 96;

// Shows or hides the list's VERDICT column (a fleet answer with or without
// kovanleth's verdicts), last after the others; its cells are the rows'
// sixth (eighth with --extended).
void showVerdictColumn(bool shown);

// layoutMonitor for a window of this size at monitorApp's scale; their
// contents and state stay as they are.
void layOutMonitorWindow(WindowSize size);

// Brings the window up to date with the widgets' fields and shows the result
// in one step, after laying the widgets out again when the window's size
// changed since the last layout, through paintFrame (toolkit/frame_painter.h) with the table
// buildMonitorWindow made: in immediate mode, and whenever the back buffer
// does not hold the frame the window shows, the whole frame is composed from
// the window background up, every built widget painted in fixed order;
// otherwise only where a widget changed since the last frame. Before the
// widgets are built it shows the bare background. The pixels are those of a
// frame composed whole.
void renderFrame();

// Marks the window as needing a frame. The actions and the input routing
// only mark it; the main loop paints once per turn, after the events of the
// turn and a due sample are handled (paintDueFrame).
void requestFrame();

// Paints one frame (renderFrame) when one was asked for since the last.
// RETURNS: whether it painted one.
bool paintDueFrame();

// Forgets what earlier frames were painted from, so the next frame is
// composed whole. For a fresh connection to the X server: the kept pixmap of
// an old one is dropped, not freed.
void resetFrameHistory();
