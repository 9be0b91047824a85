// Fleet samples from Prometheus answers without a network: answers laid out
// as /api/v1/query returns a matrix are parsed into devices with their latest
// counters and their rates over the last two scrapes; counter resets, series
// that cannot be named, repeated series and malformed answers; then the
// sampling step's rows, filters, totals over the bottoms of stacks, new
// discards between successive answers, and the adaptive range.
#include "stats/fleet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The value stays text because Prometheus sends sample values as JSON strings; this lets a test
// hand the parser "NaN", "+Inf" or "1e300" unchanged.
struct Sample {
    double time;
    std::string value;
};

// The tests fill this by position, so the order of the fields matters. The job comes last with a
// default so that most initialisers can leave it out.
struct Series {
    std::string metric; // short: "sectors", "discards", "time"
    std::string instance;
    std::string device;
    std::vector<Sample> samples;
    // The job is no part of a device's name. Two series that differ only here therefore name the
    // same device and metric, which is how the repeated-series case is made.
    std::string job = "node";
};

// Any other name passes through unchanged, so a test can also send the full name of a counter that
// the parser must ignore.
std::string metricName(const std::string& shortName) {
    if (shortName == "sectors") return "node_disk_discarded_sectors_total";
    if (shortName == "discards") return "node_disk_discards_completed_total";
    if (shortName == "time") return "node_disk_discard_time_seconds_total";
    return shortName;
}

// A matrix answer as Prometheus writes it; empty instance or device texts
// leave the label out.
std::string matrixAnswer(const std::vector<Series>& series) {
    // Texts go into the JSON as they are, without escaping, so a name or value given here must not
    // hold a bare quote or an invalid backslash sequence.
    std::string text = "{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":[";
    for (std::size_t i = 0; i < series.size(); ++i) {
        const Series& s = series[i];
        if (i > 0) text += ",";
        text += "{\"metric\":{\"__name__\":\"" + metricName(s.metric) + "\"";
        if (!s.device.empty()) text += ",\"device\":\"" + s.device + "\"";
        if (!s.instance.empty()) text += ",\"instance\":\"" + s.instance + "\"";
        text += ",\"job\":\"" + s.job + "\"},\"values\":[";
        for (std::size_t j = 0; j < s.samples.size(); ++j) {
            // snprintf cuts what does not fit, and a cut sample would lose its closing quote and
            // bracket and spoil the whole answer. Values from num take at most 24 characters,
            // which leaves ample room; keep hand-written values short too.
            char sample[96];
            // Times are written with three decimals, so times less than a millisecond apart can
            // come out equal: 1.0 and 1.000001 both become 1.000.
            std::snprintf(sample, sizeof sample, "%s[%.3f,\"%s\"]", j > 0 ? "," : "", s.samples[j].time,
                          s.samples[j].value.c_str());
            text += sample;
        }
        text += "]}";
    }
    return text + "]}}";
}

// The three counters of one device, each with samples at t0 and t0 + gap.
std::vector<Series> device(const std::string& instance, const std::string& name, double t0, double gap,
                           std::uint64_t sectors0, std::uint64_t sectors1, std::uint64_t discards0,
                           std::uint64_t discards1, double seconds0 = 0.0, double seconds1 = 0.0) {
    // Seventeen significant digits carry a double through text unchanged. Integer counters become
    // doubles first, so they are exact up to 2^53 and beyond that only where a double can hold
    // them, as with 9000000000000000000, which is written 9e+18.
    auto num = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    return {
        {"sectors", instance, name, {{t0, num(sectors0)}, {t0 + gap, num(sectors1)}}},
        {"discards", instance, name, {{t0, num(discards0)}, {t0 + gap, num(discards1)}}},
        {"time", instance, name, {{t0, num(seconds0)}, {t0 + gap, num(seconds1)}}},
    };
}

void append(std::vector<Series>& to, const std::vector<Series>& more) { to.insert(to.end(), more.begin(), more.end()); }

// For answers that must parse. The check is an EXPECT because googletest's ASSERT macros return
// without a value and so cannot be used in a function that returns one; after a failure the caller
// still gets the reading and carries on.
FleetReading parsed(const std::vector<Series>& series) {
    std::string body = matrixAnswer(series);
    FleetReading reading;
    std::string error;
    EXPECT_TRUE(parseFleetAnswer(body, reading, error)) << error;
    return reading;
}

// The pointer leads into reading.devices, so it holds only while that reading lives and its vector
// is unchanged. The name is the full "instance/device", and nullptr means there is no such device.
const FleetDevice* find(const FleetReading& reading, const std::string& name) {
    for (const FleetDevice& d : reading.devices)
        if (d.name == name) return &d;
    return nullptr;
}

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the names.
std::vector<std::string> rowNames(const ActivityState& state) {
    std::vector<std::string> names;
    for (const ActivityRow& row : state.rows) names.push_back(row.name);
    return names;
}

TEST(FleetAnswer, DevicesCarryLatestCountersAndRatesOverTheLastTwoScrapes) {
    std::vector<Series> series;
    // Three scrapes 15 s apart: only the last two make the rate.
    series.push_back({"sectors", "10.0.0.7:9100", "nvme0n1", {{100.0, "0"}, {115.0, "1000"}, {130.0, "31720"}}});
    series.push_back({"discards", "10.0.0.7:9100", "nvme0n1", {{100.0, "0"}, {115.0, "5"}, {130.0, "35"}}});
    series.push_back({"time", "10.0.0.7:9100", "nvme0n1", {{100.0, "0"}, {115.0, "0.1"}, {130.0, "1.6"}}});
    // This device is idle, with equal counters in both scrapes: it must still be listed with its
    // total, at a rate of zero. Its 1 s gap is also the shorter of the two in this answer.
    append(series, device("10.0.0.8:9100", "sda", 200.0, 1.0, 2048, 2048, 7, 7));
    FleetReading reading = parsed(series);

    ASSERT_EQ(reading.devices.size(), 2u);
    const FleetDevice* nvme = find(reading, "10.0.0.7:9100/nvme0n1");
    ASSERT_NE(nvme, nullptr);
    // deviceOffset is the index just past the slash, so the device part can be read without
    // searching the name, whose instance part comes from outside.
    EXPECT_EQ(nvme->name.substr(nvme->deviceOffset), "nvme0n1");
    EXPECT_EQ(nvme->sectorsDiscarded, 31720u);
    EXPECT_EQ(nvme->discards, 35u);
    // 31720 - 1000 = 30720 sectors in 15 s, or 2048 per second. Taking the first scrape as the
    // start would give 31720 / 30, about 1057, so the test tells the two apart.
    EXPECT_DOUBLE_EQ(nvme->sectorsPerSec, 30720.0 / 15.0);
    EXPECT_DOUBLE_EQ(nvme->discardsPerSec, 2.0);
    // 1.6 - 0.1 over 15 s. Neither decimal is exact in binary, hence a tolerance instead of
    // equality.
    EXPECT_NEAR(nvme->discardSecondsPerSec, 0.1, 1e-12);
    const FleetDevice* sda = find(reading, "10.0.0.8:9100/sda");
    ASSERT_NE(sda, nullptr);
    EXPECT_EQ(sda->sectorsDiscarded, 2048u);
    EXPECT_EQ(sda->sectorsPerSec, 0.0);
    // The largest gap over all series, 15 s against the other device's 1 s. nextFleetWindow sizes
    // the next range from it.
    EXPECT_DOUBLE_EQ(reading.longestScrapeGap, 15.0);
    EXPECT_FALSE(reading.seriesWithOneSample);
}

// As PromQL's irate: a counter that went down restarted from zero, so its
// latest value is what the device did since; never a negative rate.
TEST(FleetAnswer, ACounterThatWentDownCountsFromZeroAndASingleSampleGivesNoRate) {
    std::vector<Series> series;
    // The host rebooted between the two scrapes, 2 s apart: counters restarted near 0.
    append(series, device("rebooted:9100", "sda", 50.0, 2.0, 900000000, 64, 500000, 1, 99.0, 0.01));
    // One scrape is enough for a total but not for a rate, so this device must appear with 4096
    // sectors and a rate of 0.
    series.push_back({"sectors", "fresh:9100", "sdb", {{51.0, "4096"}}});
    FleetReading reading = parsed(series);

    const FleetDevice* rebooted = find(reading, "rebooted:9100/sda");
    ASSERT_NE(rebooted, nullptr);
    // The latest value over the gap: 64 / 2 = 32. Subtracting the older 900000000 would go far
    // below zero. The two rates below follow the same way, 1 / 2 and 0.01 / 2.
    EXPECT_DOUBLE_EQ(rebooted->sectorsPerSec, 32.0);
    EXPECT_DOUBLE_EQ(rebooted->discardsPerSec, 0.5);
    EXPECT_DOUBLE_EQ(rebooted->discardSecondsPerSec, 0.005);
    EXPECT_EQ(rebooted->sectorsDiscarded, 64u) << "the total is the latest value";
    const FleetDevice* fresh = find(reading, "fresh:9100/sdb");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->sectorsDiscarded, 4096u);
    EXPECT_EQ(fresh->sectorsPerSec, 0.0);
    // One short series is enough to set the flag, although the other device's series had two
    // samples each.
    EXPECT_TRUE(reading.seriesWithOneSample);
}

