#include "stats/http_client.h"

#include <curl/curl.h>

#include <cstdio>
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
    bool tooLarge = false;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    BodySink& sink = *static_cast<BodySink*>(user);
    std::size_t bytes = size * count;
    if (sink.body->size() + bytes > sink.maxBytes) {
        sink.tooLarge = true;
        return 0; // aborts the transfer
    }
    sink.body->append(data, bytes);
    return bytes;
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

bool initHttpClient(std::string& error) {
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
        error = std::string("cannot initialise libcurl: ") + curl_easy_strerror(rc);
        return false;
    }
    return true;
}

std::string urlForDisplay(const std::string& url) {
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
    UrlHandle handle;
    if (!parseUrl(handle, url)) {
        error = "not a URL";
        return false;
    }
    std::string scheme = urlPart(handle.url, CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        error = "not an http:// or https:// URL";
        return false;
    }
    if (urlPart(handle.url, CURLUPART_HOST).empty()) {
        error = "no host in the URL";
        return false;
    }
    return true;
}

bool prometheusQueryUrl(const std::string& server, const std::string& query, std::string& url, std::string& error) {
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
    url = urlPart(handle.url, CURLUPART_URL);
    if (url.empty()) {
        error = "cannot build the query URL";
        return false;
    }
    return true;
}

HttpAnswer httpGet(const std::string& url, const HttpLimits& limits) {
    HttpAnswer answer;
    EasyHandle handle;
    if (!handle.curl) {
        answer.error = "cannot start a transfer (libcurl)";
        return answer;
    }
    CURL* curl = handle.curl;
    char curlError[CURL_ERROR_SIZE] = "";
    BodySink sink{&answer.body, limits.maxBodyBytes};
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
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    std::string detail = curlError[0] ? curlError : curl_easy_strerror(rc);
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        answer.error = "answer larger than " + sizeLimit(limits.maxBodyBytes);
    } else if (rc == CURLE_OPERATION_TIMEDOUT && !connected(curl)) {
        answer.error = "cannot connect within " + seconds(limits.connectTimeoutMs) + " (" + detail + ")";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        answer.error = "no answer within " + seconds(limits.totalTimeoutMs) + " (" + detail + ")";
    } else if (rc == CURLE_PARTIAL_FILE) {
        answer.error = "answer cut short (" + detail + ")";
    } else if (rc == CURLE_COULDNT_CONNECT) {
        answer.error = "cannot connect (" + detail + ")";
    } else if (rc != CURLE_OK) {
        answer.error = detail;
    } else if (answer.status != 200) {
        answer.error = "HTTP " + std::to_string(answer.status);
    } else {
        answer.ok = true;
    }
    if (!answer.ok) answer.body.clear();
    return answer;
}
