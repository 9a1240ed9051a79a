// The channel lane: a WebSocket server on loopback that hands each mailbox message of a document
// out once, to a connection of our origin holding that document's lane ticket, and keeps the byte
// arguments that connection sends ahead of their calls for that document.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/ipc/parcel_lane.h"

namespace tuvimo::framework {
namespace {

constexpr char kOrigin[] = "tuvimo-app://localhost";

// A blocking client; reads give up after a few seconds, so a fault fails the case, not the run.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval wait{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  void write(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // The status line of the handshake's answer.
  std::string handshake(const std::string& path, const std::optional<std::string>& origin, bool upgrade = true) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (upgrade) {
      request += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n";
    }
    if (origin) request += "Origin: " + *origin + "\r\n";
    write(request + "\r\n");
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
      if (!fill()) return "closed";
    }
    const auto end = buffer_.find("\r\n\r\n");
    const std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    if (head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") == std::string::npos &&
        head.starts_with("HTTP/1.1 101")) {
      return "bad accept";
    }
    return head.substr(0, head.find("\r\n"));
  }

  // A masked frame, as a browser sends one.
  void send_frame(std::uint8_t opcode, const std::string& payload, bool final = true) {
    std::string frame;
    frame += static_cast<char>((final ? 0x80 : 0) | opcode);
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>(static_cast<std::uint64_t>(payload.size()) >> shift & 0xFF);
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    write(frame);
  }

  struct Frame {
    int opcode = -1;  // -1: the connection ended
    std::string payload;
  };
  Frame next() {
    if (!need(2)) return {};
    const auto b0 = static_cast<std::uint8_t>(buffer_[0]);
    std::uint64_t length = static_cast<std::uint8_t>(buffer_[1]) & 0x7F;
    std::size_t at = 2;
    if (length >= 126) {
      const std::size_t bytes = length == 126 ? 2 : 8;
      if (!need(2 + bytes)) return {};
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | static_cast<std::uint8_t>(buffer_[2 + i]);
      at += bytes;
    }
    if (!need(at + length)) return {};
    Frame frame{b0 & 0x0F, buffer_.substr(at, length)};
    buffer_.erase(0, at + length);
    return frame;
  }

 private:
  bool fill() {
    char chunk[64 * 1024];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  bool need(std::size_t n) {
    while (buffer_.size() < n) {
      if (!fill()) return false;
    }
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill) { return std::vector<std::uint8_t>(n, fill); }
std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

class ParcelLaneTest : public ::testing::Test {
 protected:
  std::shared_ptr<BinaryMailbox> mailbox = std::make_shared<BinaryMailbox>();
  std::shared_ptr<UploadStore> uploads = std::make_shared<UploadStore>(3u << 20, std::chrono::seconds(30));
  std::unique_ptr<ParcelLane> lane = ParcelLane::start(mailbox, uploads, kOrigin);
  std::uint64_t owner = mailbox->open_owner();
  std::string ticket = mailbox->open_lane(owner).value_or("");
};

TEST_F(ParcelLaneTest, TheHandshakeNeedsOurOriginAndALiveTicket) {
  ASSERT_NE(lane, nullptr);
  EXPECT_EQ(lane->address(ticket), "ws://127.0.0.1:" + std::to_string(lane->port()) + "/" + ticket);
  const auto gone = mailbox->open_owner();
  auto ended = mailbox->open_lane(gone);
  mailbox->close_owner(gone);
  const struct {
    const char* name;
    std::string path;
    std::optional<std::string> origin;
    std::string status;
    bool upgrade = true;
  } cases[] = {
      {"our origin, the ticket", "/" + ticket, kOrigin, "HTTP/1.1 101 Switching Protocols"},
      {"a plain request", "/" + ticket, kOrigin, "HTTP/1.1 403 Forbidden", false},
      {"another origin", "/" + ticket, "http://127.0.0.1:8000", "HTTP/1.1 403 Forbidden"},
      {"our origin's look-alike", "/" + ticket, std::string(kOrigin) + ".evil", "HTTP/1.1 403 Forbidden"},
      {"no origin", "/" + ticket, std::nullopt, "HTTP/1.1 403 Forbidden"},
      {"a guessed ticket", "/0123456789abcdef0123456789abcdef", kOrigin, "HTTP/1.1 403 Forbidden"},
      {"no ticket", "/", kOrigin, "HTTP/1.1 403 Forbidden"},
      {"the lane of a document gone", "/" + *ended, kOrigin, "HTTP/1.1 403 Forbidden"},
  };
  for (const auto& c : cases) {
    Client client(lane->port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.handshake(c.path, c.origin, c.upgrade), c.status) << c.name;
  }
}

TEST_F(ParcelLaneTest, EachMessageGoesOutOnceInTheOrderAsked) {
  ASSERT_NE(lane, nullptr);
  const auto big = bytes(700 * 1024, 0x5A);
  auto first = mailbox->put(owner, "doc", big);
  auto second = mailbox->put(owner, "doc", bytes(20000, 2));  // a 16-bit length
  auto small = mailbox->put(owner, "doc", bytes(5, 3));
  const auto other = mailbox->open_owner();
  auto foreign = mailbox->put(other, "doc2", bytes(5, 4));
  ASSERT_TRUE(first && second && small && foreign);

  Client client(lane->port());
  ASSERT_EQ(client.handshake("/" + ticket, kOrigin), "HTTP/1.1 101 Switching Protocols");
  // Asked back to back before any answer, as a page reading several notices does.
  for (const auto* token : {&*first, &*foreign, &*second, &*first, &*small}) client.send_frame(0x1, *token);
  const std::vector<std::pair<int, std::string>> expected = {
      {0x2, text(big)}, {0x1, "refused"}, {0x2, text(bytes(20000, 2))}, {0x1, "refused"}, {0x2, text(bytes(5, 3))}};
  for (const auto& [opcode, payload] : expected) {
    const auto frame = client.next();
    EXPECT_EQ(frame.opcode, opcode);
    EXPECT_EQ(frame.payload.size(), payload.size());
    EXPECT_TRUE(frame.payload == payload);
  }
  EXPECT_EQ(mailbox->pending_bytes(owner), 0u);
  EXPECT_EQ(mailbox->pending_bytes(other), 5u);
  client.send_frame(0x9, "hi");
  const auto pong = client.next();
  EXPECT_EQ(pong.opcode, 0xA);
  EXPECT_EQ(pong.payload, "hi");
}

TEST_F(ParcelLaneTest, AReplyGoesToItsChannelsHandlerAndIsNeverAnswered) {
  ASSERT_NE(lane, nullptr);
  std::mutex mutex;
  std::vector<std::string> heard;  // on the lane's thread
  mailbox->set_reply_handler(owner, 7, [&](std::string_view text) {
    std::lock_guard lock(mutex);
    heard.emplace_back(text);
  });
  const auto other = mailbox->open_owner();
  mailbox->set_reply_handler(other, 8, [&](std::string_view) {
    std::lock_guard lock(mutex);
    heard.emplace_back("another document's");
  });
  auto after = mailbox->put(owner, "doc", bytes(20000, 6));
  ASSERT_TRUE(after);

  Client client(lane->port());
  ASSERT_EQ(client.handshake("/" + ticket, kOrigin), "HTTP/1.1 101 Switching Protocols");
  for (const char* reply : {"reply 7 12", "reply 8 1", "reply 7", "reply x 1", "reply 99999999999 1", "reply 7 34 56", "reply 7 "}) {
    client.send_frame(0x1, reply);
  }
  // The first answer is the read's: the replies before it were taken, in order, without one.
  client.send_frame(0x1, *after);
  const auto frame = client.next();
  EXPECT_EQ(frame.opcode, 0x2);
  EXPECT_TRUE(frame.payload == text(bytes(20000, 6)));
  std::lock_guard lock(mutex);
  EXPECT_EQ(heard, (std::vector<std::string>{"12", "34 56", ""}));
}

TEST_F(ParcelLaneTest, TheConnectionEndsWithItsDocumentOrOnAFrameAPageDoesNotSend) {
  ASSERT_NE(lane, nullptr);
  auto unread = mailbox->put(owner, "doc", bytes(20000, 9));
  ASSERT_TRUE(unread);
  {
    Client client(lane->port());
    ASSERT_EQ(client.handshake("/" + ticket, kOrigin), "HTTP/1.1 101 Switching Protocols");
    mailbox->close_owner(owner);
    client.send_frame(0x1, *unread);
    EXPECT_EQ(client.next().opcode, 0x1);  // refused: gone with its document
    const auto close = client.next();
    EXPECT_EQ(close.opcode, 0x8);
    EXPECT_EQ(client.next().opcode, -1);
  }
  auto live = mailbox->open_lane(mailbox->open_owner());
  const struct {
    const char* name;
    std::string raw;
    std::string code;
  } faults[] = {
      {"an unmasked frame", std::string("\x81\x02hi", 4), "\x03\xEA"},
      {"a continuation of nothing", std::string("\x80\x82\0\0\0\0hi", 8), "\x03\xEA"},
      {"a long text", std::string("\x81\xFE\x01\x00", 4) + std::string(4 + 256, 'x'), "\x03\xF1"},
      // Refused on its header: the server never takes in what a page may not send.
      {"a binary message over the limit", std::string("\x82\xFF\0\0\0\0\x7F\xFF\xFF\xFF\0\0\0\0", 14), "\x03\xF1"},
  };
  for (const auto& fault : faults) {
    Client client(lane->port());
    ASSERT_EQ(client.handshake("/" + *live, kOrigin), "HTTP/1.1 101 Switching Protocols");
    client.write(fault.raw);
    const auto close = client.next();
    EXPECT_EQ(close.opcode, 0x8) << fault.name;
    EXPECT_EQ(close.payload, fault.code) << fault.name;
    EXPECT_EQ(client.next().opcode, -1) << fault.name;
  }
}

TEST_F(ParcelLaneTest, AByteArgumentSentAheadIsKeptForItsDocumentAndAnsweredInTheOrderAsked) {
  ASSERT_NE(lane, nullptr);
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 10));
  auto parcel = mailbox->put(owner, "doc", bytes(20000, 5));
  ASSERT_TRUE(parcel);

  Client client(lane->port());
  ASSERT_EQ(client.handshake("/" + ticket, kOrigin), "HTTP/1.1 101 Switching Protocols");
  // In fragments as the engine sends a large message, a ping between them; a read and a whole
  // upload asked behind it.
  client.send_frame(0x2, big.substr(0, 300000), false);
  client.send_frame(0x9, "p");
  client.send_frame(0x0, big.substr(300000, 65536), false);
  client.send_frame(0x0, big.substr(365536));
  client.send_frame(0x1, *parcel);
  client.send_frame(0x2, "small");
  const auto pong = client.next();
  EXPECT_EQ(pong.opcode, 0xA);
  const auto first = client.next();
  ASSERT_EQ(first.opcode, 0x1);
  EXPECT_EQ(first.payload.size(), 32u);
  const auto read = client.next();
  EXPECT_EQ(read.opcode, 0x2);
  EXPECT_TRUE(read.payload == text(bytes(20000, 5)));
  const auto second = client.next();
  ASSERT_EQ(second.opcode, 0x1);
  EXPECT_NE(second.payload, first.payload);

  const auto other = mailbox->open_owner();
  EXPECT_EQ(uploads->take(other, first.payload), std::nullopt);
  auto taken = uploads->take(owner, first.payload);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(text(*taken) == big);
  EXPECT_EQ(uploads->take(owner, first.payload), std::nullopt);
  EXPECT_EQ(uploads->take(owner, second.payload), (std::vector<std::uint8_t>{'s', 'm', 'a', 'l', 'l'}));

  // Past the document's limit of unclaimed bytes (3 MB here) the upload is refused, and once the
  // document is gone so is the next one, and the connection ends.
  client.send_frame(0x2, std::string(2 << 20, 'a'));
  client.send_frame(0x2, std::string(2 << 20, 'b'));
  EXPECT_EQ(client.next().payload.size(), 32u);
  EXPECT_EQ(client.next().payload, "refused");
  mailbox->close_owner(owner);
  client.send_frame(0x2, "late");
  EXPECT_EQ(client.next().payload, "refused");
  EXPECT_EQ(client.next().opcode, 0x8);
}

}  // namespace
}  // namespace tuvimo::framework
