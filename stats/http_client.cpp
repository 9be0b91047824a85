#include "stats/http_client.h"

#include "frame/safe_text.h"
#include "stats/curl_library.h"

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct UrlHandle {
    CURLU* url = curl_url();
    ~UrlHandle() { curl_url_cleanup(url); }
    UrlHandle() = default;
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
};

// A part of a parsed URL as text; empty when it is not there.
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return "";
    std::string result = text;
    curl_free(text);
    return result;
}

bool parseUrl(UrlHandle& handle, const std::string& text) {
    return handle.url && curl_url_set(handle.url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
}

struct BodySink {
    std::string* body;
    std::size_t maxBytes;
    CURL* curl = nullptr;
    bool tooLarge = false;
    bool sized = false; // room taken for an announced length
};

// Room for exactly bytes characters: std::string::reserve may round a
// growth up to twice the old room, past the cap.
void reserveExactly(std::string& text, std::size_t bytes) {
    if (bytes <= text.capacity()) return;
    std::string grown;
    grown.reserve(bytes); // from an empty string the room is what is asked
    grown.append(text);
    text.swap(grown);
}

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    BodySink& sink = *static_cast<BodySink*>(user);
    std::size_t bytes = size * count;
    std::string& body = *sink.body;
    if (body.size() + bytes > sink.maxBytes) {
        sink.tooLarge = true;
        return 0; // aborts the transfer
    }
    // Growth by doubling would leave up to twice the cap allocated, and three
    // times while the bytes move: the room is the announced length where there
    // is one, and never more than the cap.
    const std::size_t ceiling = sink.maxBytes + kHttpBodySlack;
    if (!sink.sized) {
        sink.sized = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
            reserveExactly(body, std::min(static_cast<std::size_t>(announced) + kHttpBodySlack, ceiling));
    }
    const std::size_t needed = body.size() + bytes + kHttpBodySlack;
    if (needed > body.capacity()) reserveExactly(body, std::min(std::max(needed, body.capacity() * 2), ceiling));
    body.append(data, bytes);
    return bytes;
}

struct HeaderSink {
    std::size_t bytes = 0;
    bool tooLarge = false;
    bool complete = false; // the empty line after the last header arrived
};

std::size_t countHeader(char* data, std::size_t size, std::size_t count, void* user) {
    HeaderSink& sink = *static_cast<HeaderSink*>(user);
    std::size_t bytes = size * count;
    sink.bytes += bytes;
    if (sink.bytes > kHttpMaxHeaderBytes) {
        sink.tooLarge = true;
        return 0; // aborts the transfer
    }
    if ((bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n')) sink.complete = true;
    return bytes;
}

// The part of url after "scheme://" up to the path, query or fragment, and
// whether an '@' follows a '#' anywhere in it: the mark of an unencoded '#'
// in a password, which a URL parser takes for the start of the fragment.
struct Authority {
    bool hasScheme = false;
    std::string host; // without user information and port
    bool atAfterHash = false;
};

Authority authorityOf(const std::string& url) {
    Authority a;
    std::size_t start = url.find("://");
    if (start == std::string::npos) return a;
    a.hasScheme = true;
    start += 3;
    std::size_t hash = url.find('#', start);
    a.atAfterHash = hash != std::string::npos && url.find('@', hash) != std::string::npos;
    std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        a.host = authority.substr(0, close == std::string::npos ? std::string::npos : close + 1);
    } else {
        a.host = authority.substr(0, authority.find(':'));
    }
    return a;
}

std::string seconds(long milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

std::string sizeLimit(std::size_t bytes) {
    char text[48];
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        std::snprintf(text, sizeof text, "%zu MiB", bytes >> 20);
    else if (bytes >= (std::size_t{1} << 10) && bytes % (std::size_t{1} << 10) == 0)
        std::snprintf(text, sizeof text, "%zu KiB", bytes >> 10);
    else
        std::snprintf(text, sizeof text, "%zu bytes", bytes);
    return text;
}

struct EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(curl); }
    EasyHandle() = default;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
};

