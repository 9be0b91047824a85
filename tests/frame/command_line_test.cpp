// The common command line: parsing rules, messages and the theme fallback,
// tested on the parser directly and on the real binary (started without a
// display, so a successful parse ends in exit 1). What the start-up hands on
// to the toolkit is tested in tests/app/monitor_startup_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "frame/themes.h"
#include "support/command_line_support.h"
#include "support/test_support.h"

namespace {

const std::vector<std::string> kCleanEnvironment = {"DISPLAY", "ORVANTIS_THEME", "ORVANTIS_RENDER_MODE",
                                                    "ORVANTIS_ROUNDED"};

AppCommandLine monitorApp() {
    AppCommandLine app;
    app.appName = "kovanleth";
    app.appVersion = "1.0.0";
    app.appOptionsHelp = "app options:\n"
                         "  --prometheus URL       watch the hosts a Prometheus server scrapes with\n"
                         "                         node_exporter (http:// or https://, user:password@ ok);\n"
                         "                         --logging still logs this machine's own sector totals\n"
                         "  --netrc-file FILE      with --prometheus: user name and password from FILE\n"
                         "                         (default ~/.netrc) instead of the URL, which ps shows\n"
                         "  --bearer-token-file FILE  with --prometheus: send the token in FILE\n"
                         "  --check                tell whether TRIM works on each device (no GUI): exit 0\n"
                         "                         all working, unsupported or unused; 3 idle or blocked; 4 unknown\n"
                         "  --format FORMAT        with --check: text (default), json, or openmetrics for\n"
                         "                         node_exporter's textfile collector\n"
                         "  --output FILE          with --check: write the report to FILE atomically\n"
                         "  -x, --extended         also what discards cost, as iostat -x: D/s, DRQM/s,\n"
                         "                         %DRQM, D_AWAIT, DAREQ-SZ in the table; D_AWAIT and\n"
                         "                         DAREQ-SZ in the list, all five in the selected row's tooltip";
    app.acceptedAppOptions = {"--prometheus", "--prometheus=", "--netrc-file", "--netrc-file=", "--bearer-token-file",
                              "--bearer-token-file=", "--check", "--format", "--format=", "--output", "--output=",
                              "--extended"};
    app.logColumns = {"disk_read_sectors", "disk_write_sectors"};
    return app;
}

std::string monitorUsage() { return testsupport::readFile(testsupport::fixturePath("frame-usage.txt")); }
std::string themeList() { return testsupport::readFile(testsupport::fixturePath("frame-theme-list.txt")); }

using Parsed = testsupport::ParsedCommandLine;

Parsed parse(const std::vector<std::string>& args, const AppCommandLine& app = monitorApp()) {
    return testsupport::parseCommandLine(args, app);
}

std::string join(const std::vector<std::string>& args) { return testsupport::joinArgs(args); }

testsupport::RunResult runMonitorBinary(const std::vector<std::string>& args,
                                        const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> argv = {testsupport::binaryPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = kCleanEnvironment;
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return testsupport::runProgram(argv, env);
}

// The parser writes process-wide state; every test starts from the defaults.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        testsupport::clearCommandLineState();
    }
};

TEST_F(ParserTest, GeometryBounds) {
    struct Case {
        std::vector<std::string> args;
        int width;
        int height;
    };
    const Case cases[] = {
        {{"--geometry", "200x150"}, 200, 150},
        {{"--geometry", "7680x4320"}, 7680, 4320},
        {{"--geometry=640x480"}, 640, 480},
        {{"--geometry", "300x200", "--geometry=1024x768"}, 1024, 768},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.status, ParseStatus::Continue) << join(c.args) << p.err;
        EXPECT_EQ(p.options.width, c.width) << join(c.args);
        EXPECT_EQ(p.options.height, c.height) << join(c.args);
    }
}

TEST_F(ParserTest, IntervalValues) {
    struct Case {
        std::vector<std::string> args;
        double seconds;
    };
    const Case cases[] = {
        {{}, 5.0},
        {{"--interval", "0.25"}, 0.25},
        {{"--interval=2"}, 2.0},
        {{"--interval", " 3"}, 3.0},  // leading blanks are part of strtod's syntax
        {{"--interval", "1e1"}, 10.0},
        {{"--interval", "9", "--interval", "0.5"}, 0.5},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.status, ParseStatus::Continue) << join(c.args) << p.err;
        EXPECT_DOUBLE_EQ(p.options.intervalSeconds, c.seconds) << join(c.args);
    }
}

