// Button and check button behaviour without a display: which presses,
// releases and keys are taken, what they do to pressed/focused/checked, and
// the order in which the callbacks run. Check box placement arithmetic.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "widgets/button.h"
#include "toolkit/toolkit_settings.h"

#include "toolkit/smooth_style.h"

namespace {

// X11 keysym values. Keypad Enter has a keysym of its own, 0xff8d, which the key table below uses
// to show that it is not taken as Return.
constexpr KeySym kReturn = 0xff0d;
constexpr KeySym kSpace = 0x20;
constexpr KeySym kTab = 0xff09;

// The monitor's "Refresh" button and "Show all" check button geometry.
Button refreshButton() { return makeButton(270, 545, 100, 34); }
// Spans x 145 to 255 and y 545 to 579, so the presses at (150, 560) below land on it and the
// release at x 400 does not.
CheckButton showAll() { return makeCheckButton(145, 545, 110, 34); }

// Smooth drawing changes the hit test; every test starts and ends with it off.
struct SmoothOff : ::testing::Test {
    // The variable has to be cleared before the settings are read again, because
    // readToolkitSettings works from the environment and its result replaces the shared settings.
    void SetUp() override {
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
    // The style and the settings are shared by the whole process, so a test that turns rounding on
    // or sets the variable would otherwise change the hit test for whatever runs after it.
    void TearDown() override {
        smoothStyle = SmoothStyle{};
        unsetenv("ORVANTIS_ROUNDED");
        toolkitSettings() = readToolkitSettings();
    }
};

using ButtonPressRule = SmoothOff;
using ButtonReleaseRule = SmoothOff;
using ButtonKeys = SmoothOff;
using CheckButtonRelease = SmoothOff;
using CheckButtonToggle = SmoothOff;

} // namespace

TEST(ButtonConstruction, Defaults) {
    Button b = refreshButton();
    EXPECT_EQ(b.base.className, "GtkButton");
    EXPECT_EQ(b.base.caption, "Button");
    // Edges are stored rather than sizes: 270 + 100 = 370, and 545 + 34 = 579 for the bottom.
    EXPECT_EQ(b.base.right, 370);
    EXPECT_EQ(b.base.bottom, 579);
    EXPECT_TRUE(b.base.visible && b.base.enabled);
    EXPECT_FALSE(b.base.focused || b.base.pressed);
    EXPECT_EQ(b.disabledTextColour, (Rgb{140, 140, 140}));
    EXPECT_FALSE(b.onClick);

    CheckButton c = showAll();
    EXPECT_EQ(c.base.className, "GtkCheckButton");
    EXPECT_EQ(c.base.caption, "Check me");
    // A new check button starts ticked. The tests below build on this: the first toggle reports
    // false, and an untouched button still reads true.
    EXPECT_TRUE(c.checked);
    EXPECT_FALSE(c.inconsistent);
    EXPECT_EQ(c.boxOnRight, 0);
    EXPECT_EQ(c.disabledTextColour, (Rgb{140, 140, 140}));
    EXPECT_EQ(c.boxColour, (Rgb{255, 255, 255}));
    EXPECT_FALSE(c.onClick);
    EXPECT_FALSE(c.onToggled);
}

// Both kinds take presses by the same rule.
TEST_F(ButtonPressRule, WhichPressesAreTaken) {
    // One table drives both kinds. The rectangle is 270..370 by 545..579 with all four edges
    // inside, so x 370 is taken and x 371 is not.
    struct Case {
        const char* what;
        bool visible;
        bool enabled;
        int x;
        int y;
        int pointerButton;
        bool taken;
    } cases[] = {
        {"button 1 inside", true, true, 300, 560, 1, true},
        {"exactly on right and bottom", true, true, 370, 579, 1, true},
        {"exactly on left and top", true, true, 270, 545, 1, true},
        {"one past right", true, true, 371, 560, 1, false},
        {"one past bottom", true, true, 300, 580, 1, false},
        {"button 3 inside passes through", true, true, 300, 560, 3, false},
        {"button 2 inside", true, true, 300, 560, 2, false},
        {"disabled", true, false, 300, 560, 1, false},
        {"invisible", false, true, 300, 560, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Button b = refreshButton();
        b.base.visible = c.visible;
        b.base.enabled = c.enabled;
        EXPECT_EQ(pressButton(b, c.x, c.y, c.pointerButton), c.taken);
        // A taken press sets both pressed and focused, and a refused one sets neither. The button
        // is built anew for each row, so no flag carries over from the row before.
        EXPECT_EQ(b.base.pressed, c.taken);
        EXPECT_EQ(b.base.focused, c.taken);

        // Uses the push button's rectangle instead of showAll's, so that the coordinates in the
        // table mean the same for both kinds.
        CheckButton k = makeCheckButton(270, 545, 100, 34);
        k.base.visible = c.visible;
        k.base.enabled = c.enabled;
        EXPECT_EQ(pressCheckButton(k, c.x, c.y, c.pointerButton), c.taken);
        EXPECT_EQ(k.base.pressed, c.taken);
        EXPECT_EQ(k.base.focused, c.taken);
        EXPECT_TRUE(k.checked); // a press alone never toggles
    }
}

TEST_F(ButtonPressRule, RoundedCornersMissOnlyWithSmoothDrawing) {
    smoothStyle.enabled = true;
    Button b = makeButton(0, 0, 110, 34);
    // With a corner radius of 8 the arc centre is (8, 8). The point (0, 0) lies 8 away on both
    // axes, and 64 + 64 = 128 exceeds 64, so it misses.
    EXPECT_FALSE(pressButton(b, 0, 0, 1));
    EXPECT_TRUE(pressButton(b, 8, 0, 1)); // top edge past the corner arc
    // Smooth drawing stays enabled in the style here. The variable alone, once the settings are
    // read again, makes the corner count as part of the button.
    setenv("ORVANTIS_ROUNDED", "off", 1);
    toolkitSettings() = readToolkitSettings();
    Button plain = makeButton(0, 0, 110, 34);
    EXPECT_TRUE(pressButton(plain, 0, 0, 1));
}

TEST_F(ButtonReleaseRule, ClickOnlyWhenReleasedOnTheButton) {
    // consumed and clicks are separate results: a release at x 500 still belongs to the button
    // that was pressed, so it is consumed and ends the press, but it runs no click.
    struct Case {
        const char* what;
        bool pressFirst;
        bool visibleAtRelease;
        int x;
        int y;
        int pointerButton;
        bool consumed;
        int clicks;
        bool pressedAfter;
    } cases[] = {
        {"press and release inside", true, true, 320, 560, 1, true, 1, false},
        {"released off the button cancels", true, true, 500, 560, 1, true, 0, false},
        {"released on the far edge", true, true, 370, 579, 1, true, 1, false},
        {"hidden while pressed", true, false, 320, 560, 1, true, 0, false},
        {"button 3 release leaves the press", true, true, 320, 560, 3, false, 0, true},
        {"no press in progress", false, true, 320, 560, 1, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Button b = refreshButton();
        int clicks = 0;
        b.onClick = [&] { ++clicks; };
        if (c.pressFirst) {
            ASSERT_TRUE(pressButton(b, 300, 560, 1));
        }
        // Visibility changes only after the press, since a hidden button refuses presses and the
        // assertion above would stop the test.
        b.base.visible = c.visibleAtRelease;
        EXPECT_EQ(releaseButton(b, c.x, c.y, c.pointerButton), c.consumed);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(b.base.pressed, c.pressedAfter);
        EXPECT_EQ(b.base.focused, c.pressFirst); // focus is never taken away
    }
}

// Calling an empty std::function throws std::bad_function_call, so each path that can end in
// onClick is run here with no callback installed: release, direct activation and key.
TEST_F(ButtonReleaseRule, EmptyCallbackIsSkipped) {
    Button b = refreshButton();
    ASSERT_TRUE(pressButton(b, 300, 560, 1));
    EXPECT_TRUE(releaseButton(b, 300, 560, 1));
    activateButton(b);
    // The earlier press left the button focused, so Return is accepted and gets as far as the
    // missing callback.
    buttonKeyPress(b, kReturn);
}

TEST_F(ButtonKeys, ReturnAndSpaceOnlyWhileFocusedAndEnabled) {
    struct Case {
        const char* what;
        bool focused;
        bool enabled;
        bool visible;
        KeySym key;
        bool taken;
    } cases[] = {
        {"Return", true, true, true, kReturn, true},
        {"space", true, true, true, kSpace, true},
        {"other key", true, true, true, kTab, false},
        {"keypad Enter is not Return", true, true, true, 0xff8d, false},
        {"not focused", false, true, true, kReturn, false},
        {"focused but disabled", true, false, true, kReturn, false},
        {"hidden but focused still reacts", true, true, false, kSpace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Button b = refreshButton();
        // Flags are set directly because a press gives no focus to a disabled or hidden button,
        // and the table needs both of those states combined with focus.
        b.base.focused = c.focused;
        b.base.enabled = c.enabled;
        b.base.visible = c.visible;
        int clicks = 0;
        b.onClick = [&] { ++clicks; };
        EXPECT_EQ(buttonKeyPress(b, c.key), c.taken);
        EXPECT_EQ(clicks, c.taken ? 1 : 0);

        CheckButton k = showAll();
        k.base.focused = c.focused;
        k.base.enabled = c.enabled;
        k.base.visible = c.visible;
        int toggles = 0;
        k.onToggled = [&](bool) { ++toggles; };
        EXPECT_EQ(checkButtonKeyPress(k, c.key), c.taken);
        EXPECT_EQ(toggles, c.taken ? 1 : 0);
        // The button starts checked, so a key that is taken leaves it unchecked and a refused key
        // leaves it as it was.
        EXPECT_EQ(k.checked, !c.taken);
    }
}

TEST_F(CheckButtonRelease, OtherButtonKeepsThePressUntilButtonOne) {
    CheckButton k = showAll();
    std::vector<bool> toggled;
    k.onToggled = [&](bool now) { toggled.push_back(now); };

    EXPECT_EQ(releaseCheckButton(k, 150, 560, 1), CheckRelease::NotForThis);

    ASSERT_TRUE(pressCheckButton(k, 150, 560, 1));
    // Differs from releaseButton, which returns false for the same button 3 release. Here the
    // event is swallowed while the press goes on, and the result tells the caller that no repaint
    // is needed.
    EXPECT_EQ(releaseCheckButton(k, 150, 560, 3), CheckRelease::ConsumedNoRepaint);
    EXPECT_TRUE(k.base.pressed);
    EXPECT_TRUE(toggled.empty());

    EXPECT_EQ(releaseCheckButton(k, 150, 560, 1), CheckRelease::Consumed);
    EXPECT_FALSE(k.base.pressed);
    EXPECT_EQ(toggled, (std::vector<bool>{false}));

    // The button 1 release above ended the press, so a second one finds nothing in progress and is
    // not claimed.
    EXPECT_EQ(releaseCheckButton(k, 150, 560, 1), CheckRelease::NotForThis);
}

TEST_F(CheckButtonRelease, ReleaseOffTheWidgetDoesNotToggle) {
    CheckButton k = showAll();
    int toggles = 0;
    k.onToggled = [&](bool) { ++toggles; };
    ASSERT_TRUE(pressCheckButton(k, 150, 560, 1));
    // x 400 is beyond the right edge at 255. The release still ends the press, but checked keeps
    // its value and no callback runs.
    EXPECT_EQ(releaseCheckButton(k, 400, 560, 1), CheckRelease::Consumed);
    EXPECT_FALSE(k.base.pressed);
    EXPECT_TRUE(k.base.focused);
    EXPECT_TRUE(k.checked);
    EXPECT_EQ(toggles, 0);

    ASSERT_TRUE(pressCheckButton(k, 150, 560, 1));
    // Hiding the widget in mid-press works like releasing off it, because an invisible widget is
    // never hit.
    k.base.visible = false;
    EXPECT_EQ(releaseCheckButton(k, 150, 560, 1), CheckRelease::Consumed);
    EXPECT_EQ(toggles, 0);
}

TEST_F(CheckButtonToggle, OnToggledWithNewValueRunsBeforeOnClick) {
    CheckButton k = showAll();
    k.inconsistent = true;
    // Both callbacks append to one list, which makes their relative order visible and not just
    // their counts.
    std::vector<std::string> calls;
    k.onToggled = [&](bool now) { calls.push_back(now ? "toggled(true)" : "toggled(false)"); };
    k.onClick = [&] { calls.push_back("click"); };

    toggleCheckButton(k);
    EXPECT_FALSE(k.checked);
    EXPECT_FALSE(k.inconsistent);
    toggleCheckButton(k);
    EXPECT_TRUE(k.checked);
    // onToggled receives the value after the change, so the first toggle of a ticked button
    // reports false. Each toggle adds two entries, with click second.
    EXPECT_EQ(calls, (std::vector<std::string>{"toggled(false)", "click", "toggled(true)", "click"}));

    CheckButton bare = showAll();
    toggleCheckButton(bare); // no callbacks installed
    EXPECT_FALSE(bare.checked);
}

TEST_F(CheckButtonToggle, UncheckReportsOnlyARealChange) {
    CheckButton k = showAll();
    k.inconsistent = true;
    std::vector<bool> toggled;
    int clicks = 0;
    k.onToggled = [&](bool now) { toggled.push_back(now); };
    k.onClick = [&] { ++clicks; };

    // Unchecking clears the inconsistent mark and reports false through onToggled, but unlike a
    // toggle it does not run onClick.
    uncheckCheckButton(k);
    EXPECT_FALSE(k.checked);
    EXPECT_FALSE(k.inconsistent);
    EXPECT_EQ(toggled, (std::vector<bool>{false}));

    k.inconsistent = true; // stays: nothing happens on an unchecked button
    uncheckCheckButton(k);
    EXPECT_EQ(toggled.size(), 1u);
    EXPECT_TRUE(k.inconsistent);
    EXPECT_EQ(clicks, 0);
}

TEST(CheckBoxPlacement, BoxLeftOrRightCentredVertically) {
    struct Case {
        const char* what;
        int top;
        int height;
        std::int32_t boxOnRight;
        CheckBoxGeometry expected; // boxLeft, boxTop, boxRight, midY, captionX
    } cases[] = {
        {"monitor geometry, box left", 545, 34, 0, {147, 554, 162, 561, 168}},
        {"box right", 545, 34, 1, {238, 554, 253, 561, 147}},
        {"even spare height", 0, 25, 0, {147, 5, 162, 12, 168}},
        // (10 - 15) / 2 truncates towards zero: -2, not -3.
        {"shorter than the box", 100, 10, 0, {147, 98, 162, 105, 168}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CheckButton k = makeCheckButton(145, c.top, 110, c.height);
        k.boxOnRight = c.boxOnRight;
        const CheckBoxGeometry g = checkBoxGeometry(k);
        EXPECT_EQ(g.boxLeft, c.expected.boxLeft);
        EXPECT_EQ(g.boxTop, c.expected.boxTop);
        EXPECT_EQ(g.boxRight, c.expected.boxRight);
        EXPECT_EQ(g.midY, c.expected.midY);
        EXPECT_EQ(g.captionX, c.expected.captionX);
    }
}
