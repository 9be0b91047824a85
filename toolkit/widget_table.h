// The widget table of a window: one entry per widget, in painting (stacking)
// order, each with what the frame painter needs (toolkit/frame_painter.h)
// and the widget's input handlers, and the one router that hands X input to
// the widgets through it. Each widget kind builds its own entry (labelEntry,
// buttonEntry, graphEntry, ...); the window lists its widgets once, giving
// each its place in the key order. Main thread only. Routing only changes
// fields; each route function says whether the window needs a new frame.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/frame_painter.h"

// What a release did to the widget it was offered to.
enum class ReleaseTaken {
    NotForThis,        // offer it to the next
    Taken,             // taken: a new frame is due
    TakenWithoutFrame, // taken, nothing to show: it goes no further
};

// A widget's input handlers; empty ones take nothing of their kind.
struct WidgetInput {
    std::function<bool(int x, int y)> hitTest;                        // the pointer is on the widget
    std::function<bool(KeySym keysym, const std::string& text)> key;  // true: taken
    std::function<bool(int x, int y, int button)> press;              // asked when hitTest holds
    std::function<ReleaseTaken(int x, int y, int button)> release;
    std::function<bool(int x, int y)> motion; // true: this widget follows the pointer now
    // The pointer left the window: true when the widget showed something
    // that follows the pointer (a crosshair), which is gone now.
    std::function<bool()> leave;
};

struct WidgetEntry {
    PaintEntry paint;
    WidgetInput input;
    // The widget's place in the key order (1 first), which keys, releases,
    // pointer motions and the pointer's leaving follow; 0: it takes none of
    // them.
    int keyOrder = 0;
};

using WidgetTable = std::vector<WidgetEntry>;

// The entry with its place in the key order.
WidgetEntry inKeyOrder(WidgetEntry entry, int place);

// The painter's table: the paint parts of the entries, in their order.
std::vector<PaintEntry> paintEntries(const WidgetTable& table);

// A key goes to the widgets in key order; the first that takes it ends the
// routing (true). None: false.
bool routeKey(WidgetTable& table, KeySym keysym, const std::string& text);
// A press goes to the frontmost widget under the pointer that has a press
// handler (the table walked from its end): its answer.
bool routePress(WidgetTable& table, int x, int y, int button);
// A release goes to the widgets in key order until one takes it: true when
// that one asks for a frame.
bool routeRelease(WidgetTable& table, int x, int y, int button);
// A motion goes to the first widget in key order that follows the pointer
// now. Every motion over the window asks for a frame: true.
bool routeMotion(WidgetTable& table, int x, int y);
// The pointer's leaving the window goes to every widget in key order: true
// when any of them showed something that follows the pointer.
bool routeLeave(WidgetTable& table);
