// The real program watching a "Prometheus server" that the test plays on
// 127.0.0.1 and that turns bad in every way a server can: an HTTP 500, a body
// cut short, one that is not JSON, JSON that is not a query answer, one past
// the size cap, an accepted request never answered, and finally nothing
// listening. Each gives its one line on standard error (and the status label
// shows it), keeps the program running with its last rows, and the next good
// answer is shown again; while a request hangs the window still paints
// pointer motions; the title names the server; the password of the URL is
// never printed.
// gtest before any X11 header: Xlib defines macros such as None.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "support/http_test_server.h"
#include "support/monitor_process.h"
#include "support/patient_display.h"
#include "support/test_support.h"

namespace {

constexpr const char* kConsoleHeader = "DEVICE          DISCARD/s    BUSY% TOTAL TRIMMED       DISCARDS";
const std::vector<std::string> kPlainEnvironment = {"ORVANTIS_THEME", "ORVANTIS_RENDER_MODE", "ORVANTIS_ROUNDED",
                                                    "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};

// The device list's rectangle in the window, and two points over the graph.
constexpr int kListX = 20, kListY = 300, kListWidth = 920, kListHeight = 230;
constexpr int kGraphX = 20, kGraphY = 70, kGraphWidth = 920, kGraphHeight = 220;

enum class Mode { Good, Error500, CutShort, NotJson, NotAnAnswer, Huge, Silent };

// An answer past the 64 MiB cap, made once: built for every request it
// kept a slow (sanitized) test server from answering within the client's
// 2 s, which then saw a timeout instead.
const std::string& hugeAnswer() {
    static const std::string answer =
        testsupport::httpResponse(200, "{\"status\":\"success\",\"pad\":\"" + std::string(65 << 20, 'x') + "\"}");
    return answer;
}

// One device that discarded 2048 sectors in the last second, the same answer every time.
const std::string kGoodAnswer =
    "{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":["
    "{\"metric\":{\"__name__\":\"node_disk_discarded_sectors_total\",\"device\":\"sda\",\"instance\":\"h:9100\"},"
    "\"values\":[[100,\"4096\"],[101,\"6144\"]]},"
    "{\"metric\":{\"__name__\":\"node_disk_discards_completed_total\",\"device\":\"sda\",\"instance\":\"h:9100\"},"
    "\"values\":[[100,\"10\"],[101,\"12\"]]}]}}";

// The query of a request line, decoded.
std::string queryOf(const std::string& request) {
    std::size_t start = request.find("query=");
    if (start == std::string::npos) return "";
    std::string query;
    for (std::size_t i = start + 6; i < request.size() && request[i] != ' ' && request[i] != '&'; ++i) {
        if (request[i] == '%' && i + 2 < request.size()) {
            query += static_cast<char>(std::stoi(request.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            query += request[i] == '+' ? ' ' : request[i];
        }
    }
    return query;
}

std::string vectorAnswer(const std::string& elements) {
    return "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[" + elements + "]}}";
}

// The same fleet as kGoodAnswer for the figures the server computes: the top
// row's name, the totals, the new discards, one host with one device.
std::string goodAnswerTo(const std::string& request) {
    const std::string query = queryOf(request);
    if (query.rfind("{__name__", 0) == 0) return kGoodAnswer;
    if (query.rfind("topk(", 0) == 0)
        return vectorAnswer("{\"metric\":{\"device\":\"sda\",\"instance\":\"h:9100\"},\"value\":[101,\"2048\"]}");
    if (query.find("\"sectors\"") != std::string::npos)
        return vectorAnswer("{\"metric\":{\"kovanleth\":\"sectors\"},\"value\":[101,\"2048\"]},"
                            "{\"metric\":{\"kovanleth\":\"discards\"},\"value\":[101,\"2\"]}");
    if (query.find(" @ ") != std::string::npos) return vectorAnswer("{\"metric\":{},\"value\":[101,\"0\"]}");
    return vectorAnswer("{\"metric\":{},\"value\":[101,\"1\"]}"); // hosts, devices
}

std::string replyFor(Mode mode, const std::string& request) {
    switch (mode) {
    case Mode::Good:
        return testsupport::httpResponse(200, goodAnswerTo(request));
    case Mode::Error500:
        return testsupport::httpResponse(500, "{\"status\":\"error\"}");
    case Mode::CutShort:
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kGoodAnswer.size()) +
               "\r\nConnection: close\r\n\r\n" + kGoodAnswer.substr(0, kGoodAnswer.size() / 2);
    case Mode::NotJson:
        return testsupport::httpResponse(200, "<html>It works!</html>", "text/html");
    case Mode::NotAnAnswer:
        return testsupport::httpResponse(200, "{\"status\":\"success\",\"data\":{\"resultType\":\"scalar\"}}");
    case Mode::Huge:
        return hugeAnswer();
    case Mode::Silent:
        return "";
    }
    return "";
}

constexpr const char* kMonitorFont = "-misc-fixed-medium-r-normal--13-*";

// Waits until a label's band shows text, glyph for glyph.
bool showsText(Display* display, Window window, int y, const std::string& text) {
    const std::vector<int> expected = testsupport::textInk(display, kMonitorFont, text);
    if (expected.empty()) return false;
    const double deadline = testsupport::monotonicSeconds() + 3.0;
    do {
        if (testsupport::inkColumns(display, window, 20, y, 920, 26) == expected) return true;
        usleep(50000);
    } while (testsupport::monotonicSeconds() < deadline);
    return false;
}

std::vector<unsigned long> areaPixels(Display* display, Window window, int x, int y, int width, int height) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) pixels.push_back(XGetPixel(image, i, j));
    XDestroyImage(image);
    return pixels;
}

struct FleetFaults : ::testing::Test {
    Display* display = nullptr;
    testsupport::TestHttpServer server;
    std::atomic<Mode> mode{Mode::Good};
    testsupport::MonitorProcess process;
    Window window = 0;

    void SetUp() override {
        display = testsupport::openTestDisplayPatiently();
        if (!display) GTEST_SKIP() << "no X display";
        server.reply = [this](const std::string& request) { return replyFor(mode.load(), request); };
        server.replyKept = [this](const std::string&) { return mode.load() == Mode::Huge ? &hugeAnswer() : nullptr; };
        ASSERT_TRUE(testsupport::startTestHttpServer(server));
    }

    void TearDown() override {
        testsupport::stopMonitor(process);
        testsupport::stopTestHttpServer(server);
        if (display) XCloseDisplay(display);
    }

    std::size_t requestCount() {
        std::lock_guard<std::mutex> lock(server.mutex);
        return server.requests.size();
    }

    bool alive() {
        testsupport::pumpOutput(process, 0.0);
        return process.outFd >= 0 && !process.exited;
    }
};

TEST_F(FleetFaults, EveryFailureIsOneLineAndTheProgramGoesOnWithItsLastRows) {
    hugeAnswer(); // made before the clock of any request runs
    const std::string port = std::to_string(server.port);
    const std::string url = "http://fleet:s3cret@127.0.0.1:" + port + "/";
    const std::string shown = "prometheus: http://127.0.0.1:" + port + "/: ";
    const std::vector<Window> before = testsupport::monitorWindows(display);
    ASSERT_TRUE(testsupport::startMonitor(process, {"--prometheus", url}, kPlainEnvironment));
    window = testsupport::waitForMonitorWindow(display, before, 10.0, process.pid);
    ASSERT_NE(window, 0u) << process.err;

    // A good answer: the row named by instance and device, 2048 sectors a second.
    // The port every row shares is left out of its name.
    ASSERT_TRUE(testsupport::waitForOutput(process, "h/sda                1.0M     0.0%         3.0M             12\n",
                                           0, 10.0))
        << process.out << process.err;
    // The table is printed before the frame is painted: the list's pixels
    // are taken once a second table has come and they hold still.
    ASSERT_TRUE(testsupport::waitForOutput(process, kConsoleHeader, process.out.rfind(kConsoleHeader) + 1, 10.0));
    std::vector<unsigned long> rows = areaPixels(display, window, kListX, kListY, kListWidth, kListHeight);
    for (int i = 0; i < 50; ++i) {
        testsupport::pumpOutput(process, 0.2);
        std::vector<unsigned long> again = areaPixels(display, window, kListX, kListY, kListWidth, kListHeight);
        if (again == rows) break;
        rows = std::move(again);
    }
    ASSERT_FALSE(rows.empty());
    // The answers came through the fleet's JSON module and its library.
    const std::string maps = testsupport::readFile("/proc/" + std::to_string(process.pid) + "/maps");
    EXPECT_NE(maps.find("/kovanleth-fleet-json.so"), std::string::npos) << maps;
    EXPECT_NE(maps.find("libsimdjson"), std::string::npos) << maps;
    // The title line names the source, without the password.
    EXPECT_TRUE(showsText(display, window, 12,
                          "kovanleth -- TRIM/discard activity of a fleet from prometheus http://127.0.0.1:" + port + "/"));

    struct Fault {
        Mode mode;
        const char* line; // what follows "prometheus: URL: " on standard error
    };
    const Fault faults[] = {
        {Mode::Error500, "HTTP 500\n"},
        {Mode::CutShort, "answer cut short ("},
        {Mode::NotJson, "not JSON ("},
        {Mode::NotAnAnswer, "unexpected answer (no vector result)\n"}, // the figures are instant vectors
        {Mode::Huge, "answer larger than 64 MiB\n"},
    };
    for (const Fault& fault : faults) {
        const std::size_t errMark = process.err.size();
        mode = fault.mode;
        const std::string expected = "kovanleth: " + shown + fault.line;
        ASSERT_TRUE(testsupport::waitForOutput(process, expected, errMark, 10.0, true))
            << "expected " << expected << "\nstderr: " << process.err.substr(errMark);
        const std::size_t outMark = process.out.size();
        // The failure repeats every second: no second line, no table, the rows stay.
        testsupport::pumpOutput(process, 0.1);
        const double until = testsupport::monotonicSeconds() + 1.6;
        while (testsupport::monotonicSeconds() < until) testsupport::pumpOutput(process, 0.2);
        EXPECT_TRUE(alive()) << "after " << fault.line;
        const std::string err = process.err.substr(errMark);
        EXPECT_EQ(err.find(shown), err.rfind(shown)) << "one line while the failure lasts:\n" << err;
        EXPECT_EQ(process.out.find(kConsoleHeader, outMark), std::string::npos) << "no table from a failure";
        EXPECT_TRUE(areaPixels(display, window, kListX, kListY, kListWidth, kListHeight) == rows)
            << "the last rows stay after " << fault.line;
        if (fault.mode == Mode::Error500) {
            EXPECT_TRUE(showsText(display, window, 40, shown + "HTTP 500")) << "the status label names the failure";
        }

        // The next sample tries again, and a good answer shows again.
        mode = Mode::Good;
        ASSERT_TRUE(testsupport::waitForOutput(process, "h/sda ", process.out.size(), 10.0))
            << process.err.substr(errMark);
    }

    // A server that takes the request and never answers: the window still
    // paints pointer motions while the request waits for its 2 s timeout.
    mode = Mode::Silent;
    const std::size_t errMark = process.err.size();
    const std::size_t requests = requestCount();
    const double deadline = testsupport::monotonicSeconds() + 10.0;
    while (requestCount() == requests && testsupport::monotonicSeconds() < deadline)
        testsupport::pumpOutput(process, 0.05);
    ASSERT_GT(requestCount(), requests) << "no request reached the silent server";
    ASSERT_TRUE(testsupport::xdotool("mousemove --window " + std::to_string(window) + " 300 150"));
    std::vector<unsigned long> graph;
    bool painted = false;
    for (int x : {500, 700}) {
        const std::vector<unsigned long> earlier = areaPixels(display, window, kGraphX, kGraphY, kGraphWidth, kGraphHeight);
        ASSERT_TRUE(testsupport::xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " 200"));
        const double paintDeadline = testsupport::monotonicSeconds() + 1.0;
        painted = false;
        while (!painted && testsupport::monotonicSeconds() < paintDeadline) {
            testsupport::pumpOutput(process, 0.02);
            painted = areaPixels(display, window, kGraphX, kGraphY, kGraphWidth, kGraphHeight) != earlier;
        }
        EXPECT_TRUE(painted) << "a pointer motion to x " << x << " was not painted while the request hung";
    }
    EXPECT_EQ(process.err.find("no answer within", errMark), std::string::npos)
        << "the motions were painted before the timeout";
    ASSERT_TRUE(testsupport::waitForOutput(process, "kovanleth: " + shown + "no answer within 2 s (", errMark, 10.0, true))
        << process.err.substr(errMark);
    EXPECT_TRUE(alive());

    // Nothing listening any more: the figures are stale, and the status
    // line says since when the server is out of reach.
    mode = Mode::Good;
    ASSERT_TRUE(testsupport::waitForOutput(process, "h/sda ", process.out.size(), 10.0));
    std::vector<unsigned long> liveRows;
    for (int i = 0; i < 50; ++i) {
        testsupport::pumpOutput(process, 0.2);
        std::vector<unsigned long> again = areaPixels(display, window, kListX, kListY, kListWidth, kListHeight);
        if (again == liveRows) break;
        liveRows = std::move(again);
    }
    const std::size_t downMark = process.err.size();
    const std::time_t downAt = std::time(nullptr);
    testsupport::stopTestHttpServer(server);
    ASSERT_TRUE(testsupport::waitForOutput(process, "kovanleth: " + shown + "cannot connect (", downMark, 10.0, true))
        << process.err.substr(downMark);
    const std::time_t seenAt = std::time(nullptr);
    EXPECT_TRUE(alive());
    bool unreachable = false;
    for (std::time_t t = downAt; t <= seenAt + 1 && !unreachable; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char clock[16];
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
        unreachable = showsText(display, window, 40, shown + "unreachable since " + clock);
    }
    EXPECT_TRUE(unreachable) << "the status line says since when the server is out of reach";
    bool stale = false;
    for (int i = 0; i < 30 && !stale; ++i) {
        testsupport::pumpOutput(process, 0.1);
        stale = areaPixels(display, window, kListX, kListY, kListWidth, kListHeight) != liveRows;
    }
    EXPECT_TRUE(stale) << "the rates of the rows are no longer shown as live";

    // The server answers again, where it was: one line says so, the rows are live.
    server.fixedPort = server.port;
    ASSERT_TRUE(testsupport::startTestHttpServer(server));
    const std::size_t upMark = process.err.size();
    ASSERT_TRUE(testsupport::waitForOutput(process, "kovanleth: " + shown + "answering again\n", upMark, 10.0, true))
        << process.err.substr(upMark);
    ASSERT_TRUE(testsupport::waitForOutput(process, "h/sda ", process.out.size(), 10.0));
    bool live = false;
    for (int i = 0; i < 30 && !live; ++i) {
        testsupport::pumpOutput(process, 0.1);
        live = areaPixels(display, window, kListX, kListY, kListWidth, kListHeight) == liveRows;
    }
    EXPECT_TRUE(live) << "the rows show their rates again";
    const std::string err = process.err.substr(upMark);
    EXPECT_EQ(err.find("answering again"), err.rfind("answering again")) << err;

    EXPECT_EQ(process.err.find("s3cret"), std::string::npos) << process.err;
    EXPECT_EQ(process.out.find("s3cret"), std::string::npos);
}

// Credentials kept off the command line, sent to a small authenticating
// proxy on 127.0.0.1 that refuses every request without them: a netrc file
// (named, or ~/.netrc), a bearer token file, and, for comparison, the
// password in the URL, which gives a warning. No secret is ever printed.
TEST_F(FleetFaults, CredentialsComeFromANetrcFileOrATokenFileAndAreNeverPrinted) {
    const std::string kPassword = "n3trcPW-s3cret";
    const std::string kToken = "t0ken-s3cret-XYZ";
    // "fleet:n3trcPW-s3cret" in base64, as basic authentication sends it.
    const std::string kBasic = "Authorization: Basic ZmxlZXQ6bjN0cmNQVy1zM2NyZXQ=\r\n";
    testsupport::stopTestHttpServer(server);
    // Copies: the server's thread answers until TearDown, after this body's
    // locals are gone.
    server.reply = [kBasic, kToken](const std::string& request) {
        if (request.find(kBasic) == std::string::npos && request.find("Authorization: Bearer " + kToken + "\r\n") == std::string::npos)
            return std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"prometheus\"\r\n"
                               "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return testsupport::httpResponse(200, goodAnswerTo(request));
    };
    ASSERT_TRUE(testsupport::startTestHttpServer(server));
    const std::string scratch = testsupport::makeScratchDir();
    const std::string port = std::to_string(server.port);
    const std::string netrc = "machine 127.0.0.1\nlogin fleet\npassword " + kPassword + "\n";
    testsupport::writeFile(scratch + "/netrc", netrc);
    std::filesystem::create_directories(scratch + "/home");
    testsupport::writeFile(scratch + "/home/.netrc", netrc);
    testsupport::writeFile(scratch + "/token", kToken + "\n");
    chmod((scratch + "/netrc").c_str(), 0600);
    chmod((scratch + "/home/.netrc").c_str(), 0600);
    chmod((scratch + "/token").c_str(), 0600);
    const std::string plain = "http://127.0.0.1:" + port + "/";
    const std::string emptyHome = "HOME=" + scratch; // no .netrc there

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string home;
        bool answered;
        bool warned;
    };
    const Case cases[] = {
        {"a named netrc file", {"--prometheus", plain, "--netrc-file", scratch + "/netrc"}, emptyHome, true, false},
        {"~/.netrc", {"--prometheus=" + plain}, "HOME=" + scratch + "/home", true, false},
        {"a bearer token file", {"--prometheus", plain, "--bearer-token-file=" + scratch + "/token"}, emptyHome, true, false},
        {"no credentials", {"--prometheus", plain}, emptyHome, false, false},
        {"the password in the URL", {"--prometheus", "http://fleet:" + kPassword + "@127.0.0.1:" + port + "/"}, emptyHome,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = kPlainEnvironment;
        env.push_back(c.home);
        testsupport::MonitorProcess run;
        ASSERT_TRUE(testsupport::startMonitor(run, c.args, env));
        if (c.answered) {
            EXPECT_TRUE(testsupport::waitForOutput(run, "h/sda ", 0, 15.0)) << run.err;
        } else {
            EXPECT_TRUE(testsupport::waitForOutput(run, "prometheus: " + plain + ": HTTP 401\n", 0, 15.0, true)) << run.err;
        }
        testsupport::pumpOutput(run, 0.5);
        const std::string warning = "kovanleth: warning: the --prometheus URL holds a password";
        EXPECT_EQ(run.err.find(warning) != std::string::npos, c.warned) << run.err;
        EXPECT_EQ(run.err.find(warning), run.err.rfind(warning)) << "warned once";
        for (const std::string& secret : {kPassword, kToken}) {
            EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
            EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
        }
        testsupport::stopMonitor(run);
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

TEST(FleetCommandLine, ATokenFileThatCannotBeReadIsSaidSoWithoutItsContent) {
    const std::string scratch = testsupport::makeScratchDir();
    testsupport::writeFile(scratch + "/two-words", "s3cret words\n");
    testsupport::writeFile(scratch + "/empty", "\n");
    struct Case {
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {scratch + "/missing", "error: cannot read the bearer token file "},
        {scratch + "/two-words", "error: the bearer token file "},
        {scratch + "/empty", "error: the bearer token file "},
    };
    for (const Case& c : cases) {
        testsupport::RunResult result = testsupport::runProgram(
            {testsupport::binaryPath(), "--prometheus", "http://127.0.0.1:9/", "--bearer-token-file", c.file}, {"DISPLAY"});
        EXPECT_EQ(result.status, 1) << c.file << ": " << result.err;
        EXPECT_EQ(result.err.rfind(c.message + c.file, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
    }
    testsupport::RunResult missing =
        testsupport::runProgram({testsupport::binaryPath(), "--prometheus", "http://127.0.0.1:9/", "--netrc-file"}, {"DISPLAY"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err.rfind("error: --netrc-file needs a file\n", 0), 0u) << missing.err;
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

TEST(FleetCommandLine, AUrlThatIsNotHttpIsRefusedWithoutShowingItsPassword) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--prometheus"}, "error: --prometheus needs a URL\nusage: kovanleth"},
        {{"--prometheus="}, "error: --prometheus needs a URL\nusage: kovanleth"},
        {{"--prometheus", "--fullscreen"}, "error: --prometheus needs a URL\nusage: kovanleth"},
        {{"--prometheus", "ftp://fleet:s3cret@host/"},
         "error: invalid --prometheus URL 'ftp://host/' (not an http:// or https:// URL)\nusage: kovanleth"},
        {{"--prometheus=s3cret"},
         "error: invalid --prometheus URL (no scheme: write http:// or https:// in front, e.g. "
         "http://prometheus.example:9090)\nusage: kovanleth"},
        // An unencoded '#': no part of the URL is shown, no host looked up.
        {{"--prometheus", "http://alice:1234#s3cret@127.0.0.1:9/"},
         "error: invalid --prometheus URL (a '#' in the user name or password must be percent-encoded as %23)\n"
         "usage: kovanleth"},
        {{"--prometheus=http:///s3cret"}, "error: invalid --prometheus URL (no host in the URL)\nusage: kovanleth"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {testsupport::binaryPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testsupport::RunResult result = testsupport::runProgram(argv, {"DISPLAY"});
        EXPECT_EQ(result.status, 2) << c.args.back();
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("alice"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("1234"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

// Without a loadable libcurl the URL is not called invalid: the program says
// what is missing and ends with 1, as for any other failure to start.
TEST(FleetCommandLine, ALibcurlThatCannotBeLoadedIsSaidSo) {
    const std::string scratch = testsupport::makeScratchDir();
    testsupport::writeFile(scratch + "/libcurl.so.4", "not a shared object");
    std::vector<std::string> argv = {testsupport::binaryPath(), "--prometheus", "http://fleet:s3cret@127.0.0.1:9/"};
    testsupport::RunResult result = testsupport::runProgram(argv, {"DISPLAY", "LD_LIBRARY_PATH=" + scratch});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err.rfind("error: libcurl could not be loaded (cannot load libcurl.so.4: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("usage:"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
    std::filesystem::remove_all(scratch);
}

// The path of a shared object this test process maps whose name holds name.
std::string mappedLibrary(const std::string& name) {
    const std::string maps = testsupport::readFile("/proc/self/maps");
    std::size_t at = maps.find(name);
    if (at == std::string::npos) return "";
    const std::size_t start = maps.rfind(' ', at) + 1;
    return maps.substr(start, maps.find('\n', at) - start);
}

// A module that cannot be loaded, one case each: the program copied with
// `besides` beside it and `source` at the module's place, run with a fleet
// URL that holds credentials, says so in one line starting with `said` and
// ending with the case's reason, names no credentials, and ends with 1.
struct ModuleCase {
    const char* what;
    std::string source; // copied to the module's place; empty: none there
    const char* reason; // ends the error line
};

void expectModuleFaultsSaid(const std::vector<std::string>& besides, const char* module, const std::string& said,
                            const std::vector<ModuleCase>& cases) {
    for (const ModuleCase& c : cases) {
        const testsupport::ProgramCopy copy = testsupport::copyProgram(besides, module, c.source);
        testsupport::RunResult result =
            testsupport::runProgram({copy.program, "--prometheus", "http://fleet:s3cret@127.0.0.1:9/"}, {"DISPLAY"});
        EXPECT_EQ(result.status, 1) << c.what << ": " << result.err;
        EXPECT_TRUE(testsupport::isOneLine(result.err, said + copy.module, c.reason)) << c.what << ": " << result.err;
        EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        std::filesystem::remove_all(copy.scratch);
    }
}

// The fleet mode is a module beside the program, found from where the
// program lies (../lib/kovanleth from its bin/). A copy of the program
// without it, with a file that is no shared object there, a shared object
// that is not the module or a module of another build there, says so before
// any window or request, names no credentials and ends with 1.
TEST(FleetCommandLine, AFleetModuleThatCannotBeLoadedIsSaidSo) {
    const std::string other = mappedLibrary("libX11.so");
    ASSERT_FALSE(other.empty()) << "the test maps no libX11";
    expectModuleFaultsSaid({"kovanleth-fleet-json.so"}, "kovanleth-fleet.so",
                           "error: the fleet mode could not be loaded (",
                           {
                               {"no module", "", ": cannot open shared object file: No such file or directory)"},
                               {"not a shared object", "junk", ""},
                               {"another library", other, " lacks kovanleth_fleet_entries)"},
                               {"a module of another build", KOVANLETH_STALE_MODULE,
                                " is from another build of kovanleth)"},
                           });
}

// The answers' parser is a module beside the program, found from where the
// program lies (../lib/kovanleth from its bin/). A copy of the program
// (with the fleet's module beside it) without it, with a file that is no
// shared object there, or with a shared object that is not the module, says
// so before any window or request and ends with 1.
TEST(FleetCommandLine, AJsonModuleThatCannotBeLoadedIsSaidSo) {
    const std::string other = mappedLibrary("libX11.so");
    ASSERT_FALSE(other.empty()) << "the test maps no libX11";
    expectModuleFaultsSaid({"kovanleth-fleet.so"}, "kovanleth-fleet-json.so",
                           "error: the fleet's JSON parser could not be loaded (",
                           {
                               {"no module", "", ": cannot open shared object file: No such file or directory)"},
                               {"not a shared object", "junk", ""},
                               {"another library", other, " lacks kovanleth_fleet_json_entries)"},
                           });
}

} // namespace
