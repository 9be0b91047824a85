#include "app/monitor_main.h"

#include <X11/Xlib.h>

#include <cstdio>

#include "frame/command_line.h"

int runMonitor(int argc, char** argv) {
    // The background worker shares the display connection from its own thread.
    XInitThreads();
    AppCommandLine app;
    app.appName = "kovanleth";
    app.appVersion = "1.0.0";
    app.appOptionsHelp = "app options: none (GUI app; common options above)";
    app.logColumns = {"disk_read_sectors", "disk_write_sectors"};
    ParseStatus status = parseCommonOptions(argc, argv, app, commonOptions);
    if (status == ParseStatus::Done) return 0;
    if (status == ParseStatus::Failed) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("kovanleth: cannot open display\n", stderr);
        return 1;
    }
    XCloseDisplay(display);
    return 0;
}
