// The HTTP client against a server on 127.0.0.1 started by the test: a whole
// answer, credentials sent but never shown, and every way a server can fail
// (nothing listening, an HTTP error, a body cut short, one past the cap, no
// answer at all), each as a one-line error; HTTPS with the certificate
// checked; then the URLs it builds and shows.
#include "stats/http_client.h"

#include <gtest/gtest.h>

#include "support/http_test_server.h"
#include "support/test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using testsupport::httpResponse;

struct HttpClient : ::testing::Test {
    testsupport::TestHttpServer server;
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(initHttpClient(error)) << error;
    }
    void TearDown() override { testsupport::stopTestHttpServer(server); }
    std::string base() { return "http://127.0.0.1:" + std::to_string(server.port); }
    void serve(std::function<std::string(const std::string&)> reply) {
        server.reply = std::move(reply);
        ASSERT_TRUE(testsupport::startTestHttpServer(server));
    }
};

TEST_F(HttpClient, AWholeAnswerIsReturnedAndCredentialsGoInTheRequestOnly) {
    serve([](const std::string&) { return httpResponse(200, "{\"status\":\"success\"}"); });
    const std::string url = "http://fleet:s3cret@127.0.0.1:" + std::to_string(server.port) + "/prom/";
    std::string query;
    std::string error;
    ASSERT_TRUE(prometheusQueryUrl(url, "up[5s]", query, error)) << error;
    HttpAnswer answer = httpGet(query);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"status\":\"success\"}");

    std::lock_guard<std::mutex> lock(server.mutex);
    ASSERT_EQ(server.requests.size(), 1u);
    const std::string& request = server.requests[0];
    EXPECT_EQ(request.rfind("GET /prom/api/v1/query?query=up%5b5s%5d HTTP/1.1\r\n", 0), 0u) << request;
    // "fleet:s3cret" in base64, as HTTP basic authentication sends it.
    EXPECT_NE(request.find("Authorization: Basic ZmxlZXQ6czNjcmV0\r\n"), std::string::npos) << request;
}

TEST_F(HttpClient, FailuresAreOneLineEach) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> reply;
        HttpLimits limits;
        const char* error; // start of the error text
    };
    HttpLimits quick;
    quick.totalTimeoutMs = 300;
    HttpLimits small;
    small.maxBodyBytes = 1 << 20;
    const std::string big(2 << 20, ' ');
    const Case cases[] = {
        {"HTTP 500", [](const std::string&) { return httpResponse(500, "oops"); }, HttpLimits(), "HTTP 500"},
        {"HTTP 404", [](const std::string&) { return httpResponse(404, "no"); }, HttpLimits(), "HTTP 404"},
        {"body cut short",
         [](const std::string&) {
             return std::string("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n{\"status\":");
         },
         HttpLimits(), "answer cut short ("},
        {"body past the cap (length announced)", [&](const std::string&) { return httpResponse(200, big); }, small,
         "answer larger than 1 MiB"},
        {"body past the cap (length not announced)",
         [&](const std::string&) { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big; }, small,
         "answer larger than 1 MiB"},
        {"no answer", [](const std::string&) { return std::string(); }, quick, "no answer within 0.3 s ("},
        {"a 1 MB header",
         [](const std::string&) {
             return "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1 << 20, 'x') + "\r\nContent-Length: 2\r\n\r\n{}";
         },
         HttpLimits(), "answer header larger than 64 KiB"},
        {"many headers past the cap",
         [](const std::string&) {
             std::string head = "HTTP/1.1 200 OK\r\n";
             for (int i = 0; i < 2000; ++i) head += "X-Pad-" + std::to_string(i) + ": " + std::string(60, 'x') + "\r\n";
             return head + "Content-Length: 2\r\n\r\n{}";
         },
         HttpLimits(), "answer header larger than 64 KiB"},
        {"a redirect, its target shown without user information",
         [](const std::string&) {
             return std::string("HTTP/1.1 302 Found\r\nLocation: https://mallory:hunter2@other.example:9091/prom/\r\n"
                                "Content-Length: 0\r\n\r\n");
         },
         HttpLimits(), "HTTP 302 (redirected to https://other.example:9091/prom/)"},
    };
    for (const Case& c : cases) {
        testsupport::stopTestHttpServer(server);
        serve(c.reply);
        HttpAnswer answer = httpGet(base() + "/", c.limits);
        EXPECT_FALSE(answer.ok) << c.what;
        EXPECT_EQ(answer.error.rfind(c.error, 0), 0u) << c.what << ": " << answer.error;
        EXPECT_EQ(answer.error.find('\n'), std::string::npos) << c.what;
        EXPECT_EQ(answer.error.find("hunter2"), std::string::npos) << c.what;
        EXPECT_EQ(answer.error.find("mallory"), std::string::npos) << c.what;
        EXPECT_FALSE(answer.failure.empty()) << c.what;
        EXPECT_TRUE(answer.body.empty()) << c.what;
    }
}

