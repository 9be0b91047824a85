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
// Room kept after the body's bytes: the JSON parser reads up to 64 bytes past
// the end, so the body never has to be copied to gain it.
constexpr std::size_t kHttpBodySlack = 64;
constexpr std::size_t kHttpMaxHeaderBytes = std::size_t{64} << 10; // 64 KiB

struct HttpLimits {
    long connectTimeoutMs = kHttpConnectTimeoutMs;
    long totalTimeoutMs = kHttpTotalTimeoutMs;
    std::size_t maxBodyBytes = kHttpMaxBodyBytes;
    std::string trustedCaFile; // empty: the system's certificate authorities
    // Credentials kept off the command line: a user name and password for
    // the host from a netrc file (libcurl's reading of it; empty: ~/.netrc,
    // used when there), and a bearer token, sent instead when not empty.
    std::string netrcFile;
    std::string bearerToken;
};

struct HttpAnswer {
    bool ok = false;  // status 200 and the whole body received
    long status = 0;  // the HTTP status, 0 when none arrived
    std::string body;  // capacity at most the cap plus kHttpBodySlack; released when not ok
    std::string error; // when not ok: one line naming no credentials
    // When not ok: the kind of failure, the same for every answer that fails
    // the same way ("connect", "timeout", "HTTP 500", ...), whatever
    // figures the error text holds; for telling a new failure from one that lasts.
    std::string failure;
};

// libcurl's process-wide set-up; main calls it once before any thread exists.
// RETURNS: false with error set when libcurl cannot be loaded
// ("libcurl could not be loaded (REASON)") or initialised.
bool initHttpClient(std::string& error);

// Whether libcurl can be loaded (loading it if need be); the URL functions
// below need it. RETURNS: false with error set as initHttpClient sets it.
bool httpClientAvailable(std::string& error);

// RETURNS: url without user name, password and fragment
// ("https://user:secret@host:9090/p" gives "https://host:9090/p"); "(invalid URL)"
// when url does not parse, or when it holds an '@' after a '#' (an unencoded
// '#' in a password: what follows it would be taken for the host), so that
// nothing of it is shown.
std::string urlForDisplay(const std::string& url);

// Checks that url is an http:// or https:// URL with a host, and that no '@'
// follows a '#' in it (the password then holds a '#' that must be written %23).
// RETURNS: true; false with error set to a text that does not repeat the URL
// and, for a URL without a scheme, suggests one.
bool checkServerUrl(const std::string& url, std::string& error);

// The query endpoint under the server URL (its path kept, e.g. a reverse
// proxy's prefix): SERVER/api/v1/query?query=<query, URL-encoded>, and
// &time=T when atTime (Unix seconds) is not 0.
// RETURNS: false with error set when url does not parse.
bool prometheusQueryUrl(const std::string& server, const std::string& query, std::string& url, std::string& error,
                        double atTime = 0.0);

// Whether url names a password (other users can read it in the process list).
bool urlHoldsPassword(const std::string& url);

// The token of a bearer token file: its text without the white space around
// it (a trailing newline). RETURNS: false with error set, naming the file
// but nothing of its content, when it cannot be read or holds no token.
bool readBearerToken(const std::string& path, std::string& token, std::string& error);

// One GET of url, following no redirect, http and https only. Reading stops
// at the cap; the header is capped too (kHttpMaxHeaderBytes).
// RETURNS: the answer; not ok with error "cannot connect (...)", "no answer
// within 2 s", "answer cut short (...)", "answer larger than 64 MiB",
// "answer header larger than 64 KiB", "HTTP 500", "HTTP 302 (redirected to
// URL)" (the target without user name and password), or curl's own text.
HttpAnswer httpGet(const std::string& url, const HttpLimits& limits = HttpLimits());
