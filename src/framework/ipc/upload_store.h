#pragma once
// Byte arguments a page has sent ahead of its call over its document's lane (see parcel_lane.h),
// each under a fresh random token the call then names. An upload is bound to its owner (one
// document of one page, as in BinaryMailbox): only a call of that document can claim it, once;
// it goes when claimed, when its owner goes, or when no call has claimed it in time. Put on the
// lane's thread, claimed on the main thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::framework {

class UploadStore {
 public:
  using Clock = std::chrono::steady_clock;
  // `owner_limit`: the most one owner's unclaimed uploads may hold in all; `lifetime`: how long an
  // upload waits for its call.
  UploadStore(std::size_t owner_limit, Clock::duration lifetime, std::function<Clock::time_point()> now = Clock::now);

  // Keeps the bytes for the owner and answers their token; nothing when that would pass the
  // owner's limit.
  std::optional<std::string> put(std::uint64_t owner, std::vector<std::uint8_t> bytes);
  // The bytes of the token, taken out, when the owner is the one they were sent by and they have
  // not expired; nothing otherwise (another owner's upload stays theirs).
  std::optional<std::vector<std::uint8_t>> take(std::uint64_t owner, std::string_view token);
  void drop_owner(std::uint64_t owner);
  // Drops what has expired; answers whether anything is still held (and will expire later).
  bool drop_expired();
  std::size_t held_bytes(std::uint64_t owner) const;

 private:
  struct Upload {
    std::uint64_t owner = 0;
    Clock::time_point expires;
    std::vector<std::uint8_t> bytes;
  };
  void drop_expired_locked(Clock::time_point now);
  void erase_locked(std::map<std::string, Upload, std::less<>>::iterator it);

  const std::size_t owner_limit_;
  const Clock::duration lifetime_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::map<std::string, Upload, std::less<>> uploads_;
  std::map<std::uint64_t, std::size_t> held_;  // owner → bytes
};

}  // namespace tuvimo::framework
