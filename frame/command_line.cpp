/*
 * Turns argv into a CommonOptions record and a status that tells the caller to go on, stop after
 * printed output, or stop on an error. Arguments are walked once from left to right, and the first
 * one that is refused or that asks for printed output ends the parse, so the record may be only
 * partly filled unless the status is Continue. Small helpers match option names, fetch values and
 * check them, writing their result only on success. Theme fallback and render mode are settled
 * after the walk, because they depend on which options appeared at all.
 */
#include "frame/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/safe_text.h"
#include "frame/themes.h"

// parseCommonOptions fills whichever record it is passed; it does not reach for this one by
// itself.
CommonOptions commonOptions;

namespace {

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Matches the bare name or the name followed by '=': "--scale" and "--scale=2" match, "--scaled"
// does not.
bool isOption(const char* arg, const char* name) {
    if (std::strcmp(arg, name) == 0) return true;
    std::size_t length = std::strlen(name);
    // Reading arg[length] stays inside the string, since the equal prefix proves that arg has at
    // least length characters before its terminator.
    return std::strncmp(arg, name, length) == 0 && arg[length] == '=';
}

ParseStatus reportUnknownTheme(const std::string& name) {
    std::fprintf(stderr, "error: unknown theme '%s'\n", shownArgument(name).c_str());
    printThemeList(stderr);
    return ParseStatus::Failed;
}

// Both outputs are written together after the range check, so a refused value leaves the previous
// size in place. "800x600" makes two conversions, "800" makes one and "800x600a" makes three; only
// the first is accepted.
bool parseGeometry(const std::string& value, int& width, int& height) {
    int w = 0;
    int h = 0;
    char extra = 0;
    // Exactly two conversions: a third (%c) means something follows the height.
    if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2) return false;
    if (w < 200 || w > 7680 || h < 150 || h > 4320) return false;
    width = w;
    height = h;
    return true;
}

// Only the factors a whole window scales well to: the bitmap fonts come in
// few sizes.
bool parseScale(const std::string& value, double& scale) {
    const char* start = value.c_str();
    char* end = nullptr;
    const double number = std::strtod(start, &end);
    // The first test catches text with no number in it, the empty string included; the second
    // catches a trailing rest, as in "2x".
    if (end == start || *end != '\0') return false;
    for (double choice : {1.0, 1.5, 2.0, 3.0}) {
        // Exact comparison works here because all four factors have an exact binary form; "1.50"
        // and "2.0" therefore pass too.
        if (number == choice) {
            scale = number;
            return true;
        }
    }
    return false;
}

bool parseInterval(const std::string& value, double& seconds) {
    const char* start = value.c_str();
    char* end = nullptr;
    double number = std::strtod(start, &end);
    // Text without a number, such as "abc", stops here because end still points at its first
    // letter. An empty value passes this test but reads as 0 and is refused by the next one.
    if (*end != '\0') return false;
    if (!(number > 0.0)) return false;  // also refuses NaN
    seconds = number;
    return true;
}

// "prerender" is accepted as well as the three modes; parseCommonOptions later turns it into
// retained plus a prerender request.
bool isRenderModeWord(const std::string& value) {
    return value == "immediate" || value == "dirty" || value == "retained" || value == "prerender";
}

bool acceptedByApp(const std::string& arg, const std::vector<std::string>& accepted) {
    for (const std::string& entry : accepted) {
        if (arg == entry) return true;
        // An entry "--x=" admits "--x=5" but not a bare "--x", which needs an entry of its own.
        if (!entry.empty() && entry.back() == '=' && arg.compare(0, entry.size(), entry) == 0) return true;
    }
    return false;
}

}  // namespace

bool takeOptionValue(const char* arg, int& index, int argc, char** argv, std::string& value) {
    // Splits at the first '=', so "--screenshot=a=b.png" yields "a=b.png". "--opt=" counts as a
    // value and gives an empty string; callers that need text must check for that.
    const char* equals = std::strchr(arg, '=');
    if (equals != nullptr) {
        value = equals + 1;
        return true;
    }
    if (index + 1 < argc) {
        // Leaves the caller's loop counter on the value, so its own increment moves on to the
        // argument after it.
        ++index;
        value = argv[index];
        return true;
    }
    return false;
}

std::string buildUsageText(const std::string& appName, const std::string& appOptionsHelp,
                           const std::vector<std::string>& logColumns) {
    std::string text = "usage: " + appName + " [common options] [app options]\n";
    if (!appOptionsHelp.empty()) text += appOptionsHelp + "\n";
    text +=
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
        "  --prerender            retained + warm caches on first frame\n";
    if (logColumns.empty()) {
        text +=
            "  --logging/--interval   not supported by this app: one-shot file/content\n"
            "operation, no sampled state (see README)\n";
    } else {
        text += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
        // The columns follow the fixed three in the order given, the same order in which the event
        // log builds its header row.
        for (const std::string& column : logColumns) text += "," + column;
        text += ")\n  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
    }
    return text;
}

ParseStatus reportUsageError(const std::string& message, const std::string& usage) {
    std::fprintf(stderr, "error: %s\n%s", message.c_str(), usage.c_str());
    return ParseStatus::Failed;
}

