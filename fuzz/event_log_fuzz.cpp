// The CSV log's header check fed any first line: a file whose first line (and
// whatever follows) is the input is offered to openEventLog. A refused file
// must be left byte for byte as it was; an accepted one only grows, and then
// ends with the single "shutdown" row.
#include <vector>

#include "frame/event_log.h"
#include "fuzz_support.h"

namespace {

// "YYYY-MM-DDTHH:MM:SSZ" followed by exactly the expected rest.
bool wholeRow(const std::string& line, const std::string& rest) {
    if (line.size() != 20 + rest.size() || line.compare(20, std::string::npos, rest) != 0) return false;
    static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
    for (std::size_t i = 0; i < 20; ++i) {
        if (kShape[i] == 'd' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != kShape[i]) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchPath("log.csv");
    const std::string before(reinterpret_cast<const char*>(data), size);
    if (!writeScratchFile(path, data, size)) fuzzFailure("cannot write the scratch log");

    std::string error;
    std::string after;
    {
        EventLog log;
        bool opened = openEventLog(log, path, "kovanleth", {"disk_read_sectors", "disk_write_sectors"}, error);
        if (!opened) {
            FUZZ_CHECK(!error.empty());
            FUZZ_CHECK(log.file == nullptr);
            if (!readScratchFile(path, after)) fuzzFailure("cannot read the scratch log back");
            FUZZ_CHECK(after == before);
            return 0;
        }
        FUZZ_CHECK(error.empty() || log.file != nullptr);
        {
            std::lock_guard<std::mutex> lock(logMutex);
            FUZZ_CHECK(writeEvent(log, {"1", "2"}, "sample"));
        }
        writeShutdownEvent(log);
        FUZZ_CHECK(log.closed && log.file == nullptr);
    }
    if (!readScratchFile(path, after)) fuzzFailure("cannot read the scratch log back");
    const std::string header = "timestamp,app,event,disk_read_sectors,disk_write_sectors\n";
    if (before.empty()) {
        FUZZ_CHECK(after.compare(0, header.size(), header) == 0);
    } else {
        FUZZ_CHECK(after.compare(0, before.size(), before) == 0); // appended, never rewritten
    }
    // The two rows of this run are whole lines of their own, whatever the
    // file ended with: "<timestamp>,kovanleth,sample,1,2" and
    // "<timestamp>,kovanleth,shutdown,,", the last line of the file.
    FUZZ_CHECK(!after.empty() && after.back() == '\n');
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < after.size();) {
        std::size_t end = after.find('\n', start);
        lines.push_back(after.substr(start, end - start));
        start = end + 1;
    }
    FUZZ_CHECK(lines.size() >= 2);
    FUZZ_CHECK(wholeRow(lines[lines.size() - 2], ",kovanleth,sample,1,2"));
    FUZZ_CHECK(wholeRow(lines[lines.size() - 1], ",kovanleth,shutdown,,"));
    return 0;
}
