#include "stats/fleet_queries.h"

#include "stats/fleet_json_module.h"
#include "stats/http_client.h"

#include "frame/safe_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_set>

namespace {

constexpr const char* kSectors = "node_disk_discarded_sectors_total";
constexpr const char* kDiscards = "node_disk_discards_completed_total";

// The device-name rule of isBottomDeviceName as a label matcher (anchored,
// as PromQL anchors every regular expression): what is not a bottom.
constexpr const char* kNotBottom = "dm-.*|md.*|(sd|vd|xvd|hd)[a-z]+[0-9]+|.*[0-9]p[0-9]+";
constexpr const char* kHidden = "loop.*|ram.*";

std::string range(int seconds) { return "[" + std::to_string(seconds) + "s]"; }

// The selector of one counter: the shown devices, optionally the bottoms only.
std::string selector(const char* metric, bool showAll, bool bottomsOnly) {
    std::string s = metric;
    s += "{device!=\"\"";
    if (!showAll) s += std::string(",device!~\"") + kHidden + "\"";
    if (bottomsOnly) s += std::string(",device!~\"") + kNotBottom + "\"";
    return s + "}";
}

// One series per instance and device: a device scraped by two jobs counts once.
std::string perDevice(const std::string& expression) { return "max by (instance, device) (" + expression + ")"; }

std::string tagged(const std::string& expression, const char* figure) {
    return std::string("label_replace(") + expression + ", \"kovanleth\", \"" + figure + "\", \"\", \"\")";
}

std::string seconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", t);
    return text;
}

// A label value as a literal alternative of a PromQL regular expression:
// the expression's metacharacters escaped, then the string's own quoting.
std::string literalPattern(const std::string& value) {
    std::string pattern;
    for (char c : value) {
        if (std::strchr("\\.+*?()|[]{}^$", c) && c != '\0') pattern += '\\';
        pattern += c;
    }
    std::string quoted;
    for (char c : pattern) {
        if (c == '\\' || c == '"') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted;
}

// instance=~"a|b",device=~"x|y": every instance and device of the rows (the
// selector matches every pair of them; keepFleetRows picks the rows').
std::string rowMatchers(const std::vector<FleetVectorSample>& rows) {
    std::vector<std::string> instances;
    std::vector<std::string> devices;
    for (const FleetVectorSample& row : rows) {
        if (std::find(instances.begin(), instances.end(), row.instance) == instances.end())
            instances.push_back(row.instance);
        if (std::find(devices.begin(), devices.end(), row.device) == devices.end()) devices.push_back(row.device);
    }
    auto alternatives = [](const std::vector<std::string>& values) {
        std::string text;
        for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "|" : "") + literalPattern(values[i]);
        return text;
    };
    return "instance=~\"" + alternatives(instances) + "\",device=~\"" + alternatives(devices) + "\"";
}

} // namespace

std::vector<FleetRequest> fleetFigureRequests(const FleetPlan& plan) {
    const std::string window = range(plan.windowSeconds);
    std::vector<FleetRequest> requests;
    // Rows: the top devices by discard rate (PromQL's irate: the last two
    // samples), only their names; their samples come in the second step.
    // Twice Top of them, series by series: a device scraped by two jobs may
    // come twice, and grouping every series by device first would cost the
    // server a third more than the rates themselves (fleetTopRows keeps Top).
    requests.push_back({FleetFigure::Rows, "topk(" + std::to_string(2 * std::max(plan.top, 1)) + ", irate(" +
                                               selector(kSectors, plan.showAll, false) + window + "))"});
    // Totals: the rates of the bottoms of stacks, each device once.
    requests.push_back(
        {FleetFigure::Totals,
         tagged("sum(" + perDevice("irate(" + selector(kSectors, plan.showAll, true) + window + ")") + ")", "sectors") +
             " or " +
             tagged("sum(" + perDevice("irate(" + selector(kDiscards, plan.showAll, true) + window + ")") + ")",
                    "discards")});
    // New discards: each bottom's increase of its latest count since the
    // previous sample's evaluation; a device new since then, or whose
    // counter went down (the host rebooted), adds none.
    if (plan.previousTime > 0.0) {
        const std::string now = perDevice("last_over_time(" + selector(kDiscards, plan.showAll, true) + window + ")");
        const std::string before = perDevice("last_over_time(" + selector(kDiscards, plan.showAll, true) +
                                             range(plan.previousWindowSeconds) + " @ " + seconds(plan.previousTime) +
                                             ")");
        requests.push_back({FleetFigure::NewDiscards, "sum((" + now + " - " + before + ") > 0) or vector(0)"});
    }
    // The fleet's size: every instance and device with a sector counter.
    const std::string every = std::string("last_over_time(") + kSectors + "{device!=\"\"}" + window + ")";
    requests.push_back({FleetFigure::Hosts, "count(count by (instance) (" + every + ")) or vector(0)"});
    requests.push_back({FleetFigure::Devices, "count(count by (instance, device) (" + every + ")) or vector(0)"});
    // Verdicts of kovanleth's check, where hosts export them.
    requests.push_back({FleetFigure::Verdicts, fleetVerdictsQuery()});
    return requests;
}