// A failure that lasts is told from a new one by its kind: the texts of two
// timeouts differ in the bytes received, of two refused connections in the
// port, yet they are the same failure.
TEST_F(HttpClient, TheKindOfAFailureDoesNotDependOnTheFiguresInItsText) {
    HttpLimits quick;
    quick.totalTimeoutMs = 300;
    std::vector<HttpAnswer> slow;
    for (std::size_t bytes : {std::size_t{10}, std::size_t{5000}}) {
        testsupport::stopTestHttpServer(server);
        server.holdAfterReply = true;
        serve([bytes](const std::string&) {
            return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(bytes, ' ');
        });
        slow.push_back(httpGet(base() + "/", quick));
    }
    ASSERT_FALSE(slow[0].ok);
    EXPECT_NE(slow[0].error, slow[1].error) << "the texts hold the bytes received";
    EXPECT_EQ(slow[0].failure, slow[1].failure) << slow[0].error << " / " << slow[1].error;

    HttpAnswer refused[2];
    for (HttpAnswer& answer : refused)
        answer = httpGet("http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/");
    EXPECT_EQ(refused[0].failure, refused[1].failure);
    EXPECT_NE(refused[0].failure, slow[0].failure);

    testsupport::stopTestHttpServer(server);
    server.holdAfterReply = false;
    serve([](const std::string& request) {
        return httpResponse(request.find("/a ") != std::string::npos ? 500 : 503, "x");
    });
    EXPECT_NE(httpGet(base() + "/a").failure, httpGet(base() + "/b").failure) << "another status is another failure";
}

// The body never takes more room than the cap (and the parser's slack), also
// when its length is not announced; what is refused is given back whole.
TEST_F(HttpClient, TheBodysRoomStaysWithinTheCap) {
    HttpLimits small;
    small.maxBodyBytes = 1 << 20;
    const std::string full(small.maxBodyBytes, 'x');
    for (bool announced : {true, false}) {
        testsupport::stopTestHttpServer(server);
        serve([&](const std::string&) {
            return announced ? httpResponse(200, full) : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + full;
        });
        HttpAnswer answer = httpGet(base() + "/", small);
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(answer.body.size(), full.size());
        EXPECT_LE(answer.body.capacity(), small.maxBodyBytes + kHttpBodySlack) << "announced " << announced;
        EXPECT_GE(answer.body.capacity(), answer.body.size() + kHttpBodySlack) << "room for the parser's slack";

        testsupport::stopTestHttpServer(server);
        serve([&](const std::string&) {
            return announced ? httpResponse(200, full + "y") : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + full + "y";
        });
        HttpAnswer refused = httpGet(base() + "/", small);
        EXPECT_FALSE(refused.ok);
        EXPECT_LT(refused.body.capacity(), 64u) << "the refused body's room is given back";
    }
}

