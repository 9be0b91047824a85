// kovanleth: watches TRIM/discard activity of the machine's block devices in
// one X11 window. Start reading at runMonitor (app/monitor_main.cpp).
#include "app/monitor_main.h"

int main(int argc, char** argv) { return runMonitor(argc, argv); }
