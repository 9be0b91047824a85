// The figures the server computes against the rows of every series' raw
// samples, on real engines: a made-up fleet of 1,000 node_exporter hosts
// (scripts/fleet_backfill.py: resets, hosts that stop being scraped, hosts
// scraped by two jobs, idle devices) backfilled into Debian's Prometheus with
// promtool, and imported into Debian's VictoriaMetrics from the same samples.
// Two samples a few seconds apart: the top rows, the totals of the bottoms of
// stacks, the new discards and the fleet's size must be the same whichever
// way they are computed and whichever engine computes them. Each engine
// listens on 127.0.0.1 with temporary storage and is stopped by the test;
// the tests skip when a package is missing.
#include "stats/fleet_queries.h"

#include <gtest/gtest.h>

#include "frame/monotonic_clock.h"
#include "stats/http_client.h"
#include "support/http_test_server.h"
#include "support/logged_process.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kHosts = 1000;
constexpr int kWindowSeconds = 45; // three scrapes of 15 s
constexpr int kTop = 10;

// Patient limits: the engines share a loaded machine with the rest of the suite.
HttpLimits patient() {
    HttpLimits limits;
    limits.connectTimeoutMs = 10000;
    limits.totalTimeoutMs = 30000;
    return limits;
}

bool waitReady(const std::string& url, double seconds) {
    const double deadline = monotonicSeconds() + seconds;
    while (monotonicSeconds() < deadline) {
        if (httpGet(url, patient()).ok) return true;
        usleep(100000);
    }
    return false;
}

// Prometheus on blocks backfilled by promtool from the OpenMetrics file
// `samples`, its storage and logs in `dir`; its URL. `engine` is its pid.
std::string startBackfilledPrometheus(const std::string& samples, const std::string& dir, pid_t& engine) {
    const std::string blocks = dir + "/tsdb";
    const std::string backfill = "promtool tsdb create-blocks-from openmetrics '" + samples + "' '" + blocks +
                                 "' > '" + dir + "/promtool.log' 2>&1";
    EXPECT_EQ(std::system(backfill.c_str()), 0) << testsupport::readFile(dir + "/promtool.log");
    testsupport::writeFile(dir + "/prometheus.yml", "global:\n  scrape_interval: 15s\n");
    const int port = testsupport::closedLoopbackPort();
    engine = testsupport::spawnLogged({"prometheus", "--config.file=" + dir + "/prometheus.yml", "--storage.tsdb.path=" + blocks,
                          "--storage.tsdb.retention.time=10y", "--web.listen-address=127.0.0.1:" + std::to_string(port)},
                         dir + "/prometheus.log");
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_TRUE(waitReady(url + "/-/ready", 60.0)) << testsupport::readFile(dir + "/prometheus.log");
    return url;
}

// The fleet's samples, written once for the suite: the last scrape at `end`.
struct Fleet {
    std::string scratch;
    long end = 0;
    unsigned seed = 0;
    bool made = false;
    std::string skip;
};

Fleet& fleet() {
    static Fleet f;
    return f;
}

// Today's way at time t: every series' samples over the window, the rows,
// totals and new discards worked out here.
struct RawSide {
    ActivityState state;
    FleetState fleet;
};

void rawSample(const std::string& server, double t, RawSide& side) {
    std::string url, error;
    ASSERT_TRUE(prometheusQueryUrl(server, fleetQuery(kWindowSeconds), url, error, t)) << error;
    HttpAnswer http = httpGet(url, patient());
    ASSERT_TRUE(http.ok) << http.error;
    FleetReading reading;
    ASSERT_TRUE(parseFleetAnswer(http.body, reading, error)) << error;
    sampleFleet(side.state, side.fleet, reading, false);
}

// The new way at time t, as the fetch thread takes it.
FleetFigures computedSample(const std::string& server, double t, const FleetPlan& plan) {
    FleetFetch fetch = fetchFleetFigures(server, plan, t);
    EXPECT_TRUE(fetch.ok) << fetch.error;
    return fetch.figures;
}

struct ComputedSide {
    ActivityState state;
    FleetState fleet;
};

