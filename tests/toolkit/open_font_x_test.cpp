// Opening a core font by name on the real X server: the font XLoadQueryFont
// would give, with the same metrics and the same glyphs, and null without an
// X error for a name the server does not have.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <string>
#include <vector>

#include "support/patient_display.h"
#include "support/test_support.h"
#include "toolkit/open_font.h"

namespace {

int errorsSeen = 0;
int countError(Display*, XErrorEvent*) {
    ++errorsSeen;
    return 0;
}

struct OpenFontX : ::testing::Test {
    Display* display = nullptr;
    XErrorHandler before = nullptr;
    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        errorsSeen = 0;
        before = XSetErrorHandler(countError);
    }
    void TearDown() override {
        if (!display) return;
        XSync(display, False);
        XSetErrorHandler(before);
        XCloseDisplay(display);
    }
    std::string fontName(XFontStruct* font) {
        unsigned long atom = 0;
        if (!XGetFontProperty(font, XA_FONT, &atom)) return "";
        char* name = XGetAtomName(display, static_cast<Atom>(atom));
        std::string text = name ? name : "";
        if (name) XFree(name);
        return text;
    }
    // A text drawn with the font into a pixmap of its own, read back.
    std::vector<char> drawn(XFontStruct* font, const std::string& text) {
        const int width = 160, height = 24;
        const int screen = DefaultScreen(display);
        Pixmap pixmap = XCreatePixmap(display, RootWindow(display, screen), width, height,
                                      static_cast<unsigned>(DefaultDepth(display, screen)));
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XSetForeground(display, gc, BlackPixel(display, screen));
        XFillRectangle(display, pixmap, gc, 0, 0, width, height);
        XSetForeground(display, gc, WhitePixel(display, screen));
        XSetFont(display, gc, font->fid);
        XDrawString(display, pixmap, gc, 2, 18, text.data(), static_cast<int>(text.size()));
        std::vector<char> pixels = testsupport::windowPixels(display, pixmap, width, height);
        XFreeGC(display, gc);
        XFreePixmap(display, pixmap);
        return pixels;
    }
};

} // namespace

TEST_F(OpenFontX, OpensTheFontXLoadQueryFontOpensWithItsMetricsAndGlyphs) {
    const char* const names[] = {
        "-misc-fixed-medium-r-normal--13-*", // a pattern ending in "-*"
        "-misc-fixed-bold-r-normal--13-*",
        "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", // a whole name
        "fixed",                                                    // an alias
        "*-fixed-medium-r-*--13-*",                                 // wildcards in the middle
    };
    for (const char* name : names) {
        XFontStruct* expected = XLoadQueryFont(display, name);
        if (!expected) {
            ADD_FAILURE() << "the server has no font " << name;
            continue;
        }
        XFontStruct* font = openFont(display, name);
        ASSERT_NE(font, nullptr) << name;
        EXPECT_EQ(fontName(font), fontName(expected)) << name;
        EXPECT_EQ(font->ascent, expected->ascent) << name;
        EXPECT_EQ(font->descent, expected->descent) << name;
        EXPECT_EQ(font->min_char_or_byte2, expected->min_char_or_byte2) << name;
        EXPECT_EQ(font->max_char_or_byte2, expected->max_char_or_byte2) << name;
        EXPECT_EQ(font->default_char, expected->default_char) << name;
        EXPECT_EQ(font->max_bounds.width, expected->max_bounds.width) << name;
        const std::string text = "Discard 12.5 MB/s Agjy|";
        EXPECT_EQ(XTextWidth(font, text.data(), static_cast<int>(text.size())),
                  XTextWidth(expected, text.data(), static_cast<int>(text.size())))
            << name;
        EXPECT_EQ(drawn(font, text), drawn(expected, text)) << name;
        XFreeFont(display, font);
        XFreeFont(display, expected);
    }
    XSync(display, False);
    EXPECT_EQ(errorsSeen, 0);
}

// A name the server does not have is an answer: null, and no error reaches
// the program's error handler, as with XLoadQueryFont; the connection goes on.
TEST_F(OpenFontX, ANameTheServerDoesNotHaveGivesNullWithoutAnError) {
    const char* const names[] = {"-nosuch-font-medium-r-normal--13-*", "no such font", ""};
    for (const char* name : names) EXPECT_EQ(openFont(display, name), nullptr) << '"' << name << '"';
    XSync(display, False);
    EXPECT_EQ(errorsSeen, 0);
    XFontStruct* after = openFont(display, "fixed");
    ASSERT_NE(after, nullptr);
    XFreeFont(display, after);
    EXPECT_EQ(openFont(display, nullptr), nullptr);
}
