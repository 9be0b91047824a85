// HTTP and HTTPS GET through libcurl for the fleet mode: one request with a
// connect and a total timeout and a cap on the body, the Prometheus query URL
// built with curl's URL API, and the server URL as it may be shown (without
// its user name and password). Blocking: the app calls httpGet on its fetch
// thread only, never on the GUI thread. Never touches X; never prints.
#pragma once

#include <cstddef>
#include <string>

constexpr long kHttpConnectTimeoutMs = 1000;
constexpr long kHttpTotalTimeoutMs = 2000;
constexpr std::size_t kHttpMaxBodyBytes = std::size_t{64} << 20; // 64 MiB

struct HttpLimits {
    long connectTimeoutMs = kHttpConnectTimeoutMs;
    long totalTimeoutMs = kHttpTotalTimeoutMs;
    std::size_t maxBodyBytes = kHttpMaxBodyBytes;
    std::string trustedCaFile; // empty: the system's certificate authorities
};

struct HttpAnswer {
    bool ok = false;  // status 200 and the whole body received
    long status = 0;  // the HTTP status, 0 when none arrived
    std::string body;
    std::string error; // when not ok: one line naming no credentials
};

// libcurl's process-wide set-up; main calls it once before any thread exists.
// RETURNS: false with error set when libcurl cannot be initialised.
bool initHttpClient(std::string& error);

// RETURNS: url without user name, password and fragment
// ("https://user:secret@host:9090/p" gives "https://host:9090/p"); "(invalid URL)"
// when url does not parse, so that nothing of it is shown.
std::string urlForDisplay(const std::string& url);

// Checks that url is an http:// or https:// URL with a host.
// RETURNS: true; false with error set to a text that does not repeat the URL.
bool checkServerUrl(const std::string& url, std::string& error);

// The query endpoint under the server URL (its path kept, e.g. a reverse
// proxy's prefix): SERVER/api/v1/query?query=<query, URL-encoded>.
// RETURNS: false with error set when url does not parse.
bool prometheusQueryUrl(const std::string& server, const std::string& query, std::string& url, std::string& error);

// One GET of url, following no redirect, http and https only.
// RETURNS: the answer; not ok with error "cannot connect (...)", "no answer
// within 2 s", "answer cut short (...)", "answer larger than 64 MiB",
// "HTTP 500", or curl's own text.
HttpAnswer httpGet(const std::string& url, const HttpLimits& limits = HttpLimits());
