#pragma once
// Helpers for the built-in service tests: an inline runtime, invocations with a captured answer,
// and a small HTTP server on 127.0.0.1 that answers scripted responses by path.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/ipc/invocation.h"

namespace service_test {

using tuvimo::framework::Json;

class InlineRuntime final : public tuvimo::framework::Runtime {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void spawn_blocking(std::function<void()> work) override { work(); }
  void post_to_main(std::function<void()> work) override { work(); }
};

struct Answer {
  std::mutex mutex;
  std::optional<bool> ok;
  Json value;
  bool done() {
    std::lock_guard lock(mutex);
    return ok.has_value();
  }
};

struct Call {
  tuvimo::framework::Invocation invocation;
  std::shared_ptr<Answer> answer;
};

inline Call make_call(std::string command, Json args = Json::object(), std::string label = "main") {
  auto answer = std::make_shared<Answer>();
  auto responder = std::make_shared<tuvimo::framework::Responder>([answer](bool ok, Json value) {
    std::lock_guard lock(answer->mutex);
    answer->ok = ok;
    answer->value = std::move(value);
  });
  tuvimo::framework::Invocation invocation{std::move(command), args, std::move(label), responder, nullptr};
  return {std::move(invocation), answer};
}

// Answers "HTTP/1.1 …" texts by request path; records every request line it was sent.
class TestHttpServer {
 public:
  using Route = std::function<std::string(const std::string& request)>;
  TestHttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestHttpServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void route(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  void route(const std::string& path, std::string response) {
    route(path, [response](const std::string&) { return response; });
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  static std::string ok(const std::string& body, const std::string& extra_headers = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers +
           "Connection: close\r\n\r\n" + body;
  }
  static std::string redirect(int status, const std::string& location) {
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }

 private:
  void serve() {
    while (!stopping_) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        auto n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // A body announced by Content-Length is read too.
      auto head_end = request.find("\r\n\r\n");
      auto cl = request.find("Content-Length: ");
      if (head_end != std::string::npos && cl != std::string::npos && cl < head_end) {
        std::size_t want = std::stoul(request.substr(cl + 16));
        while (request.size() < head_end + 4 + want) {
          auto n = ::read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
      }
      const std::string line = request.substr(0, request.find("\r\n"));
      const auto first = line.find(' ');
      const std::string path = line.substr(first + 1, line.find(' ', first + 1) - first - 1);
      std::string response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (auto it = routes_.find(path); it != routes_.end()) response = it->second(request);
      }
      std::size_t sent = 0;
      while (sent < response.size()) {
        auto n = ::write(client, response.data() + sent, response.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace service_test
