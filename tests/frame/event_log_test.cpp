// The CSV event log: header check before appending, row layout, the single
// "shutdown" row, reported write failures, and parent-directory creation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/directories.h"
#include "frame/event_log.h"
#include "support/test_support.h"

namespace {

const std::vector<std::string> kColumns = {"disk_read_sectors", "disk_write_sectors"};
const std::string kHeader = "timestamp,app,event,disk_read_sectors,disk_write_sectors";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::makeScratchDir(); }
    std::string dir;
};

TEST_F(EventLogTest, NewFileInMissingDirectoriesGetsHeaderThenRows) {
    const std::string path = dir + "/logs/2024/run.csv";
    std::string error;
    {
        EventLog log;
        ASSERT_TRUE(openEventLog(log, path, "kovanleth", kColumns, error)) << error;
        EXPECT_TRUE(isDirectory(dir + "/logs/2024"));
        EXPECT_TRUE(writeEvent(log, {"123", "456"}, "sample"));
        writeShutdownEvent(log);
        EXPECT_TRUE(log.closed);
        EXPECT_EQ(log.file, nullptr);
    }
    const std::vector<std::string> rows = lines(testsupport::readFile(path));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], kHeader);
    const std::regex sample(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ),kovanleth,sample,123,456)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(rows[1], match, sample)) << rows[1];
    EXPECT_TRUE(std::regex_match(rows[2], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,kovanleth,shutdown,,)")))
        << rows[2];
    EXPECT_EQ(testsupport::readFile(path).back(), '\n');
}

TEST_F(EventLogTest, TimestampIsUtcWhateverTheLocalZone) {
    const char* savedTz = std::getenv("TZ");
    std::string saved = savedTz ? savedTz : "";
    setenv("TZ", "KTM-5:45", 1);  // a POSIX zone string: needs no zone database
    tzset();
    const std::string path = dir + "/tz.csv";
    std::string error;
    EventLog log;
    ASSERT_TRUE(openEventLog(log, path, "kovanleth", kColumns, error)) << error;
    std::time_t before = std::time(nullptr);
    writeEvent(log, {"1", "2"}, "sample");
    std::time_t after = std::time(nullptr);
    writeShutdownEvent(log);
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    std::tm stamp{};
    const std::string row = lines(testsupport::readFile(path)).at(1);
    ASSERT_NE(strptime(row.c_str(), "%Y-%m-%dT%H:%M:%SZ", &stamp), nullptr) << row;
    std::time_t written = timegm(&stamp);
    EXPECT_GE(written, before) << row;
    EXPECT_LE(written, after) << row;
}

TEST_F(EventLogTest, ExistingHeaderIsKeptWithoutASecondOne) {
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"lf", kHeader + "\nold,row\n"},
        {"crlf", kHeader + "\r\nold,row\r\n"},
        {"several trailing returns", kHeader + "\r\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/existing-" + std::to_string(&c - cases) + ".csv";
        testsupport::writeFile(path, c.contents);
        std::string error;
        {
            EventLog log;
            ASSERT_TRUE(openEventLog(log, path, "kovanleth", kColumns, error)) << c.name << ": " << error;
            writeEvent(log, {"7", "8"}, "sample");
            writeShutdownEvent(log);
        }
        const std::string after = testsupport::readFile(path);
        EXPECT_EQ(after.compare(0, c.contents.size(), c.contents), 0) << c.name;
        EXPECT_EQ(countOf(after, "timestamp,app,event"), 1) << c.name;
        EXPECT_EQ(countOf(after, ",kovanleth,sample,7,8\n"), 1) << c.name;
    }
}

TEST_F(EventLogTest, EmptyExistingFileGetsTheHeader) {
    const std::string path = dir + "/empty.csv";
    testsupport::writeFile(path, "");
    std::string error;
    EventLog log;
    ASSERT_TRUE(openEventLog(log, path, "kovanleth", kColumns, error)) << error;
    writeEvent(log, {"1", "2"}, "sample");
    const std::vector<std::string> rows = lines(testsupport::readFile(path));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], kHeader);
}