bool connected(CURL* curl) {
    curl_off_t connectTime = 0;
    return curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime > 0;
}

} // namespace

bool httpClientAvailable(std::string& error) {
    std::string reason;
    if (loadCurlLibrary(reason)) return true;
    error = "libcurl could not be loaded (" + reason + ")";
    return false;
}

bool initHttpClient(std::string& error) {
    if (!httpClientAvailable(error)) return false;
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
        error = std::string("cannot initialise libcurl: ") + curl_easy_strerror(rc);
        return false;
    }
    return true;
}

std::string urlForDisplay(const std::string& url) {
    const Authority authority = authorityOf(url);
    if (authority.atAfterHash || (authority.hasScheme && authority.host.empty())) return "(invalid URL)";
    UrlHandle handle;
    if (!parseUrl(handle, url)) return "(invalid URL)";
    curl_url_set(handle.url, CURLUPART_USER, nullptr, 0);
    curl_url_set(handle.url, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(handle.url, CURLUPART_OPTIONS, nullptr, 0);
    curl_url_set(handle.url, CURLUPART_FRAGMENT, nullptr, 0);
    std::string shown = urlPart(handle.url, CURLUPART_URL);
    return shown.empty() ? "(invalid URL)" : shown;
}

bool checkServerUrl(const std::string& url, std::string& error) {
    const Authority authority = authorityOf(url);
    if (authority.atAfterHash) {
        error = "a '#' in the user name or password must be percent-encoded as %23";
        return false;
    }
    if (!authority.hasScheme) {
        error = "no scheme: write http:// or https:// in front, e.g. http://prometheus.example:9090";
        return false;
    }
    UrlHandle handle;
    if (!parseUrl(handle, url)) {
        error = authority.host.empty() ? "no host in the URL" : "not a URL";
        return false;
    }
    std::string scheme = urlPart(handle.url, CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        error = "not an http:// or https:// URL";
        return false;
    }
    // curl's parser reads "http:///path" as the host "path".
    if (authority.host.empty() || urlPart(handle.url, CURLUPART_HOST).empty()) {
        error = "no host in the URL";
        return false;
    }
    return true;
}

bool prometheusQueryUrl(const std::string& server, const std::string& query, std::string& url, std::string& error,
                        double atTime) {
    UrlHandle handle;
    if (!parseUrl(handle, server)) {
        error = "not a URL";
        return false;
    }
    std::string path = urlPart(handle.url, CURLUPART_PATH);
    while (!path.empty() && path.back() == '/') path.pop_back();
    path += "/api/v1/query";
    curl_url_set(handle.url, CURLUPART_FRAGMENT, nullptr, 0);
    curl_url_set(handle.url, CURLUPART_QUERY, nullptr, 0);
    if (curl_url_set(handle.url, CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.url, CURLUPART_QUERY, ("query=" + query).c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE) !=
            CURLUE_OK) {
        error = "cannot build the query URL";
        return false;
    }
    if (atTime != 0.0) {
        char time[48];
        std::snprintf(time, sizeof time, "time=%.3f", atTime);
        if (curl_url_set(handle.url, CURLUPART_QUERY, time, CURLU_APPENDQUERY) != CURLUE_OK) {
            error = "cannot build the query URL";
            return false;
        }
    }
    url = urlPart(handle.url, CURLUPART_URL);
    if (url.empty()) {
        error = "cannot build the query URL";
        return false;
    }
    return true;
}

bool urlHoldsPassword(const std::string& url) {
    UrlHandle handle;
    return parseUrl(handle, url) && !urlPart(handle.url, CURLUPART_PASSWORD).empty();
}

bool readBearerToken(const std::string& path, std::string& token, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) {
        error = "cannot read the bearer token file " + safeTextCut(path, 200) + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    // A token is a line; a file far larger is not a token file.
    while (text.size() <= 65536 && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    const std::size_t last = text.find_last_not_of(space);
    if (first == std::string::npos || text.size() > 65536 ||
        text.substr(first, last - first + 1).find_first_of(space) != std::string::npos) {
        error = "the bearer token file " + safeTextCut(path, 200) + " holds no token (one word on one line)";
        return false;
    }
    token = text.substr(first, last - first + 1);
    return true;
}

namespace {

// glibc's malloc_trim walks glibc's own arenas; under a sanitizer, which
// brings its own allocator, those were never set up (a crash under TSan).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KOVANLETH_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KOVANLETH_OWN_ALLOCATOR 1
#endif

void giveMemoryBack() {
#ifndef KOVANLETH_OWN_ALLOCATOR
    malloc_trim(0);
#endif
}

} // namespace

HttpAnswer httpGet(const std::string& url, const HttpLimits& limits) {
    HttpAnswer answer;
    EasyHandle handle;
    if (!handle.curl) {
        answer.error = "cannot start a transfer (libcurl)";
        return answer;
    }
    CURL* curl = handle.curl;
    char curlError[CURL_ERROR_SIZE] = "";
    BodySink sink{&answer.body, limits.maxBodyBytes, curl};
    HeaderSink headers;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Signals would end the transfer of another thread; timeouts need none.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // whatever libcurl can decode; the cap counts decoded bytes
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "kovanleth/1.0.0");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    if (!limits.trustedCaFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, limits.trustedCaFile.c_str());
    // A password in the URL comes first, then the netrc file's for the host.
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    if (!limits.netrcFile.empty()) curl_easy_setopt(curl, CURLOPT_NETRC_FILE, limits.netrcFile.c_str());
    if (!limits.bearerToken.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, limits.bearerToken.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, countHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);

    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    // curl's words may quote what the server sent.
    std::string detail = safeTextCut(curlError[0] ? curlError : curl_easy_strerror(rc), 200);
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        answer.error = "answer larger than " + sizeLimit(limits.maxBodyBytes);
        answer.failure = "too large";
    } else if (headers.tooLarge || (rc == CURLE_OUT_OF_MEMORY && !headers.complete)) {
        // libcurl refuses a header line past its own bound as out of memory.
        answer.error = "answer header larger than " + sizeLimit(kHttpMaxHeaderBytes);
        answer.failure = "header too large";
    } else if (rc == CURLE_OPERATION_TIMEDOUT && !connected(curl)) {
        answer.error = "cannot connect within " + seconds(limits.connectTimeoutMs) + " (" + detail + ")";
        answer.failure = "connect";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        answer.error = "no answer within " + seconds(limits.totalTimeoutMs) + " (" + detail + ")";
        answer.failure = "timeout";
    } else if (rc == CURLE_PARTIAL_FILE) {
        answer.error = "answer cut short (" + detail + ")";
        answer.failure = "cut short";
    } else if (rc == CURLE_COULDNT_CONNECT) {
        answer.error = "cannot connect (" + detail + ")";
        answer.failure = "connect";
    } else if (rc != CURLE_OK) {
        answer.error = detail;
        answer.failure = "curl " + std::to_string(static_cast<int>(rc));
    } else if (answer.status != 200) {
        answer.error = "HTTP " + std::to_string(answer.status);
        answer.failure = answer.error;
        char* target = nullptr;
        if (answer.status >= 300 && answer.status < 400 &&
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
            answer.error += " (redirected to " + safeTextCut(urlForDisplay(target), 200) + ")";
    } else {
        answer.ok = true;
    }
    if (!answer.ok) {
        // Give the room back, also to the system: an answer at the cap is
        // tens of MiB the fetch thread's arena would otherwise keep.
        std::string().swap(answer.body);
        giveMemoryBack();
    }
    return answer;
}