TEST_F(ParserTest, ScaleFactors) {
    struct Case {
        std::vector<std::string> args;
        double scale; // 0: not chosen
    };
    const Case cases[] = {
        {{}, 0.0},
        {{"--scale", "1"}, 1.0},
        {{"--scale=1.5"}, 1.5},
        {{"--scale", "2"}, 2.0},
        {{"--scale", "2.0"}, 2.0},
        {{"--scale=3"}, 3.0},
        {{"--scale", "3", "--scale", "1.5"}, 1.5},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.status, ParseStatus::Continue) << join(c.args) << p.err;
        EXPECT_DOUBLE_EQ(p.options.scale, c.scale) << join(c.args);
    }
}

TEST_F(ParserTest, ValuesAreTakenWhateverTheyLookLike) {
    Parsed p = parse({"--screenshot", "--verbose"});
    ASSERT_EQ(p.status, ParseStatus::Continue) << p.err;
    EXPECT_EQ(p.options.screenshotPath, "--verbose");
    EXPECT_EQ(p.options.verbosity, 0);

    p = parse({"--logging=a=b.csv", "--screenshot=x.png", "--screenshot", "y.png"});
    ASSERT_EQ(p.status, ParseStatus::Continue) << p.err;
    EXPECT_EQ(p.options.loggingPath, "a=b.csv");
    EXPECT_EQ(p.options.screenshotPath, "y.png");
}

TEST_F(ParserTest, FlagsAndLastOccurrenceWins) {
    Parsed p = parse({"--verbose", "--fullscreen", "--quiet"});
    ASSERT_EQ(p.status, ParseStatus::Continue);
    EXPECT_EQ(p.options.verbosity, -1);
    EXPECT_TRUE(p.options.fullscreen);
    p = parse({"--quiet", "--verbose"});
    EXPECT_EQ(p.options.verbosity, 1);
    EXPECT_FALSE(p.options.fullscreen);

    p = parse({"--theme", "nord", "--theme=dracula"});
    ASSERT_EQ(p.status, ParseStatus::Continue);
    EXPECT_EQ(p.options.theme, findTheme("dracula"));
    EXPECT_EQ(currentTheme, findTheme("dracula"));
}

TEST_F(ParserTest, ArgumentsLeftToTheApplication) {
    AppCommandLine app = monitorApp();
    app.acceptedAppOptions = {"--alpha", "--beta="};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> appArgs;
    };
    const Case cases[] = {
        {{"word", "-", "-x", "--alpha", "--beta=3"}, {"word", "-", "-x", "--alpha", "--beta=3"}},
        {{"a", "--logic", "--help", "--bogus", "--theme"}, {"a", "--logic", "--help", "--bogus", "--theme"}},
        {{"--verbose", "--logic"}, {"--logic"}},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args, app);
        ASSERT_EQ(p.status, ParseStatus::Continue) << join(c.args) << p.err;
        EXPECT_EQ(p.options.appArgs, c.appArgs) << join(c.args);
        EXPECT_EQ(p.out, "");
    }
    for (const char* refused : {"--alphax", "--beta", "--alpha=1"}) {
        Parsed p = parse({refused}, app);
        EXPECT_EQ(p.status, ParseStatus::Failed) << refused;
        EXPECT_EQ(p.err.rfind(std::string("error: unknown option ") + refused + "\n", 0), 0u) << p.err;
    }
}

TEST_F(ParserTest, UnknownThemeClearsTheField) {
    Parsed p = parse({"--theme", "nord", "--theme", "Nord"});
    EXPECT_EQ(p.status, ParseStatus::Failed);
    EXPECT_EQ(p.options.theme, nullptr);
    EXPECT_EQ(p.err, "error: unknown theme 'Nord'\n" + themeList());
    EXPECT_EQ(p.out, "");
}

