// Label line layout without a display: mnemonic markers and word wrap
// (null fonts measure 8 pixels per byte, and the inset is 2 without smooth
// drawing).
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "widgets/label.h"

#include "toolkit/smooth_style.h"

namespace {

Label labelWith(const std::string& caption, int width) {
    Label label = makeLabel(0, 0, width, 26);
    setLabelText(label, caption);
    return label;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(LabelConstruction, Defaults) {
    Label label = makeLabel(20, 40, 920, 26);
    EXPECT_EQ(label.base.className, "GtkLabel");
    EXPECT_EQ(label.base.caption, "Label");
    EXPECT_EQ(label.base.right, 940);
    EXPECT_EQ(label.base.bottom, 66);
    EXPECT_DOUBLE_EQ(label.xAlign, 0.0);
    EXPECT_DOUBLE_EQ(label.yAlign, 0.5);
    EXPECT_FALSE(label.wrap);
    EXPECT_FALSE(label.selectable);
    EXPECT_TRUE(label.useMnemonic);
    EXPECT_EQ(label.selectionStart, -1);
    EXPECT_EQ(label.selectionEnd, -1);
    EXPECT_EQ(label.disabledTextColour, (Rgb{140, 140, 140})); // no theme chosen
    EXPECT_EQ(label.selectionColour, (Rgb{160, 190, 230}));
}

TEST(LabelText, SettingTextClearsTheSelection) {
    Label label = labelWith("abc", 100);
    label.selectionStart = 1;
    label.selectionEnd = 2;
    setLabelText(label, "new");
    EXPECT_EQ(label.base.caption, "new");
    EXPECT_EQ(label.selectionStart, -1);
    EXPECT_EQ(label.selectionEnd, -1);
}

TEST(LabelLayout, MnemonicMarkers) {
    struct Case {
        std::string caption;
        bool useMnemonic;
        std::string shown;
    } cases[] = {
        {"Fish && Chips", true, "Fish & Chips"},
        {"&Refresh", true, "Refresh"},
        {"Re&fresh", true, "Refresh"},
        {"Stop&", true, "Stop"},
        {"a&&&b", true, "a&b"},
        {"&&&&", true, "&&"},
        {"&", true, ""},
        {"Fish && &Chips&", false, "Fish && &Chips&"},
    };
    for (const Case& c : cases) {
        Label label = labelWith(c.caption, 400);
        label.useMnemonic = c.useMnemonic;
        EXPECT_EQ(layoutLabelLines(label, Style{}), Lines{c.shown}) << c.caption;
    }
}

TEST(LabelLayout, WithoutWrapLongTextStaysOneLine) {
    Label label = labelWith("a caption far wider than its label", 40);
    EXPECT_EQ(layoutLabelLines(label, Style{}), Lines{"a caption far wider than its label"});
}

TEST(LabelLayout, WrapBreaksAtSpaces) {
    smoothStyle = SmoothStyle{}; // plain: inset 2 on both sides
    struct Case {
        std::string caption;
        int width;
        Lines lines;
    } cases[] = {
        // 60 wide leaves 56 px = 7 bytes per line.
        {"hello world", 60, {"hello", "world"}},
        {"ab cd", 60, {"ab cd"}},
        {"abcdefghij x", 60, {"abcdefghij", "x"}}, // an over-wide word is never broken
        {"x abcdefghij", 60, {"x", "abcdefghij"}},
        {"a  b", 60, {"a  b"}}, // the empty word between two spaces is kept
        {"one two three", 100, {"one two", "three"}},
        {"", 60, {""}},
        {"&Open file", 60, {"Open", "file"}}, // markers removed before measuring
    };
    for (const Case& c : cases) {
        Label label = labelWith(c.caption, c.width);
        label.wrap = true;
        EXPECT_EQ(layoutLabelLines(label, Style{}), c.lines) << c.caption;
    }
}

std::vector<std::array<int, 4>> corners(const std::vector<FrameArea>& boxes) {
    std::vector<std::array<int, 4>> out;
    for (const FrameArea& b : boxes) out.push_back({b.left, b.top, b.right, b.bottom});
    return out;
}

// The boxes are kept from one frame to the next; whatever they are worked
// out from that changes must give the boxes of a label made that way afresh.
TEST(LabelBoxes, KeptBoxesFollowEveryChange) {
    DrawContext dc; // no display and no styles: null fonts, 8 pixels per byte
    const std::vector<std::pair<const char*, void (*)(Label&)>> changes = {
        {"caption", [](Label& l) { setLabelText(l, "a longer text than before"); }},
        {"same length caption", [](Label& l) { setLabelText(l, "two wordz"); }},
        {"moved", [](Label& l) { l.base.left += 7, l.base.right += 7; }},
        {"narrower", [](Label& l) { l.base.right -= 60; }},
        {"lower", [](Label& l) { l.base.top += 3, l.base.bottom += 9; }},
        {"wrapped", [](Label& l) { l.wrap = true; }},
        {"right aligned", [](Label& l) { l.xAlign = 1.0; }},
        {"top aligned", [](Label& l) { l.yAlign = 0.0; }},
        {"mnemonic kept", [](Label& l) { l.useMnemonic = false; }},
        {"hidden", [](Label& l) { l.base.visible = false; }},
    };
    for (const auto& [what, change] : changes) {
        Label label = labelWith("two &words", 100);
        label.base.bottom = 80;
        const auto before = corners(labelLineBoxes(dc, label));
        EXPECT_EQ(corners(labelLineBoxes(dc, label)), before) << what << ": asked twice";
        change(label);
        Label fresh = label;
        fresh.boxesMemo = LabelBoxesMemo{};
        EXPECT_EQ(corners(labelLineBoxes(dc, label)), corners(labelLineBoxes(dc, fresh))) << what;
    }
}
