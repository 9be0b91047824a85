/*
 * Fetches one Prometheus sample at a time on a detached thread and hands it back through a
 * mutex-guarded slot and a pipe. startFleetMode prepares the HTTP client, the answers' parser and
 * the token before startFleetSource makes the pipe and the thread. From then on requestFleetAnswer
 * stores a plan and wakes fetchLoop, which stores the answer and writes a byte that makes
 * fleetWakeFd readable, and takeFleetAnswer empties both pipe and slot. Until a start succeeds,
 * source is null and the calls report that there is no fleet.
 */
#include "app/fleet_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "stats/fleet_json_module.h"
#include "stats/http_client.h"

std::string fleetServerShown;
FleetState fleetState;

namespace {

// Shared between the main thread and the fetch thread, under mutex. It lives
// until the process ends (the detached thread may still wait on it then), so
// it is made once and never destroyed.
struct FleetSource {
    // The URL, the limits and both descriptors are set before the thread starts and not changed
    // afterwards, so they are read without the mutex.
    std::string serverUrl;
    HttpLimits limits;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::mutex mutex;
    std::condition_variable wake;
    bool requested = false; // a sample waits to be fetched
    FleetPlan plan;         // what it asks for
    // Stays true until the answer is stored, whereas requested drops as soon as the thread picks
    // up the plan.
    bool busy = false;      // a request is waiting or under way
    bool answerReady = false;
    FleetAnswer answer;
    bool rawPath = false; // the server refused the figures' queries (fetch thread only)
};

FleetSource* source = nullptr;

// One raw sample: every series' samples over the window.
FleetAnswer fetchRaw(const std::string& server, int windowSeconds, const HttpLimits& limits) {
    FleetAnswer answer;
    std::string url;
    if (!prometheusQueryUrl(server, fleetQuery(windowSeconds), url, answer.error)) {
        answer.failure = "url";
        return answer;
    }
    HttpAnswer http = httpGet(url, limits);
    if (!http.ok) {
        answer.error = http.error;
        answer.failure = http.failure;
    } else {
        answer.ok = parseFleetAnswer(http.body, answer.reading, answer.error);
        if (!answer.ok) answer.failure = fleetParseFailure(answer.error);
    }
    return answer;
}

// A refusal sets rawPath and fetches the same plan raw at once, so the switch costs no sample. Any
// other failure is returned as it is, and the next sample tries the figures again.
FleetAnswer fetchSample(FleetSource* s, const FleetPlan& plan) {
    if (!s->rawPath) {
        FleetFetch fetch = fetchFleetFigures(s->serverUrl, plan, 0.0, s->limits);
        if (!fetch.serverRefused) {
            FleetAnswer answer;
            answer.ok = fetch.ok;
            answer.computed = true;
            answer.figures = std::move(fetch.figures);
            answer.error = std::move(fetch.error);
            answer.failure = std::move(fetch.failure);
            return answer;
        }
        s->rawPath = true;
        FleetAnswer answer = fetchRaw(s->serverUrl, plan.windowSeconds, s->limits);
        // Only the call that switches gets here; later ones go straight to fetchRaw and carry no
        // notice.
        answer.notice = "the server cannot compute the fleet's figures (" + fetch.error +
                        "); asking for every series' samples instead";
        return answer;
    }
    return fetchRaw(s->serverUrl, plan.windowSeconds, s->limits);
}

void fetchLoop(FleetSource* s) {
    for (;;) {
        FleetPlan plan;
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            // The predicate also catches a request made before the thread began to wait, and
            // ignores spurious wakeups.
            s->wake.wait(lock, [s] { return s->requested; });
            s->requested = false;
            // Copied so that the fetch runs unlocked; otherwise the main thread would wait for the
            // network in requestFleetAnswer or fleetAnswerReady.
            plan = s->plan;
        }
        FleetAnswer answer = fetchSample(s, plan);
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->answer = std::move(answer);
            s->answerReady = true;
            s->busy = false;
        }
        char byte = 1;
        // The byte follows the stored answer, so whoever it wakes finds answerReady set. Only
        // EINTR is retried: a full pipe fails with EAGAIN, and is readable already.
        while (write(s->wakeWrite, &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

} // namespace

bool fleetMode() { return source != nullptr; }

bool startFleetSource(const std::string& serverUrl, const HttpLimits& limits, std::string& error) {
    int fds[2];
    // Non-blocking matters at both ends: the drain in takeFleetAnswer stops at an empty pipe, and
    // the fetch thread never hangs on a full one.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    FleetSource* s = new FleetSource;
    s->serverUrl = serverUrl;
    s->limits = limits;
    s->wakeRead = fds[0];
    s->wakeWrite = fds[1];
    try {
        std::thread(fetchLoop, s).detach();
    } catch (const std::system_error& e) {
        error = std::string("cannot start the fetch thread: ") + e.what();
        close(fds[0]);
        close(fds[1]);
        // The thread never started, so nothing else holds s and it can be freed here.
        delete s;
        return false;
    }
    source = s;
    fleetServerShown = urlForDisplay(serverUrl);
    return true;
}

bool startFleetMode(const std::string& serverUrl, const std::string& netrcFile, const std::string& bearerTokenFile,
                    std::string& error) {
    if (!initHttpClient(error)) return false;
    // The answers' parser too, now: a module that cannot be loaded ends the
    // start with its reason instead of failing every answer.
    if (!fleetJsonEntries(error)) return false;
    HttpLimits limits;
    limits.netrcFile = netrcFile;
    if (!bearerTokenFile.empty() && !readBearerToken(bearerTokenFile, limits.bearerToken, error)) return false;
    if (urlHoldsPassword(serverUrl)) {
        std::fputs("kovanleth: warning: the --prometheus URL holds a password, which other users of this machine "
                   "can read (ps); put it in ~/.netrc or --netrc-file FILE instead\n",
                   stderr);
        std::fflush(stderr);
    }
    return startFleetSource(serverUrl, limits, error);
}

bool requestFleetAnswer(const FleetPlan& plan) {
    if (!source) return false;
    std::lock_guard<std::mutex> lock(source->mutex);
    if (source->busy) return false;
    source->busy = true;
    source->requested = true;
    source->plan = plan;
    source->wake.notify_one();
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
    // Drained before the slot is read: a byte written later stays in the pipe and wakes the loop
    // again. Draining afterwards could swallow the byte of a newer answer and leave it unnoticed
    // by the wait.
    while (read(source->wakeRead, buf, sizeof buf) > 0) {
    }
    std::lock_guard<std::mutex> lock(source->mutex);
    if (!source->answerReady) return false;
    answer = std::move(source->answer);
    source->answer = FleetAnswer();
    source->answerReady = false;
    return true;
}