TEST(FleetAnswer, AbsurdValuesAndTimesGiveNoRateAndAWindowInBounds) {
    std::vector<Series> series;
    // Both times are written as 1.000, so the gap between the samples is zero and no rate can be
    // formed.
    series.push_back({"sectors", "a:9100", "sda", {{1.0, "0"}, {1.000001, "1e300"}}});
    // A gap of 2e15 seconds, there to push the next window past its upper bound.
    series.push_back({"discards", "a:9100", "sda", {{-1e15, "0"}, {1e15, "5"}}});
    FleetReading reading = parsed(series);
    ASSERT_EQ(reading.devices.size(), 1u);
    EXPECT_EQ(reading.devices[0].sectorsPerSec, 0.0);
    // 1e300 is beyond any 64-bit count, so the total stops at the maximum; converting such a
    // double directly to an integer is undefined in C++.
    EXPECT_EQ(reading.devices[0].sectorsDiscarded, UINT64_MAX);
    // Three gaps would be 6e15 seconds, so the bound has to hold for absurd scrape times as well
    // as for slow ones.
    EXPECT_EQ(nextFleetWindow(10, reading), kFleetMaxWindowSeconds);
}

TEST(FleetAnswer, SeriesThatCannotBeNamedOrRepeatAreLeftOut) {
    std::vector<Series> series;
    series.push_back({"sectors", "", "sda", {{1.0, "1"}, {2.0, "2"}}});          // no instance
    series.push_back({"sectors", "host:9100", "", {{1.0, "1"}, {2.0, "2"}}});    // no device
    // A well-formed series with instance and device, but of a counter that is not among the three,
    // so it must not create a device.
    series.push_back({"node_disk_read_bytes_total", "host:9100", "sda", {{1.0, "1"}, {2.0, "9"}}});
    series.push_back({"sectors", "host:9100", "sdb", {{1.0, "10"}, {2.0, "NaN"}}}); // not a counter value
    series.push_back({"sectors", "host:9100", "sdc", {{1.0, "10"}, {2.0, "+Inf"}}});
    series.push_back({"sectors", "host:9100", "sdd", {{1.0, "10"}, {2.0, "20"}}});
    // Same metric, instance and device as the series before it, from another job. Its latest
    // value, 999999, would show at once if it replaced the first or were added to it.
    Series otherJob{"sectors", "host:9100", "sdd", {{1.0, "10"}, {2.0, "999999"}}, "node-again"};
    series.push_back(otherJob);
    FleetReading reading = parsed(series);

    // A device whose only series is rejected gets no entry at all: sdb and sdc are absent rather
    // than listed with zeros.
    ASSERT_EQ(reading.devices.size(), 1u);
    EXPECT_EQ(reading.devices[0].name, "host:9100/sdd");
    EXPECT_EQ(reading.devices[0].sectorsDiscarded, 20u) << "the first series of a device and metric counts";
}

