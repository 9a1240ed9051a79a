#include "framework/ipc/parcel_lane.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <optional>
#include <thread>
#include <vector>

#include "framework/ipc/lane_frames.h"
#include "framework/ipc/message_limits.h"

namespace tuvimo::framework {
namespace {

using Clock = std::chrono::steady_clock;

// A client that has not finished its handshake by then is dropped, and no more than this many
// connections are kept: a local process must not use up the server.
constexpr auto kHandshakeTime = std::chrono::seconds(5);
constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kMaxRequestHead = 8 * 1024;
// A page's text messages are tokens (32 characters) and short replies; its binary ones are byte
// arguments.
constexpr ClientFrameReader::Limits kClientLimits{.text = 125, .binary = kMaxUploadBytes};

constexpr std::string_view kRefused = "refused";
constexpr std::string_view kReply = "reply ";

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool icontains(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (iequals(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

struct Outgoing {
  std::string head;
  ParcelBytes body;  // may be empty
  std::size_t sent = 0;
  std::size_t size() const { return head.size() + (body ? body->size() : 0); }
};

struct Connection {
  int fd = -1;
  Clock::time_point since;
  bool open = false;  // the handshake is done
  std::string ticket;
  std::uint64_t owner = 0;  // the lane's document
  ClientFrameReader reader{kClientLimits};
  std::string in;
  std::deque<Outgoing> out;
  bool close_when_sent = false;
  bool dead = false;
};

}  // namespace

struct ParcelLane::State {
  std::shared_ptr<BinaryMailbox> mailbox;
  std::shared_ptr<UploadStore> uploads;
  std::string origin;
  int listener = -1;
  int wake = -1;
  std::uint16_t port = 0;
  std::thread thread;
  std::list<Connection> connections;

  ~State() {
    for (auto& c : connections) ::close(c.fd);
    if (listener >= 0) ::close(listener);
    if (wake >= 0) ::close(wake);
  }

  void run() {
    pthread_setname_np(pthread_self(), "tuvimo-lane");
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({wake, POLLIN, 0});
      fds.push_back({listener, POLLIN, 0});
      for (auto& c : connections) {
        fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
      }
      const bool handshaking = std::any_of(connections.begin(), connections.end(), [](const Connection& c) { return !c.open; });
      // Unclaimed uploads expire even while nothing else happens.
      const bool holding = uploads->drop_expired();
      const int ready = ::poll(fds.data(), fds.size(), handshaking || holding ? 1000 : -1);
      if (ready < 0 && errno != EINTR) {
        std::fprintf(stderr, "[Shell] the channel lane stopped: %s\n", std::strerror(errno));
        return;
      }
      if (fds[0].revents) return;
      std::size_t at = 2;
      for (auto& c : connections) {
        const short revents = fds[at++].revents;
        if (revents & (POLLERR | POLLNVAL)) {
          c.dead = true;
          continue;
        }
        if (revents & (POLLIN | POLLHUP)) read_from(c);
        if (!c.dead && !c.out.empty()) write_to(c);
      }
      if (fds[1].revents & POLLIN) accept_all();
      const auto now = Clock::now();
      std::erase_if(connections, [now](Connection& c) {
        if (!c.dead && !c.open && now - c.since > kHandshakeTime) c.dead = true;
        if (c.dead) ::close(c.fd);
        return c.dead;
      });
    }
  }

  void accept_all() {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (connections.size() >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Connection c;
      c.fd = fd;
      c.since = Clock::now();
      connections.push_back(std::move(c));
    }
  }

  void read_from(Connection& c) {
    std::array<char, 16 * 1024> buffer;
    for (;;) {
      const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
      if (n == 0) {
        c.dead = true;
        return;
      }
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
        return;
      }
      if (c.close_when_sent) continue;  // what comes after our close is not read
      c.in.append(buffer.data(), static_cast<std::size_t>(n));
      if (!c.open) handshake(c);
      while (c.open && !c.close_when_sent && read_frame(c)) {
      }
    }
  }

  void refuse(Connection& c, const char* why) {
    std::fprintf(stderr, "[Shell] a connection to the channel lane was refused: %s\n", why);
    c.out.push_back({"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", nullptr});
    c.close_when_sent = true;
    c.in.clear();
  }

  void handshake(Connection& c) {
    const auto end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (c.in.size() > kMaxRequestHead) refuse(c, "a request head too large");
      return;
    }
    const std::string head = c.in.substr(0, end);
    c.in.erase(0, end + 4);
    std::string_view rest(head);
    auto next_line = [&rest] {
      const auto eol = rest.find("\r\n");
      std::string_view line = rest.substr(0, eol);
      rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
      return line;
    };
    const std::string_view request = next_line();
    std::string_view upgrade, key, version, origin;
    bool has_origin = false;
    while (!rest.empty()) {
      const std::string_view line = next_line();
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = trim(line.substr(0, colon));
      const std::string_view value = trim(line.substr(colon + 1));
      if (iequals(name, "upgrade")) upgrade = value;
      else if (iequals(name, "sec-websocket-key")) key = value;
      else if (iequals(name, "sec-websocket-version")) version = value;
      else if (iequals(name, "origin")) {
        origin = value;
        has_origin = true;
      }
    }
    // "GET /<ticket> HTTP/1.1"
    std::string_view ticket;
    if (request.starts_with("GET /") && request.ends_with(" HTTP/1.1")) {
      ticket = request.substr(5, request.size() - 5 - 9);
    }
    if (!icontains(upgrade, "websocket") || key.empty() || version != "13") return refuse(c, "not a WebSocket handshake");
    if (!has_origin || origin != this->origin) return refuse(c, "another origin");
    const auto owner = ticket.empty() ? std::nullopt : mailbox->lane_owner(ticket);
    if (!owner) return refuse(c, "an unknown or ended lane");

    QByteArray accept = QCryptographicHash::hash(QByteArray(key.data(), static_cast<qsizetype>(key.size())) +
                                                     "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                 QCryptographicHash::Sha1)
                            .toBase64();
    std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
    reply.append(accept.constData(), static_cast<std::size_t>(accept.size()));
    reply += "\r\n\r\n";
    c.out.push_back({std::move(reply), nullptr});
    c.ticket = std::string(ticket);
    c.owner = *owner;
    c.open = true;
  }

  // One whole message from the client, handled; false when none is complete yet.
  bool read_frame(Connection& c) {
    auto next = c.reader.next(c.in);
    if (!next) {
      fail(c, next.error());
      return false;
    }
    if (!*next) return false;
    std::vector<std::uint8_t>& payload = (*next)->payload;
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    switch ((*next)->opcode) {
      case kOpText:
        if (text.starts_with(kReply)) take_reply(c, text.substr(kReply.size()));
        else serve(c, text);
        break;
      case kOpBinary: take_upload(c, std::move(payload)); break;
      case kOpClose:
        c.out.push_back({lane_close_frame(kCloseNormal), nullptr});
        c.close_when_sent = true;
        return false;
      case kOpPing: c.out.push_back({lane_frame_head(kOpPong, text.size()) + std::string(text), nullptr}); break;
      default: break;  // a pong
    }
    return true;
  }

  void serve(Connection& c, std::string_view token) {
    if (ParcelBytes bytes = mailbox->take_by_lane(c.ticket, token)) {
      c.out.push_back({lane_frame_head(kOpBinary, bytes->size()), std::move(bytes)});
    } else {
      c.out.push_back({lane_frame_head(kOpText, kRefused.size()) + std::string(kRefused), nullptr});
    }
    close_if_gone(c);
  }

  // A byte argument sent ahead of its call: kept for the lane's document, answered with its token.
  void take_upload(Connection& c, std::vector<std::uint8_t> bytes) {
    std::optional<std::string> token;
    if (mailbox->has_lane(c.ticket)) token = uploads->put(c.owner, std::move(bytes));
    if (!token) std::fprintf(stderr, "[Shell] an upload over the channel lane was refused: its document is gone or holds too much\n");
    const std::string_view answer = token ? std::string_view(*token) : kRefused;
    c.out.push_back({lane_frame_head(kOpText, answer.size()) + std::string(answer), nullptr});
    close_if_gone(c);
  }

  // The lane of a document gone ends at its next request.
  void close_if_gone(Connection& c) {
    if (mailbox->has_lane(c.ticket)) return;
    c.out.push_back({lane_close_frame(kCloseNormal), nullptr});
    c.close_when_sent = true;
  }

  // "<channel id> <text>": handed to the channel's handler, if its document has one; never
  // answered, so the answers to reads keep their order.
  void take_reply(Connection& c, std::string_view rest) {
    std::uint32_t channel = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), channel);
    if (error == std::errc() && end != rest.data() + rest.size() && *end == ' ') {
      mailbox->reply_by_lane(c.ticket, channel, rest.substr(static_cast<std::size_t>(end - rest.data()) + 1));
    }
    close_if_gone(c);
  }