TEST_F(ParserTest, AppWithoutLogColumns) {
    AppCommandLine app;
    app.appName = "tool";
    app.appVersion = "2.1";
    const std::string usage =
        "usage: tool [common options] [app options]\n"
        "common options:\n"
        "  --help                 show this help and exit 0 (no GUI)\n"
        "  --version              print app name + version and exit 0\n"
        "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
        "  --theme=<name>         same; ORVANTIS_THEME env fallback, CLI wins\n"
        "  --geometry WxH         window size, 200x150..7680x4320\n"
        "  --fullscreen           fullscreen window\n"
        "  --scale FACTOR         1|1.5|2|3 for the whole window (default: Xft.dpi/96,\n"
        "                         else GDK_SCALE, else 1)\n"
        "  --screenshot FILE.png  capture own window after settle, then exit\n"
        "  --verbose / --quiet    log verbosity\n"
        "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
        "                         ORVANTIS_RENDER_MODE env fallback)\n"
        "  --prerender            retained + warm caches on first frame\n"
        "  --logging/--interval   not supported by this app: one-shot file/content\n"
        "operation, no sampled state (see README)\n";
    EXPECT_EQ(buildUsageText(app.appName, app.appOptionsHelp, app.logColumns), usage);

    Parsed p = parse({"--logging", "x.csv"}, app);
    EXPECT_EQ(p.status, ParseStatus::Failed);
    EXPECT_EQ(p.err, "error: --logging not supported by this app\n" + usage);
    // Refused before looking for a value.
    p = parse({"--interval"}, app);
    EXPECT_EQ(p.status, ParseStatus::Failed);
    EXPECT_EQ(p.err, "error: --interval not supported by this app (logging is N/A, see README)\n" + usage);

    p = parse({"--version"}, app);
    EXPECT_EQ(p.status, ParseStatus::Done);
    EXPECT_EQ(p.out, "tool 2.1\n");
}

TEST(BuildUsageText, MonitorUsage) {
    AppCommandLine app = monitorApp();
    EXPECT_EQ(buildUsageText(app.appName, app.appOptionsHelp, app.logColumns), monitorUsage());
}

TEST(TakeOptionValue, InlineOrNextArgument) {
    struct Case {
        std::vector<std::string> args;  // args[0] is the option at index 0
        bool found;
        std::string value;
        int indexAfter;
    };
    const Case cases[] = {
        {{"--x=a b"}, true, "a b", 0},
        {{"--x="}, true, "", 0},
        {{"--x=1=2", "next"}, true, "1=2", 0},
        {{"--x", "--y"}, true, "--y", 1},
        {{"--x", ""}, true, "", 1},
        {{"--x"}, false, "", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(&s[0]);
        int index = 0;
        std::string value;
        bool found = takeOptionValue(argv[0], index, static_cast<int>(argv.size()), argv.data(), value);
        EXPECT_EQ(found, c.found) << join(c.args);
        EXPECT_EQ(value, c.value) << join(c.args);
        EXPECT_EQ(index, c.indexAfter) << join(c.args);
    }
}

// --- the real binary ------------------------------------------------------

TEST(MonitorBinary, HelpVersionAndThemeListNeedNoDisplay) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--help"}, monitorUsage()},
        {{"-h", "--bogus"}, monitorUsage()},
        {{"--fullscreen", "--help"}, monitorUsage()},
        {{"--version"}, "kovanleth 1.0.0\n"},
        {{"--version", "--bogus"}, "kovanleth 1.0.0\n"},
        // The check runs alone, but help and version still answer first.
        {{"--check", "--help"}, monitorUsage()},
        {{"--check", "--version"}, "kovanleth 1.0.0\n"},
        {{"--theme"}, themeList()},
        {{"--theme", "--fullscreen"}, themeList()},
        {{"--geometry", "300x200", "--theme"}, themeList()},
    };
    for (const Case& c : cases) {
        testsupport::RunResult r = runMonitorBinary(c.args);
        EXPECT_EQ(r.status, 0) << join(c.args);
        EXPECT_EQ(r.out, c.out) << join(c.args);
        EXPECT_EQ(r.err, "") << join(c.args);
    }
}