TEST(FleetAnswer, TheOrderOfTheSeriesDoesNotMatter) {
    // As Prometheus sorts them (by counter, then device and instance) and reversed.
    std::vector<Series> sorted;
    // Each value mixes the length of the metric's name (8, 7 or 4) with the device's last letter,
    // so a counter filed under the wrong metric or device changes a compared number. Three devices
    // on two instances make the six expected below.
    for (const char* metric : {"discards", "sectors", "time"})
        for (const char* name : {"sda", "sdb", "sdc"})
            for (const char* instance : {"a:9100", "b:9100"})
                sorted.push_back({metric, instance, name, {{1.0, std::to_string(std::strlen(metric) * 100 + name[2])},
                                                           {2.0, std::to_string(std::strlen(metric) * 200 + name[2])}}});
    // Here the series of one device come in the opposite order, time first and discards last, so
    // the parser cannot count on any one counter to open a device.
    std::vector<Series> reversed(sorted.rbegin(), sorted.rend());
    FleetReading a = parsed(sorted);
    FleetReading b = parsed(reversed);
    ASSERT_EQ(a.devices.size(), 6u);
    ASSERT_EQ(b.devices.size(), 6u);
    for (const FleetDevice& d : a.devices) {
        const FleetDevice* other = find(b, d.name);
        ASSERT_NE(other, nullptr) << d.name;
        EXPECT_EQ(other->sectorsDiscarded, d.sectorsDiscarded) << d.name;
        EXPECT_EQ(other->discards, d.discards) << d.name;
        EXPECT_EQ(other->sectorsPerSec, d.sectorsPerSec) << d.name;
        EXPECT_EQ(other->discardSecondsPerSec, d.discardSecondsPerSec) << d.name;
    }
    // Comparing the two readings only shows that they agree; this pins a value worked out by hand,
    // 7 * 200 + 99 = 1499 for the sectors of sdc.
    EXPECT_EQ(find(a, "b:9100/sdc")->sectorsDiscarded, 7u * 200 + 'c');
}

// A server that knows no such counters answers with success and an empty result. That must not
// count as a failure, and parsed() checks that the parser accepts it.
TEST(FleetAnswer, AnEmptyMatrixIsAReadingWithoutDevices) {
    FleetReading reading = parsed({});
    EXPECT_TRUE(reading.devices.empty());
}

