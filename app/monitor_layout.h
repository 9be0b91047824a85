// Where the monitor's widgets go in a window of a given size at a
// given scale: pure arithmetic, size and scale in, rectangles out. The
// window builds its widgets from it and lays them out again whenever the
// window manager gives it another size. At 960 x 680 and scale 1 it is the
// window's classic layout to the pixel. Larger, the graph and the device
// list grow (the graph taking the larger share of the extra height, the
// list's columns widening with it) while the control row and the bottom line
// stay under them at the left; smaller, down to the minimum size (640 x 480
// at scale 1), the graph and the list get shorter and the row narrower, its
// captions still whole. Below the minimum the layout is that of the minimum
// size, and the window cuts it off.
#pragma once

struct LayoutBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct MonitorLayout {
    int width = 0;  // the size laid out: the window's, at least the minimum
    int height = 0;
    double scale = 1.0;
    LayoutBox title;
    LayoutBox status;
    LayoutBox graph;
    LayoutBox devices;
    // The control row, left to right.
    LayoutBox topLabel;
    LayoutBox countEntry;
    LayoutBox showAll;
    LayoutBox refresh;
    LayoutBox stop;
    LayoutBox example;
    LayoutBox selftest;
    LayoutBox bottomStatus;
    // The last trim run's line, in the space under the bottom line that
    // every size keeps.
    LayoutBox trimRun;
    int listHeaderHeight = 20;
    int listRowHeight = 18;
};

// 960 x 680 at scale 1.
WindowSize monitorDefaultSize(double scale);
// 640 x 480 at scale 1.
WindowSize monitorMinimumSize(double scale);

MonitorLayout layoutMonitor(int width, int height, double scale);

// A list column `baseWidth` pixels wide in the classic layout, widened or
// narrowed with the list: in proportion to the list's width.
int layoutColumnWidth(const MonitorLayout& layout, int baseWidth);
