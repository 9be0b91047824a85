// The frame's background fill as rectangles that do not overlap: against a
// pixel-by-pixel reading of "in some area, in no area taken out, inside the
// bounds", for a table of layouts a frame's damage takes and for random ones
// (the seed is printed; KOVANLETH_RECTS_SEED replays one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "toolkit/back_buffer.h"

namespace {

constexpr int kSide = 48;

bool inAny(const std::vector<FrameArea>& areas, int x, int y) {
    for (const FrameArea& a : areas)
        if (a.left <= x && x < a.right && a.top <= y && y < a.bottom) return true;
    return false;
}

// Each pixel of the grid: how many rectangles cover it, against 1 where it
// should be filled and 0 elsewhere.
void expectCoverage(const std::vector<FrameArea>& areas, const std::vector<FrameArea>& minus, const FrameArea& bounds) {
    const std::vector<XRectangle> rects = disjointRectangles(areas, minus, bounds);
    std::vector<int> count(static_cast<std::size_t>(kSide * kSide), 0);
    for (const XRectangle& r : rects) {
        ASSERT_GT(r.width, 0);
        ASSERT_GT(r.height, 0);
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) {
                ASSERT_TRUE(x >= 0 && x < kSide && y >= 0 && y < kSide) << x << "," << y;
                ++count[static_cast<std::size_t>(y * kSide + x)];
            }
    }
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool inside = x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
            const int wanted = inside && inAny(areas, x, y) && !inAny(minus, x, y) ? 1 : 0;
            ASSERT_EQ(count[static_cast<std::size_t>(y * kSide + x)], wanted) << "pixel " << x << "," << y;
        }
}

} // namespace

TEST(DisjointRectangles, CoverEachPixelOfTheFillOnce) {
    const FrameArea all{0, 0, kSide, kSide};
    struct Case {
        const char* what;
        std::vector<FrameArea> areas;
        std::vector<FrameArea> minus;
        FrameArea bounds;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, all},
        {"one area", {{3, 4, 20, 9}}, {}, all},
        {"the same area twice (a layer where it was and is)", {{3, 4, 20, 9}, {3, 4, 20, 9}}, {}, all},
        {"overlapping areas", {{2, 2, 30, 12}, {10, 8, 40, 30}, {0, 25, 12, 47}}, {}, all},
        {"touching areas", {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 10, 20, 20}}, {}, all},
        {"a moved body taken out", {{0, 0, 48, 30}, {5, 20, 40, 40}}, {{4, 5, 44, 25}}, all},
        {"all taken out", {{5, 5, 20, 20}}, {{0, 0, 48, 48}}, all},
        {"past the bounds", {{-10, -5, 60, 8}, {40, 30, 90, 90}}, {{-3, -3, 2, 2}}, FrameArea{0, 0, 44, 40}},
        {"empty areas", {{5, 5, 5, 20}, {8, 9, 3, 12}}, {}, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectCoverage(c.areas, c.minus, c.bounds);
    }
}

TEST(DisjointRectangles, RandomLayoutsCoverEachPixelOnce) {
    unsigned long long seed = std::random_device{}();
    if (const char* s = std::getenv("KOVANLETH_RECTS_SEED"); s && *s) seed = std::strtoull(s, nullptr, 0);
    std::printf("disjoint rectangles: KOVANLETH_RECTS_SEED=%llu\n", seed);
    std::mt19937_64 random(seed);
    auto coordinate = [&random] { return static_cast<int>(random() % (kSide + 8)) - 4; };
    auto area = [&] {
        const int x1 = coordinate();
        const int x2 = coordinate();
        const int y1 = coordinate();
        const int y2 = coordinate();
        return FrameArea{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        std::vector<FrameArea> areas(random() % 7);
        std::vector<FrameArea> minus(random() % 3);
        for (FrameArea& a : areas) a = area();
        for (FrameArea& a : minus) a = area();
        expectCoverage(areas, minus, FrameArea{0, 0, kSide, kSide});
        if (HasFatalFailure()) return;
    }
}

namespace {

// The region the X library makes of the areas, one union a rectangle.
Region unitedByTheLibrary(const std::vector<FrameArea>& areas, const FrameArea& bounds) {
    Region region = XCreateRegion();
    for (const FrameArea& a : areas) {
        const int left = std::max(a.left, bounds.left);
        const int top = std::max(a.top, bounds.top);
        const int right = std::min(a.right, bounds.right);
        const int bottom = std::min(a.bottom, bounds.bottom);
        if (left >= right || top >= bottom) continue;
        XRectangle r{static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(right - left),
                     static_cast<unsigned short>(bottom - top)};
        XUnionRectWithRegion(&r, region, region);
    }
    return region;
}

} // namespace

// A region built at once from the areas' disjoint rectangles must be the one
// the library's unions make, rectangle for rectangle (the library keeps a
// region in its fewest bands), for layouts a frame's damage takes and random
// ones, inside the window and across the whole 16-bit plane. The seed is printed;
// KOVANLETH_REGION_SEED replays one.
TEST(RegionOfAreas, IsTheRegionTheLibraryUnionsMake) {
    unsigned long long seed = std::random_device{}();
    if (const char* s = std::getenv("KOVANLETH_REGION_SEED"); s && *s) seed = std::strtoull(s, nullptr, 0);
    std::printf("region of areas: KOVANLETH_REGION_SEED=%llu\n", seed);
    std::mt19937_64 random(seed);
    std::vector<std::vector<FrameArea>> layouts = {
        {},
        {{3, 4, 20, 9}},
        {{3, 4, 20, 9}, {3, 4, 20, 9}},
        {{2, 2, 30, 12}, {10, 8, 40, 30}, {0, 25, 12, 47}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 10, 20, 20}},
        {{-40000, -5, 60000, 8}, {40, 30, 90, 90}},
        {{5, 5, 5, 20}, {8, 9, 3, 12}},
    };
    auto coordinate = [&random] { return static_cast<int>(random() % 70) - 6; };
    for (int round = 0; round < 400; ++round) {
        std::vector<FrameArea> areas(random() % 12);
        for (FrameArea& a : areas) {
            const int x1 = coordinate(), x2 = coordinate(), y1 = coordinate(), y2 = coordinate();
            a = FrameArea{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        }
        layouts.push_back(areas);
    }
    for (const FrameArea& bounds : {FrameArea{0, 0, 48, 48}, FrameArea{-32768, -32768, 32767, 32767}}) {
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            SCOPED_TRACE("layout " + std::to_string(i) + ", seed " + std::to_string(seed));
            Region built = regionOfAreas(layouts[i], bounds);
            Region united = unitedByTheLibrary(layouts[i], bounds);
            ASSERT_NE(built, nullptr);
            // The library compares regions rectangle by rectangle: the same
            // rectangles, which XSetRegion sends as the clip.
            EXPECT_TRUE(XEqualRegion(built, united));
            XDestroyRegion(built);
            XDestroyRegion(united);
            if (HasFailure()) return;
        }
    }
}
