// The monitor's program entry: start-up in its fixed order, the X event loop
// that also paces live sampling, and shutdown. Returns the process exit code.
#pragma once

int runMonitor(int argc, char** argv);

// The main loop over the display runMonitor opened: routes input as it comes,
// paints once per burst, takes a live sample whenever one is due (once a
// second on the monotonic clock while watching, whatever the input) and
// waits in poll only when nothing is queued. Returns 0 when the window
// manager closes the window.
int runMainLoop();

// Routes every queued X event in order and paints one frame after the queue
// is drained when any of them, or an action since the last frame, asked for
// it (paintDueFrame); Expose events are answered one by one
// from the back buffer. Returns true when the window manager closed the window.
bool processPendingEvents();
