/*
 * Starts a program with its output in a log file and later ends and reaps it. The pid is the only
 * state: stillRunning and stopProcess set it to -1 once the child is reaped, so that a number the
 * system may reuse is never signalled.
 */
#include "support/logged_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

bool haveCommand(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

pid_t spawnLogged(const std::vector<std::string>& argv, const std::string& logPath) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int devnull = open("/dev/null", O_RDONLY);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
    }
    if (devnull >= 0) dup2(devnull, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
}

bool stillRunning(pid_t& pid) {
    if (pid <= 0) return false;
    if (waitpid(pid, nullptr, WNOHANG) != pid) return true;
    pid = -1;
    return false;
}

void stopProcess(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // 100 rounds of 50 ms make the 5 s of grace.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace testsupport
