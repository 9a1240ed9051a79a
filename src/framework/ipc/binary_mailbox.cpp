#include "framework/ipc/binary_mailbox.h"

#include <sodium.h>

#include <array>

namespace tuvimo::framework {

std::string new_parcel_token() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<unsigned char, 16> raw{};
  randombytes_buf(raw.data(), raw.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (unsigned char b : raw) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

std::uint64_t BinaryMailbox::open_owner() {
  std::lock_guard lock(mutex_);
  const std::uint64_t owner = next_owner_++;
  open_.insert(owner);
  return owner;
}

void BinaryMailbox::close_owner(std::uint64_t owner) {
  std::lock_guard lock(mutex_);
  open_.erase(owner);
  unread_.erase(owner);
  std::erase_if(parcels_, [owner](const auto& entry) { return entry.second.owner == owner; });
  std::erase_if(lanes_, [owner](const auto& entry) { return entry.second == owner; });
  std::erase_if(replies_, [owner](const auto& entry) { return entry.first.first == owner; });
}

std::optional<std::string> BinaryMailbox::put(std::uint64_t owner, std::string document,
                                              std::span<const std::uint8_t> bytes) {
  // The copy is made outside the lock: a large message must not hold up other pages' reads.
  {
    std::lock_guard lock(mutex_);
    if (!open_.contains(owner) || unread_[owner] + bytes.size() > owner_limit_) return std::nullopt;
  }
  auto copy = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  std::string token = new_parcel_token();
  std::lock_guard lock(mutex_);
  if (!open_.contains(owner)) return std::nullopt;
  auto& unread = unread_[owner];
  if (unread + bytes.size() > owner_limit_) return std::nullopt;
  unread += bytes.size();
  parcels_.emplace(token, Parcel{owner, std::move(document), std::move(copy)});
  return token;
}

ParcelBytes BinaryMailbox::take_locked(std::map<std::string, Parcel, std::less<>>::iterator it) {
  ParcelBytes bytes = std::move(it->second.bytes);
  if (auto unread = unread_.find(it->second.owner); unread != unread_.end()) unread->second -= bytes->size();
  parcels_.erase(it);
  return bytes;
}

ParcelBytes BinaryMailbox::take(std::string_view token, std::string_view document) {
  std::lock_guard lock(mutex_);
  auto it = parcels_.find(token);
  if (it == parcels_.end() || it->second.document != document) return nullptr;
  return take_locked(it);
}

std::optional<std::string> BinaryMailbox::open_lane(std::uint64_t owner) {
  std::string ticket = new_parcel_token();
  std::lock_guard lock(mutex_);
  if (!open_.contains(owner)) return std::nullopt;
  lanes_.emplace(ticket, owner);
  return ticket;
}

bool BinaryMailbox::has_lane(std::string_view ticket) const {
  std::lock_guard lock(mutex_);
  return lanes_.find(ticket) != lanes_.end();
}

std::optional<std::uint64_t> BinaryMailbox::lane_owner(std::string_view ticket) const {
  std::lock_guard lock(mutex_);
  auto lane = lanes_.find(ticket);
  return lane == lanes_.end() ? std::nullopt : std::optional(lane->second);
}

ParcelBytes BinaryMailbox::take_by_lane(std::string_view ticket, std::string_view token) {
  std::lock_guard lock(mutex_);
  auto lane = lanes_.find(ticket);
  if (lane == lanes_.end()) return nullptr;
  auto it = parcels_.find(token);
  if (it == parcels_.end() || it->second.owner != lane->second) return nullptr;
  return take_locked(it);
}

std::uint64_t BinaryMailbox::set_reply_handler(std::uint64_t owner, std::uint32_t channel, ReplyHandler handler) {
  auto shared = std::make_shared<const ReplyHandler>(std::move(handler));
  std::lock_guard lock(mutex_);
  if (!open_.contains(owner)) return 0;
  const std::uint64_t key = next_reply_key_++;
  replies_[{owner, channel}] = Replies{key, std::move(shared)};
  return key;
}

void BinaryMailbox::drop_reply_handler(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  std::erase_if(replies_, [key](const auto& entry) { return entry.second.key == key; });
}

bool BinaryMailbox::reply_by_lane(std::string_view ticket, std::uint32_t channel, std::string_view text) {
  std::shared_ptr<const ReplyHandler> handler;
  {
    std::lock_guard lock(mutex_);
    auto lane = lanes_.find(ticket);
    if (lane == lanes_.end()) return false;
    auto it = replies_.find({lane->second, channel});
    if (it == replies_.end()) return false;
    handler = it->second.handler;
  }
  // Outside the lock: the handler may take locks of its own, and other pages' reads go on meanwhile.
  (*handler)(text);
  return true;
}

std::size_t BinaryMailbox::pending_messages() const {
  std::lock_guard lock(mutex_);
  return parcels_.size();
}

std::size_t BinaryMailbox::pending_bytes(std::uint64_t owner) const {
  std::lock_guard lock(mutex_);
  auto it = unread_.find(owner);
  return it == unread_.end() ? 0 : it->second;
}

}  // namespace tuvimo::framework
