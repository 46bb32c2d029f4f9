#pragma once
// HTTP(S) GETs for the updater through libcurl: http and https only, no
// redirect to another scheme, a bounded answer size, and failure texts the
// updater's messages can match ("timed out", "connect", "dns").
// Blocking; call from a worker, any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace updater {

struct FetchOptions {
  long timeout_seconds = 0;            // whole transfer; 0: none
  long connect_timeout_seconds = 15;
  // Abort when fewer than `low_speed_bytes` per second arrive for
  // `low_speed_seconds` (0: never).
  long low_speed_bytes = 0;
  long low_speed_seconds = 0;
  std::uint64_t max_bytes = 0;  // 0: no cap
  std::string accept;
  // Called with each chunk's size and the announced length (0: unknown).
  std::function<void(std::size_t chunk, std::uint64_t announced)> on_chunk;
};

struct FetchResult {
  bool ok = false;        // a transfer completed (any status)
  long status = 0;        // HTTP status
  std::string body;
  std::string error;      // when !ok
};

FetchResult http_get(const std::string& url, const FetchOptions& options);

}  // namespace updater