bool parseFleetVector(std::string& body, std::vector<FleetVectorSample>& samples, std::string& error) {
    const FleetJsonEntries* json = fleetJsonEntries(error);
    if (!json) {
        samples.clear();
        return false;
    }
    return json->parseVector(body, samples, error);
}

std::string fleetRowsQuery(int windowSeconds, const std::vector<FleetVectorSample>& rows) {
    return "{__name__=~\"node_disk_(discards_completed|discarded_sectors|discard_time_seconds)_total\"," +
           rowMatchers(rows) + "}" + range(windowSeconds);
}

namespace {

constexpr const char* kVerdictMetric = "kovanleth_trim_verdict";
constexpr const char* kNotTrimming = "blocked|idle";

// Blocked before idle: a blocked stack drops what is asked of it.
int notTrimmingRank(const std::string& verdict) { return verdict == "blocked" ? 0 : verdict == "idle" ? 1 : 2; }

std::string hostOf(const std::string& instance) {
    // "web-3:9100" -> "web-3"; "[::1]:9100" -> "[::1]"; a bare name stays.
    const std::size_t colon = instance.rfind(':');
    if (colon == std::string::npos || colon + 1 == instance.size()) return instance;
    for (std::size_t i = colon + 1; i < instance.size(); ++i)
        if (instance[i] < '0' || instance[i] > '9') return instance;
    if (instance.find(':') != colon && instance[0] != '[') return instance; // a bare IPv6 address
    return instance.substr(0, colon);
}

} // namespace

std::string fleetVerdictsQuery() {
    const std::string notTrimming = std::string(kVerdictMetric) + "{verdict=~\"" + kNotTrimming + "\"} == 1";
    return tagged(std::string("count(") + kVerdictMetric + ")", "verdicts") + " or " +
           tagged("count(count by (instance) (" + notTrimming + "))", "hosts_not_trimming") + " or topk(" +
           std::to_string(kFleetDevicesNotTrimmingAsked) + ", " + notTrimming + ")";
}

std::string fleetRowVerdictsQuery(const std::vector<FleetVectorSample>& rows) {
    return std::string(kVerdictMetric) + "{" + rowMatchers(rows) + "} == 1";
}

std::vector<FleetVectorSample> fleetSampleRows(const std::vector<FleetVectorSample>& notTrimming,
                                               const std::vector<FleetVectorSample>& topByRate, int top) {
    std::vector<FleetVectorSample> rows;
    for (const FleetVectorSample& s : notTrimming)
        if (!s.instance.empty() && !s.device.empty() && notTrimmingRank(s.verdict) < 2) rows.push_back(s);
    std::sort(rows.begin(), rows.end(), [](const FleetVectorSample& a, const FleetVectorSample& b) {
        const int x = notTrimmingRank(a.verdict);
        const int y = notTrimmingRank(b.verdict);
        if (x != y) return x < y;
        return a.instance != b.instance ? a.instance < b.instance : a.device < b.device;
    });
    const std::size_t limit = static_cast<std::size_t>(std::max(top, 1));
    if (rows.size() > limit) rows.resize(limit);
    for (const FleetVectorSample& s : topByRate) {
        if (rows.size() >= limit) break;
        bool known = false;
        for (const FleetVectorSample& r : rows) known = known || (r.instance == s.instance && r.device == s.device);
        if (!known) rows.push_back(s);
    }
    return rows;
}