void computedStep(const std::string& server, double t, ComputedSide& side) {
    FleetPlan plan = nextFleetPlan(side.fleet, kTop, false);
    plan.windowSeconds = kWindowSeconds;
    plan.previousWindowSeconds = kWindowSeconds;
    sampleFleetFigures(side.state, side.fleet, computedSample(server, t, plan), false);
}

// The rows the window would show: at most `most` (kTop), those with a rate.
std::vector<ActivityRow> activeTop(const ActivityState& state, std::size_t most = static_cast<std::size_t>(kTop)) {
    std::vector<ActivityRow> rows;
    for (std::size_t i = 0; i < state.rows.size() && i < most; ++i)
        if (state.rows[i].bytesPerSec > 0.0) rows.push_back(state.rows[i]);
    return rows;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// The same rows (rates, counters, names where the rate tells them apart),
// the same totals, new discards and fleet size.
void expectSameSample(const ActivityState& expected, const ActivityState& actual, const std::string& what) {
    const std::vector<ActivityRow> want = activeTop(expected);
    const std::vector<ActivityRow> got = activeTop(actual);
    // The row after the last one shown: a device whose rate equals it may be
    // shown in its place.
    const std::vector<ActivityRow> wantPastTop = activeTop(expected, static_cast<std::size_t>(kTop) + 1);
    ASSERT_EQ(got.size(), want.size()) << what;
    ASSERT_FALSE(want.empty()) << what << ": a fleet without activity shows nothing";
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(near(got[i].bytesPerSec, want[i].bytesPerSec)) << what << " row " << i;
        // Equal rates may come in either order; a rate of its own names its row.
        bool alone = (i == 0 || want[i - 1].bytesPerSec != want[i].bytesPerSec) &&
                     (i + 1 == wantPastTop.size() || wantPastTop[i + 1].bytesPerSec != want[i].bytesPerSec);
        if (!alone) continue;
        EXPECT_STREQ(got[i].name, want[i].name) << what << " row " << i;
        EXPECT_EQ(got[i].sectorsDiscarded, want[i].sectorsDiscarded) << what << " " << want[i].name;
        EXPECT_EQ(got[i].discards, want[i].discards) << what << " " << want[i].name;
        EXPECT_TRUE(near(got[i].busyPercent, want[i].busyPercent)) << what << " " << want[i].name;
        EXPECT_EQ(got[i].countsInTotals, want[i].countsInTotals) << what << " " << want[i].name;
    }
    ASSERT_FALSE(expected.trimHistory.empty());
    ASSERT_EQ(actual.trimHistory.size(), expected.trimHistory.size()) << what;
    for (std::size_t i = 0; i < expected.trimHistory.size(); ++i) {
        EXPECT_NEAR(actual.trimHistory[i], expected.trimHistory[i], 1e-6 * expected.trimHistory[i]) << what;
        EXPECT_NEAR(actual.discardHistory[i], expected.discardHistory[i], 1e-6 * expected.discardHistory[i]) << what;
    }
    EXPECT_EQ(actual.newDiscards, expected.newDiscards) << what;
    EXPECT_EQ(actual.fleetHosts, expected.fleetHosts) << what;
    EXPECT_EQ(actual.fleetDevices, expected.fleetDevices) << what;
}

struct FleetOnEngines : ::testing::Test {
    static void SetUpTestSuite() {
        Fleet& f = fleet();
        std::string error;
        if (!initHttpClient(error)) {
            f.skip = error;
            return;
        }
        if (!testsupport::haveCommand("python3")) {
            f.skip = "python3 is not installed";
            return;
        }
        f.scratch = testsupport::makeScratchDir();
        f.end = static_cast<long>(std::time(nullptr)) - 30;
        // KOVANLETH_FLEET_SEED replays the fleet of a failed run.
        const char* replay = std::getenv("KOVANLETH_FLEET_SEED");
        f.seed = replay && *replay ? static_cast<unsigned>(std::strtoul(replay, nullptr, 10)) : std::random_device()();
        std::cout << "fleet seed " << f.seed << " (scripts/fleet_backfill.py --seed " << f.seed << "; KOVANLETH_FLEET_SEED=" << f.seed << " replays it)\n";
        const std::string script = testsupport::sourcePath("scripts/fleet_backfill.py");
        for (const char* format : {"openmetrics", "prometheus"}) {
            const std::string command = "python3 '" + script + "' --hosts " + std::to_string(kHosts) + " --end " +
                                        std::to_string(f.end) + " --seed " + std::to_string(f.seed) + " --format " +
                                        format + " > '" + f.scratch + "/fleet." + format + "' 2>/dev/null";
            if (std::system(command.c_str()) != 0) {
                f.skip = "cannot write the fleet's samples: " + command;
                return;
            }
        }
        f.made = true;
    }

