#pragma once
// The fast way of binary channel messages to their page: a WebSocket server on 127.0.0.1 at an
// ephemeral port, on a thread of its own, so the bytes never cross the shell's main thread (the
// engine runs our URL scheme's jobs there).
//
// The page connects to ws://127.0.0.1:<port>/<ticket>, the ticket of its document's lane (see
// BinaryMailbox::open_lane), handed to the page in the notices of its channels. The handshake is
// refused (403) unless the Origin is our app's and the ticket is a live lane: any local process can
// connect, so the ticket is the guard, and it is never logged. Then the page sends each message's
// token as a text message and gets back, in the order asked, the message's bytes as one binary
// message (taken out of the mailbox: each goes out once), or the text message "refused" for a
// token that is not its document's. A text message "reply <channel id> <text>" goes to the handler
// its document's channel set (BinaryMailbox::set_reply_handler), on this thread, and is never
// answered. A binary message is a byte argument sent ahead of its call: it is kept in the upload
// store for the lane's document and answered, in its place in the order, with its token as a text
// message (or "refused" when the document holds too much unclaimed). Text messages are at most
// 125 bytes and binary ones kMaxUploadBytes; either may come in fragments. Once the lane is gone
// (its document gone) the server closes the connection at its next request.
//
// The server only reads the mailbox; whoever puts messages there (any thread) never waits on it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/ipc/binary_mailbox.h"
#include "framework/ipc/upload_store.h"

namespace tuvimo::framework {

class ParcelLane {
 public:
  // Listens and starts its thread; nullptr, with a log line, when it cannot.
  static std::unique_ptr<ParcelLane> start(std::shared_ptr<BinaryMailbox> mailbox, std::shared_ptr<UploadStore> uploads,
                                           std::string origin);
  ~ParcelLane();  // closes every connection and joins the thread
  ParcelLane(const ParcelLane&) = delete;
  ParcelLane& operator=(const ParcelLane&) = delete;

  std::uint16_t port() const;
  // The address a page connects to for the lane `ticket`.
  std::string address(std::string_view ticket) const;

  struct State;

 private:
  explicit ParcelLane(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tuvimo::framework
