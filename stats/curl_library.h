// libcurl, loaded when the fleet mode first asks for it. The program links no
// HTTP library: watching the local machine, the window and the console never
// map libcurl and the forty libraries it brings (TLS, Kerberos, LDAP, ...),
// which would double the program's resident memory. This unit defines the
// libcurl entry points stats/http_client.cpp calls (curl_global_init,
// curl_easy_*, curl_url_*, curl_free) as forwarders to "libcurl.so.4", opened
// with dlopen on the first call from any thread. When it cannot be opened,
// curl_global_init fails, curl_easy_strerror names the reason, and the
// handles come back null (the HTTP client reports that as its error).
#pragma once

#include <string>

// RETURNS: true when libcurl is loaded (loading it now if need be); false
// with error set to "cannot load libcurl.so.4: REASON" otherwise.
bool loadCurlLibrary(std::string& error);