TEST_F(HttpClient, NothingListeningIsACannotConnect) {
    HttpAnswer answer = httpGet("http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error.rfind("cannot connect (", 0), 0u) << answer.error;
}

// A TLS server in python3 with a certificate made for 127.0.0.1 by openssl.
struct HttpsServer : ::testing::Test {
    std::string scratch;
    int pid = -1;
    int outFd = -1;
    int errFd = -1;
    int port = 0;

    void SetUp() override {
        if (std::system("command -v openssl >/dev/null 2>&1 && test -x /usr/bin/python3") != 0)
            GTEST_SKIP() << "openssl or python3 is not installed";
        std::string error;
        ASSERT_TRUE(initHttpClient(error)) << error;
        scratch = testsupport::makeScratchDir();
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                 "-addext subjectAltName=IP:127.0.0.1 -keyout '" + scratch + "/key.pem' -out '" +
                                 scratch + "/cert.pem' >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        testsupport::writeFile(scratch + "/serve.py", R"(import http.server, ssl, sys
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b'{"status":"success"}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)");
        pid = testsupport::spawnProgram(
            {"/usr/bin/python3", scratch + "/serve.py", scratch + "/cert.pem", scratch + "/key.pem"}, {}, outFd, errFd);
        ASSERT_GT(pid, 0);
        std::string line;
        char c = 0;
        while (read(outFd, &c, 1) == 1 && c != '\n') line += c;
        port = std::atoi(line.c_str());
        ASSERT_GT(port, 0) << "the TLS server did not start";
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {outFd, errFd})
            if (fd >= 0) close(fd);
        if (!scratch.empty() && scratch != "/tmp") {
            std::error_code ignored;
            std::filesystem::remove_all(scratch, ignored);
        }
    }
};

TEST_F(HttpsServer, HttpsIsSpokenAndTheCertificateChecked) {
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    // The handshake with a python server on a loaded machine (sanitizers,
    // parallel tests) can take longer than the program's own 1 s.
    HttpLimits patient;
    patient.connectTimeoutMs = 20000;
    patient.totalTimeoutMs = 30000;
    HttpAnswer untrusted = httpGet(url, patient);
    EXPECT_FALSE(untrusted.ok);
    EXPECT_NE(untrusted.error.find("certificate"), std::string::npos) << untrusted.error;

    HttpLimits trusting = patient;
    trusting.trustedCaFile = scratch + "/cert.pem";
    HttpAnswer answer = httpGet(url, trusting);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.body, "{\"status\":\"success\"}");
}

TEST(HttpUrls, ShownWithoutUserInformation) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://user:secret@prom.example:9090/", "https://prom.example:9090/"},
        {"http://user@127.0.0.1:9090", "http://127.0.0.1:9090/"},
        {"http://a:b@host/prefix/?x=1#frag", "http://host/prefix/?x=1"},
        {"http://127.0.0.1:9090", "http://127.0.0.1:9090/"},
        {"not a url at all: secret", "(invalid URL)"},
        {"http://alice:1234#secret@127.0.0.1:9090/", "(invalid URL)"},
        {"http:///path", "(invalid URL)"},
    };
    for (const Case& c : cases) EXPECT_EQ(urlForDisplay(c.url), c.shown) << c.url;
}

TEST(HttpUrls, OnlyHttpAndHttpsServersAreAccepted) {
    std::string error;
    EXPECT_TRUE(checkServerUrl("http://127.0.0.1:9090", error));
    EXPECT_TRUE(checkServerUrl("https://user:pw@prom.example/", error));
    EXPECT_TRUE(checkServerUrl("http://alice:1234%23secret@127.0.0.1:9090/", error)) << "an encoded '#'";
    EXPECT_TRUE(checkServerUrl("http://[::1]:9090/", error));
    struct Case {
        const char* url;
        const char* error;
    };
    const Case cases[] = {
        {"ftp://host/", "not an http:// or https:// URL"},
        {"file:///etc/passwd", "not an http:// or https:// URL"},
        {"127.0.0.1:9090", "no scheme: write http:// or https:// in front, e.g. http://prometheus.example:9090"},
        {"prometheus.example", "no scheme: write http:// or https:// in front, e.g. http://prometheus.example:9090"},
        {"", "no scheme: write http:// or https:// in front, e.g. http://prometheus.example:9090"},
        {"http://", "no host in the URL"},
        {"http:///path", "no host in the URL"},
        {"http://user:pw@/path", "no host in the URL"},
        {"http://:9090/", "no host in the URL"},
        // An unencoded '#' in a password: curl would take "alice" for the host.
        {"http://alice:1234#secret@127.0.0.1:9090/", "a '#' in the user name or password must be percent-encoded as %23"},
        {"https://alice#x:pw@host/", "a '#' in the user name or password must be percent-encoded as %23"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(checkServerUrl(c.url, error)) << c.url;
        EXPECT_EQ(error, c.error) << c.url;
    }
}

TEST(HttpUrls, TheQueryIsEncodedUnderTheServersPath) {
    std::string url;
    std::string error;
    ASSERT_TRUE(prometheusQueryUrl("https://u:p@h:9090/a/b//?old=1#x", "{__name__=~\"x|y\"}[10s]", url, error));
    EXPECT_EQ(url, "https://u:p@h:9090/a/b/api/v1/query?query=%7b__name__%3d~%22x%7cy%22%7d%5b10s%5d");
}

} // namespace
