// The monitor's program entry: start-up in its fixed order, the X event loop
// that also paces live sampling, and shutdown. Returns the process exit code.
#pragma once

int runMonitor(int argc, char** argv);

// Routes every queued X event in order and repaints once after the queue is
// drained when any of them asked for it; Expose events are answered one by one
// from the back buffer. Returns true when the window manager closed the window.
bool processPendingEvents();
