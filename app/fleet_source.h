// The fleet mode's source of samples: a Prometheus server asked over HTTP(S)
// on a fetch thread of its own, so that the window never waits for the
// network. The main thread asks for an answer (requestFleetAnswer), watches
// fleetWakeFd in its select, and takes the parsed answer when that fd becomes
// readable (takeFleetAnswer). The fetch thread only runs httpGet and
// parseFleetAnswer; it never touches X, widgets or the statistics.
#pragma once

#include <string>

#include "stats/fleet.h"

struct FleetAnswer {
    bool ok = false;
    FleetReading reading; // when ok
    std::string error;    // when not ok: one line, no credentials
    std::string failure;  // when not ok: its kind, equal for answers that fail alike (HttpAnswer::failure)
};

// The server URL of "--prometheus URL" as it may be shown: no user information.
// Empty when the monitor watches this machine.
extern std::string fleetServerShown;

// The fleet's statistics beside activityState (main thread only).
extern FleetState fleetState;

// Whether the monitor watches a fleet (startFleetSource succeeded).
bool fleetMode();

// Starts the fetch thread for serverUrl (credentials and all, never shown).
// Main calls it once, after initHttpClient and before the first startWatching.
// RETURNS: false with error set when the thread or its pipe cannot be made.
bool startFleetSource(const std::string& serverUrl, std::string& error);

// Asks for one answer over the last windowSeconds. Does nothing while a
// request is still under way (the timeouts end it within 2 s).
// RETURNS: true when a request was handed to the fetch thread.
bool requestFleetAnswer(int windowSeconds);

// The descriptor that becomes readable when an answer is ready, for the main
// loop's wait; -1 without fleet mode.
int fleetWakeFd();

// Whether an answer waits to be taken (no system call: the main loop asks on
// every round, also while input keeps it from waiting).
bool fleetAnswerReady();

// Takes the ready answer, if any, and drains the wake descriptor.
// RETURNS: true with answer filled when one was ready.
bool takeFleetAnswer(FleetAnswer& answer);
