// parseCommonOptions with the monitor's application record on any argument
// vector and any ORVANTIS_THEME / ORVANTIS_RENDER_MODE values. Input layout:
// NUL-separated pieces; the first two are the two environment values (a piece
// starting with 0x01 leaves the variable unset), the rest are the arguments.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/monitor_startup.h"
#include "frame/command_line.h"
#include "frame/themes.h"
#include "toolkit/render_setting.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser prints help, versions, theme lists and errors through stdio.
    // Point stdio's streams at /dev/null; libFuzzer and the sanitizers keep
    // writing to descriptor 2 itself.
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink) fuzzFailure("cannot open /dev/null");
    stdout = sink;
    stderr = sink;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> pieces;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            pieces.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    pieces.push_back(current);

    const char* variables[2] = {"ORVANTIS_THEME", "ORVANTIS_RENDER_MODE"};
    for (int v = 0; v < 2; ++v) {
        if (static_cast<std::size_t>(v) < pieces.size() && !(pieces[v].size() > 0 && pieces[v][0] == '\x01'))
            setenv(variables[v], pieces[v].c_str(), 1);
        else
            unsetenv(variables[v]);
    }

    std::vector<std::string> args{"kovanleth"};
    for (std::size_t i = 2; i < pieces.size(); ++i) args.push_back(pieces[i]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    currentTheme = nullptr;
    const AppCommandLine app = monitorCommandLine();
    CommonOptions options;
    ParseStatus status = parseCommonOptions(static_cast<int>(args.size()), argv.data(), app, options);
    FUZZ_CHECK(status == ParseStatus::Continue || status == ParseStatus::Done || status == ParseStatus::Failed);
    if (status == ParseStatus::Continue) {
        FUZZ_CHECK((options.width == 0 && options.height == 0) ||
                   (options.width >= 200 && options.width <= 7680 && options.height >= 150 && options.height <= 4320));
        FUZZ_CHECK(options.intervalSeconds > 0.0); // NaN fails this too
        FUZZ_CHECK(options.theme == currentTheme);
        // Whatever reached appArgs before "--logic" is a positional word or one
        // of the options the monitor accepts itself ("--x" exactly, "--x=" as a
        // prefix).
        auto ownOption = [&app](const std::string& a) {
            for (const std::string& entry : app.acceptedAppOptions)
                if (a == entry || (!entry.empty() && entry.back() == '=' && a.rfind(entry, 0) == 0)) return true;
            return false;
        };
        for (const std::string& a : options.appArgs) {
            if (a == "--logic") break;
            FUZZ_CHECK(a.rfind("--", 0) != 0 || ownOption(a));
        }
        applyCommonOptions(options);
    }
    int mode = static_cast<int>(renderModeSetting());
    FUZZ_CHECK(mode >= 0 && mode <= 2);
    return 0;
}
