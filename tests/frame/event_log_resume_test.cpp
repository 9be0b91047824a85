// Appending to a log that an earlier run left mid-row (a full disk or a kill
// cut its last row short): this run's rows must still be whole lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frame/event_log.h"
#include "support/test_support.h"

namespace {

const std::string kHeader = "timestamp,app,event,disk_read_sectors,disk_write_sectors";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::string appendOneRun(const std::string& path) {
    std::string error;
    EventLog log;
    EXPECT_TRUE(openEventLog(log, path, "kovanleth", {"disk_read_sectors", "disk_write_sectors"}, error)) << error;
    EXPECT_TRUE(writeEvent(log, {"7", "8"}, "sample"));
    writeShutdownEvent(log);
    return testsupport::readFile(path);
}

} // namespace

TEST(EventLogResume, RowsStartOnAFreshLineAfterAnUnfinishedOne) {
    struct Case {
        const char* name;
        std::string earlier;  // what the earlier run left
        std::size_t keptLines; // lines of it that must survive unchanged
    };
    const Case cases[] = {
        {"header without line feed", kHeader, 1},
        {"header ended by a carriage return only", kHeader + "\r", 1},
        {"row cut short", kHeader + "\n2026-03-01T14:05:09Z,kovanleth,sam", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::makeScratchDir() + "/run.csv";
        testsupport::writeFile(path, c.earlier);
        const std::vector<std::string> after = lines(appendOneRun(path));
        ASSERT_EQ(after.size(), c.keptLines + 2);
        EXPECT_EQ(lines(c.earlier), std::vector<std::string>(after.begin(), after.begin() + c.keptLines));
        EXPECT_EQ(after[c.keptLines].substr(20), ",kovanleth,sample,7,8");
        EXPECT_EQ(after[c.keptLines + 1].substr(20), ",kovanleth,shutdown,,");
    }
}

TEST(EventLogResume, AWholeLogGetsNoBlankLine) {
    const std::string path = testsupport::makeScratchDir() + "/run.csv";
    testsupport::writeFile(path, kHeader + "\n2026-03-01T14:05:09Z,kovanleth,shutdown,,\n");
    const std::string text = appendOneRun(path);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    EXPECT_EQ(lines(text).size(), 4u);
}
