#include "app/monitor_layout.h"

#include <algorithm>
#include <cstring>

#include "toolkit/display_scale.h"
#include "toolkit/smooth_style.h"

namespace {

// The classic 1:1 layout, which every length below is taken from.
constexpr int kBaseWidth = 960;
constexpr int kBaseHeight = 680;
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
constexpr int kMargin = 20;          // left and right of every row
constexpr int kBaseContentWidth = kBaseWidth - 2 * kMargin;
constexpr int kTitleTop = 12;
constexpr int kStatusTop = 40;
constexpr int kLabelHeight = 26;
constexpr int kGraphTop = 70;
constexpr int kGraphHeight = 220;
constexpr int kGraphListGap = 10;
constexpr int kListHeight = 230;
constexpr int kListControlsGap = 15;
constexpr int kControlHeight = 34;
constexpr int kControlsBottomGap = 21;
constexpr int kBottomHeight = 28;
// Below the bottom line; a short window gives some of it up before the
// graph and the list get shorter.
constexpr int kBottomSpace = 52;
constexpr int kLeastBottomSpace = 20;
// The share of extra height the graph takes; the list takes the rest. A
// list shows few devices but a taller plot reads better.
constexpr double kGraphShareOfExtra = 0.6;

enum class ControlKind { Label, Entry, Check, Button };

// The control row, left to right: the gap before each control, its width
// and the caption it must show whole.
struct ControlSlot {
    ControlKind kind;
    int gapBefore;
    int width;
    const char* caption;
    LayoutBox MonitorLayout::*box;
};

constexpr ControlSlot kControlRow[] = {
    {ControlKind::Label, 0, 45, "Top:", &MonitorLayout::topLabel},
    {ControlKind::Entry, 5, 60, "", &MonitorLayout::countEntry},
    {ControlKind::Check, 15, 110, "Show all", &MonitorLayout::showAll},
    {ControlKind::Button, 15, 100, "Refresh", &MonitorLayout::refresh},
    {ControlKind::Button, 10, 80, "Stop", &MonitorLayout::stop},
    {ControlKind::Button, 10, 180, "Show example data", &MonitorLayout::example},
    {ControlKind::Button, 10, 165, "Run selftest", &MonitorLayout::selftest},
};
constexpr int kControlCount = static_cast<int>(sizeof kControlRow / sizeof kControlRow[0]);

// The widest padding a style puts around a text at this scale: the
// smooth style's, which grows with the corner radius (toolkit/shapes.cpp).
int widestTextPadding(double scale, int fontPixels) {
    const int radius = scaledLength(16, scale);
    return std::max(scaledLength(2, scale), roundHalfAway(std::min(std::max(radius, fontPixels),
                                                                   scaledLength(40, scale)) * 0.9));
}

// What a control needs for its caption: a button the caption between two
// paddings; a label the padding before it; a check button its box and gap.
int leastWidth(const ControlSlot& slot, double scale) {
    const FixedFont& font = fixedFontFor(scale);
    const int text = static_cast<int>(std::strlen(slot.caption)) * font.advance;
    const int pad = widestTextPadding(scale, font.pixelSize);
    switch (slot.kind) {
    case ControlKind::Label:
        return pad + text + scaledLength(2, scale);
    case ControlKind::Check:
        return scaledLength(23, scale) + text + scaledLength(2, scale);
    case ControlKind::Button:
        return 2 * pad + text;
    case ControlKind::Entry:
        break;
    }
    return 0;
}

// Places the row at `left`, `top` within `room` pixels: at its full size
// when it fits, otherwise every gap and width shrunk by one factor, except
// that no control gets narrower than its caption needs.
void layControlRow(MonitorLayout& layout, int left, int top, int room) {
    const double s = layout.scale;
    int full[kControlCount];
    int gaps[kControlCount];
    int least[kControlCount];
    int total = 0;
    for (int i = 0; i < kControlCount; ++i) {
        full[i] = scaledLength(kControlRow[i].width, s);
        gaps[i] = scaledLength(kControlRow[i].gapBefore, s);
        least[i] = std::min(full[i], leastWidth(kControlRow[i], s));
        total += full[i] + gaps[i];
    }
    int widths[kControlCount];
    int shownGaps[kControlCount];
    if (total <= room) {
        std::copy(full, full + kControlCount, widths);
        std::copy(gaps, gaps + kControlCount, shownGaps);
    } else {
        // Controls held at their least width leave the others less room;
        // a few turns settle which ones those are.
        bool held[kControlCount] = {};
        double factor = 1.0;
        for (int turn = 0; turn <= kControlCount; ++turn) {
            int fixed = 0;
            int shrinking = 0;
            for (int i = 0; i < kControlCount; ++i) {
                shrinking += gaps[i];
                if (held[i]) fixed += least[i];
                else shrinking += full[i];
            }
            factor = shrinking > 0 ? std::max(0.0, static_cast<double>(room - fixed) / shrinking) : 0.0;
            bool changed = false;
            for (int i = 0; i < kControlCount; ++i) {
                if (!held[i] && full[i] * factor < least[i]) {
                    held[i] = true;
                    changed = true;
                }
            }
            if (!changed) break;
        }
        for (int i = 0; i < kControlCount; ++i) {
            // Truncated, so rounding never pushes the row past its room.
            widths[i] = held[i] ? least[i] : std::max(least[i], static_cast<int>(full[i] * factor));
            shownGaps[i] = static_cast<int>(gaps[i] * factor);
        }
    }
    int x = left;
    for (int i = 0; i < kControlCount; ++i) {
        x += shownGaps[i];
        layout.*(kControlRow[i].box) = LayoutBox{x, top, widths[i], scaledLength(kControlHeight, s)};
        x += widths[i];
    }
}

} // namespace

