/*
 * Runs parseCommonOptions inside the test process and gathers its status, options and captured
 * output in one record. The environment variables and currentTheme outlive a parse, and
 * parseCommandLine does not reset them itself.
 */
#include "support/command_line_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/themes.h"

namespace testsupport {

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args, const AppCommandLine& app) {
    std::vector<std::string> storage = {"kovanleth"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into storage, which must not grow afterwards: a reallocation would leave
    // them dangling. The final null is not counted in argc, as for main.
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    ParsedCommandLine parsed;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parsed.status = parseCommonOptions(static_cast<int>(storage.size()), argv.data(), app, parsed.options);
    parsed.out = testing::internal::GetCapturedStdout();
    parsed.err = testing::internal::GetCapturedStderr();
    return parsed;
}

void clearCommandLineState() {
    for (const char* name : {"ORVANTIS_THEME", "ORVANTIS_ROUNDED", "ORVANTIS_RENDER_MODE"}) unsetenv(name);
    currentTheme = nullptr;
}

std::string joinArgs(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += "[" + a + "]";
    return text;
}

} // namespace testsupport