TEST_F(EventLogTest, ForeignHeaderIsRefusedAndTheFileLeftUntouched) {
    const std::string longLine = kHeader + std::string(5000, 'x');
    struct Case {
        std::string contents;
        std::string quoted;  // what the message quotes as the line read
    };
    const Case cases[] = {
        {"timestamp,app,event\nrow\n", "timestamp,app,event"},
        {"timestamp,app,event,other\n", "timestamp,app,event,other"},
        {"timestamp,app,event,disk_read_sectors,disk_write_sectors,extra\n",
         "timestamp,app,event,disk_read_sectors,disk_write_sectors,extra"},
        {"\nsecond\n", ""},
        {" " + kHeader + "\n", " " + kHeader},
        // Only the first 4095 characters of an overlong line are read.
        {longLine + "\n", longLine.substr(0, 4095)},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/foreign-" + std::to_string(&c - cases) + ".csv";
        testsupport::writeFile(path, c.contents);
        std::string error;
        {
            EventLog log;
            EXPECT_FALSE(openEventLog(log, path, "kovanleth", kColumns, error));
            EXPECT_EQ(log.file, nullptr);
            EXPECT_FALSE(writeEvent(log, {"1", "2"}, "sample"));
        }
        EXPECT_EQ(error, "logging file " + path + " exists with different header '" + c.quoted + "', expected '" +
                             kHeader + "'; refusing to append/truncate");
        EXPECT_EQ(testsupport::readFile(path), c.contents) << path;
    }
}

TEST_F(EventLogTest, UnopenablePathIsReported) {
    std::string error;
    EventLog log;
    EXPECT_FALSE(openEventLog(log, dir, "kovanleth", kColumns, error));
    EXPECT_EQ(error, "cannot open logging file " + dir + ": Is a directory");

    testsupport::writeFile(dir + "/plain", "x");
    const std::string underFile = dir + "/plain/sub/log.csv";
    EXPECT_FALSE(openEventLog(log, underFile, "kovanleth", kColumns, error));
    EXPECT_EQ(error, "cannot open logging file " + underFile + ": Not a directory");
}

TEST_F(EventLogTest, ValuesAreWrittenAsTheyAre) {
    struct Case {
        std::vector<std::string> values;
        std::string tail;  // the row after the timestamp
    };
    const Case cases[] = {
        {{"a,b", "\"q\""}, ",kovanleth,sample,a,b,\"q\""},
        {{"1", "2", "3", "4"}, ",kovanleth,sample,1,2"},
        {{"only"}, ",kovanleth,sample,only,"},
        {{}, ",kovanleth,sample,,"},
        {{"", "x"}, ",kovanleth,sample,,x"},
    };
    const std::string path = dir + "/values.csv";
    std::string error;
    EventLog log;
    ASSERT_TRUE(openEventLog(log, path, "kovanleth", kColumns, error)) << error;
    for (const Case& c : cases) writeEvent(log, c.values, "sample");
    const std::vector<std::string> rows = lines(testsupport::readFile(path));
    ASSERT_EQ(rows.size(), 1u + sizeof cases / sizeof cases[0]);
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ASSERT_GE(rows[i + 1].size(), 20u);
        EXPECT_EQ(rows[i + 1].substr(20), cases[i].tail);
    }
}

TEST_F(EventLogTest, OtherAppNameAndColumns) {
    const std::string path = dir + "/other.csv";
    std::string error;
    EventLog log;
    ASSERT_TRUE(openEventLog(log, path, "tool", {}, error)) << error;
    writeEvent(log, {"ignored"}, "tick");
    writeShutdownEvent(log);
    const std::vector<std::string> rows = lines(testsupport::readFile(path));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "timestamp,app,event");
    EXPECT_EQ(rows[1].substr(20), ",tool,tick");
    EXPECT_EQ(rows[2].substr(20), ",tool,shutdown");
}

TEST_F(EventLogTest, ExactlyOneShutdownRow) {
    // Every way the process can end: explicit call (twice, as worker and exit
    // handler would), explicit call then destruction, destruction alone.
    for (int way = 0; way < 3; ++way) {
        const std::string path = dir + "/shutdown-" + std::to_string(way) + ".csv";
        std::string error;
        {
            EventLog log;
            ASSERT_TRUE(openEventLog(log, path, "kovanleth", kColumns, error)) << error;
            writeEvent(log, {"1", "2"}, "sample");
            if (way == 0) {
                writeShutdownEvent(log);
                writeShutdownEvent(log);
                EXPECT_FALSE(writeEvent(log, {"3", "4"}, "sample"));
            } else if (way == 1) {
                writeShutdownEvent(log);
            }
        }
        const std::string text = testsupport::readFile(path);
        EXPECT_EQ(countOf(text, ",kovanleth,shutdown,,\n"), 1) << "way " << way << "\n" << text;
        EXPECT_EQ(lines(text).back().substr(20), ",kovanleth,shutdown,,") << "way " << way;
        EXPECT_EQ(countOf(text, "sample,3,4"), 0);
    }
}

TEST_F(EventLogTest, ShutdownWithoutOpenLogWritesNothing) {
    EventLog log;
    writeShutdownEvent(log);
    EXPECT_EQ(log.file, nullptr);
    EXPECT_FALSE(log.closed);
}

