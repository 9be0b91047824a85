// A small HTTP server on 127.0.0.1 for the fleet tests: it answers every
// request with bytes the test chooses (a Prometheus answer, an HTTP 500, a
// cut body, a huge one) or accepts and never answers, and records the
// requests it got. Runs on a thread of its own; stopped and joined by the test.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct TestHttpServer {
    int port = 0;      // the port bound by startTestHttpServer
    int fixedPort = 0; // when not 0, the port to bind (a server started again where it was)
    int listenFd = -1;
    // Raw bytes to send for a request (status line, headers, body); the
    // connection is closed after them. Empty: accept, read, never answer.
    std::function<std::string(const std::string& request)> reply;
    // Asked first, when set: bytes the test keeps for the server's whole
    // life, sent from where they are (a huge answer, which a copy for every
    // request would hold up for seconds under a sanitizer); null: `reply`.
    std::function<const std::string*(const std::string& request)> replyKept;
    // Keep the connection open after the reply's bytes instead of closing
    // it: a body that stops coming.
    bool holdAfterReply = false;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<std::string> requests; // under mutex
};

// Binds a free loopback port and starts serving. False when no socket can be had.
bool startTestHttpServer(TestHttpServer& server);

// Stops serving, closes every connection and joins the thread. Safe to call twice.
void stopTestHttpServer(TestHttpServer& server);

// A complete answer: status line, Content-Type and Content-Length headers, body.
std::string httpResponse(int status, const std::string& body, const std::string& contentType = "application/json");

// A port on 127.0.0.1 on which nothing listens (bound, then closed).
int closedLoopbackPort();

} // namespace testsupport
