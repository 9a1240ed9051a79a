#pragma once
// The one outside request of activity detection: a GET to the music-search service.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tuvimo::platform {

class ArtworkHttp {
 public:
  virtual ~ArtworkHttp() = default;
  // The whole reply body, whatever its status; none on a failed connection, a redirect, a body
  // over 1 MiB or when `limit` passes before the reply is complete.
  virtual std::optional<std::string> get(const std::string& url, std::chrono::milliseconds limit) = 0;
};

// libcurl; plain http is refused unless `allow_http` (loopback stubs of tests).
std::unique_ptr<ArtworkHttp> make_system_artwork_http(bool allow_http);

}  // namespace tuvimo::platform
