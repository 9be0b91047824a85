// Fleet samples from a Prometheus server that scrapes node_exporter: the
// query for the three discard counters, the parsing of the server's answer
// into one record per instance and device (latest counters, rates over the
// last two scrapes), and the sampling step that turns such a reading into the
// activity rows, histories and totals of stats/activity.h. Pure: no network,
// no X. The HTTP client (stats/http_client.h) fetches the answer; app/ calls
// parseFleetAnswer on its fetch thread and sampleFleet on the main thread.
#pragma once

#include "stats/activity.h"
#include "stats/fleet_labels.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The range the query asks for adapts to the scrape interval it sees, so that
// every series brings its last two scrapes and not many more.
constexpr int kFleetFirstWindowSeconds = 10;
constexpr int kFleetMinWindowSeconds = 5;
constexpr int kFleetMaxWindowSeconds = 600;

// One instance and device of an answer. Rates come from the last two samples
// of each counter, as PromQL's irate takes them, also after a counter went
// down between them (the host rebooted): the latest value, counted from zero,
// over the time between them, so that the rows agree with the figures the
// server computes itself (stats/fleet_queries.h). A series with one sample,
// or a rate beyond any device (10^12 a second) gives 0.
struct FleetDevice {
    std::string name;                  // instance label, "/", device label
    std::size_t deviceOffset = 0;      // where the device label starts in name
    std::uint64_t sectorsDiscarded = 0; // latest node_disk_discarded_sectors_total
    std::uint64_t discards = 0;         // latest node_disk_discards_completed_total
    double sectorsPerSec = 0.0;
    double discardsPerSec = 0.0;
    double discardSecondsPerSec = 0.0; // node_disk_discard_time_seconds_total over time: the busy share
    bool hasSectorsSeries = false;     // a node_disk_discarded_sectors_total series came (the fleet's size counts these)
    // The verdict of kovanleth --check on the host for this device, from its
    // kovanleth_trim_verdict series ("working", "blocked", ...), "-" when the
    // host has none, empty when the server holds no verdicts at all.
    std::string verdict;
};

struct FleetReading {
    std::vector<FleetDevice> devices; // in the order of the answer
    double longestScrapeGap = 0.0;    // largest time between the last two samples of any series
    bool seriesWithOneSample = false; // some series had fewer than two samples in the range
};

// One device of the previous reading, for the count of new discards.
struct FleetBaseline {
    std::string name;
    std::uint64_t discards = 0;
};

// What the fleet keeps between samples besides the activity state.
struct FleetState {
    int windowSeconds = kFleetFirstWindowSeconds;
    std::vector<FleetBaseline> previous; // the previous reading's devices, in its order (raw answers)
    // The previous sample's evaluation time on the server and its window, for
    // the new discards the server computes; 0 before the first sample.
    double evaluatedAt = 0.0;
    int evaluatedWindowSeconds = kFleetFirstWindowSeconds;
};

// Fills a row from one device: name (cut between whole characters to the
// row's room; without the instance's last portLength characters, its
// ":PORT" when every row has the same), rate, busy share, counters, and
// whether it adds to the totals (isBottomDeviceName of its device part).
void fillFleetRow(ActivityRow& row, const FleetDevice& device, std::size_t portLength = 0);

// The length of the ":PORT" that ends the instance of every one of devices
// (a port common to the whole list says nothing about a row), 0 when they
// differ or one has none. "[::1]:9100" has one, "[::1]" has none.
std::size_t commonFleetPortLength(const std::vector<const FleetDevice*>& devices);

// The PromQL expression: the three counters' raw samples over the last
// windowSeconds, e.g. {__name__=~"node_disk_(...)_total"}[10s].
std::string fleetQuery(int windowSeconds);

// Parses one /api/v1/query answer (a matrix) with the fleet's JSON module
// (stats/fleet_json_module.h), loading it on the first call. body may gain
// capacity: the JSON parser needs padding after the bytes. Series without an
// instance or a device label, of another metric, or repeating an instance,
// device and metric already seen (another job) are left out; a sample value
// that is not a finite number >= 0 leaves its series out.
// RETURNS: true with reading filled; false with error set to one line:
// "not JSON (...)", "server error: TYPE: TEXT", "unexpected answer (...)",
// or the module's "the fleet's JSON parser could not be loaded (...)".
bool parseFleetAnswer(std::string& body, FleetReading& reading, std::string& error);

// Whether a device name is the bottom of its stack as far as the name tells,
// the fleet's counterpart of isStackBottom (stats/topology.h), which needs the
// host's sysfs: not a partition (sda1, nvme0n1p2, mmcblk0p1, loop0p1, md0p1)
// and not a stacked device (dm-N, mdN). node_exporter's labels carry no
// topology, so the name is all there is.
bool isBottomDeviceName(const char* device);

// Empties the activity statistics (resetActivity) and the fleet baseline.
void resetFleet(ActivityState& state, FleetState& fleet);

// One fleet sampling step: one row per device of the reading (unless showAll,
// devices named loop* or ram* and devices that never discarded are left out),
// sorted by rate. The sample's totals add the shown rows at the bottom of
// their stacks (isBottomDeviceName, kept in each row's countsInTotals); new
// discards add each such row's increase of its discards counter since the
// previous reading (none for a row first seen, none when the counter went
// down). Then the reading becomes the baseline and the next window is chosen.
void sampleFleet(ActivityState& state, FleetState& fleet, const FleetReading& reading, bool showAll);

// The range for the next query: three times the longest scrape gap seen, or
// doubled when no series had two samples; kept within the bounds above.
int nextFleetWindow(int windowSeconds, const FleetReading& reading);

// Whether the fleet's server answers, for what a failure prints and shows.
struct FleetHealth {
    std::string failure;       // the kind of the failure that lasts; empty while answers come
    bool unreachable = false;  // that failure is a server not reached (connect, timeout, name lookup)
    std::time_t since = 0;     // when it began
};

struct FleetNotice {
    std::string errorLine; // for standard error, without "kovanleth: "; empty when the failure lasts
    std::string status;    // the status label's text
    bool stale = false;    // the rows' figures are old: the list shows rates as "-"
};

// A failed answer (error and failure kind as FleetAnswer holds them) at now:
// a new kind of failure gives its line for standard error, one that lasts
// none. A server not reached makes the figures stale and the status
// "prometheus: SERVER: unreachable since HH:MM:SS" (local time of the first
// failure); any other failure shows its own text and keeps the figures.
FleetNotice noteFleetFailure(FleetHealth& health, const std::string& server, const std::string& error,
                             const std::string& failure, std::time_t now);

// An answer came. RETURNS: the line for standard error when the server had
// not been reached ("prometheus: SERVER: answering again"), else empty.
std::string noteFleetAnswer(FleetHealth& health, const std::string& server);