std::string fleetNotTrimmingLine(long hosts, const std::vector<FleetVectorSample>& notTrimming) {
    if (hosts <= 0) return "";
    std::vector<FleetVectorSample> devices = fleetSampleRows(notTrimming, {}, kFleetDevicesNotTrimmingAsked);
    std::string line = std::to_string(hosts) + (hosts == 1 ? " host" : " hosts") + " with devices that do not trim";
    // Each host once, with its devices: "web-3 (nvme0n1 blocked, sda idle)".
    std::vector<std::string> order;
    std::vector<std::string> parts;
    for (const FleetVectorSample& d : devices) {
        std::size_t at = 0;
        while (at < order.size() && order[at] != d.instance) ++at;
        if (at == order.size()) {
            order.push_back(d.instance);
            parts.push_back(safeText(hostOf(d.instance)) + " (");
        } else {
            parts[at] += ", ";
        }
        parts[at] += safeText(d.device) + " " + d.verdict;
    }
    constexpr std::size_t kRoom = 150; // about what the status line shows
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string next = (i == 0 ? ": " : ", ") + parts[i] + ")";
        if (line.size() + next.size() > kRoom && i > 0) {
            line += ", ...";
            return line;
        }
        line += next;
    }
    if (static_cast<long>(order.size()) < hosts) line += ", ...";
    return line;
}

void fleetTopRows(std::vector<FleetVectorSample>& rows, int top) {
    std::sort(rows.begin(), rows.end(), [](const FleetVectorSample& a, const FleetVectorSample& b) {
        if (a.value != b.value) return a.value > b.value;
        return a.instance != b.instance ? a.instance < b.instance : a.device < b.device;
    });
    std::vector<FleetVectorSample> kept;
    for (FleetVectorSample& row : rows) {
        if (kept.size() >= static_cast<std::size_t>(std::max(top, 1))) break;
        bool seen = false;
        for (const FleetVectorSample& k : kept) seen = seen || (k.instance == row.instance && k.device == row.device);
        if (!seen) kept.push_back(std::move(row));
    }
    rows.swap(kept);
}

void keepFleetRows(FleetReading& reading, const std::vector<FleetVectorSample>& rows) {
    // The reading's names are shown forms; the rows' labels go the same way.
    FleetReading named;
    std::vector<FleetDevice> kept;
    std::unordered_set<std::string> wanted;
    for (const FleetVectorSample& row : rows) wanted.insert(fleetDeviceName(row.instance, row.device));
    for (FleetDevice& d : reading.devices)
        if (wanted.count(d.name)) kept.push_back(std::move(d));
    reading.devices.swap(kept);
}

void sampleFleetFigures(ActivityState& state, FleetState& fleet, const FleetFigures& figures, bool showAll) {
    // The rows as the raw sampling step makes them, from the rows' own reading.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < figures.rows.devices.size(); ++i) {
        const FleetDevice& d = figures.rows.devices[i];
        if (!showAll && d.discards == 0 && d.sectorsDiscarded == 0 && notTrimmingRank(d.verdict) == 2) continue;
        order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const FleetDevice& x = figures.rows.devices[a];
        const FleetDevice& y = figures.rows.devices[b];
        const int rx = notTrimmingRank(x.verdict);
        const int ry = notTrimmingRank(y.verdict);
        if (rx != ry) return rx < ry;
        return x.sectorsPerSec > y.sectorsPerSec || (x.sectorsPerSec == y.sectorsPerSec && x.name < y.name);
    });
    std::vector<const FleetDevice*> listed;
    for (std::size_t i : order) listed.push_back(&figures.rows.devices[i]);
    const std::size_t portLength = commonFleetPortLength(listed);
    state.rows.resize(order.size());
    for (std::size_t r = 0; r < order.size(); ++r) fillFleetRow(state.rows[r], *listed[r], portLength);
    state.fleetVerdicts = figures.verdicts;
    state.fleetNotTrimming = figures.verdicts ? fleetNotTrimmingLine(figures.hostsNotTrimming, figures.notTrimming) : "";

    // The count stops at its maximum rather than wrapping. Taken when it was
    // asked for: the request's time paces the samples.
    recordSample(state, figures.sectorsPerSec * 512.0, figures.discardsPerSec, figures.newDiscards,
                 state.previousTime);
    state.fleetHosts = figures.hosts;
    state.fleetDevices = figures.devices;

    fleet.previous.clear();
    fleet.evaluatedAt = figures.evaluatedAt;
    fleet.evaluatedWindowSeconds = fleet.windowSeconds;
    fleet.windowSeconds = nextFleetWindow(fleet.windowSeconds, figures.rows);
}