    static void TearDownTestSuite() {
        Fleet& f = fleet();
        if (!f.scratch.empty() && f.scratch != "/tmp") {
            std::error_code ignored;
            std::filesystem::remove_all(f.scratch, ignored);
        }
    }

    std::string dir;
    pid_t engine = -1;

    void SetUp() override {
        if (!fleet().made) GTEST_SKIP() << fleet().skip;
        dir = testsupport::makeScratchDir();
    }

    void TearDown() override {
        testsupport::stopProcess(engine);
        if (!dir.empty() && dir != "/tmp") {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }

    // Prometheus on the backfilled blocks; its URL, or "" with a skip.
    std::string startPrometheus() {
        if (!testsupport::haveCommand("prometheus") || !testsupport::haveCommand("promtool")) return "";
        return startBackfilledPrometheus(fleet().scratch + "/fleet.openmetrics", dir, engine);
    }

    // VictoriaMetrics filled with the same samples; its URL, or "" when not installed.
    std::string startVictoriaMetrics() {
        if (!testsupport::haveCommand("victoria-metrics")) return "";
        const int port = testsupport::closedLoopbackPort();
        engine = testsupport::spawnLogged({"victoria-metrics", "-storageDataPath=" + dir + "/vm", "-retentionPeriod=10y",
                              "-httpListenAddr=127.0.0.1:" + std::to_string(port), "-search.latencyOffset=0s"},
                             dir + "/vm.log");
        const std::string url = "http://127.0.0.1:" + std::to_string(port);
        EXPECT_TRUE(waitReady(url + "/health", 60.0)) << testsupport::readFile(dir + "/vm.log");
        const std::string import = "curl -sf --data-binary @'" + fleet().scratch + "/fleet.prometheus' '" + url +
                                   "/api/v1/import/prometheus' && curl -sf '" + url + "/internal/force_flush'";
        EXPECT_EQ(std::system(import.c_str()), 0) << import;
        return url;
    }
};

// Two samples: between two scrapes, then on the last one (where the resets
// and the vanished hosts show).
const double kAfterEnd[] = {-7.0, 0.0};

TEST_F(FleetOnEngines, PrometheusComputesWhatTheRawSamplesGive) {
    const std::string server = startPrometheus();
    if (server.empty()) GTEST_SKIP() << "prometheus or promtool is not installed";
    RawSide raw;
    ComputedSide computed;
    raw.fleet.windowSeconds = kWindowSeconds;
    for (double offset : kAfterEnd) {
        const double t = static_cast<double>(fleet().end) + offset;
        raw.fleet.windowSeconds = kWindowSeconds;
        rawSample(server, t, raw);
        computedStep(server, t, computed);
        expectSameSample(raw.state, computed.state, "at end" + std::to_string(offset));
    }
    EXPECT_GT(raw.state.fleetHosts, kHosts * 9 / 10) << "the vanished hosts are not counted";
    EXPECT_LT(raw.state.fleetHosts, kHosts);
}

TEST_F(FleetOnEngines, VictoriaMetricsAnswersAsPrometheusDoes) {
    std::vector<ActivityState> states;
    for (int engineIndex = 0; engineIndex < 2; ++engineIndex) {
        const std::string server = engineIndex == 0 ? startPrometheus() : startVictoriaMetrics();
        if (server.empty()) GTEST_SKIP() << (engineIndex == 0 ? "prometheus" : "victoria-metrics") << " is not installed";
        ComputedSide side;
        for (double offset : kAfterEnd) computedStep(server, static_cast<double>(fleet().end) + offset, side);
        states.push_back(side.state);
        testsupport::stopProcess(engine);
    }
    expectSameSample(states[0], states[1], "victoria-metrics against prometheus");
}

// A small fleet where some hosts export kovanleth's verdicts through
// node_exporter's textfile collector: devices that do not trim come first
// (blocked before idle, within Top), every row carries its verdict ("-" for a
// host without them), a blocked device without counters still has its row,
// and the status line names the hosts.
struct VerdictFleet : ::testing::Test {
    std::string dir;
    pid_t engine = -1;
    long end = 0;

