// Servers and tools a test starts itself (Prometheus, node_exporter,
// VictoriaMetrics): started with their output in a log file of the test's
// scratch directory, stopped with TERM and, when that is not enough, KILL.
// Used by the fleet tests; never ends a process it did not start.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Whether the shell finds name (command -v).
bool haveCommand(const std::string& name);

// Starts argv (argv[0] looked up in PATH) with standard input on /dev/null
// and standard output and error in logPath.
// RETURNS: the pid, or -1 when fork failed (a program that cannot be run
// ends at once with status 127).
pid_t spawnLogged(const std::vector<std::string>& argv, const std::string& logPath);

// Whether it still runs: when it has ended it is reaped and pid set to -1.
// False for a pid <= 0.
bool stillRunning(pid_t& pid);

// TERM, up to 5 s for it to end, then KILL; reaps it and sets pid to -1.
// Does nothing for a pid <= 0.
void stopProcess(pid_t& pid);

} // namespace testsupport
