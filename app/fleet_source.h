// The fleet mode's source of samples: a Prometheus server asked over HTTP(S)
// on a fetch thread of its own, so that the window never waits for the
// network. The main thread asks for an answer (requestFleetAnswer), watches
// fleetWakeFd in its select, and takes the parsed answer when that fd becomes
// readable (takeFleetAnswer). The fetch thread only runs httpGet and
// parseFleetAnswer; it never touches X, widgets or the statistics.
#pragma once

#include <string>

#include "stats/fleet.h"
#include "stats/fleet_queries.h"

// One sample's answer: the figures the server computed, or (from a server
// that cannot compute them) the raw reading.
struct FleetAnswer {
    bool ok = false;
    bool computed = false; // when ok: figures holds the sample, otherwise reading
    FleetFigures figures;
    FleetReading reading;
    std::string error;    // when not ok: one line, no credentials
    std::string failure;  // when not ok: its kind, equal for answers that fail alike (HttpAnswer::failure)
    std::string notice;   // a line to print once (the switch to raw samples), or empty
};

// The server URL of "--prometheus URL" as it may be shown: no user information.
// Empty when the monitor watches this machine.
extern std::string fleetServerShown;

// The fleet's statistics beside activityState (main thread only).
extern FleetState fleetState;

// Whether the monitor watches a fleet (startFleetSource succeeded).
bool fleetMode();

// Starts the fetch thread for serverUrl (credentials and all, never shown),
// asking with limits (its netrc file and bearer token).
// Main calls it once, after initHttpClient and before the first startWatchingAction.
// RETURNS: false with error set when the thread or its pipe cannot be made.
bool startFleetSource(const std::string& serverUrl, const HttpLimits& limits, std::string& error);

// The fleet mode's start: libcurl set up, the fleet's JSON module loaded
// (stats/fleet_json_module.h), the bearer token read from its file, a
// warning on standard error when the URL itself holds a password (other
// users can read it in the process list), then startFleetSource.
// Main calls it once, before any other thread exists.
// RETURNS: false with error set (naming no secret) when one step fails.
bool startFleetMode(const std::string& serverUrl, const std::string& netrcFile, const std::string& bearerTokenFile,
                    std::string& error);

// Asks for one sample as plan says. The server computes the figures; only
// when it refuses one of the queries (an engine without a function they use)
// does the source switch, for good, to the raw samples of every series.
// Does nothing while a sample is still under way (the timeouts end it within
// 2 s a request), so that a slow server never queues samples.
// RETURNS: true when the request was handed to the fetch thread.
bool requestFleetAnswer(const FleetPlan& plan);

// The descriptor that becomes readable when an answer is ready, for the main
// loop's wait; -1 without fleet mode.
int fleetWakeFd();

// Whether an answer waits to be taken (no system call: the main loop asks on
// every round, also while input keeps it from waiting).
bool fleetAnswerReady();

// Takes the ready answer, if any, and drains the wake descriptor.
// RETURNS: true with answer filled when one was ready.
bool takeFleetAnswer(FleetAnswer& answer);
