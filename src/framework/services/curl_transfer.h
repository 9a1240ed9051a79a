#pragma once
// One HTTP exchange through libcurl, with every limit explicit: allowed protocols, time-outs, the
// largest body taken, cancellation. Redirects are never followed here; callers check each target
// against their own address policy and ask again.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tuvimo::framework::services {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TransferRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> body;
  std::string protocols = "https";   // libcurl protocol list, e.g. "http,https"
  long connect_timeout_ms = 30'000;
  long total_timeout_ms = 120'000;
  std::size_t max_body_bytes = 16u << 20;
  const std::atomic<bool>* cancelled = nullptr;
  // Called once the status and headers are in, with the announced length (-1: unknown).
  std::function<void(std::int64_t content_length)> on_start;
  // Called for every piece of the body as it arrives.
  std::function<void(std::size_t length)> on_chunk;
  void* share = nullptr;   // a CURLSH* with the cookie jar of the caller, or null
  std::string ca_file;     // extra trust anchors (test builds), "" for the system's
};

struct TransferResponse {
  long status = 0;
  std::string reason;      // the status line's reason phrase, or the standard one
  std::string url;         // the address answered
  HeaderList headers;      // of the final response, in order
  std::vector<std::uint8_t> body;
  std::string redirect_to;  // absolute target of a redirect answer, "" otherwise
};

inline constexpr char kCancelled[] = "Request cancelled";

std::expected<TransferResponse, std::string> perform_transfer(const TransferRequest& request);

// The standard reason phrase of a status code ("" when it has none).
std::string standard_reason(long status);

bool is_redirect(long status);

}  // namespace tuvimo::framework::services
