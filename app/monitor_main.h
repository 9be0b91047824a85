// The monitor's program entry: start-up in its fixed order, the X event loop
// that also paces live sampling, and shutdown. Returns the process exit code.
#pragma once

int runMonitor(int argc, char** argv);
