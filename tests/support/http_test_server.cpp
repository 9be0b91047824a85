/*
 * Serves canned HTTP answers from one thread that takes connections one after another.
 * startTestHttpServer binds and listens before the thread exists, so a client can connect as soon
 * as it returns. Each wait in the thread is a poll of at most 100 ms followed by a look at the
 * stopping flag, which is how stopTestHttpServer gets it to end. The recorded requests are shared
 * with the test under the mutex.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace testsupport {

namespace {

int boundLoopbackSocket(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    // Lets a fixed port be bound again while connections of an earlier server on it are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    // With port 0 the kernel picks a free port at bind, and getsockname is what reveals its
    // number.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

void sendAll(int fd, const std::string& bytes, const std::atomic<bool>& stopping) {
    std::size_t sent = 0;
    while (sent < bytes.size() && !stopping) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        // Without MSG_NOSIGNAL a client that has closed its end would raise SIGPIPE and end the
        // whole test process.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the client gave up
        sent += static_cast<std::size_t>(n);
    }
}

void serve(TestHttpServer* server) {
    std::vector<int> silent; // connections held open without an answer
    while (!server->stopping) {
        pollfd p{server->listenFd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept4(server->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Read the request head (a GET has no body).
        std::string request;
        char buf[4096];
        // The head may arrive in several pieces, so the blank line that ends it is sought in
        // everything received so far.
        while (request.find("\r\n\r\n") == std::string::npos && !server->stopping) {
            pollfd r{fd, POLLIN, 0};
            if (poll(&r, 1, 100) <= 0) continue;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(server->mutex);
            server->requests.push_back(request);
        }
        const std::string* kept = server->replyKept ? server->replyKept(request) : nullptr;
        std::string bytes;
        if (!kept) bytes = server->reply ? server->reply(request) : std::string();
        // A reference, so that kept bytes are sent from where they are without a copy.
        const std::string& answer = kept ? *kept : bytes;
        if (answer.empty()) {
            silent.push_back(fd);
            continue;
        }
        sendAll(fd, answer, server->stopping);
        if (server->holdAfterReply) {
            silent.push_back(fd);
            continue;
        }
        shutdown(fd, SHUT_WR);
        close(fd);
    }
    for (int fd : silent) close(fd);
}

} // namespace

bool startTestHttpServer(TestHttpServer& server) {
    server.port = server.fixedPort;
    server.listenFd = boundLoopbackSocket(server.port);
    if (server.listenFd < 0) return false;
    if (listen(server.listenFd, 16) != 0) {
        close(server.listenFd);
        server.listenFd = -1;
        return false;
    }
    // Must come before the thread starts: after an earlier stop the flag is still true and serve
    // would return at once.
    server.stopping = false;
    server.thread = std::thread(serve, &server);
    return true;
}

void stopTestHttpServer(TestHttpServer& server) {
    server.stopping = true;
    // Join before closing the socket, because serve still polls and accepts on it. A second call
    // finds no joinable thread and a descriptor of -1, and does nothing.
    if (server.thread.joinable()) server.thread.join();
    if (server.listenFd >= 0) close(server.listenFd);
    server.listenFd = -1;
}

std::string httpResponse(int status, const std::string& body, const std::string& contentType) {
    const char* reason = status == 200 ? "OK" : status == 500 ? "Internal Server Error" : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

int closedLoopbackPort() {
    int port = 0; // any free port
    int fd = boundLoopbackSocket(port);
    if (fd < 0) return 9; // discard: nothing listens there on a test machine
    close(fd);
    return port;
}

} // namespace testsupport
