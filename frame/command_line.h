// The family's common command line: options, the ORVANTIS_THEME fallback,
// usage text and error reports. Called once by main before the display is
// opened; prints help, version, the theme list and errors itself. Returns what
// it read in CommonOptions, the render mode and the theme that decides the
// smooth style included, for the application to hand to the toolkit; it sets
// no toolkit state itself. Never touches X and never ends the process: the
// caller maps the returned status to an exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/render_mode.h"

struct Theme;

struct AppCommandLine {
    std::string appName;
    std::string appVersion;
    std::string appOptionsHelp;                  // empty: no line of app help
    std::vector<std::string> acceptedAppOptions; // "--x" exact, "--x=" as a prefix
    std::vector<std::string> logColumns;         // empty: logging not supported
};

struct CommonOptions {
    const Theme* theme = nullptr;
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    double scale = 0.0; // --scale: 1, 1.5, 2 or 3; 0 when the command line chose none
    std::string screenshotPath;
    int verbosity = 0;
    std::string loggingPath;
    double intervalSeconds = 5.0;
    std::string renderModeName;
    bool prerender = false;
    std::vector<std::string> appArgs;
    bool prerenderRequested = false; // set by --prerender or the mode word "prerender"
    // The mode the command line chose; empty when it chose none, and the
    // toolkit's setting then reads ORVANTIS_RENDER_MODE on first use.
    std::optional<RenderMode> renderMode;
};

enum class ParseStatus { Continue = 0, Done = 1, Failed = 2 };

// The process-wide options record the monitor parses into; read-only afterwards.
extern CommonOptions commonOptions;

ParseStatus parseCommonOptions(int argc, char** argv, const AppCommandLine& app, CommonOptions& options);

std::string buildUsageText(const std::string& appName, const std::string& appOptionsHelp,
                           const std::vector<std::string>& logColumns);

// Writes "error: %s\n%s" (message, usage text) to stderr; returns Failed.
ParseStatus reportUsageError(const std::string& message, const std::string& usage);

// "--opt=value" or "--opt value" (advancing index); false when no value exists.
bool takeOptionValue(const char* arg, int& index, int argc, char** argv, std::string& value);
