// The fleet mode on the real engine: Debian's prometheus-node-exporter and
// prometheus started on free loopback ports (temporary storage, a 1 s scrape
// interval, loop devices not excluded), a loop device on a sparse file
// discarded at a steady pace with blkdiscard, and two monitors side by side:
// one watching through the Prometheus server, one reading /proc/diskstats.
// The fleet's row for the loop device must show a rate within 20 % of the
// local one. Needs root, the loop driver and both packages; skips otherwise.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stats/http_client.h"
#include "support/http_test_server.h"
#include "support/logged_process.h"
#include "support/monitor_process.h"
#include "support/patient_display.h"
#include "support/test_support.h"

namespace {

// The console header after its DEVICE column, which is as wide as the
// longest name shown.
constexpr const char* kConsoleHeader = "DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS";
constexpr int kControlY = 562;
constexpr int kShowAllX = 200;
constexpr double kStepSeconds = 0.1;
constexpr int kStepBytes = 1 << 20;
constexpr int kDeviceBytes = 64 << 20;
constexpr double kDiscardSeconds = 10.0;
constexpr double kSettleSeconds = 3.0; // the fleet's rates trail by up to two scrapes

const std::vector<std::string> kPlainEnvironment = {"ORVANTIS_THEME", "ORVANTIS_RENDER_MODE", "ORVANTIS_ROUNDED",
                                                    "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};

// "10.0M" as bytes; negative when the text is no size.
double sizeValue(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return -1.0;
    const std::string unit(end);
    const std::string units = "BKMGTP";
    std::size_t step = units.find(unit);
    if (unit.size() != 1 || step == std::string::npos) return -1.0;
    return value * std::pow(1024.0, static_cast<double>(step));
}

// The DISCARD/s values of every table row of `device` in text.
std::vector<double> ratesOf(const std::string& text, const std::string& device) {
    std::vector<double> rates;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(device + " ", 0) != 0) continue;
        std::istringstream fields(line);
        std::string name, rate;
        fields >> name >> rate;
        double value = sizeValue(rate);
        if (value >= 0.0) rates.push_back(value);
    }
    return rates;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct FleetE2E : ::testing::Test {
    Display* display = nullptr;
    std::string scratch;
    std::string loopDevice;
    pid_t exporter = -1;
    pid_t prometheus = -1;
    testsupport::MonitorProcess fleet;
    testsupport::MonitorProcess local;
    int exporterPort = 0;
    int prometheusPort = 0;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for losetup and blkdiscard";
        for (const char* tool : {"prometheus", "prometheus-node-exporter", "losetup", "blkdiscard"})
            if (!testsupport::haveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
        if (!testsupport::haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        std::string error;
        ASSERT_TRUE(initHttpClient(error)) << error;

        scratch = testsupport::makeScratchDir();
        ASSERT_NE(scratch, "/tmp");
        const std::string image = scratch + "/loop.img";
        ASSERT_TRUE(testsupport::makeSparseFile(image, kDeviceBytes));
        loopDevice = testsupport::attachLoopDevice(image);
        if (loopDevice.empty()) GTEST_SKIP() << "no loop device can be attached here";
        if (std::system(("blkdiscard -o 0 -l 1048576 '" + loopDevice + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "the loop device takes no discards on this file system";

        exporterPort = testsupport::closedLoopbackPort();
        // The textfile collector reads what kovanleth --check writes there.
        ASSERT_EQ(mkdir((scratch + "/textfile").c_str(), 0755), 0);
        exporter = testsupport::spawnLogged({"prometheus-node-exporter", "--web.listen-address=127.0.0.1:" + std::to_string(exporterPort),
                                "--collector.disable-defaults", "--collector.diskstats", "--collector.textfile",
                                "--collector.textfile.directory=" + scratch + "/textfile",
                                // The default leaves out loop devices (and partitions).
                                "--collector.diskstats.device-exclude=^(z?ram|fd)[0-9]+$"},
                               scratch + "/node-exporter.log");
        ASSERT_GT(exporter, 0);
        testsupport::writeFile(scratch + "/prometheus.yml",
                               "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                               "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                               "      - targets: ['127.0.0.1:" +
                                   std::to_string(exporterPort) + "']\n");
        // The port was free when it was chosen, but another test's server
        // may take it first; this Prometheus then cannot listen and ends,
        // while the other answers there. Ready counts only from the server
        // that keeps this test's storage, else another port is tried.
        const std::string tsdb = scratch + "/tsdb";
        for (int attempt = 1;; ++attempt) {
            prometheusPort = testsupport::closedLoopbackPort();
            prometheus = testsupport::spawnLogged({"prometheus", "--config.file=" + scratch + "/prometheus.yml",
                                                   "--storage.tsdb.path=" + tsdb,
                                                   "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                                                  scratch + "/prometheus.log");
            ASSERT_GT(prometheus, 0);
            const std::string base = "http://127.0.0.1:" + std::to_string(prometheusPort);
            const double deadline = testsupport::monotonicSeconds() + 30.0;
            bool ours = false;
            while (testsupport::stillRunning(prometheus) && testsupport::monotonicSeconds() < deadline) {
                if (httpGet(base + "/-/ready").ok) {
                    const HttpAnswer flags = httpGet(base + "/api/v1/status/flags");
                    ours = flags.ok && flags.body.find("\"" + tsdb + "\"") != std::string::npos &&
                           testsupport::stillRunning(prometheus);
                    break;
                }
                usleep(200000);
            }
            if (ours) break;
            testsupport::stopProcess(prometheus);
            ASSERT_LT(attempt, 3) << "prometheus did not get ready on a port of its own:\n"
                                  << testsupport::readFile(scratch + "/prometheus.log");
        }
    }

    void TearDown() override {
        testsupport::stopMonitor(fleet);
        testsupport::stopMonitor(local);
        testsupport::stopProcess(prometheus);
        testsupport::stopProcess(exporter);
        if (!loopDevice.empty()) {
            EXPECT_EQ(std::system(("losetup -d '" + loopDevice + "'").c_str()), 0) << "could not detach " << loopDevice;
        }
        if (display) XCloseDisplay(display);
        if (!scratch.empty() && scratch != "/tmp") {
            std::error_code ignored;
            std::filesystem::remove_all(scratch, ignored);
        }
    }

    // Starts a monitor, ticks "Show all" (loop devices are listed only then)
    // and waits for a table taken with it ticked.
    void startWithShowAll(testsupport::MonitorProcess& process, const std::vector<std::string>& args) {
        const std::vector<Window> before = testsupport::monitorWindows(display);
        ASSERT_TRUE(testsupport::startMonitor(process, args, kPlainEnvironment));
        const Window window = testsupport::waitForMonitorWindow(display, before, 10.0, process.pid);
        ASSERT_NE(window, 0u) << process.err;
        testsupport::pumpOutput(process, 0.0);
        const std::size_t mark = process.out.size();
        ASSERT_TRUE(testsupport::clickInWindow(window, kShowAllX, kControlY));
        ASSERT_TRUE(testsupport::waitForOutput(process, kConsoleHeader, mark, 20.0))
            << "stdout: " << process.out << "\nstderr: " << process.err;
    }
};

TEST_F(FleetE2E, ALoopDevicesDiscardRateMatchesTheLocalView) {
    const std::string device = loopDevice.substr(std::string("/dev/").size());
    // One exporter: its port, common to every row, is left out of the name.
    const std::string fleetName = "127.0.0.1/" + device;
    // The fleet's window first: the local one then opens over it.
    startWithShowAll(fleet, {"--prometheus", "http://127.0.0.1:" + std::to_string(prometheusPort)});
    startWithShowAll(local, {});

    // Discards at a steady pace, each step on its own deadline.
    std::atomic<bool> failed{false};
    const double start = testsupport::monotonicSeconds();
    std::thread discarder([&] {
        const int steps = static_cast<int>(kDiscardSeconds / kStepSeconds);
        for (int i = 0; i < steps && !failed; ++i) {
            const double due = start + i * kStepSeconds;
            const double wait = due - testsupport::monotonicSeconds();
            if (wait > 0) usleep(static_cast<useconds_t>(wait * 1e6));
            const long offset = static_cast<long>(i % (kDeviceBytes / kStepBytes)) * kStepBytes;
            const std::string command = "blkdiscard -o " + std::to_string(offset) + " -l " +
                                        std::to_string(kStepBytes) + " '" + loopDevice + "'";
            if (std::system(command.c_str()) != 0) failed = true;
        }
    });
    std::size_t fleetMark = 0;
    std::size_t localMark = 0;
    bool marked = false;
    while (testsupport::monotonicSeconds() < start + kDiscardSeconds) {
        testsupport::pumpOutput(fleet, 0.05);
        testsupport::pumpOutput(local, 0.05);
        if (!marked && testsupport::monotonicSeconds() >= start + kSettleSeconds) {
            fleetMark = fleet.out.size();
            localMark = local.out.size();
            marked = true;
        }
    }
    discarder.join();
    ASSERT_FALSE(failed) << "blkdiscard failed on " << loopDevice;

    const std::vector<double> fleetRates = ratesOf(fleet.out.substr(fleetMark), fleetName);
    const std::vector<double> localRates = ratesOf(local.out.substr(localMark), device);
    ASSERT_GE(fleetRates.size(), 3u) << fleet.out.substr(fleetMark) << fleet.err;
    ASSERT_GE(localRates.size(), 3u) << local.out.substr(localMark);
    const double fleetRate = median(fleetRates);
    const double localRate = median(localRates);
    const double expected = kStepBytes / kStepSeconds;
    std::printf("discarding %.0f B/s: fleet median %.0f B/s over %zu samples, local median %.0f B/s over %zu\n",
                expected, fleetRate, fleetRates.size(), localRate, localRates.size());
    EXPECT_GT(localRate, 0.5 * expected) << "the local view missed the discards";
    EXPECT_GT(fleetRate, 0.0);
    EXPECT_LE(std::fabs(fleetRate - localRate), 0.2 * localRate)
        << "fleet " << fleetRate << " B/s against local " << localRate << " B/s\nfleet:\n"
        << fleet.out.substr(fleetMark) << "\nlocal:\n" << local.out.substr(localMark);
    EXPECT_EQ(fleet.err.find("prometheus: "), std::string::npos) << fleet.err;
}

// This machine's check written for the textfile collector, scraped by
// Prometheus, shown by the fleet view: each row of this host carries the
// verdict --check gave its device, in the console table's VERDICT column.
TEST_F(FleetE2E, ThisMachinesVerdictsReachTheFleetViewThroughTheTextfileCollector) {
    const std::string prom = scratch + "/textfile/kovanleth.prom";
    const testsupport::RunResult check = testsupport::runProgram(
        {testsupport::binaryPath(), "--check", "--format", "openmetrics", "--output", prom}, kPlainEnvironment, 60.0);
    ASSERT_NE(check.status, 1) << check.err;
    ASSERT_NE(check.status, 2) << check.err;
    // The verdict of each device, as the file says.
    std::vector<std::pair<std::string, std::string>> verdicts;
    std::istringstream lines(testsupport::readFile(prom));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("kovanleth_trim_verdict{", 0) != 0 || line.substr(line.size() - 2) != " 1") continue;
        const std::size_t d = line.find("device=\"") + 8;
        const std::size_t v = line.find("verdict=\"") + 9;
        verdicts.emplace_back(line.substr(d, line.find('"', d) - d), line.substr(v, line.find('"', v) - v));
    }
    ASSERT_FALSE(verdicts.empty()) << testsupport::readFile(prom);

    startWithShowAll(fleet, {"--prometheus", "http://127.0.0.1:" + std::to_string(prometheusPort)});
    // A table with the column, once the server scraped the file.
    std::string table;
    const double deadline = testsupport::monotonicSeconds() + 20.0;
    while (testsupport::monotonicSeconds() < deadline) {
        testsupport::pumpOutput(fleet, 0.2);
        // The first whole table with the column and rows of this host.
        const std::string header = std::string(kConsoleHeader) + " VERDICT\n";
        for (std::size_t at = fleet.out.find(header); at != std::string::npos && table.empty();
             at = fleet.out.find(header, at + 1)) {
            const std::size_t next = fleet.out.find(kConsoleHeader, at + 1);
            if (next == std::string::npos) break; // the table may still be coming
            const std::string candidate = fleet.out.substr(at, next - at);
            // Rows, not "(no TRIM/discard activity ...)".
            if (candidate.size() > header.size() && candidate[header.size()] != '(') table = candidate;
        }
        if (!table.empty()) break;
    }
    ASSERT_FALSE(table.empty()) << "no table with a VERDICT column:\n" << fleet.out << fleet.err;
    std::size_t matched = 0;
    std::istringstream rows(table);
    for (std::string row; std::getline(rows, row);) {
        // The row's name ends in "/DEVICE" however the host part is shown.
        const std::string name = row.substr(0, row.find(' '));
        if (name.find('/') == std::string::npos || row.find(kConsoleHeader) != std::string::npos) continue;
        const std::string device = name.substr(name.rfind('/') + 1);
        const std::string shown = row.substr(row.rfind(' ') + 1);
        for (const auto& [name, word] : verdicts)
            if (name == device) {
                EXPECT_EQ(shown, word) << row;
                ++matched;
            }
    }
    EXPECT_GT(matched, 0u) << "no row of this host with a checked device:\n" << table;
}

} // namespace
