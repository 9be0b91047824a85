// The fleet's figures computed by the Prometheus server itself, so that an
// answer's size follows Top and not the fleet: the PromQL of each request
// (the top rows by discard rate, the totals of the bottoms of stacks, the new
// discards since the previous sample, the numbers of hosts and devices), the
// second step that fetches the top rows' own samples, the parsing of the
// instant-vector answers, and the sampling step that books the figures.
// No X. fetchFleetFigures sends the requests side by side through
// stats/http_client.h (one query each: a server evaluates the parts of one
// expression one after another, and separate queries at once); app/
// calls it on its fetch thread and sampleFleetFigures on the main thread. Only what the query API promises is used (instant queries,
// irate, last_over_time, topk, the @ modifier), so engines that speak it
// answer the same.
#pragma once

#include "stats/fleet.h"
#include "stats/http_client.h"

#include <cstdint>
#include <string>
#include <vector>

// What one sample asks for.
struct FleetPlan {
    int windowSeconds = kFleetFirstWindowSeconds;
    int top = 10;         // the rows the window and the console show
    bool showAll = false; // loop and ram devices too
    // The previous sample's evaluation time and window, for the new
    // discards; previousTime 0 before the first sample.
    double previousTime = 0.0;
    int previousWindowSeconds = kFleetFirstWindowSeconds;
};

enum class FleetFigure { Rows, Totals, NewDiscards, Hosts, Devices, Verdicts };

// At most this many devices that do not trim (verdict blocked or idle) are
// asked for by name in one sample: the first rows and the status line need no
// more; how many hosts have any is counted on the server.
constexpr int kFleetDevicesNotTrimmingAsked = 100;

struct FleetRequest {
    FleetFigure figure;
    std::string query; // PromQL for /api/v1/query
};

// The requests of one sample, to be sent side by side; the new discards
// only once there is a previous sample.
std::vector<FleetRequest> fleetFigureRequests(const FleetPlan& plan);

// One element of an instant vector: the raw labels that matter here.
struct FleetVectorSample {
    std::string instance;
    std::string device;
    std::string figure; // the "kovanleth" label the totals' request tags its parts with
    std::string verdict; // the "verdict" label of kovanleth_trim_verdict
    double value = 0.0;
    double time = 0.0;  // the evaluation time
};

// Parses one /api/v1/query answer holding an instant vector.
// RETURNS: true with samples filled (elements without a finite value are
// left out); false with error set as parseFleetAnswer sets it.
bool parseFleetVector(std::string& body, std::vector<FleetVectorSample>& samples, std::string& error);

// The second step: the raw samples over the window of the three counters of
// the given rows (instance and device labels as the rows' answer gave them),
// for parseFleetAnswer, then keepFleetRows.
std::string fleetRowsQuery(int windowSeconds, const std::vector<FleetVectorSample>& rows);

// The answer to the rows' request cut to the top devices: by rate, each
// instance and device once, at most top of them.
void fleetTopRows(std::vector<FleetVectorSample>& rows, int top);

// Keeps of reading the devices named by rows (the selector of
// fleetRowsQuery matches every instance with every device).
void keepFleetRows(FleetReading& reading, const std::vector<FleetVectorSample>& rows);

// Hosts that run kovanleth's periodic check (node_exporter's textfile
// collector) carry kovanleth_trim_verdict{device, kind, verdict}: 1 for each
// device's verdict. The first step asks whether there are any, how many
// hosts have devices that do not trim (blocked or idle), and the first
// kFleetDevicesNotTrimmingAsked of those devices; the second step, once the
// rows are known, the verdicts of the rows.
std::string fleetVerdictsQuery();
std::string fleetRowVerdictsQuery(const std::vector<FleetVectorSample>& rows);

// The rows of one sample: the devices that do not trim first (blocked, then
// idle, each by instance and device), then the top rows by rate that are not
// among them, top at most in all.
std::vector<FleetVectorSample> fleetSampleRows(const std::vector<FleetVectorSample>& notTrimming,
                                               const std::vector<FleetVectorSample>& topByRate, int top);

// "2 hosts with devices that do not trim: web-3 (nvme0n1 blocked), db-1 (sda
// idle)", the hosts named without a port, as many as fit in about a status
// line, then "..."; empty when no host has one.
std::string fleetNotTrimmingLine(long hosts, const std::vector<FleetVectorSample>& notTrimming);

// Everything one sample learnt from the server.
struct FleetFigures {
    FleetReading rows;           // the top rows' devices, with counters and rates
    double sectorsPerSec = 0.0;  // bottoms of stacks, shown devices
    double discardsPerSec = 0.0;
    std::uint64_t newDiscards = 0;
    long hosts = 0;
    long devices = 0;
    double evaluatedAt = 0.0;    // the server's evaluation time of the sample
    bool verdicts = false;       // the server holds kovanleth_trim_verdict series
    long hostsNotTrimming = 0;   // hosts with a device blocked or idle
    std::vector<FleetVectorSample> notTrimming; // the first of those devices
};

// Books one sample of figures: the rows (never-discarded devices left out
// unless showAll or they do not trim; those that do not trim first, blocked
// before idle, the rest sorted by rate, then by name), their verdicts, the
// totals and the new discards, and the status line of the hosts that do not
// trim; remembers the evaluation time and window for the next plan.
void sampleFleetFigures(ActivityState& state, FleetState& fleet, const FleetFigures& figures, bool showAll);

// One sample's figures fetched from server (credentials and all): the
// requests of fleetFigureRequests side by side, then the top rows' samples.
// atTime, when not 0, is the evaluation time (Unix seconds) asked of every
// request; otherwise the server's clock decides, and evaluatedAt is the time
// its new-discards (or hosts) answer carries.
struct FleetFetch {
    bool ok = false;
    FleetFigures figures; // when ok
    std::string error;    // when not ok: one line, no credentials
    std::string failure;  // its kind (HttpAnswer::failure, or "answer: ...")
    // A server error answering a query: the server cannot compute the
    // figure (an engine without one of the functions), as opposed to not
    // answering at all.
    bool serverRefused = false;
    std::size_t bytesReceived = 0; // the answers' bodies, all requests together
};
FleetFetch fetchFleetFigures(const std::string& server, const FleetPlan& plan, double atTime = 0.0,
                             const HttpLimits& limits = HttpLimits());

// The kind of an answer the parsers refused: its error up to the details
// ("answer: not JSON", "answer: unexpected answer", "answer: server error: TYPE").
std::string fleetParseFailure(const std::string& error);

// The plan of the next sample from the fleet's state.
FleetPlan nextFleetPlan(const FleetState& fleet, int top, bool showAll);
