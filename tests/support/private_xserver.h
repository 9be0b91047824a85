// An X server of a test's own: Xvfb on the first free display number it
// finds itself (-displayfd), so that a test which runs the monitor while it
// waits for real devices can run beside the others, with no window of theirs
// on its screen and none of its own on theirs. Stopped by the test.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

struct PrivateXServer {
    pid_t pid = -1;
    std::string display; // ":N" once started
};

// Starts Xvfb (1280x1024x24, no TCP) and waits until it names its display.
// RETURNS: false, with error set, when Xvfb is missing or did not start.
bool startPrivateXServer(PrivateXServer& server, std::string& error);

// Ends the server it started and reaps it. Safe to call twice.
void stopPrivateXServer(PrivateXServer& server);

} // namespace testsupport
