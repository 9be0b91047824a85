// The monitor's layout as arithmetic: over a table of window sizes and
// scales no two widgets overlap, nothing leaves a window at or above the
// minimum size, the classic size at scale 1 gives the classic rectangles,
// and the graph, the list and the control row grow and shrink the way a
// resized window should.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/monitor_layout.h"
#include "toolkit/display_scale.h"

namespace {

struct Named {
    const char* name;
    LayoutBox box;
};

std::vector<Named> boxes(const MonitorLayout& l) {
    return {{"title", l.title},       {"status", l.status},   {"graph", l.graph},       {"devices", l.devices},
            {"topLabel", l.topLabel}, {"countEntry", l.countEntry}, {"showAll", l.showAll}, {"refresh", l.refresh},
            {"stop", l.stop},         {"example", l.example}, {"selftest", l.selftest}, {"bottomStatus", l.bottomStatus}};
}

// Right and bottom exclusive: touching edges do not overlap.
bool overlap(const LayoutBox& a, const LayoutBox& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

std::string describe(const LayoutBox& b) {
    return std::to_string(b.left) + "," + std::to_string(b.top) + " " + std::to_string(b.width) + "x" +
           std::to_string(b.height);
}

struct Size {
    int width;
    int height;
};

const Size kSizes[] = {{960, 680}, {640, 480}, {1280, 800}, {1920, 1200}, {3840, 2160}};
const double kScales[] = {1.0, 1.5, 2.0};

std::string caseName(Size size, double scale) {
    return std::to_string(size.width) + "x" + std::to_string(size.height) + " at scale " + std::to_string(scale);
}

TEST(MonitorLayout, NoOverlapsAndNothingOutsideTheWindowAtAnySizeAndScale) {
    for (const Size size : kSizes) {
        for (const double scale : kScales) {
            const std::string name = caseName(size, scale);
            const MonitorLayout layout = layoutMonitor(size.width, size.height, scale);
            const WindowSize least = monitorMinimumSize(scale);
            const bool fits = size.width >= least.width && size.height >= least.height;
            const std::vector<Named> all = boxes(layout);
            for (std::size_t i = 0; i < all.size(); ++i) {
                const LayoutBox& b = all[i].box;
                EXPECT_GT(b.width, 0) << name << ": " << all[i].name;
                EXPECT_GT(b.height, 0) << name << ": " << all[i].name;
                if (fits) {
                    EXPECT_GE(b.left, 0) << name << ": " << all[i].name << " " << describe(b);
                    EXPECT_GE(b.top, 0) << name << ": " << all[i].name << " " << describe(b);
                    EXPECT_LE(b.left + b.width, size.width) << name << ": " << all[i].name << " " << describe(b);
                    EXPECT_LE(b.top + b.height, size.height) << name << ": " << all[i].name << " " << describe(b);
                }
                for (std::size_t j = i + 1; j < all.size(); ++j)
                    EXPECT_FALSE(overlap(b, all[j].box)) << name << ": " << all[i].name << " " << describe(b)
                                                         << " and " << all[j].name << " " << describe(all[j].box);
            }
            // The list's columns, widened or narrowed with it, still fit in it.
            int columns = 0;
            for (int base : {140, 150, 100, 170, 160}) columns += layoutColumnWidth(layout, base);
            EXPECT_LE(columns, layout.devices.width) << name;
        }
    }
}

TEST(MonitorLayout, ClassicSizeAtScaleOneIsTheClassicLayout) {
    const MonitorLayout l = layoutMonitor(960, 680, 1.0);
    struct Case {
        const char* name;
        LayoutBox got;
        LayoutBox want;
    };
    const Case cases[] = {
        {"title", l.title, {20, 12, 920, 26}},           {"status", l.status, {20, 40, 920, 26}},
        {"graph", l.graph, {20, 70, 920, 220}},          {"devices", l.devices, {20, 300, 920, 230}},
        {"topLabel", l.topLabel, {20, 545, 45, 34}},     {"countEntry", l.countEntry, {70, 545, 60, 34}},
        {"showAll", l.showAll, {145, 545, 110, 34}},     {"refresh", l.refresh, {270, 545, 100, 34}},
        {"stop", l.stop, {380, 545, 80, 34}},            {"example", l.example, {470, 545, 180, 34}},
        {"selftest", l.selftest, {660, 545, 165, 34}},   {"bottomStatus", l.bottomStatus, {20, 600, 920, 28}},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.got), describe(c.want)) << c.name;
    EXPECT_EQ(l.listHeaderHeight, 20);
    EXPECT_EQ(l.listRowHeight, 18);
    const int classicColumns[] = {140, 150, 100, 170, 160};
    for (int base : classicColumns) EXPECT_EQ(layoutColumnWidth(l, base), base);
}

TEST(MonitorLayout, SizesScaleWithTheFactor) {
    struct Case {
        double scale;
        WindowSize normal;
        WindowSize least;
    };
    const Case cases[] = {{1.0, {960, 680}, {640, 480}}, {1.5, {1440, 1020}, {960, 720}}, {2.0, {1920, 1360}, {1280, 960}},
                          {3.0, {2880, 2040}, {1920, 1440}}};
    for (const Case& c : cases) {
        EXPECT_EQ(monitorDefaultSize(c.scale).width, c.normal.width) << c.scale;
        EXPECT_EQ(monitorDefaultSize(c.scale).height, c.normal.height) << c.scale;
        EXPECT_EQ(monitorMinimumSize(c.scale).width, c.least.width) << c.scale;
        EXPECT_EQ(monitorMinimumSize(c.scale).height, c.least.height) << c.scale;
        // The default size at a scale is the classic layout with every length scaled.
        const MonitorLayout scaled = layoutMonitor(c.normal.width, c.normal.height, c.scale);
        const MonitorLayout classic = layoutMonitor(960, 680, 1.0);
        const std::vector<Named> a = boxes(scaled);
        const std::vector<Named> b = boxes(classic);
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i].box.left, b[i].box.left * c.scale, 2.0 * c.scale) << c.scale << " " << a[i].name;
            EXPECT_NEAR(a[i].box.top, b[i].box.top * c.scale, 2.0 * c.scale) << c.scale << " " << a[i].name;
            EXPECT_NEAR(a[i].box.width, b[i].box.width * c.scale, 2.0 * c.scale) << c.scale << " " << a[i].name;
            EXPECT_NEAR(a[i].box.height, b[i].box.height * c.scale, 2.0 * c.scale) << c.scale << " " << a[i].name;
        }
    }
}

