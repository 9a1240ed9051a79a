// getaddrinfo, one query per call.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/name_resolver.h"

namespace tuvimo::platform {

std::string SocketAddress::host_text() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family == Family::V4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
  return text;
}

bool parse_ip_literal(const std::string& text, SocketAddress& out) {
  SocketAddress parsed;
  if (inet_pton(AF_INET, text.c_str(), parsed.bytes.data()) == 1) {
    parsed.family = SocketAddress::Family::V4;
  } else if (inet_pton(AF_INET6, text.c_str(), parsed.bytes.data()) == 1) {
    parsed.family = SocketAddress::Family::V6;
  } else {
    return false;
  }
  parsed.port = out.port;
  out = parsed;
  return true;
}

namespace {

class SystemResolver final : public NameResolver {
 public:
  std::expected<std::vector<SocketAddress>, std::string> resolve(const std::string& host, std::uint16_t port) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
      return std::unexpected(std::string(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc)));
    }
    std::vector<SocketAddress> out;
    for (addrinfo* a = list; a; a = a->ai_next) {
      SocketAddress s;
      if (a->ai_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        std::memcpy(s.bytes.data(), &in->sin_addr, 4);
        s.port = ntohs(in->sin_port);
      } else if (a->ai_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
        s.family = SocketAddress::Family::V6;
        std::memcpy(s.bytes.data(), &in->sin6_addr, 16);
        s.port = ntohs(in->sin6_port);
      } else {
        continue;
      }
      out.push_back(s);
    }
    freeaddrinfo(list);
    return out;
  }
};

}  // namespace

std::unique_ptr<NameResolver> make_system_name_resolver() { return std::make_unique<SystemResolver>(); }

}  // namespace tuvimo::platform
