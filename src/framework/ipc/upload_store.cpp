#include "framework/ipc/upload_store.h"

#include <utility>

#include "framework/ipc/binary_mailbox.h"

namespace tuvimo::framework {

UploadStore::UploadStore(std::size_t owner_limit, Clock::duration lifetime, std::function<Clock::time_point()> now)
    : owner_limit_(owner_limit), lifetime_(lifetime), now_(std::move(now)) {}

std::optional<std::string> UploadStore::put(std::uint64_t owner, std::vector<std::uint8_t> bytes) {
  std::string token = new_parcel_token();
  const auto now = now_();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
  auto& held = held_[owner];
  if (bytes.size() > owner_limit_ - std::min(owner_limit_, held)) {
    if (held == 0) held_.erase(owner);
    return std::nullopt;
  }
  held += bytes.size();
  uploads_.emplace(token, Upload{owner, now + lifetime_, std::move(bytes)});
  return token;
}

std::optional<std::vector<std::uint8_t>> UploadStore::take(std::uint64_t owner, std::string_view token) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
  auto it = uploads_.find(token);
  if (it == uploads_.end() || it->second.owner != owner) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(it->second.bytes);
  held_[owner] -= bytes.size();
  erase_locked(it);
  return bytes;
}

void UploadStore::drop_owner(std::uint64_t owner) {
  std::lock_guard lock(mutex_);
  std::erase_if(uploads_, [owner](const auto& entry) { return entry.second.owner == owner; });
  held_.erase(owner);
}

bool UploadStore::drop_expired() {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
  return !uploads_.empty();
}

std::size_t UploadStore::held_bytes(std::uint64_t owner) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(owner);
  return it == held_.end() ? 0 : it->second;
}

void UploadStore::drop_expired_locked(Clock::time_point now) {
  for (auto it = uploads_.begin(); it != uploads_.end();) {
    auto next = std::next(it);
    if (it->second.expires <= now) {
      held_[it->second.owner] -= it->second.bytes.size();
      erase_locked(it);
    }
    it = next;
  }
}

// Forgets the upload; its bytes were already taken off its owner's count.
void UploadStore::erase_locked(std::map<std::string, Upload, std::less<>>::iterator it) {
  const std::uint64_t owner = it->second.owner;
  uploads_.erase(it);
  if (auto held = held_.find(owner); held != held_.end() && held->second == 0) held_.erase(held);
}

}  // namespace tuvimo::framework