  void fail(Connection& c, std::uint16_t code) {
    c.out.push_back({lane_close_frame(code), nullptr});
    c.close_when_sent = true;
    c.in.clear();
  }

  void write_to(Connection& c) {
    while (!c.out.empty()) {
      std::array<iovec, 32> parts{};
      std::size_t count = 0;
      for (auto it = c.out.begin(); it != c.out.end() && count + 2 <= parts.size(); ++it) {
        std::size_t skip = it == c.out.begin() ? it->sent : 0;
        if (skip < it->head.size()) {
          parts[count++] = {const_cast<char*>(it->head.data() + skip), it->head.size() - skip};
          skip = 0;
        } else {
          skip -= it->head.size();
        }
        if (it->body && skip < it->body->size()) {
          parts[count++] = {const_cast<std::uint8_t*>(it->body->data() + skip), it->body->size() - skip};
        }
      }
      msghdr message{};
      message.msg_iov = parts.data();
      message.msg_iovlen = count;
      ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
        return;
      }
      auto left = static_cast<std::size_t>(n);
      while (!c.out.empty()) {
        Outgoing& first = c.out.front();
        const std::size_t remaining = first.size() - first.sent;
        if (left < remaining) {
          first.sent += left;
          return;  // the socket is full: the rest when it can take more
        }
        left -= remaining;
        c.out.pop_front();
      }
    }
    if (c.close_when_sent) c.dead = true;
  }
};