    void TearDown() override {
        testsupport::stopProcess(engine);
        if (!dir.empty() && dir != "/tmp") {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }

    // Every 15 s over five minutes before end: discards at perSecond a second.
    static void counters(std::string& out, const std::string& instance, const std::string& device, int perSecond,
                         long end) {
        for (const char* metric : {"node_disk_discards_completed_total", "node_disk_discarded_sectors_total",
                                   "node_disk_discard_time_seconds_total"}) {
            for (long t = end - 300; t <= end; t += 15) {
                const long n = 1000 + perSecond * (t - end + 300);
                const std::string value = std::string(metric).find("sectors") != std::string::npos
                                              ? std::to_string(n * 8)
                                              : std::string(metric).find("seconds") != std::string::npos
                                                    ? std::to_string(n / 1000.0)
                                                    : std::to_string(n);
                out += std::string(metric) + "{instance=\"" + instance + "\",job=\"node\",device=\"" + device + "\"} " +
                       value + " " + std::to_string(t) + "\n";
            }
        }
    }

    static void verdict(std::string& out, const std::string& instance, const std::string& device,
                        const std::string& word, long end) {
        for (const char* v : {"working", "idle", "unsupported", "blocked", "unused", "unknown"})
            for (long t = end - 300; t <= end; t += 15)
                out += "kovanleth_trim_verdict{instance=\"" + instance + "\",job=\"node\",device=\"" + device +
                       "\",kind=\"disk\",verdict=\"" + v + "\"} " + (word == v ? "1" : "0") + " " + std::to_string(t) +
                       "\n";
    }

    std::string start(bool withVerdicts) {
        if (!testsupport::haveCommand("prometheus") || !testsupport::haveCommand("promtool")) return "";
        std::string error;
        if (!initHttpClient(error)) return "";
        dir = testsupport::makeScratchDir();
        end = static_cast<long>(std::time(nullptr)) - 20;
        // Counters grouped by metric, as the exposition format wants its families.
        std::string disks;
        struct Disk {
            const char* instance;
            const char* device;
            int perSecond;
            const char* verdict; // "" : the host runs no check
        };
        const Disk fleet[] = {
            {"web-1:9100", "nvme0n1", 50, "working"}, {"web-2:9100", "nvme0n1", 20, "working"},
            {"web-3:9100", "nvme0n1", 0, "blocked"},  {"web-3:9100", "sda", 5, "working"},
            {"db-1:9100", "sda", 0, "idle"},          {"db-1:9100", "sdb", 0, "unused"},
            {"web-4:9100", "nvme0n1", 30, ""},       {"web-5:9100", "nvme0n1", 0, "idle"},
            {"web-5:9100", "nvme1n1", 0, "blocked"}, {"web-6:9100", "", 0, ""},
        };
        std::string families[3];
        for (const Disk& d : fleet) {
            if (!*d.device) continue;
            std::string all;
            counters(all, d.instance, d.device, d.perSecond, end);
            std::istringstream lines(all);
            for (std::string line; std::getline(lines, line);)
                families[line.find("discards_completed") != std::string::npos ? 0
                         : line.find("discarded_sectors") != std::string::npos ? 1
                                                                                 : 2] += line + "\n";
        }
        std::string text = "# TYPE node_disk_discards_completed_total counter\n" + families[0] +
                           "# TYPE node_disk_discarded_sectors_total counter\n" + families[1] +
                           "# TYPE node_disk_discard_time_seconds_total counter\n" + families[2];
        if (withVerdicts) {
            text += "# TYPE kovanleth_trim_verdict gauge\n";
            for (const Disk& d : fleet)
                if (*d.verdict) verdict(text, d.instance, d.device, d.verdict, end);
            // A blocked device node_exporter does not list.
            verdict(text, "web-6:9100", "sdz", "blocked", end);
        }
        // OpenMetrics wants a counter's samples named after their family.
        std::string om;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("# TYPE ", 0) == 0 && line.find(" counter") != std::string::npos) {
                const std::size_t suffix = line.find("_total ");
                om += line.substr(0, suffix) + line.substr(suffix + 6) + "\n";
            } else {
                om += line + "\n";
            }
        }
        om += "# EOF\n";
        testsupport::writeFile(dir + "/fleet.om", om);
        return startBackfilledPrometheus(dir + "/fleet.om", dir, engine);
    }

