// What the start-up hands on to the toolkit from the command line: the
// render mode it chose (or none, and then ORVANTIS_RENDER_MODE decides) and
// the smooth style of the chosen theme. Each case parses and applies the
// options as runMonitor does before it opens the display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/monitor_startup.h"
#include "frame/command_line.h"
#include "frame/themes.h"
#include "support/command_line_support.h"
#include "toolkit/render_setting.h"
#include "toolkit/smooth_style.h"

namespace {

using Parsed = testsupport::ParsedCommandLine;

Parsed parse(const std::vector<std::string>& args) {
    Parsed parsed = testsupport::parseCommandLine(args, monitorCommandLine());
    if (parsed.status == ParseStatus::Continue) applyCommonOptions(parsed.options);
    return parsed;
}

std::string join(const std::vector<std::string>& args) { return testsupport::joinArgs(args); }

// The parser and the toolkit keep process-wide state; every test starts from
// the defaults.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        testsupport::clearCommandLineState();
        smoothStyle = SmoothStyle{};
        renderModeSetting() = RenderMode::retained;
    }
};

TEST_F(ParserTest, RenderModeFromTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        RenderMode mode;
        bool prerender;
    };
    const Case cases[] = {
        {{"--render-mode", "immediate"}, RenderMode::immediate, false},
        {{"--render-mode=dirty"}, RenderMode::dirty, false},
        {{"--render-mode", "retained"}, RenderMode::retained, false},
        {{"--render-mode", "prerender"}, RenderMode::retained, true},
        {{"--prerender"}, RenderMode::retained, true},
        {{"--prerender", "--render-mode", "immediate"}, RenderMode::retained, true},
        {{"--render-mode", "dirty", "--render-mode", "immediate"}, RenderMode::immediate, false},
    };
    for (const Case& c : cases) {
        renderModeSetting() = RenderMode::dirty;
        if (c.mode == RenderMode::dirty) renderModeSetting() = RenderMode::immediate;
        Parsed p = parse(c.args);
        ASSERT_EQ(p.status, ParseStatus::Continue) << join(c.args) << p.err;
        EXPECT_EQ(renderModeSetting(), c.mode) << join(c.args);
        EXPECT_EQ(p.options.prerenderRequested, c.prerender) << join(c.args);
    }
}

TEST_F(ParserTest, RenderModeLeftAloneWithoutOptions) {
    renderModeSetting() = RenderMode::dirty;
    Parsed p = parse({"--fullscreen"});
    ASSERT_EQ(p.status, ParseStatus::Continue);
    EXPECT_EQ(renderModeSetting(), RenderMode::dirty);
    EXPECT_FALSE(p.options.prerenderRequested);
}

TEST_F(ParserTest, ChosenThemeIsAppliedToTheSmoothStyle) {
    Parsed p = parse({"--theme", "solarized-light"});
    ASSERT_EQ(p.status, ParseStatus::Continue);
    EXPECT_EQ(currentTheme, findTheme("solarized-light"));
    EXPECT_TRUE(smoothStyle.enabled);
    EXPECT_DOUBLE_EQ(smoothStyle.shadowOpacity, 0.18);

    reset();
    p = parse({});
    ASSERT_EQ(p.status, ParseStatus::Continue);
    EXPECT_EQ(p.options.theme, nullptr);
    EXPECT_EQ(currentTheme, nullptr);
    EXPECT_FALSE(smoothStyle.enabled);
}

TEST_F(ParserTest, ThemeFromTheEnvironment) {
    setenv("ORVANTIS_THEME", "gruvbox-dark", 1);
    Parsed p = parse({});
    ASSERT_EQ(p.status, ParseStatus::Continue);
    EXPECT_EQ(p.options.theme, findTheme("gruvbox-dark"));
    EXPECT_EQ(currentTheme, findTheme("gruvbox-dark"));
    EXPECT_TRUE(smoothStyle.enabled);

    // The command line wins, and then the variable is not even looked at.
    reset();
    setenv("ORVANTIS_THEME", "no-such-theme", 1);
    p = parse({"--theme=nord"});
    ASSERT_EQ(p.status, ParseStatus::Continue) << p.err;
    EXPECT_EQ(p.options.theme, findTheme("nord"));

    reset();
    setenv("ORVANTIS_THEME", "", 1);
    p = parse({});
    ASSERT_EQ(p.status, ParseStatus::Continue);
    EXPECT_EQ(p.options.theme, nullptr);
}

// Without a mode on the command line the first use reads ORVANTIS_RENDER_MODE,
// once per process, so each case runs in a freshly started copy of this test
// program.
class RenderModeEnvironment : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RenderModeEnvironment, CommandLineOverridesAndAbsenceDefers) {
    struct Case {
        std::vector<std::string> args;
        int mode;
    };
    const Case cases[] = {{{}, 1}, {{"--render-mode", "immediate"}, 0}, {{"--prerender"}, 2}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("ORVANTIS_RENDER_MODE", "dirty", 1);
                unsetenv("ORVANTIS_THEME");
                if (parse(c.args).status != ParseStatus::Continue) std::_Exit(99);
                std::_Exit(static_cast<int>(renderModeSetting()));
            },
            ::testing::ExitedWithCode(c.mode), "")
            << join(c.args);
    }
}

} // namespace
