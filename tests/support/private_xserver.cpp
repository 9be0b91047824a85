/*
 * Forks an Xvfb that inherits the write end of a pipe and reports its display number there, and
 * waits up to 20 seconds for that line. The pid kept in PrivateXServer is what stopPrivateXServer
 * later signals and reaps.
 */
#include "support/private_xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/monotonic_clock.h"

namespace testsupport {

bool startPrivateXServer(PrivateXServer& server, std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe failed";
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        error = "fork failed";
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // The pipe end stays open across exec, so its number can be handed over as an argument.
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, a child that dies early ends the read at once instead of at
    // the deadline.
    close(fds[1]);
    server.pid = child;
    std::string number;
    const double deadline = monotonicSeconds() + 20.0;
    while (number.find('\n') == std::string::npos) {
        const double left = deadline - monotonicSeconds();
        pollfd p{fds[0], POLLIN, 0};
        // Adding 1 rounds up, so that less than a millisecond left does not become a poll without
        // waiting.
        if (left <= 0.0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    // A newline alone names no display, so at least one more character is required.
    if (number.find('\n') == std::string::npos || number.size() < 2) {
        stopPrivateXServer(server);
        error = "Xvfb did not start (is it installed?)";
        return false;
    }
    number.erase(number.find('\n'));
    server.display = ":" + number;
    return true;
}

void stopPrivateXServer(PrivateXServer& server) {
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        int status = 0;
        waitpid(server.pid, &status, 0);
    }
    server.pid = -1;
    server.display.clear();
}

} // namespace testsupport