TEST(MonitorBinary, UsageErrorsExitTwoWithMessageAndUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--geometry"}, "--geometry needs WxH"},
        {{"--geometry", "199x600"}, "invalid --geometry '199x600' (want WxH, 200x150..7680x4320)"},
        {{"--geometry", "800x149"}, "invalid --geometry '800x149' (want WxH, 200x150..7680x4320)"},
        {{"--geometry", "7681x600"}, "invalid --geometry '7681x600' (want WxH, 200x150..7680x4320)"},
        {{"--geometry", "800x4321"}, "invalid --geometry '800x4321' (want WxH, 200x150..7680x4320)"},
        {{"--geometry", "800x600x"}, "invalid --geometry '800x600x' (want WxH, 200x150..7680x4320)"},
        {{"--geometry", "800x600 "}, "invalid --geometry '800x600 ' (want WxH, 200x150..7680x4320)"},
        {{"--geometry", "800"}, "invalid --geometry '800' (want WxH, 200x150..7680x4320)"},
        {{"--geometry="}, "invalid --geometry '' (want WxH, 200x150..7680x4320)"},
        {{"--screenshot"}, "--screenshot needs a file"},
        {{"--screenshot="}, "--screenshot needs a file"},
        {{"--screenshot", ""}, "--screenshot needs a file"},
        {{"--logging"}, "--logging needs a file"},
        {{"--logging="}, "--logging needs a file"},
        {{"--interval"}, "--interval needs seconds"},
        {{"--interval", "0"}, "invalid --interval '0' (must be a number > 0)"},
        {{"--interval", "-1"}, "invalid --interval '-1' (must be a number > 0)"},
        {{"--interval", "2s"}, "invalid --interval '2s' (must be a number > 0)"},
        {{"--interval", "1 "}, "invalid --interval '1 ' (must be a number > 0)"},
        {{"--interval", "nan"}, "invalid --interval 'nan' (must be a number > 0)"},
        {{"--interval="}, "invalid --interval '' (must be a number > 0)"},
        {{"--scale"}, "--scale needs 1, 1.5, 2 or 3"},
        {{"--scale", "2.5"}, "invalid --scale '2.5' (want 1, 1.5, 2 or 3)"},
        {{"--scale", "0"}, "invalid --scale '0' (want 1, 1.5, 2 or 3)"},
        {{"--scale", "-2"}, "invalid --scale '-2' (want 1, 1.5, 2 or 3)"},
        {{"--scale", "2x"}, "invalid --scale '2x' (want 1, 1.5, 2 or 3)"},
        {{"--scale", "200%"}, "invalid --scale '200%' (want 1, 1.5, 2 or 3)"},
        {{"--scale="}, "invalid --scale '' (want 1, 1.5, 2 or 3)"},
        {{"--render-mode"}, "--render-mode needs immediate|dirty|retained"},
        {{"--render-mode="}, "--render-mode needs immediate|dirty|retained"},
        {{"--render-mode", "Prerender"}, "invalid --render-mode 'Prerender' (want immediate|dirty|retained)"},
        {{"--render-mode", "fast"}, "invalid --render-mode 'fast' (want immediate|dirty|retained)"},
        {{"--fullscreen=x"}, "unknown option --fullscreen=x"},
        {{"--themex"}, "unknown option --themex"},
        {{"--help=1"}, "unknown option --help=1"},
        {{"--loggingx", "a.csv"}, "unknown option --loggingx"},
        {{"--"}, "unknown option --"},
        {{"--bogus", "--version"}, "unknown option --bogus"},
        {{"--check", "--fullscreen"}, "--check cannot be combined with --fullscreen"},
        {{"--theme=nord", "--check"}, "--check cannot be combined with --theme"},
        {{"--check", "--prometheus", "http://127.0.0.1:9"}, "--check cannot be combined with --prometheus"},
        {{"--check", "--logging", "x.csv"}, "--check cannot be combined with --logging"},
        {{"--check", "-x"}, "--check cannot be combined with -x"},
        {{"--extended", "--check"}, "--check cannot be combined with --extended"},
        {{"--extended=yes"}, "unknown option --extended=yes"},
        // The first error ends the walk: later arguments are not examined.
        {{"--geometry", "1x1", "--bogus", "--help"}, "invalid --geometry '1x1' (want WxH, 200x150..7680x4320)"},
    };
    const std::string usage = monitorUsage();
    for (const Case& c : cases) {
        testsupport::RunResult r = runMonitorBinary(c.args);
        EXPECT_EQ(r.status, 2) << join(c.args);
        EXPECT_EQ(r.err, "error: " + c.message + "\n" + usage) << join(c.args);
        EXPECT_EQ(r.out, "") << join(c.args);
    }
}