TEST(EventLogWriteFailure, ReportedOnceAndLaterRowsStillTried) {
    testing::internal::CaptureStderr();
    std::string error;
    bool opened = false;
    bool sampleWritten = true;
    {
        EventLog log;
        // /dev/full opens for appending, but every flush fails with ENOSPC.
        opened = openEventLog(log, "/dev/full", "kovanleth", kColumns, error);
        sampleWritten = writeEvent(log, {"1", "2"}, "sample");
        writeEvent(log, {"3", "4"}, "sample");
        writeShutdownEvent(log);
        EXPECT_TRUE(log.closed);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(opened) << error;
    EXPECT_FALSE(sampleWritten);
    // Two samples and the shutdown row were lost: the closing summary says so.
    EXPECT_EQ(err, "error: cannot write logging file /dev/full: No space left on device\n"
                   "kovanleth: 3 rows could not be written to logging file /dev/full\n");
}

TEST(EventLogWriteFailure, EachLogReportsItsOwnPath) {
    testing::internal::CaptureStderr();
    std::string error;
    {
        EventLog first;
        EventLog second;
        ASSERT_TRUE(openEventLog(first, "/dev/full", "kovanleth", kColumns, error)) << error;
        ASSERT_TRUE(openEventLog(second, "/dev/full", "kovanleth", {}, error)) << error;
        writeEvent(first, {"1", "2"}, "sample");
        writeEvent(second, {}, "sample");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, "error: cannot write logging file /dev/full: No space left on device\n"), 2) << err;
}

// The open in a child process that an alarm ends after three seconds, so an
// open that waits shows as a failure instead of hanging the test.
struct ChildOpen {
    int status = -1;    // 0 opened, 1 refused, 128 + signal when it had to be ended
    std::string error;  // the refusal text
};

ChildOpen openInChild(const std::string& path) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        alarm(3);
        EventLog log;
        std::string error;
        const bool opened = openEventLog(log, path, "kovanleth", kColumns, error);
        if (write(pipeFds[1], error.data(), error.size()) < 0) _exit(3);
        _exit(opened ? 0 : 1);
    }
    close(pipeFds[1]);
    ChildOpen result;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.error.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST_F(EventLogTest, NodesThatCannotHoldALogAreRefusedWithoutWaiting) {
    const std::string fifo = dir + "/fifo.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string readFifo = dir + "/read-fifo.csv";
    ASSERT_EQ(mkfifo(readFifo.c_str(), 0600), 0);
    // A reader on the second FIFO: the open would not wait, but the log still
    // has nowhere to keep its rows.
    const int reader = open(readFifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string socketPath = dir + "/socket.csv";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string blockDevice = dir + "/disk.csv";
    if (mknod(blockDevice.c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0) blockDevice.clear();

    struct Case {
        std::string path;
        int status;
        std::string error;
    };
    std::vector<Case> cases = {
        {fifo, 1, "cannot open logging file " + fifo + ": not a regular file"},
        {readFifo, 1, "cannot open logging file " + readFifo + ": not a regular file"},
        {socketPath, 1, "cannot open logging file " + socketPath + ": not a regular file"},
        {dir, 1, "cannot open logging file " + dir + ": Is a directory"},
        {"/dev/null", 0, ""},
    };
    if (!blockDevice.empty()) cases.push_back({blockDevice, 1, "cannot open logging file " + blockDevice + ": not a regular file"});
    for (const Case& c : cases) {
        const ChildOpen opened = openInChild(c.path);
        EXPECT_EQ(opened.status, c.status) << c.path;
        EXPECT_EQ(opened.error, c.error) << c.path;
    }
    close(reader);
    close(listener);
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO stays what it was";
}

TEST(EnsureParentDirectories, CreatesEachLevel) {
    const std::string dir = testsupport::makeScratchDir();
    ensureParentDirectories(dir + "/a/b//c/file.csv");
    EXPECT_TRUE(isDirectory(dir + "/a/b/c"));
    EXPECT_FALSE(isDirectory(dir + "/a/b/c/file.csv"));

    // Relative paths, "./" included, start from the working directory.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ensureParentDirectories("./x/y.csv");
    ensureParentDirectories("rel/deeper/z.csv");
    ensureParentDirectories("flat.csv");
    EXPECT_EQ(chdir(previous), 0);
    EXPECT_TRUE(isDirectory(dir + "/x"));
    EXPECT_TRUE(isDirectory(dir + "/rel/deeper"));
    EXPECT_FALSE(isDirectory(dir + "/flat.csv"));
}

}  // namespace
