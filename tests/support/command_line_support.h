// Runs the common parser in-process on a list of words, with what it prints
// captured, for the parser's own tests and for the start-up tests that hand
// its result to the toolkit.
#pragma once

#include <string>
#include <vector>

#include "frame/command_line.h"

namespace testsupport {

struct ParsedCommandLine {
    ParseStatus status = ParseStatus::Failed;
    CommonOptions options;
    std::string out;
    std::string err;
};

// Parses "kovanleth" followed by args.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args, const AppCommandLine& app);

// Unsets ORVANTIS_THEME, ORVANTIS_ROUNDED and ORVANTIS_RENDER_MODE and
// clears currentTheme, so that a test starts as a fresh process would.
void clearCommandLineState();

// "[a][b]..." for failure messages.
std::string joinArgs(const std::vector<std::string>& args);

} // namespace testsupport