// A misspelt option may carry a URL with a password, or escape codes: the
// echo shows neither.
TEST(MonitorBinary, EchoedArgumentsShowNoSecretAndNoEscape) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--promethues=http://alice:S3cr3tPW@127.0.0.1:9090/"}, "unknown option --promethues=http://***@127.0.0.1:9090/"},
        {{"--promethues=http://alice:1234#secret@127.0.0.1:9090"}, "unknown option --promethues=http://***@127.0.0.1:9090"},
        {{"--geometry", "http://u:S3cr3t@h"}, "invalid --geometry 'http://***@h' (want WxH, 200x150..7680x4320)"},
        {{"--interval=alice:S3cr3t@host"}, "invalid --interval '***@host' (must be a number > 0)"},
        {{"--scale", "https://u:S3cr3t@h"}, "invalid --scale 'https://***@h' (want 1, 1.5, 2 or 3)"},
        {{"--render-mode", "http://u:S3cr3t@h"}, "invalid --render-mode 'http://***@h' (want immediate|dirty|retained)"},
        {{"--bogus=\x1b]0;owned\x07\x1b[2J"}, "unknown option --bogus=\\x1b]0;owned\\x07\\x1b[2J"},
        {{"--geometry", "80\nerror: fake"}, "invalid --geometry '80\\nerror: fake' (want WxH, 200x150..7680x4320)"},
    };
    const std::string usage = monitorUsage();
    for (const Case& c : cases) {
        testsupport::RunResult r = runMonitorBinary(c.args);
        EXPECT_EQ(r.status, 2) << join(c.args);
        EXPECT_EQ(r.err, "error: " + c.message + "\n" + usage) << join(c.args);
        EXPECT_EQ(r.err.find("S3cr3t"), std::string::npos) << r.err;
    }
    testsupport::RunResult theme = runMonitorBinary({"--theme=http://bob:S3cr3t@x"});
    EXPECT_EQ(theme.status, 2);
    EXPECT_EQ(theme.err.rfind("error: unknown theme 'http://***@x'\n", 0), 0u) << theme.err;
}

// A URL left as a plain word is ignored, with one hint; a URL given to
// --prometheus, an option's value or words after --logic are no stray words.
TEST(MonitorBinary, AStrayUrlWordGetsOneHint) {
    const std::string hint = "kovanleth: ignoring 'http://***@prom:9090'; did you mean --prometheus URL?\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"http://alice:S3cr3t@prom:9090"}, hint},
        {{"http://alice:S3cr3t@prom:9090", "https://second:9090"}, hint},
        {{"plain", "words"}, ""},
        {{"--logic", "http://prom:9090"}, ""},
        {{"--screenshot", "http://x.png"}, ""},
    };
    for (const Case& c : cases) {
        // No display: a run that parsed ends in exit 1 at the display.
        testsupport::RunResult r = runMonitorBinary(c.args);
        EXPECT_EQ(r.status, 1) << join(c.args);
        EXPECT_EQ(r.err, c.err + "kovanleth: cannot open display\n") << join(c.args);
    }
}

TEST(MonitorBinary, UnknownThemePrintsTheListOnStderr) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string name;
    };
    const Case cases[] = {
        {{"--theme", "Nord"}, {}, "Nord"},
        {{"--theme=nord "}, {}, "nord "},
        {{"--theme="}, {}, ""},
        {{}, {"ORVANTIS_THEME=bogus"}, "bogus"},
        {{"--fullscreen"}, {"ORVANTIS_THEME=Dracula"}, "Dracula"},
    };
    for (const Case& c : cases) {
        testsupport::RunResult r = runMonitorBinary(c.args, c.env);
        EXPECT_EQ(r.status, 2) << join(c.args);
        EXPECT_EQ(r.err, "error: unknown theme '" + c.name + "'\n" + themeList()) << join(c.args);
        EXPECT_EQ(r.out, "") << join(c.args);
    }
}

TEST(MonitorBinary, SuccessfulParseGoesOnToOpenTheDisplay) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {{}, {}},
        {{"--logic", "--help"}, {}},
        {{"positional", "-", "-x"}, {}},
        {{"--theme", "nord"}, {"ORVANTIS_THEME=bogus"}},
        {{"--screenshot", "--verbose"}, {}},
        {{"--interval", "0.25", "--logging", "/nonexistent/dir/x.csv"}, {}},
        {{"--render-mode", "prerender", "--geometry", "7680x4320"}, {"ORVANTIS_RENDER_MODE=bogus"}},
    };
    for (const Case& c : cases) {
        testsupport::RunResult r = runMonitorBinary(c.args, c.env);
        EXPECT_EQ(r.status, 1) << join(c.args);
        EXPECT_EQ(r.err, "kovanleth: cannot open display\n") << join(c.args);
        EXPECT_EQ(r.out, "") << join(c.args);
    }
}

TEST(MonitorBinary, HelpOrVersionBeforeABadEnvironmentTheme) {
    for (const char* option : {"--help", "--version"}) {
        testsupport::RunResult r = runMonitorBinary({option}, {"ORVANTIS_THEME=bogus"});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

}  // namespace