FleetPlan nextFleetPlan(const FleetState& fleet, int top, bool showAll) {
    FleetPlan plan;
    plan.windowSeconds = fleet.windowSeconds;
    plan.top = top;
    plan.showAll = showAll;
    plan.previousTime = fleet.evaluatedAt;
    plan.previousWindowSeconds = fleet.evaluatedWindowSeconds;
    return plan;
}

std::string fleetParseFailure(const std::string& error) {
    std::size_t end = error.find(" (");
    if (error.rfind("this is an exporter", 0) == 0) end = error.find(':');
    if (error.rfind("server error: ", 0) == 0) end = error.find(": ", std::strlen("server error: "));
    return "answer: " + error.substr(0, end);
}

namespace {

struct Asked {
    HttpAnswer http;
    std::size_t bytes = 0;
    std::vector<FleetVectorSample> samples;
    std::string error; // parse error
};

void ask(const std::string& server, const std::string& query, double atTime, const HttpLimits& limits, Asked& asked) {
    std::string url;
    if (!prometheusQueryUrl(server, query, url, asked.error, atTime)) return;
    asked.http = httpGet(url, limits);
    asked.bytes = asked.http.body.size();
    if (asked.http.ok) parseFleetVector(asked.http.body, asked.samples, asked.error);
    std::string().swap(asked.http.body);
}

bool failed(const Asked& asked, FleetFetch& fetch) {
    if (!asked.http.ok) {
        fetch.error = asked.http.error.empty() ? asked.error : asked.http.error;
        fetch.failure = asked.http.failure.empty() ? "url" : asked.http.failure;
        return true;
    }
    if (!asked.error.empty()) {
        fetch.error = asked.error;
        fetch.failure = fleetParseFailure(asked.error);
        fetch.serverRefused = asked.error.rfind("server error: ", 0) == 0;
        return true;
    }
    return false;
}

double valueOf(const Asked& asked, const char* figure = "") {
    for (const FleetVectorSample& s : asked.samples)
        if (s.figure == figure) return s.value;
    return 0.0;
}

} // namespace