WindowSize monitorDefaultSize(double scale) {
    return WindowSize{scaledLength(kBaseWidth, scale), scaledLength(kBaseHeight, scale)};
}

WindowSize monitorMinimumSize(double scale) {
    return WindowSize{scaledLength(kMinimumWidth, scale), scaledLength(kMinimumHeight, scale)};
}

MonitorLayout layoutMonitor(int width, int height, double scale) {
    MonitorLayout layout;
    const double s = scale > 0.0 ? scale : 1.0;
    auto len = [s](int length) { return scaledLength(length, s); };
    const WindowSize least = monitorMinimumSize(s);
    layout.width = std::max(width, least.width);
    layout.height = std::max(height, least.height);
    layout.scale = s;

    const int margin = len(kMargin);
    const int contentWidth = layout.width - 2 * margin;
    layout.title = LayoutBox{margin, len(kTitleTop), contentWidth, len(kLabelHeight)};
    layout.status = LayoutBox{margin, len(kStatusTop), contentWidth, len(kLabelHeight)};

    // The height left for the graph, the list and the space under the
    // bottom line, after the fixed rows.
    const int fixedBelow = len(kListControlsGap) + len(kControlHeight) + len(kControlsBottomGap) + len(kBottomHeight);
    const int room = layout.height - len(kGraphTop) - len(kGraphListGap) - fixedBelow;
    const int graphHeight = len(kGraphHeight);
    const int listHeight = len(kListHeight);
    const int classic = graphHeight + listHeight;
    const int bottomSpace = std::clamp(room - classic, len(kLeastBottomSpace), len(kBottomSpace));
    const int both = room - bottomSpace;
    int graph = graphHeight;
    if (both >= classic) {
        graph += roundHalfAway((both - classic) * kGraphShareOfExtra);
    } else {
        // Shorter: both give up height in the classic proportion.
        graph -= roundHalfAway(static_cast<double>(classic - both) * graphHeight / classic);
    }
    const int list = both - graph;

    layout.graph = LayoutBox{margin, len(kGraphTop), contentWidth, graph};
    const int listTop = layout.graph.top + graph + len(kGraphListGap);
    layout.devices = LayoutBox{margin, listTop, contentWidth, list};
    layout.listHeaderHeight = len(20);
    layout.listRowHeight = len(18);

    const int controlsTop = listTop + list + len(kListControlsGap);
    layControlRow(layout, margin, controlsTop, contentWidth);
    const int bottomTop = controlsTop + len(kControlHeight) + len(kControlsBottomGap);
    layout.bottomStatus = LayoutBox{margin, bottomTop, contentWidth, len(kBottomHeight)};
    layout.trimRun = LayoutBox{margin, bottomTop + len(kBottomHeight), contentWidth, len(kLeastBottomSpace)};
    return layout;
}

int layoutColumnWidth(const MonitorLayout& layout, int baseWidth) {
    return roundHalfAway(static_cast<double>(baseWidth) * layout.devices.width / kBaseContentWidth);
}
