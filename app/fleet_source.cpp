#include "app/fleet_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "stats/http_client.h"

std::string fleetServerShown;
FleetState fleetState;

namespace {

// Shared between the main thread and the fetch thread, under mutex. It lives
// until the process ends (the detached thread may still wait on it then), so
// it is made once and never destroyed.
struct FleetSource {
    std::string serverUrl;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::mutex mutex;
    std::condition_variable requested;
    std::string requestUrl; // the next request, empty when none waits
    bool busy = false;      // a request is waiting or under way
    bool answerReady = false;
    FleetAnswer answer;
};

FleetSource* source = nullptr;

// The kind of an answer the parser refused: its error up to the details
// ("not JSON", "unexpected answer", "server error: TYPE").
std::string parseFailure(const std::string& error) {
    std::size_t end = error.find(" (");
    if (error.rfind("server error: ", 0) == 0) end = error.find(": ", std::strlen("server error: "));
    return "answer: " + error.substr(0, end);
}

void fetchLoop(FleetSource* s) {
    for (;;) {
        std::string url;
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            s->requested.wait(lock, [s] { return !s->requestUrl.empty(); });
            url.swap(s->requestUrl);
        }
        FleetAnswer answer;
        HttpAnswer http = httpGet(url);
        if (!http.ok) {
            answer.error = http.error;
            answer.failure = http.failure;
        } else {
            answer.ok = parseFleetAnswer(http.body, answer.reading, answer.error);
            if (!answer.ok) answer.failure = parseFailure(answer.error);
        }
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->answer = std::move(answer);
            s->answerReady = true;
            s->busy = false;
        }
        char byte = 1;
        while (write(s->wakeWrite, &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

} // namespace

bool fleetMode() { return source != nullptr; }

bool startFleetSource(const std::string& serverUrl, std::string& error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    FleetSource* s = new FleetSource;
    s->serverUrl = serverUrl;
    s->wakeRead = fds[0];
    s->wakeWrite = fds[1];
    try {
        std::thread(fetchLoop, s).detach();
    } catch (const std::system_error& e) {
        error = std::string("cannot start the fetch thread: ") + e.what();
        close(fds[0]);
        close(fds[1]);
        delete s;
        return false;
    }
    source = s;
    fleetServerShown = urlForDisplay(serverUrl);
    return true;
}

bool requestFleetAnswer(int windowSeconds) {
    if (!source) return false;
    std::string url;
    std::string error;
    if (!prometheusQueryUrl(source->serverUrl, fleetQuery(windowSeconds), url, error)) return false;
    std::lock_guard<std::mutex> lock(source->mutex);
    if (source->busy) return false;
    source->busy = true;
    source->requestUrl = std::move(url);
    source->requested.notify_one();
    return true;
}

int fleetWakeFd() { return source ? source->wakeRead : -1; }

bool fleetAnswerReady() {
    if (!source) return false;
    std::lock_guard<std::mutex> lock(source->mutex);
    return source->answerReady;
}

bool takeFleetAnswer(FleetAnswer& answer) {
    if (!source) return false;
    char buf[64];
    while (read(source->wakeRead, buf, sizeof buf) > 0) {
    }
    std::lock_guard<std::mutex> lock(source->mutex);
    if (!source->answerReady) return false;
    answer = std::move(source->answer);
    source->answer = FleetAnswer();
    source->answerReady = false;
    return true;
}
