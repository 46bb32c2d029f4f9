/*
 * Runs one blocking GET through libcurl and returns either the body with its status or an error
 * text. http_get sets up a handle and a Transfer on its stack; libcurl then calls on_data for each
 * piece of the answer, which enforces the size cap, collects the bytes and reports progress.
 * Afterwards the result code and the too_large flag decide which outcome is filled in.
 */
#include "updater/http_fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace updater {

namespace {

// Borrows the options and the handle; both outlive it because http_get waits for the transfer to
// end.
struct Transfer {
  const FetchOptions* options;
  std::string body;
  std::uint64_t announced = 0;
  bool too_large = false;
  CURL* curl = nullptr;
};

// Returning 0 for a non-empty chunk makes libcurl stop with a write error, and too_large tells
// http_get that the cap was the cause.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The cap itself is allowed: with max_bytes 100 and 90 collected, a chunk of 10 passes and one
  // of 11 aborts.
  if (t->options->max_bytes && t->body.size() + n > t->options->max_bytes) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  // Without a known length libcurl gives -1, so announced stays 0 and is asked for again on the
  // next chunk.
  if (t->announced == 0) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
      t->announced = static_cast<std::uint64_t>(length);
      if (t->options->max_bytes && t->announced > t->options->max_bytes) {
        t->too_large = true;
        return 0;
      }
    }
  }
  t->body.append(data, n);
  if (t->options->on_chunk) t->options->on_chunk(n, t->announced);
  return n;
}

// Our own words for the failures, so that callers can tell a network problem
// from anything else.
std::string describe(CURLcode code, const char* detail) {
  const std::string tail = detail && *detail ? std::string(" (") + detail + ")" : std::string();
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "dns lookup failed" + tail;
    case CURLE_COULDNT_CONNECT: return "could not connect to the server" + tail;
    case CURLE_OPERATION_TIMEDOUT: return "the request timed out" + tail;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return "secure connect failed" + tail;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return "the connection broke off" + tail;
    default: return std::string("request failed: ") + curl_easy_strerror(code) + tail;
  }
}

}  // namespace

FetchResult http_get(const std::string& url, const FetchOptions& options) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  FetchResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "request failed: no transfer handle";
    return result;
  }
  Transfer t{&options, {}, 0, false, curl};
  char detail[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  if (!options.accept.empty()) headers = curl_slist_append(headers, ("Accept: " + options.accept).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for timeouts, which would be unsafe with calls from several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "qelvar-updater");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (options.timeout_seconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeout_seconds);
  if (options.connect_timeout_seconds > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  if (options.low_speed_seconds > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    // An answer such as 404 also lands here, as only the transfer is judged; callers have to look
    // at status.
    result.ok = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(t.body);
  } else if (t.too_large) {
    result.error = "the answer is larger than allowed";
  } else if (code == CURLE_OPERATION_TIMEDOUT && options.low_speed_seconds > 0) {
    result.error = "the download stalled and timed out";
  } else {
    result.error = describe(code, detail);
  }
  // libcurl does not copy the header list, so it can be freed only after the transfer.
  if (headers) curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace updater