    ActivityState sample(const std::string& server, int top) {
        FleetState fleetState;
        FleetPlan plan = nextFleetPlan(fleetState, top, false);
        plan.windowSeconds = kWindowSeconds;
        FleetFetch fetch = fetchFleetFigures(server, plan, static_cast<double>(end));
        EXPECT_TRUE(fetch.ok) << fetch.error;
        ActivityState state;
        sampleFleetFigures(state, fleetState, fetch.figures, false);
        return state;
    }
};

std::vector<std::string> rowsWithVerdicts(const ActivityState& state) {
    std::vector<std::string> rows;
    for (const ActivityRow& row : state.rows) rows.push_back(std::string(row.name) + " " + row.verdict);
    return rows;
}

TEST_F(VerdictFleet, DevicesThatDoNotTrimComeFirstWithTheirVerdictsAndHosts) {
    const std::string server = start(true);
    if (server.empty()) GTEST_SKIP() << "prometheus, promtool or libcurl is not available";

    const ActivityState seven = sample(server, 7);
    EXPECT_TRUE(seven.fleetVerdicts);
    // Every host's exporter listens on 9100: the rows leave the port out.
    EXPECT_EQ(rowsWithVerdicts(seven), (std::vector<std::string>{
                                           "web-3/nvme0n1 blocked", "web-5/nvme1n1 blocked",
                                           "web-6/sdz blocked", "db-1/sda idle", "web-5/nvme0n1 idle",
                                           "web-1/nvme0n1 working", "web-4/nvme0n1 -"}));
    EXPECT_EQ(seven.fleetNotTrimming, "4 hosts with devices that do not trim: web-3 (nvme0n1 blocked), web-5 (nvme1n1 "
                                      "blocked, nvme0n1 idle), web-6 (sdz blocked), db-1 (sda idle)");

    // Within the Top limit: the devices that do not trim fill it first.
    const ActivityState three = sample(server, 3);
    EXPECT_EQ(rowsWithVerdicts(three), (std::vector<std::string>{"web-3/nvme0n1 blocked",
                                                                 "web-5/nvme1n1 blocked", "web-6/sdz blocked"}));
    EXPECT_EQ(three.fleetNotTrimming, seven.fleetNotTrimming);

    // The console table gains the column; the status line is the hosts' line.
    testsupport::StreamCapture out;
    EXPECT_EQ(printActivityReport(seven, 7, out.stream), seven.fleetNotTrimming);
    const std::string table = out.text();
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "DEVICE           DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS VERDICT"); // as wide as "web-3/nvme0n1"
    EXPECT_NE(table.find(" blocked\n"), std::string::npos) << table;
    EXPECT_NE(table.find(" -\n"), std::string::npos) << table;
}

TEST_F(VerdictFleet, AFleetWithoutVerdictsLooksAsBefore) {
    const std::string server = start(false);
    if (server.empty()) GTEST_SKIP() << "prometheus, promtool or libcurl is not available";
    const ActivityState state = sample(server, 7);
    EXPECT_FALSE(state.fleetVerdicts);
    EXPECT_EQ(state.fleetNotTrimming, "");
    ASSERT_EQ(state.rows.size(), 7u); // by rate
    EXPECT_STREQ(state.rows[0].name, "web-1/nvme0n1");
    EXPECT_STREQ(state.rows[1].name, "web-4/nvme0n1");
    for (const ActivityRow& row : state.rows) EXPECT_STREQ(row.verdict, "") << row.name;
    testsupport::StreamCapture out;
    printActivityReport(state, 7, out.stream);
    EXPECT_EQ(out.text().substr(0, out.text().find('\n')),
              "DEVICE           DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS"); // as wide as "web-1/nvme0n1"
}

} // namespace