FleetFetch fetchFleetFigures(const std::string& server, const FleetPlan& plan, double atTime,
                             const HttpLimits& limits) {
    FleetFetch fetch;
    const std::vector<FleetRequest> requests = fleetFigureRequests(plan);
    std::vector<Asked> asked(requests.size());
    Asked rows; // the second step, after the top rows' names
    std::string rowsQueryError;
    std::vector<std::thread> others;
    std::thread verdictsAsker;
    std::size_t verdictsAt = requests.size();
    for (std::size_t i = 1; i < requests.size(); ++i) {
        auto asker = [&, i] { ask(server, requests[i].query, atTime, limits, asked[i]); };
        if (requests[i].figure == FleetFigure::Verdicts) {
            verdictsAt = i;
            verdictsAsker = std::thread(asker);
        } else {
            others.emplace_back(asker);
        }
    }
    // The top rows on this thread, and the devices that do not trim beside
    // them; then at once the rows' own samples and verdicts.
    ask(server, requests[0].query, atTime, limits, asked[0]);
    if (verdictsAsker.joinable()) verdictsAsker.join();
    // The verdicts are extra: a server that cannot answer them still gives
    // the sample, without the column.
    std::vector<FleetVectorSample> notTrimming;
    bool verdicts = false;
    long hostsNotTrimming = 0;
    if (verdictsAt < requests.size()) {
        Asked& v = asked[verdictsAt];
        if (v.http.ok && v.error.empty()) {
            verdicts = valueOf(v, "verdicts") > 0.0;
            hostsNotTrimming = static_cast<long>(valueOf(v, "hosts_not_trimming"));
            for (const FleetVectorSample& s : v.samples)
                if (s.figure.empty()) notTrimming.push_back(s);
        }
        v = Asked();
        v.http.ok = true;
    }
    FleetReading reading;
    Asked rowVerdicts;
    rowVerdicts.http.ok = true;
    std::vector<FleetVectorSample> wanted;
    fleetTopRows(asked[0].samples, plan.top);
    if (asked[0].http.ok && asked[0].error.empty()) wanted = fleetSampleRows(notTrimming, asked[0].samples, plan.top);
    if (!wanted.empty()) {
        std::thread verdictsOfRows;
        if (verdicts) verdictsOfRows = std::thread([&] { ask(server, fleetRowVerdictsQuery(wanted), atTime, limits, rowVerdicts); });
        std::string url;
        if (prometheusQueryUrl(server, fleetRowsQuery(plan.windowSeconds, wanted), url, rows.error, atTime)) {
            rows.http = httpGet(url, limits);
            rows.bytes = rows.http.body.size();
            if (rows.http.ok && parseFleetAnswer(rows.http.body, reading, rows.error)) keepFleetRows(reading, wanted);
        }
        if (verdictsOfRows.joinable()) verdictsOfRows.join();
    } else {
        rows.http.ok = true; // no rows: nothing to ask
    }
    for (std::thread& t : others) t.join();
    fetch.bytesReceived = rows.bytes;
    for (const Asked& a : asked) fetch.bytesReceived += a.bytes;
    for (const Asked& a : asked)
        if (failed(a, fetch)) return fetch;
    if (failed(rows, fetch)) return fetch;

    if (verdicts) {
        // A device that does not trim keeps its row even without counters
        // (node_exporter may leave it out).
        for (const FleetVectorSample& w : notTrimming) {
            const std::string name = fleetDeviceName(w.instance, w.device);
            bool listed = false;
            for (const FleetVectorSample& k : wanted) listed = listed || (k.instance == w.instance && k.device == w.device);
            bool read = false;
            for (const FleetDevice& d : reading.devices) read = read || d.name == name;
            if (!listed || read) continue;
            FleetDevice d;
            d.name = name;
            d.deviceOffset = fleetDeviceName(w.instance, "").size();
            reading.devices.push_back(std::move(d));
        }
        for (FleetDevice& d : reading.devices) {
            d.verdict = "-";
            if (!rowVerdicts.http.ok || !rowVerdicts.error.empty()) continue;
            for (const FleetVectorSample& s : rowVerdicts.samples)
                if (fleetDeviceName(s.instance, s.device) == d.name && !s.verdict.empty()) d.verdict = s.verdict;
        }
    }

    FleetFigures& f = fetch.figures;
    f.rows = std::move(reading);
    f.verdicts = verdicts;
    f.hostsNotTrimming = hostsNotTrimming;
    f.notTrimming = std::move(notTrimming);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Asked& a = asked[i];
        switch (requests[i].figure) {
        case FleetFigure::Rows:
            break;
        case FleetFigure::Totals:
            f.sectorsPerSec = valueOf(a, "sectors");
            f.discardsPerSec = valueOf(a, "discards");
            break;
        case FleetFigure::NewDiscards: {
            double n = valueOf(a);
            f.newDiscards = n > 0.0 ? (n < 1.8e19 ? static_cast<std::uint64_t>(n + 0.5) : UINT64_MAX) : 0;
            if (!a.samples.empty()) f.evaluatedAt = a.samples[0].time;
            break;
        }
        case FleetFigure::Hosts:
            f.hosts = static_cast<long>(valueOf(a));
            if (f.evaluatedAt == 0.0 && !a.samples.empty()) f.evaluatedAt = a.samples[0].time;
            break;
        case FleetFigure::Devices:
            f.devices = static_cast<long>(valueOf(a));
            break;
        case FleetFigure::Verdicts:
            break;
        }
    }
    fetch.ok = true;
    return fetch;
}
