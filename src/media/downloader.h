#pragma once
// Downloads from page-given addresses: the URL's form, the host resolved on the pool for blocking
// work under a deadline, every resolved address checked, then one connection pinned to the first
// checked address, without redirects or proxies, under a total time limit, with the body handed
// to a sink as it arrives and cut off at a byte limit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "framework/ipc/invocation.h"
#include "media/address_policy.h"
#include "media/media_folder.h"
#include "platform/name_resolver.h"

namespace tuvimo::media {

inline constexpr char kDnsTimeout[] = "DNS timeout";
// Name resolutions running at once; more wait for a turn within their deadline.
inline constexpr std::ptrdiff_t kResolverThreads = 16;
inline constexpr char kRejected[] = "Download rejected: status or size limit";
inline constexpr char kTooLarge[] = "Download exceeds size limit";

// An address that passed every check: where the one connection goes.
struct DownloadTarget {
  ParsedUrl url;
  platform::SocketAddress address;
};

// Receives the body: `begin` once the response head passed, `write` per piece.
struct BodySink {
  std::function<Result<void>()> begin;
  std::function<Result<void>(std::span<const std::uint8_t>)> write;
};

struct TransferOutcome {
  enum class Failure : std::uint8_t {
    None,
    Transport,  // no response head: the client's text
    Status,     // status outside 200..299 (redirects included)
    Declared,   // the declared length above the limit
    Begin,      // the sink refused to begin: its text
    Oversize,   // the streamed total passed the limit
    Body,       // reading the body failed: the client's text
    Write,      // the sink failed to write: its text
  } failure = Failure::None;
  std::string text;
  long status = 0;
};

class Downloader {
 public:
  explicit Downloader(std::shared_ptr<platform::NameResolver> resolver);

  // The form check, the resolution and the address check, in that order; the error is the
  // command's answer. Waits for the resolution on the calling thread.
  Result<DownloadTarget> prepare(std::string_view url) const;
  // One GET of the target; blocks until the body ended or failed.
  TransferOutcome transfer(const DownloadTarget& target, std::uint64_t limit, const BodySink& sink) const;

#ifdef TUVIMO_TEST_BUILD
  // Test builds only: where names resolve, which addresses pass, whom TLS trusts, and the times.
  struct Seams {
    std::shared_ptr<platform::NameResolver> resolver;
    std::function<bool(const platform::SocketAddress&)> address_allowed;
    std::string ca_file;
    std::chrono::milliseconds dns_deadline{10'000};
    std::chrono::milliseconds time_limit{120'000};
  };
  void set_seams(Seams seams);
#endif

 private:
  std::shared_ptr<platform::NameResolver> resolver_;
  std::function<bool(const platform::SocketAddress&)> address_allowed_ = is_public_ip;
  std::string ca_file_;
  std::chrono::milliseconds dns_deadline_{10'000};
  std::chrono::milliseconds time_limit_{120'000};
};

}  // namespace tuvimo::media
