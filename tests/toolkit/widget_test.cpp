// Widget construction and the rounded pointer hit test, without a display.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include "toolkit/widget.h"

#include <cstdlib>

#include "toolkit/smooth_style.h"
#include "toolkit/toolkit_settings.h"

namespace {

struct HitTest : ::testing::Test {
    void SetUp() override {
        smoothStyle = SmoothStyle{};
        smoothStyle.enabled = true;
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
    void TearDown() override {
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
};

} // namespace

TEST(WidgetConstruction, StoresEdgesAndCommonDefaults) {
    Widget w = makeWidget(20, 30, 110, 34, "GtkButton", "Button");
    EXPECT_EQ(w.left, 20);
    EXPECT_EQ(w.top, 30);
    EXPECT_EQ(w.right, 130);
    EXPECT_EQ(w.bottom, 64);
    EXPECT_EQ(w.className, "GtkButton");
    EXPECT_EQ(w.caption, "Button");
    EXPECT_TRUE(w.styleName.empty());
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.enabled);
    EXPECT_FALSE(w.focused);
    EXPECT_FALSE(w.pressed);
}

TEST_F(HitTest, EdgesBelongToTheRectangle) {
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {
        {110, 17, true}, {111, 17, false}, {55, 34, true}, {55, 35, false},
        {0, 17, true},   {-1, 17, false},  {55, 0, true},  {55, -1, false},
    };
    for (bool smooth : {true, false}) {
        smoothStyle.enabled = smooth;
        for (const Case& c : cases) {
            EXPECT_EQ(hitTestRounded(c.x, c.y, 0, 0, 110, 34, 8), c.inside)
                << c.x << "," << c.y << " smooth " << smooth;
        }
    }
}

TEST_F(HitTest, SmoothCornersOutsideTheQuarterCircleMiss) {
    Widget button = makeWidget(0, 0, 110, 34, "GtkButton", "Button");
    EXPECT_EQ(hitRadius(button), 8);
    EXPECT_FALSE(pointerOnWidget(button, 0, 0));
    EXPECT_FALSE(pointerOnWidget(button, 110, 34));
    EXPECT_FALSE(pointerOnWidget(button, 2, 2));  // (6,6) from the arc centre: 72 > 64
    EXPECT_TRUE(pointerOnWidget(button, 3, 3));   // 50 <= 64
    EXPECT_TRUE(pointerOnWidget(button, 0, 8));   // on the straight left edge
    EXPECT_TRUE(pointerOnWidget(button, 102, 0)); // arc start on the top edge

    setenv("ORVANTIS_ROUNDED", "off", 1);
    toolkitSettings() = readToolkitSettings();

    EXPECT_TRUE(pointerOnWidget(button, 0, 0));
    setenv("ORVANTIS_ROUNDED", "OFF", 1);
    toolkitSettings() = readToolkitSettings(); // only the exact words switch it off
    EXPECT_FALSE(pointerOnWidget(button, 0, 0));
}

TEST_F(HitTest, RadiusIsCutToHalfTheShorterSide) {
    // A 20-high widget with a requested radius of 50 behaves as radius 10.
    EXPECT_FALSE(hitTestRounded(0, 0, 0, 0, 100, 20, 50));
    EXPECT_TRUE(hitTestRounded(3, 3, 0, 0, 100, 20, 50));  // 49 <= 100
    EXPECT_TRUE(hitTestRounded(50, 0, 0, 0, 100, 20, 50)); // straight top edge
    EXPECT_TRUE(hitTestRounded(0, 0, 0, 0, 100, 20, 0));
}

TEST_F(HitTest, InvisibleWidgetIsNeverHit) {
    Widget w = makeWidget(0, 0, 110, 34, "GtkButton", "Button");
    w.visible = false;
    EXPECT_FALSE(pointerOnWidget(w, 55, 17));
}
