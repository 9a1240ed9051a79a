#pragma once
// Binary channel messages waiting for their page. A message is posted to the page as a small
// notice naming a token; the page reads the bytes once from the shell's own scheme with that token
// and its document's token. Nothing else can read them: an unknown token, another document or a
// second read finds nothing. Each document also has a lane (see parcel_lane.h): a ticket under
// which its page reads the same messages from the shell's loopback socket instead.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuvimo::framework {

// The path under our origin where the page reads a message: the prefix and the token.
inline constexpr std::string_view kParcelPathPrefix = "/__tuvimo__/channel/";
// The request header that carries the reading document's token.
inline constexpr std::string_view kParcelDocumentHeader = "x-tuvimo-doc";

using ParcelBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class BinaryMailbox {
 public:
  // The most bytes one page may leave unread before sends to it fail.
  static constexpr std::size_t kDefaultOwnerLimit = 512u * 1024 * 1024;
  explicit BinaryMailbox(std::size_t owner_limit = kDefaultOwnerLimit) : owner_limit_(owner_limit) {}

  // An owner is one document of one page; its messages go when it closes.
  std::uint64_t open_owner();
  void close_owner(std::uint64_t owner);

  // Keeps a copy of the bytes for the owner's document and answers its token; nothing when the
  // owner is closed or has too much unread.
  std::optional<std::string> put(std::uint64_t owner, std::string document, std::span<const std::uint8_t> bytes);
  // The message of the token, taken out, when the reading document is the one it was sent to.
  ParcelBytes take(std::string_view token, std::string_view document);

  // The owner's lane: a fresh ticket, nothing when the owner is closed. It goes with its owner.
  std::optional<std::string> open_lane(std::uint64_t owner);
  bool has_lane(std::string_view ticket) const;
  // The owner whose lane the ticket opens; nothing for an unknown or ended lane.
  std::optional<std::uint64_t> lane_owner(std::string_view ticket) const;
  // The message of the token, taken out, when it belongs to the lane's owner.
  ParcelBytes take_by_lane(std::string_view ticket, std::string_view token);

  // Short messages a page sends back on one of its document's channels over the lane (so that they
  // need neither main thread), heard on the lane's thread. A handler goes with its key or its owner;
  // one being called as it is dropped still finishes that call.
  using ReplyHandler = std::function<void(std::string_view text)>;
  // Answers the handler's key (0: the owner is closed, nothing kept). A later handler on the same
  // channel replaces it.
  std::uint64_t set_reply_handler(std::uint64_t owner, std::uint32_t channel, ReplyHandler handler);
  void drop_reply_handler(std::uint64_t key);
  // Hands the text to the handler of that channel of the lane's owner; false when there is none.
  bool reply_by_lane(std::string_view ticket, std::uint32_t channel, std::string_view text);

  std::size_t pending_messages() const;
  std::size_t pending_bytes(std::uint64_t owner) const;

 private:
  struct Parcel {
    std::uint64_t owner = 0;
    std::string document;
    ParcelBytes bytes;
  };
  ParcelBytes take_locked(std::map<std::string, Parcel, std::less<>>::iterator it);
  mutable std::mutex mutex_;
  std::size_t owner_limit_;
  std::uint64_t next_owner_ = 1;
  std::set<std::uint64_t> open_;
  std::map<std::uint64_t, std::size_t> unread_;
  std::map<std::string, Parcel, std::less<>> parcels_;
  std::map<std::string, std::uint64_t, std::less<>> lanes_;  // ticket → owner
  struct Replies {
    std::uint64_t key = 0;
    std::shared_ptr<const ReplyHandler> handler;
  };
  std::map<std::pair<std::uint64_t, std::uint32_t>, Replies> replies_;  // (owner, channel) → handler
  std::uint64_t next_reply_key_ = 1;
};

// A fresh token of 128 random bits as 32 lower-case hexadecimal digits.
std::string new_parcel_token();

}  // namespace tuvimo::framework
