// The CSV event log on a file system that fills up mid-run: a row that does
// not fit is cut off again, the rows lost are counted and reported when
// writing works again and when the log closes, and the rows before the
// failure are never touched. Runs on a small tmpfs in a private mount
// namespace of this test process; skipped without root.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/event_log.h"
#include "support/test_support.h"

namespace {

const std::vector<std::string> kColumns = {"disk_read_sectors", "disk_write_sectors"};
const std::string kHeader = "timestamp,app,event,disk_read_sectors,disk_write_sectors";

// A tmpfs of `kilobytes` at a fresh directory, visible to this process only.
// Returns the directory, or "" (with the reason in why) where it cannot be had.
std::string privateTmpfs(int kilobytes, std::string& why) {
    if (geteuid() != 0) return why = "needs root for a private tmpfs", "";
    if (unshare(CLONE_NEWNS) != 0) return why = "unshare(CLONE_NEWNS) failed", "";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return why = "cannot make / private", "";
    const std::string dir = testsupport::makeScratchDir();
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return why = "cannot mount tmpfs", "";
    return dir;
}

// Every line of the log is the header or a whole row of five fields.
void expectOnlyWholeRows(const std::string& text) {
    const std::regex row(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,kovanleth,(sample|shutdown),(x*|\d+),(x*|\d*))");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the log ends inside a row";
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, kHeader);
    for (int number = 2; std::getline(in, line); ++number)
        EXPECT_TRUE(std::regex_match(line, row)) << "line " << number << " is torn: " << line.substr(0, 80);
}

TEST(EventLogDiskFull, TornRowIsCutOffAndLostRowsAreCounted) {
    std::string why;
    const std::string dir = privateTmpfs(32, why);
    if (dir.empty()) GTEST_SKIP() << why;
    // Space to give back later.
    testsupport::writeFile(dir + "/ballast", std::string(12 * 1024, 'b'));

    // Rows of about a kilobyte that are no multiple of a page, so the one
    // that meets the end of the space is written in part.
    const std::vector<std::string> big = {std::string(1000, 'x'), std::string(37, 'x')};
    const std::string path = dir + "/run.csv";
    testing::internal::CaptureStderr();
    std::string error;
    std::string beforeFailure;
    int written = 0;
    {
        EventLog log;
        ASSERT_TRUE(openEventLog(log, path, "kovanleth", kColumns, error)) << error;
        while (writeEvent(log, big, "sample")) {
            ++written;
            ASSERT_LT(written, 100) << "the tmpfs never filled";
        }
        beforeFailure = testsupport::readFile(path);
        EXPECT_FALSE(writeEvent(log, big, "sample"));
        EXPECT_FALSE(writeEvent(log, big, "sample"));
        ASSERT_EQ(unlink((dir + "/ballast").c_str()), 0);
        EXPECT_TRUE(writeEvent(log, {"3", "4"}, "sample"));
        writeShutdownEvent(log);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = testsupport::readFile(path);
    SCOPED_TRACE(err);
    EXPECT_GT(written, 0);
    expectOnlyWholeRows(beforeFailure);
    expectOnlyWholeRows(text);
    EXPECT_EQ(text.compare(0, beforeFailure.size(), beforeFailure), 0) << "an earlier row was changed";
    EXPECT_EQ(text.substr(beforeFailure.size(), 64).find(",kovanleth,sample,3,4\n"), 20u);

    // The first failure and two more rows: three lost.
    const std::string lost = "kovanleth: logging file " + path + " written again; 3 rows could not be written\n";
    const std::string summary = "kovanleth: 3 rows could not be written to logging file " + path + "\n";
    EXPECT_EQ(err, "error: cannot write logging file " + path + ": No space left on device\n" + lost + summary);
}

}  // namespace