// Taller and wider windows give the graph and the list more room, the
// graph the larger share of the height; the control row and the bottom
// line stay right under the list at the left, at their own size.
TEST(MonitorLayout, LargerWindowsGrowTheGraphAndTheList) {
    for (const double scale : kScales) {
        const MonitorLayout classic = layoutMonitor(monitorDefaultSize(scale).width, monitorDefaultSize(scale).height, scale);
        for (const Size size : kSizes) {
            const MonitorLayout l = layoutMonitor(size.width, size.height, scale);
            const std::string name = caseName(size, scale);
            if (size.width < classic.width || size.height < classic.height) continue;
            const int graphGain = l.graph.height - classic.graph.height;
            const int listGain = l.devices.height - classic.devices.height;
            EXPECT_GE(listGain, 0) << name;
            EXPECT_GE(graphGain, listGain) << name;
            EXPECT_EQ(l.graph.width, size.width - 2 * scaledLength(20, scale)) << name;
            EXPECT_EQ(l.devices.width, l.graph.width) << name;
            EXPECT_GE(layoutColumnWidth(l, 140), layoutColumnWidth(classic, 140)) << name;
            // Anchored: the same distance under the list, the same size, at the left.
            EXPECT_EQ(l.topLabel.left, classic.topLabel.left) << name;
            EXPECT_EQ(l.refresh.width, classic.refresh.width) << name;
            EXPECT_EQ(l.selftest.left, classic.selftest.left) << name;
            EXPECT_EQ(l.refresh.top - (l.devices.top + l.devices.height),
                      classic.refresh.top - (classic.devices.top + classic.devices.height))
                << name;
            EXPECT_EQ(l.bottomStatus.top - l.refresh.top, classic.bottomStatus.top - classic.refresh.top) << name;
            // The room under the bottom line does not grow: the graph and the
            // list take it all (a pixel may go either way in the rounding of
            // the scaled lengths).
            EXPECT_NEAR(size.height - (l.bottomStatus.top + l.bottomStatus.height),
                        classic.height - (classic.bottomStatus.top + classic.bottomStatus.height), 1)
                << name;
        }
    }
}

// Shorter and narrower windows down to the minimum: the graph and the list
// lose height, the row gets narrower, and every step up in size gives as
// much room or more.
TEST(MonitorLayout, SmallerWindowsShrinkSteadily) {
    for (const double scale : kScales) {
        const WindowSize least = monitorMinimumSize(scale);
        const WindowSize normal = monitorDefaultSize(scale);
        MonitorLayout previous = layoutMonitor(least.width, least.height, scale);
        for (int step = 1; step <= 40; ++step) {
            const int w = least.width + (normal.width - least.width) * step / 40;
            const int h = least.height + (normal.height - least.height) * step / 40;
            const MonitorLayout l = layoutMonitor(w, h, scale);
            const std::string name = std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(scale);
            EXPECT_GE(l.graph.height, previous.graph.height) << name;
            EXPECT_GE(l.devices.height, previous.devices.height) << name;
            EXPECT_GE(l.selftest.left + l.selftest.width, previous.selftest.left + previous.selftest.width) << name;
            EXPECT_LE(l.selftest.left + l.selftest.width, w - scaledLength(20, scale)) << name;
            // Still room for a header and a few rows.
            EXPECT_GE(l.devices.height, l.listHeaderHeight + 4 * l.listRowHeight) << name;
            previous = l;
        }
        const MonitorLayout smallest = layoutMonitor(least.width, least.height, scale);
        EXPECT_LT(smallest.example.width, normal.width) << scale;
        EXPECT_LT(smallest.graph.height, layoutMonitor(normal.width, normal.height, scale).graph.height) << scale;
    }
}

// Below the minimum the layout is the minimum's, cut off by the window.
TEST(MonitorLayout, BelowTheMinimumKeepsTheMinimumLayout) {
    for (const double scale : kScales) {
        const WindowSize least = monitorMinimumSize(scale);
        const MonitorLayout atLeast = layoutMonitor(least.width, least.height, scale);
        for (const Size tiny : {Size{200, 150}, Size{least.width - 1, least.height}, Size{least.width, 300}}) {
            const MonitorLayout l = layoutMonitor(tiny.width, tiny.height, scale);
            const std::vector<Named> a = boxes(l);
            const std::vector<Named> b = boxes(atLeast);
            for (std::size_t i = 0; i < a.size(); ++i)
                EXPECT_EQ(describe(a[i].box), describe(b[i].box)) << caseName(tiny, scale) << " " << a[i].name;
        }
    }
}

} // namespace
