#pragma once
// Host-name resolution through the system resolver, answering socket addresses.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace tuvimo::platform {

struct SocketAddress {
  enum class Family : std::uint8_t { V4, V6 } family = Family::V4;
  std::array<std::uint8_t, 16> bytes{};  // V4 uses the first four, network order
  std::uint16_t port = 0;

  static SocketAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    SocketAddress s;
    s.bytes = {a, b, c, d};
    s.port = port;
    return s;
  }
  // "1.2.3.4" or "2001:db8::1" (no brackets, no port).
  std::string host_text() const;
  bool operator==(const SocketAddress&) const = default;
};

// Parses a numeric IPv4 or IPv6 address (no brackets); false when it is neither.
bool parse_ip_literal(const std::string& text, SocketAddress& out);

class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // Blocks until the resolver answers: every address in its order, or its error text. A numeric
  // address answers itself without a query.
  virtual std::expected<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                                          std::uint16_t port) = 0;
};

std::unique_ptr<NameResolver> make_system_name_resolver();

}  // namespace tuvimo::platform