std::unique_ptr<ParcelLane> ParcelLane::start(std::shared_ptr<BinaryMailbox> mailbox, std::shared_ptr<UploadStore> uploads,
                                             std::string origin) {
  auto state = std::make_unique<State>();
  state->mailbox = std::move(mailbox);
  state->uploads = std::move(uploads);
  state->origin = std::move(origin);
  auto failed = [](const char* what) -> std::unique_ptr<ParcelLane> {
    std::fprintf(stderr, "[Shell] no channel lane (binary messages take the scheme): %s: %s\n", what, std::strerror(errno));
    return nullptr;
  };
  state->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (state->listener < 0) return failed("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed("bind");
  if (::listen(state->listener, 16) != 0) return failed("listen");
  socklen_t length = sizeof address;
  if (::getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return failed("getsockname");
  state->port = ntohs(address.sin_port);
  state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) return failed("eventfd");
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<ParcelLane>(new ParcelLane(std::move(state)));
}

ParcelLane::ParcelLane(std::unique_ptr<State> state) : state_(std::move(state)) {}

ParcelLane::~ParcelLane() {
  const std::uint64_t one = 1;
  (void)::write(state_->wake, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

std::uint16_t ParcelLane::port() const { return state_->port; }

std::string ParcelLane::address(std::string_view ticket) const {
  return "ws://127.0.0.1:" + std::to_string(state_->port) + "/" + std::string(ticket);
}

}  // namespace tuvimo::framework