ParseStatus parseCommonOptions(int argc, char** argv, const AppCommandLine& app, CommonOptions& options) {
    const bool logging = !app.logColumns.empty();
    // Builds the usage text only when an error is reported, and returns Failed so that a call can
    // be returned directly.
    auto fail = [&](const std::string& message) {
        return reportUsageError(message, buildUsageText(app.appName, app.appOptionsHelp, app.logColumns));
    };

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        std::string value;

        // Tested before the other options: this word and everything after it go to the application
        // untouched, so even a later "--help" is not handled here.
        if (std::strcmp(arg, "--logic") == 0) {
            for (int j = i; j < argc; ++j) options.appArgs.push_back(argv[j]);
            break;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(buildUsageText(app.appName, app.appOptionsHelp, app.logColumns).c_str(), stdout);
            return ParseStatus::Done;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", app.appName.c_str(), app.appVersion.c_str());
            return ParseStatus::Done;
        }
        if (isOption(arg, "--theme")) {
            std::string name;
            if (startsWith(arg, "--theme=")) {
                name = arg + std::strlen("--theme=");
            } else {
                // The next argument is inspected before it is consumed, which takeOptionValue
                // would not do: "--theme --verbose" lists the themes instead of looking for one
                // called "--verbose".
                if (i + 1 >= argc || startsWith(argv[i + 1], "--")) {
                    printThemeList(stdout);
                    return ParseStatus::Done;
                }
                name = argv[++i];
            }
            const Theme* theme = findTheme(name);
            if (theme == nullptr) {
                // Drops a theme that an earlier --theme in the same command line had set.
                options.theme = nullptr;
                return reportUnknownTheme(name);
            }
            options.theme = theme;
            currentTheme = theme;
            continue;
        }
        if (isOption(arg, "--geometry")) {
            if (!takeOptionValue(arg, i, argc, argv, value)) return fail("--geometry needs WxH");
            if (!parseGeometry(value, options.width, options.height))
                return fail("invalid --geometry '" + shownArgument(value) + "' (want WxH, 200x150..7680x4320)");
            continue;
        }
        if (isOption(arg, "--scale")) {
            if (!takeOptionValue(arg, i, argc, argv, value)) return fail("--scale needs 1, 1.5, 2 or 3");
            if (!parseScale(value, options.scale))
                return fail("invalid --scale '" + shownArgument(value) + "' (want 1, 1.5, 2 or 3)");
            continue;
        }
        if (std::strcmp(arg, "--fullscreen") == 0) {
            options.fullscreen = true;
            continue;
        }
        if (isOption(arg, "--screenshot")) {
            if (!takeOptionValue(arg, i, argc, argv, value) || value.empty()) return fail("--screenshot needs a file");
            options.screenshotPath = value;
            continue;
        }
        if (std::strcmp(arg, "--verbose") == 0) {
            options.verbosity = 1;
            continue;
        }
        if (std::strcmp(arg, "--quiet") == 0) {
            options.verbosity = -1;
            continue;
        }
        if (isOption(arg, "--logging")) {
            // Comes before the value is fetched, so an application without log columns gives this
            // answer whether or not a file was named.
            if (!logging) return fail("--logging not supported by this app");
            if (!takeOptionValue(arg, i, argc, argv, value) || value.empty()) return fail("--logging needs a file");
            options.loggingPath = value;
            continue;
        }
        if (isOption(arg, "--interval")) {
            if (!logging) return fail("--interval not supported by this app (logging is N/A, see README)");
            if (!takeOptionValue(arg, i, argc, argv, value)) return fail("--interval needs seconds");
            if (!parseInterval(value, options.intervalSeconds))
                return fail("invalid --interval '" + shownArgument(value) + "' (must be a number > 0)");
            continue;
        }
        // Compared whole, so "--prerender=1" is not this option and falls through to the
        // application's list below.
        if (std::strcmp(arg, "--prerender") == 0) {
            options.prerender = true;
            continue;
        }
        if (isOption(arg, "--render-mode")) {
            if (!takeOptionValue(arg, i, argc, argv, value) || value.empty())
                return fail("--render-mode needs immediate|dirty|retained");
            if (!isRenderModeWord(value))
                return fail("invalid --render-mode '" + shownArgument(value) + "' (want immediate|dirty|retained)");
            // Only the word is kept for now, since --prerender may still follow and changes what
            // it means.
            options.renderModeName = value;
            continue;
        }
        if (startsWith(arg, "--")) {
            // Just the option itself is checked. A value given as a separate word arrives on the
            // next turn and is appended after it, so appArgs keeps the command line's order.
            if (!acceptedByApp(arg, app.acceptedAppOptions)) return fail("unknown option " + shownArgument(arg));
            options.appArgs.push_back(arg);
            continue;
        }
        // Words without a leading "--", single-dash ones included, are passed on unchecked for the
        // application to judge.
        options.appArgs.push_back(arg);
    }

    // The command line always wins; the variable is not even looked at then.
    if (options.theme == nullptr) {
        const char* envTheme = std::getenv("ORVANTIS_THEME");
        // A variable set to nothing counts as unset; an unknown name in it fails the start just as
        // on the command line.
        if (envTheme != nullptr && envTheme[0] != '\0') {
            const Theme* theme = findTheme(envTheme);
            if (theme == nullptr) return reportUnknownTheme(envTheme);
            options.theme = theme;
            currentTheme = theme;
        }
    }

    // Without either option the mode stays unchosen here; the toolkit's
    // setting then comes from the environment on first use.
    if (!options.renderModeName.empty()) {
        // A prerender request outranks the named mode, in whichever order they came:
        // "--render-mode dirty --prerender" ends as retained.
        if (options.prerender || options.renderModeName == "prerender") {
            options.renderMode = RenderMode::retained;
            options.prerenderRequested = true;
        } else {
            // Only immediate, dirty or retained can reach this call, as the loop refused other
            // words and the branch above took "prerender".
            options.renderMode = renderModeForName(options.renderModeName);
        }
    } else if (options.prerender) {
        options.renderMode = RenderMode::retained;
        options.prerenderRequested = true;
    }
    return ParseStatus::Continue;
}
