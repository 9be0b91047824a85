#include "stats/curl_library.h"

// The forwarders are defined here under libcurl's own names; the type-checking
// macros of curl.h would rename them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlFunctions {
    bool loaded = false;
    std::string error;
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    void (*free)(void*) = nullptr;
    CURLU* (*url)() = nullptr;
    void (*urlCleanup)(CURLU*) = nullptr;
    CURLUcode (*urlGet)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
};

template <typename F> bool bind(void* library, const char* name, F& function, std::string& error) {
    void* symbol = dlsym(library, name);
    if (!symbol) {
        error = std::string("cannot load ") + kCurlLibrary + ": it lacks " + name;
        return false;
    }
    function = reinterpret_cast<F>(symbol);
    return true;
}

CurlFunctions loadFunctions() {
    CurlFunctions f;
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        f.error = std::string("cannot load ") + kCurlLibrary + ": " + (reason ? reason : "unknown reason");
        return f;
    }
    f.loaded = bind(library, "curl_global_init", f.globalInit, f.error) &&
               bind(library, "curl_easy_init", f.easyInit, f.error) &&
               bind(library, "curl_easy_cleanup", f.easyCleanup, f.error) &&
               bind(library, "curl_easy_setopt", f.easySetopt, f.error) &&
               bind(library, "curl_easy_perform", f.easyPerform, f.error) &&
               bind(library, "curl_easy_getinfo", f.easyGetinfo, f.error) &&
               bind(library, "curl_easy_strerror", f.easyStrerror, f.error) &&
               bind(library, "curl_free", f.free, f.error) && bind(library, "curl_url", f.url, f.error) &&
               bind(library, "curl_url_cleanup", f.urlCleanup, f.error) &&
               bind(library, "curl_url_get", f.urlGet, f.error) && bind(library, "curl_url_set", f.urlSet, f.error);
    // Kept open for the rest of the process, as a linked library would be.
    return f;
}

// Loaded once, by whichever thread asks first (a function-local static is
// initialised exactly once even when threads race for it).
const CurlFunctions& curl() {
    static const CurlFunctions functions = loadFunctions();
    return functions;
}

} // namespace

bool loadCurlLibrary(std::string& error) {
    if (curl().loaded) return true;
    error = curl().error;
    return false;
}

extern "C" {

CURLcode curl_global_init(long flags) { return curl().loaded ? curl().globalInit(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl().loaded ? curl().easyInit() : nullptr; }

void curl_easy_cleanup(CURL* handle) {
    if (curl().loaded && handle) curl().easyCleanup(handle);
}

// curl.h declares these two with an enumeration as the last named parameter.
// Clang warns that va_start after a promotable type is undefined; CURLoption
// and CURLINFO are int-sized (checked below), and an int-sized integer
// promotes to itself, so the variable arguments start where va_start says.
static_assert(sizeof(CURLoption) == sizeof(int) && sizeof(CURLINFO) == sizeof(int),
              "curl's option and info enumerations are passed as int-sized values");
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The option's number tells the type of its one argument (curl.h's
// CURLOPTTYPE_* ranges); it is passed on as that type.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    switch (static_cast<int>(option) / 10000 * 10000) {
    case CURLOPTTYPE_LONG:
        rc = curl().easySetopt(handle, option, va_arg(args, long));
        break;
    case CURLOPTTYPE_OFF_T:
        rc = curl().easySetopt(handle, option, va_arg(args, curl_off_t));
        break;
    case CURLOPTTYPE_FUNCTIONPOINT:
        rc = curl().easySetopt(handle, option, va_arg(args, void (*)()));
        break;
    default: // object, string, list and blob pointers
        rc = curl().easySetopt(handle, option, va_arg(args, void*));
        break;
    }
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* handle) { return curl().loaded ? curl().easyPerform(handle) : CURLE_FAILED_INIT; }

// Every CURLINFO takes one pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* where = va_arg(args, void*);
    va_end(args);
    return curl().easyGetinfo(handle, info, where);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

const char* curl_easy_strerror(CURLcode code) {
    return curl().loaded ? curl().easyStrerror(code) : curl().error.c_str();
}

void curl_free(void* p) {
    if (curl().loaded) curl().free(p);
}

CURLU* curl_url() { return curl().loaded ? curl().url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
    if (curl().loaded && handle) curl().urlCleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    return curl().loaded ? curl().urlGet(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    return curl().loaded ? curl().urlSet(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

} // extern "C"