TEST(FleetAnswer, AnswersThatAreNotAMatrixOfSeriesAreErrors) {
    struct Case {
        const char* body;
        const char* error; // start of the error text
    };
    // Two of the bodies are HTML, yet only the exporter's page earns the hint about the URL; a
    // gateway's error page is simply not JSON. Valid JSON of another shape, such as a vector or a
    // result without values, is an unexpected answer, and the server's own error passes on its
    // type and text.
    const Case cases[] = {
        {"<html><body>502 Bad Gateway</body></html>", "not JSON ("},
        // The URL of a node_exporter, or of its metrics page, instead of the server's.
        {"<html>\n<head><title>Node Exporter</title></head>\n<body><h1>Node Exporter</h1></body></html>",
         "this is an exporter, not a Prometheus server: give the server's URL, usually port 9090"},
        {"# HELP node_disk_discards_completed_total The total number of discards.\n"
         "# TYPE node_disk_discards_completed_total counter\nnode_disk_discards_completed_total{device=\"sda\"} 3\n",
         "this is an exporter, not a Prometheus server: give the server's URL, usually port 9090"},
        {"", "not JSON ("},
        {"{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":[{\"metric\":{", "not JSON ("},
        {"{\"status\":\"error\",\"errorType\":\"bad_data\",\"error\":\"parse error at char 3\"}",
         "server error: bad_data: parse error at char 3"},
        {"{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[]}}", "unexpected answer ("},
        {"{\"status\":\"success\"}", "unexpected answer ("},
        {"[1,2,3]", "unexpected answer ("},
        {"{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":[{\"metric\":{}}]}}",
         "unexpected answer ("},
    };
    for (const Case& c : cases) {
        std::string body = c.body;
        FleetReading reading;
        // The failing parse gets a reading that already holds devices, as one used before would,
        // and must still report the failure.
        reading.devices.resize(3);
        std::string error;
        EXPECT_FALSE(parseFleetAnswer(body, reading, error)) << c.body;
        // rfind with position 0 matches only at the start, so this is a prefix test: what follows
        // the opening parenthesis is left free.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "body " << c.body << " gave " << error;
        // The exporter's pages have line breaks in their bodies; none of them may get into the
        // message.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// Labels and error texts come from whatever the server scrapes or says: no
// control character reaches a terminal, nothing spans two lines, and a cut
// never splits a character.
TEST(FleetAnswer, OutsideTextIsShownWithVisibleEscapesOnOneLine) {
    struct Case {
        const char* instance; // as JSON text
        const char* device;
        const char* name;     // the row's name
    };
    const Case cases[] = {
        {"h\\u001b[2J:9100", "sda", "h\\x1b[2J:9100/sda"},
        {"h:9100", "sda\\nh:9100/fake   9.9G", "h:9100/sda\\nh:9100/fake   9.9G"},
        {"\\u001b]0;owned\\u0007h", "nvme0n1", "\\x1b]0;owned\\x07h/nvme0n1"},
        {"h\\u009b31m", "vda", "h\\u009b31m/vda"},
        {"h\\u00e9", "sd\\u00e9", "h\u00e9/sd\u00e9"}, // valid UTF-8 is kept
    };
    for (const Case& c : cases) {
        std::string body = std::string("{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":[") +
                           "{\"metric\":{\"__name__\":\"node_disk_discarded_sectors_total\",\"instance\":\"" +
                           c.instance + "\",\"device\":\"" + c.device + "\"},\"values\":[[1,\"5\"],[2,\"7\"]]}]}}";
        FleetReading reading;
        std::string error;
        ASSERT_TRUE(parseFleetAnswer(body, reading, error)) << error;
        ASSERT_EQ(reading.devices.size(), 1u);
        const FleetDevice& d = reading.devices[0];
        EXPECT_EQ(d.name, c.name);
        // This looks at single bytes and so finds only ASCII controls. U+009B, a control character
        // too, is two bytes above 0x7f in UTF-8; only the comparison of the whole name covers it.
        for (char ch : d.name) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << d.name;
        // The offset must count the escaped text: in the first case ESC grows from one character
        // to four, which moves the device along by three.
        EXPECT_EQ(d.name.substr(d.deviceOffset - 1, 1), "/") << d.name;
    }

    // A server's error: several lines, escape codes, and a long text of
    // two-byte characters cut on a character boundary.
    std::string longText;
    // Each escape decodes to two bytes, c3 a9, so the server's text gains 600 bytes and a cut at a
    // plain byte count could fall between the halves of a character.
    for (int i = 0; i < 300; ++i) longText += "\\u00e9";
    std::string body = "{\"status\":\"error\",\"errorType\":\"exec\\u001b[31m\",\"error\":\"line one\\nline two\\u001b[2J" +
                       longText + "\"}";
    FleetReading reading;
    std::string error;
    ASSERT_FALSE(parseFleetAnswer(body, reading, error));
    EXPECT_EQ(error.rfind("server error: exec\\x1b[31m: line one\\nline two\\x1b[2J\u00e9", 0), 0u) << error;
    for (char ch : error) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << error;
    EXPECT_LT(error.size(), 700u) << "cut";
    // Whole UTF-8 characters only: every lead byte has its continuation.
    for (std::size_t i = 0; i < error.size(); ++i) {
        unsigned char u = static_cast<unsigned char>(error[i]);
        // c3 is the lead byte of é, the only character outside ASCII in this text. The byte after
        // it must have 10 as its top two bits, the mark of a continuation byte.
        if (u == 0xc3) {
            ASSERT_LT(i + 1, error.size()) << "cut inside a character";
            EXPECT_EQ(static_cast<unsigned char>(error[i + 1]) & 0xc0, 0x80);
        }
    }
}

TEST(FleetAnswer, AMalformedSampleLeavesItsSeriesOutAndKeepsTheRest) {
    // The second sample of sda has one element instead of a time and a value. The good sample
    // before it does not save the series, and the answer as a whole still succeeds.
    std::string body =
        "{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":["
        "{\"metric\":{\"__name__\":\"node_disk_discarded_sectors_total\",\"instance\":\"a\",\"device\":\"sda\"},"
        "\"values\":[[1,\"5\"],[\"x\"]]},"
        "{\"metric\":{\"__name__\":\"node_disk_discarded_sectors_total\",\"instance\":\"a\",\"device\":\"sdb\"},"
        "\"values\":[[1,\"5\"],[2,\"7\"]]}]}}";
    FleetReading reading;
    std::string error;
    ASSERT_TRUE(parseFleetAnswer(body, reading, error)) << error;
    ASSERT_EQ(reading.devices.size(), 1u);
    EXPECT_EQ(reading.devices[0].name, "a/sdb");
}

TEST(FleetNames, BottomsOfStacksByName) {
    struct Case {
        const char* name;
        bool bottom;
    };
    // After a name ending in letters, digits mean a partition: sdaa is a whole disk and sdaa12 is
    // not. Where the disk's own name ends in a digit, a partition needs p and a number, so nvme0n1
    // and nvme0n1p are whole and nvme0n1p2 is not. The dm- and md names lie on top of other
    // devices and are never the bottom. p1 and sd look a little like these forms but match none.
    const Case cases[] = {
        {"sda", true},        {"sda1", false},      {"sdaa", true},       {"sdaa12", false},  {"vdb", true},
        {"vdb2", false},      {"xvda", true},       {"xvda1", false},     {"hdc3", false},    {"nvme0n1", true},
        {"nvme0n1p2", false}, {"nvme12n3p14", false}, {"mmcblk0", true},  {"mmcblk0p1", false}, {"loop0", true},
        {"loop0p1", false},   {"nbd0p1", false},    {"dm-0", false},      {"dm-12", false},   {"md0", false},
        {"md127", false},     {"md0p1", false},     {"ram0", true},       {"zram0", true},    {"sr0", true},
        {"p1", true},         {"sd", true},         {"nvme0n1p", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isBottomDeviceName(c.name), c.bottom) << c.name;
}

// The query asks for the raw samples of a range rather than irate(), since the parser needs the
// totals and scrape times as well as the rates. The three names are those that metricName() spells
// out.
TEST(FleetQuery, AsksForTheThreeCountersOverTheWindow) {
    EXPECT_EQ(fleetQuery(10),
              "{__name__=~\"node_disk_(discards_completed|discarded_sectors|discard_time_seconds)_total\"}[10s]");
}

TEST(FleetWindow, FollowsTheScrapeIntervalWithinBounds) {
    FleetReading reading;
    // Three gaps, 3 s here, would fall below the lower bound.
    reading.longestScrapeGap = 1.0;
    EXPECT_EQ(nextFleetWindow(10, reading), kFleetMinWindowSeconds);
    reading.longestScrapeGap = 15.0;
    EXPECT_EQ(nextFleetWindow(10, reading), 45);
    // 3 * 15.2 = 45.6 is rounded up to 46, so that the range is never shorter than three scrape
    // gaps.
    reading.longestScrapeGap = 15.2;
    EXPECT_EQ(nextFleetWindow(10, reading), 46);
    reading.longestScrapeGap = 3600.0;
    EXPECT_EQ(nextFleetWindow(10, reading), kFleetMaxWindowSeconds);
    // Starts afresh so that no gap is known: only then does a series with one sample double the
    // range, 10 to 20 and 400 up to the cap.
    reading = FleetReading();
    reading.seriesWithOneSample = true;
    EXPECT_EQ(nextFleetWindow(10, reading), 20) << "no series had two samples: the range was too short";
    EXPECT_EQ(nextFleetWindow(400, reading), kFleetMaxWindowSeconds);
    // A known gap outweighs the flag. The range shrinks from 40 to the minimum instead of doubling
    // to 80.
    reading.longestScrapeGap = 1.0;
    EXPECT_EQ(nextFleetWindow(40, reading), kFleetMinWindowSeconds) << "one new series does not widen the range";
    EXPECT_EQ(nextFleetWindow(40, FleetReading()), 40) << "an empty answer keeps the range";
}

// googletest builds a new fixture for each test, while calls of sampleFleet within one test share
// state and fleet, so counts, history and baseline build up from answer to answer.
struct FleetSampling : ::testing::Test {
    ActivityState state;
    FleetState fleet;
    void SetUp() override { resetFleet(state, fleet); }
};

TEST_F(FleetSampling, RowsAreNamedByInstanceAndDeviceAndSortedByRate) {
    std::vector<Series> series;
    append(series, device("a:9100", "sda", 10.0, 1.0, 100, 2148, 1, 3, 0.0, 0.25));
    append(series, device("b:9101", "nvme0n1", 10.0, 2.0, 0, 8192, 0, 8));
    sampleFleet(state, fleet, parsed(series), false);

    // b leads with 8192 sectors in 2 s, 4096 per second, against a's 2048. The ports stay in the
    // names because they differ.
    ASSERT_EQ(rowNames(state), (std::vector<std::string>{"b:9101/nvme0n1", "a:9100/sda"}));
    EXPECT_DOUBLE_EQ(state.rows[0].bytesPerSec, 4096.0 * 512.0);
    EXPECT_DOUBLE_EQ(state.rows[1].bytesPerSec, 2048.0 * 512.0);
    // 0.25 s spent on discards within a 1 s gap is 25 percent.
    EXPECT_DOUBLE_EQ(state.rows[1].busyPercent, 25.0);
    EXPECT_EQ(state.rows[1].sectorsDiscarded, 2148u);
    EXPECT_EQ(state.rows[1].discards, 3u);
    EXPECT_EQ(state.sampleCount, 1);
    ASSERT_EQ(state.trimHistory.size(), 1u);
    EXPECT_DOUBLE_EQ(state.trimHistory[0], (4096.0 + 2048.0) * 512.0);
    // 8 discards in 2 s and 2 discards in 1 s: the rates are added, each over its own gap.
    EXPECT_DOUBLE_EQ(state.discardHistory[0], 4.0 + 2.0);
    EXPECT_DOUBLE_EQ(state.peakBytesPerSec, state.trimHistory[0]);
    EXPECT_EQ(state.newDiscards, 0) << "the first answer is the baseline of the count";
}

TEST_F(FleetSampling, ShowAllDecidesOnTheDevicePartOfTheName) {
    // The hosts are named after the kinds of device that get hidden, so a filter that looked at
    // the start of the whole name would drop sdb too.
    std::vector<Series> series;
    append(series, device("ram-host:9100", "loop3", 1.0, 1.0, 0, 64, 0, 1));
    append(series, device("loop-host:9100", "ram0", 1.0, 1.0, 0, 64, 0, 1));
    append(series, device("loop-host:9100", "sdb", 1.0, 1.0, 0, 64, 0, 1));
    append(series, device("ram-host:9100", "sdc", 1.0, 1.0, 0, 0, 0, 0)); // never discarded
    FleetReading reading = parsed(series);

    sampleFleet(state, fleet, reading, false);
    EXPECT_EQ(rowNames(state), (std::vector<std::string>{"loop-host/sdb"})) << "a port common to every row says nothing";
    // With show-all on, the same reading brings back loop3 and ram0, hidden for their kind, and
    // sdc, hidden because it never discarded.
    sampleFleet(state, fleet, reading, true);
    EXPECT_EQ(state.rows.size(), 4u);
}

TEST_F(FleetSampling, TotalsCountEachDiscardOnceAtTheBottomOfTheStack) {
    // LVM on dm-crypt on a partition of an NVMe drive, with the partitions
    // exported (node_exporter told to): the discard passes all four layers.
    std::vector<Series> series;
    // The upper layers come first, so the totals cannot rest on the drive being the first row.
    for (const char* name : {"dm-1", "dm-0", "nvme0n1p2", "nvme0n1"})
        append(series, device("laptop:9100", name, 5.0, 1.0, 1000, 3048, 10, 12));
    sampleFleet(state, fleet, parsed(series), false);
    EXPECT_EQ(state.rows.size(), 4u) << "every layer keeps its row";
    for (const ActivityRow& row : state.rows)
        EXPECT_EQ(row.countsInTotals, std::string(row.name) == "laptop/nvme0n1") << row.name;
    EXPECT_DOUBLE_EQ(state.trimHistory.back(), 2048.0 * 512.0);
    EXPECT_DOUBLE_EQ(state.discardHistory.back(), 2.0);

    series.clear();
    // The older sample of 12 is the previous answer's latest, as in successive scrapes. Each of
    // the four layers rises by 7, but only the row that counts in the totals adds to the new
    // discards.
    for (const char* name : {"dm-1", "dm-0", "nvme0n1p2", "nvme0n1"})
        append(series, device("laptop:9100", name, 6.0, 1.0, 3048, 4096, 12, 19));
    sampleFleet(state, fleet, parsed(series), false);
    EXPECT_EQ(state.newDiscards, 7) << "the drive's 7 new discards, not 28";
}

// Rows that can be told apart: a port every row shares is dropped, ports
// that differ stay, an IPv6 address keeps its colons.
TEST_F(FleetSampling, APortCommonToEveryRowIsDropped) {
    struct Case {
        std::vector<const char*> instances;
        std::vector<const char*> names; // by rate: the first instance is the busiest
    };
    // The bracketed addresses without a port guard against cutting at the last colon, which would
    // damage the address itself. In the web case one instance has no port, so there is none in
    // common and the other keeps its own. A single instance trivially shares its port with every
    // row.
    const Case cases[] = {
        {{"127.0.0.1:19100", "127.0.0.2:19100"}, {"127.0.0.1/sda", "127.0.0.2/sda"}},
        {{"127.0.0.1:19100", "127.0.0.1:19101"}, {"127.0.0.1:19100/sda", "127.0.0.1:19101/sda"}},
        {{"[::1]:9100", "[::2]:9100"}, {"[::1]/sda", "[::2]/sda"}},
        {{"[::1]", "[::2]"}, {"[::1]/sda", "[::2]/sda"}},
        {{"web-1:9100", "web-2"}, {"web-1:9100/sda", "web-2/sda"}},
        {{"db:9100"}, {"db/sda"}},
    };
    for (const Case& c : cases) {
        std::vector<Series> series;
        std::uint64_t sectors = 1000000;
        // Halving the sectors each time, 500000 then 250000, makes the first instance the busiest
        // and so fixes the order of the rows.
        for (const char* instance : c.instances) append(series, device(instance, "sda", 1.0, 1.0, 0, sectors /= 2, 0, 1));
        // The cases share one fixture, so each has to start from an empty state.
        resetFleet(state, fleet);
        sampleFleet(state, fleet, parsed(series), false);
        std::vector<std::string> names(c.names.begin(), c.names.end());
        EXPECT_EQ(rowNames(state), names) << c.instances[0];
    }
}

TEST_F(FleetSampling, NewDiscardsAddEachIncreaseBetweenAnswersAndNeverAReset) {
    // a and b are the latest discard counters of the two hosts. The sample times are the same in
    // every answer, so the count can only come from the counters.
    auto answer = [](std::uint64_t a, std::uint64_t b) {
        std::vector<Series> series;
        append(series, device("a:9100", "sda", 1.0, 1.0, 0, 64, 0, a));
        append(series, device("b:9100", "sdb", 1.0, 1.0, 0, 64, 0, b));
        return series;
    };
    // Inside this answer the counters rise from 0 to 100 and 50, yet nothing counts as new: the
    // count compares the latest values of successive answers, and there is no earlier one.
    sampleFleet(state, fleet, parsed(answer(100, 50)), false);
    EXPECT_EQ(state.newDiscards, 0);
    sampleFleet(state, fleet, parsed(answer(100, 50)), false); // the same scrape again: nothing new
    EXPECT_EQ(state.newDiscards, 0);
    sampleFleet(state, fleet, parsed(answer(130, 55)), false);
    // 130 - 100 plus 55 - 50.
    EXPECT_EQ(state.newDiscards, 35);
    sampleFleet(state, fleet, parsed(answer(2, 60)), false); // a rebooted: its counter went down
    // Only b's 60 - 55 = 5 is added. Unlike the rate, which counts a restarted counter from zero,
    // the new-discard count adds nothing for a and takes 2 as its next baseline.
    EXPECT_EQ(state.newDiscards, 40);
    sampleFleet(state, fleet, parsed(answer(12, 60)), false);
    // a counts on from its new baseline: 12 - 2 = 10.
    EXPECT_EQ(state.newDiscards, 50);
    // Every answer counts as a sample, the repeated one included.
    EXPECT_EQ(state.sampleCount, 5);
}

TEST_F(FleetSampling, TheNewDiscardCountHoldsJumpsPast32BitsAndStopsAtItsMaximum) {
    sampleFleet(state, fleet, parsed(device("a:9100", "sda", 1.0, 1.0, 0, 64, 0, 1)), false);
    sampleFleet(state, fleet, parsed(device("a:9100", "sda", 2.0, 1.0, 64, 128, 1, 3000000001)), false);
    // The jump from 1 to 3000000001 is larger than 2147483647, the most a signed 32-bit integer
    // holds.
    EXPECT_EQ(state.newDiscards, 3000000000u);
    sampleFleet(state, fleet, parsed(device("a:9100", "sda", 3.0, 1.0, 128, 192, 3000000001, 3000000009)), false);
    EXPECT_EQ(state.newDiscards, 3000000008u);
    // Set by hand to bring the limit near. The next answer adds 10, which would wrap round to 6 in
    // plain unsigned arithmetic.
    state.newDiscards = UINT64_MAX - 3;
    sampleFleet(state, fleet, parsed(device("a:9100", "sda", 4.0, 1.0, 192, 256, 3000000009, 3000000019)), false);
    EXPECT_EQ(state.newDiscards, UINT64_MAX);
}

// Each host's increase fits, their sum does not: it stops at its maximum
// instead of wrapping round to a small count.
TEST_F(FleetSampling, NewDiscardsSummedOverHostsPast64BitsStopAtTheirMaximum) {
    auto answer = [](double t, std::uint64_t discards) {
        std::vector<Series> series;
        // Both samples of a series are equal, so the discard rate is zero and the jump lies only
        // between the two answers.
        for (const char* host : {"a:9100", "b:9100", "c:9100"})
            append(series, device(host, "sda", t, 1.0, 0, 64, discards, discards));
        return series;
    };
    sampleFleet(state, fleet, parsed(answer(1.0, 1)), false);
    sampleFleet(state, fleet, parsed(answer(3.0, 9000000000000000000u)), false);
    // Each host adds 9e18 - 1. Two of them, about 1.8e19, still fit; the third goes past the
    // maximum of about 1.845e19, so the limit must hold while the hosts are being added up.
    EXPECT_EQ(state.newDiscards, UINT64_MAX);
    EXPECT_EQ(state.rows.size(), 3u);
}

TEST_F(FleetSampling, LongNamesAreCutToTheRowsRoom) {
    const std::string instance(80, 'h');
    sampleFleet(state, fleet, parsed(device(instance, "sda", 1.0, 1.0, 0, 64, 0, 1)), false);
    ASSERT_EQ(state.rows.size(), 1u);
    // The instance loses its middle; the device, which tells rows of one host apart, stays.
    const std::string name = state.rows[0].name;
    // The full name has 80 + 4 = 84 characters. Of the 63 kept, "/sda" takes 4 and the dots 3,
    // which leaves 56 for the two ends of the instance.
    EXPECT_EQ(name.size(), 63u);
    EXPECT_EQ(name.substr(name.size() - 4), "/sda") << name;
    EXPECT_NE(name.find("h...h"), std::string::npos) << name;
}

TEST_F(FleetSampling, ResetEmptiesTheStatisticsAndTheBaseline) {
    sampleFleet(state, fleet, parsed(device("a:9100", "sda", 1.0, 1.0, 0, 64, 0, 1)), false);
    // Moved off its starting value so that the last check can see the reset put it back.
    fleet.windowSeconds = 45;
    resetFleet(state, fleet);
    EXPECT_EQ(state.sampleCount, 0);
    EXPECT_TRUE(state.rows.empty());
    // previous holds the counters that new discards are measured against; with it empty, the next
    // answer is a baseline again.
    EXPECT_TRUE(fleet.previous.empty());
    EXPECT_EQ(fleet.windowSeconds, kFleetFirstWindowSeconds);
}

} // namespace

namespace {

// A server out of reach: one line when it begins, the status naming since
// when (the time of the first failure, however long it lasts), stale
// figures, one line when it answers again; other failures show their own
// text, keep the figures and say nothing on recovery.
TEST(FleetHealth, AServerOutOfReachIsStaleSinceItsFirstFailure) {
    FleetHealth health;
    const std::string server = "http://prom:9090/";
    // Built from local time so that the status reads 04:05:06 in whatever time zone the test runs.
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 25;
    local.tm_hour = 4;
    local.tm_min = 5;
    local.tm_sec = 6;
    // -1 lets mktime work out whether daylight saving applies; a wrong fixed value could shift the
    // hour.
    local.tm_isdst = -1;
    const std::time_t t0 = std::mktime(&local);
    struct Step {
        const char* error;   // nullptr: an answer came
        // The kind of failure, apart from its text. The second step differs from the first in its
        // text (1 ms, not 0 ms) but not in its kind, so it prints no new line.
        const char* failure;
        std::time_t at;
        const char* line;    // on standard error, "" for none
        const char* status;  // nullptr: not looked at
        bool stale;
    };
    // The order matters, since each step builds on the health left by the one before. Going from
    // connect to timeout prints a line but keeps the first time; an answer ends the outage, so the
    // failure at t0 + 20 starts a new one at 04:05:26. HTTP 500 is an answer of sorts: the server
    // was reached, so its recovery prints nothing.
    const Step steps[] = {
        {"cannot connect (Failed to connect after 0 ms)", "connect", t0, "prometheus: http://prom:9090/: cannot connect (Failed to connect after 0 ms)",
         "prometheus: http://prom:9090/: unreachable since 04:05:06", true},
        {"cannot connect (Failed to connect after 1 ms)", "connect", t0 + 1, "", "prometheus: http://prom:9090/: unreachable since 04:05:06", true},
        {"no answer within 2 s (...)", "timeout", t0 + 3, "prometheus: http://prom:9090/: no answer within 2 s (...)",
         "prometheus: http://prom:9090/: unreachable since 04:05:06", true},
        {nullptr, nullptr, t0 + 9, "prometheus: http://prom:9090/: answering again", nullptr, false},
        {"HTTP 500", "HTTP 500", t0 + 10, "prometheus: http://prom:9090/: HTTP 500", "prometheus: http://prom:9090/: HTTP 500", false},
        {"HTTP 500", "HTTP 500", t0 + 11, "", "prometheus: http://prom:9090/: HTTP 500", false},
        {nullptr, nullptr, t0 + 12, "", nullptr, false},
        {"cannot connect (x)", "connect", t0 + 20, "prometheus: http://prom:9090/: cannot connect (x)",
         "prometheus: http://prom:9090/: unreachable since 04:05:26", true},
    };
    for (const Step& step : steps) {
        // Adds the step's error to any failure message, since all steps share the same checks
        // below.
        SCOPED_TRACE(step.error ? step.error : "an answer");
        if (!step.error) {
            EXPECT_EQ(noteFleetAnswer(health, server), step.line);
            continue;
        }
        const FleetNotice notice = noteFleetFailure(health, server, step.error, step.failure, step.at);
        EXPECT_EQ(notice.errorLine, step.line);
        EXPECT_EQ(notice.status, step.status);
        EXPECT_EQ(notice.stale, step.stale);
    }
}

// The console's name column: as wide as the longest name shown, so that
// the figures stay in their columns, and no wider than its cap.
TEST(FleetConsole, TheNameColumnFitsTheLongestNameShown) {
    ActivityState state;
    FleetState fleet;
    std::vector<Series> series;
    // The falling sector counts fix the order of the rows. This name has 53 characters and fits
    // whole; the third has 72 and must be cut. The second uses another port so that no port is
    // common to all and dropped.
    append(series, device("node-00042.rack-02.dc-west.fleet.example:9100", "nvme0n1", 1.0, 1.0, 0, 4096, 0, 2));
    append(series, device("db:9101", "sda", 1.0, 1.0, 0, 2048, 0, 1));
    append(series, device("an-extremely-long-instance-name-from-a-service-registry.example:9100", "vdb", 1.0, 1.0, 0,
                          1024, 0, 1));
    sampleFleet(state, fleet, parsed(series), false);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    printActivityReport(state, 10, out);
    // open_memstream sets text and size only when the stream is flushed or closed, so closing
    // comes before reading them. The buffer then belongs to the caller, hence the free once it is
    // copied.
    std::fclose(out);
    const std::string table(text, size);
    std::free(text);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < table.size();) {
        std::size_t end = table.find('\n', start);
        lines.push_back(table.substr(start, end - start));
        start = end + 1;
    }
    // The header and one line for each of the three rows.
    ASSERT_EQ(lines.size(), 4u) << table;
    // Every line has its DISCARD/s column at the same place: the header's
    // "DISCARD/s" ends where each row's rate ends.
    const std::size_t rateEnd = lines[0].find("DISCARD/s") + std::strlen("DISCARD/s");
    // The name column, one space and a rate column 12 wide. Row 2 holds the longest name, so its
    // length is the column's width.
    EXPECT_EQ(rateEnd, std::string(state.rows[2].name).size() + 1 + 12) << table;
    EXPECT_EQ(std::string(state.rows[2].name).size(), kConsoleNameCap) << "the longest name fills the row's room";
    EXPECT_EQ(lines[1].rfind("node-00042.rack-02.dc-west.fleet.example:9100/nvme0n1", 0), 0u) << table;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Stops the test before the next two checks index past the end of a short line.
        ASSERT_GT(lines[i].size(), rateEnd) << lines[i];
        // A space here and a character other than a space just before it mean that the rate is
        // aligned right and ends under the header's last letter.
        EXPECT_EQ(lines[i][rateEnd], ' ') << lines[i];
        EXPECT_NE(lines[i][rateEnd - 1], ' ') << lines[i];
    }
    // The name past the row's room lost its middle and kept its device.
    const std::string last = lines[3].substr(0, kConsoleNameCap);
    EXPECT_NE(last.find("..."), std::string::npos) << last;
    // The name fills its column exactly, so there is no padding after it and the last 9 characters
    // are the port and the device.
    EXPECT_EQ(last.substr(last.size() - 9), ":9100/vdb") << last;
}

} // namespace
