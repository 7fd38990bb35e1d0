/*
 * Fetches a URL with libcurl and returns the status and the whole body in memory. Each call sets
 * up an easy handle of its own after the process-wide initialisation, so no handle is shared
 * between calls. A refused option or a failed transfer raises EHttpError. An HTTP error such as
 * 404 counts as a response, and the caller has to look at the status.
 */
#include "http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace serial {
namespace {

struct CurlCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

void globalInit() {
  // Not thread-safe in libcurl itself, so once for the process; never cleaned up, since
  // other threads may still download at exit.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl calls this for each piece of the body as it arrives. The piece is size * count bytes
// long and has no terminating zero.
size_t appendBody(char* data, size_t size, size_t count, void* userdata) {
  try {
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;  // no exception may cross libcurl; a short count aborts the transfer
  }
}

void check(CURLcode rc, const char* what) {
  if (rc != CURLE_OK) throw EHttpError(std::string(what) + ": " + curl_easy_strerror(rc));
}

}  // namespace

THttpResponse HttpGet(const std::string& url) {
  globalInit();
  CurlHandle h(curl_easy_init());
  if (!h) throw EHttpError("Cannot create an HTTP client");
  THttpResponse r;
  // Starts zeroed, so an empty buffer after a failure means that libcurl left no details and the
  // general text for the code is used.
  char errors[CURL_ERROR_SIZE] = {};
  check(curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str()), "URL");
  check(curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errors), "error buffer");
  check(curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https"), "protocols");
  // The redirect list is separate from the one for the first URL. Both are needed to keep a
  // redirect from leading to a scheme such as file.
  check(curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "redirect protocols");
  check(curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L), "redirects");
  check(curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 5L), "redirects");
  check(curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, 15L), "connect timeout");
  check(curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 300L), "timeout");
  check(curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L), "signals");  // safe on any thread
  check(curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &appendBody), "body");
  check(curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &r.body), "body");
  CURLcode rc = curl_easy_perform(h.get());
  if (rc != CURLE_OK)
    throw EHttpError(std::string("GET ") + url + ": " + (errors[0] ? errors : curl_easy_strerror(rc)));
  check(curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &r.status), "status");
  return r;
}

}  // namespace serial
