#pragma once
// Invocations with a recording responder, and a runtime that queues its work so a test decides
// when tasks and blocking work run.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/ipc/invocation.h"

namespace tuvimo::app::commands::testing {

using framework::Json;

struct Answer {
  bool ok = false;
  Json value;
};

struct Call {
  framework::Invocation invocation;
  std::shared_ptr<std::optional<Answer>> answer = std::make_shared<std::optional<Answer>>();
};

inline Call make_call(std::string command, std::variant<Json, std::vector<std::uint8_t>> body = Json::object(),
                      std::string window_label = "main") {
  Call call;
  call.invocation.command = std::move(command);
  call.invocation.body = std::move(body);
  call.invocation.window_label = std::move(window_label);
  auto answer = call.answer;
  call.invocation.responder = std::make_shared<framework::Responder>(
      [answer](bool ok, Json value) { *answer = Answer{ok, std::move(value)}; });
  return call;
}

class QueueRuntime final : public framework::Runtime {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void spawn_blocking(std::function<void()> work) override { blocking.push_back(std::move(work)); }
  void post_to_main(std::function<void()> work) override { main.push_back(std::move(work)); }

  static void drain(std::deque<std::function<void()>>& queue) {
    while (!queue.empty()) {
      auto next = std::move(queue.front());
      queue.pop_front();
      next();
    }
  }
  void run_tasks() { drain(tasks); }
  void run_blocking() { drain(blocking); }
  void run_all() {
    while (!tasks.empty() || !blocking.empty() || !main.empty()) {
      drain(tasks);
      drain(blocking);
      drain(main);
    }
  }

  std::deque<std::function<void()>> tasks, blocking, main;
};

class FakeChannel final : public framework::Channel {
 public:
  explicit FakeChannel(std::uint32_t id) : id_(id) {}
  std::uint32_t id() const override { return id_; }
  bool send_json(const Json&) override { return true; }
  bool send_bytes(std::span<const std::uint8_t>) override { return true; }
  void close() override {}
  void on_reply(std::function<void(std::string_view)> handler) override { reply = std::move(handler); }
  // What the page's replies on the channel reach.
  std::function<void(std::string_view)> reply;

 private:
  std::uint32_t id_;
};

}  // namespace tuvimo::app::commands::testing
