#pragma once
// An application and windows that record what the start-up and window-event code asks of them.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/application.h"

namespace tuvimo::app::testing {

using framework::Json;

class FakeApplication;

class FakeWindow final : public framework::Window {
 public:
  FakeWindow(FakeApplication& app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override {
    record("show");
    visible = true;
  }
  void hide() override {
    record("hide");
    visible = false;
  }
  void set_focus() override { record("set_focus"); }
  void minimize() override { record("minimize"); }
  void unminimize() override { record("unminimize"); }
  void maximize() override {}
  void unmaximize() override {}
  bool is_visible() const override { return visible; }
  bool is_minimized() const override { return false; }
  bool is_maximized() const override { return false; }
  bool is_focused() const override { return false; }
  double scale_factor() const override { return 1; }
  framework::Position outer_position() const override { return {}; }
  framework::Position inner_position() const override { return {}; }
  framework::Size outer_size() const override { return {}; }
  framework::Size inner_size() const override { return {}; }
  void set_position(framework::Position) override {}
  void set_size(framework::Size) override {}
  void set_title(const std::string& t) override {
    record("set_title " + t);
    title_ = t;
  }
  std::string title() const override { return title_; }
  void request_attention() override {}
  void start_dragging() override {}
  void close() override { record("close"); }
  void destroy() override;
  std::string url() const override { return {}; }
  void navigate(const std::string&) override {}

  bool visible = true;

 private:
  void record(const std::string& call);
  FakeApplication& app_;
  std::string label_;
  std::string title_;
};

class InlineRuntime final : public framework::Runtime {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void spawn_blocking(std::function<void()> work) override { work(); }
  void post_to_main(std::function<void()> work) override { work(); }
};

class FakeApplication final : public framework::Application {
 public:
  FakeApplication() {
    context_.config.identifier = "com.tuvimo.app";
    context_.config.product_name = "Tuvimo";
  }

  // "<label>.<call>" for window calls, "create <label>" and "destroy <label>", in call order.
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, Json>> emitted;
  std::optional<int> exit_code;
  std::vector<framework::WindowConfig> created;
  std::optional<std::string> fail_create;
  std::vector<std::string> args = {"/usr/bin/tuvimo"};

  FakeWindow& add_window(const std::string& label) {
    auto& slot = windows_[label];
    slot = std::make_unique<FakeWindow>(*this, label);
    return *slot;
  }
  void remove_window(const std::string& label) {
    calls.push_back("destroy " + label);
    gone_.push_back(std::move(windows_[label]));
    windows_.erase(label);
  }

  const framework::AppContext& context() const override { return context_; }
  framework::Runtime& runtime() override { return runtime_; }
  const std::vector<std::string>& arguments() const override { return args; }
  framework::Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  std::vector<framework::Window*> windows() override {
    std::vector<framework::Window*> out;
    for (auto& [label, w] : windows_) out.push_back(w.get());
    return out;
  }
  std::expected<framework::Window*, std::string> create_window(const framework::WindowConfig& config) override {
    calls.push_back("create " + config.label);
    if (fail_create) return std::unexpected(*fail_create);
    created.push_back(config);
    return &add_window(config.label);
  }
  void emit(std::string_view event, const Json& payload) override { emitted.emplace_back(event, payload); }
  void emit_to(std::string_view, std::string_view event, const Json& payload) override {
    emitted.emplace_back(event, payload);
  }
  int listen(std::string_view, EventListener) override { return 1; }
  void unlisten(int) override {}
  void add_service_command(std::string, ServiceCommand) override {}
  void add_page_script(std::string, std::string) override {}
  void set_new_window_handler(std::function<void(const std::string&)>) override {}
  void observe_window_events(framework::WindowEventHandler) override {}
  void exit(int code) override { exit_code = code; }
  [[noreturn]] void run(framework::RunEventHandler) override { std::abort(); }

 private:
  framework::AppContext context_;
  InlineRuntime runtime_;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
  std::vector<std::unique_ptr<FakeWindow>> gone_;
};

inline void FakeWindow::destroy() { app_.remove_window(label_); }
inline void FakeWindow::record(const std::string& call) { app_.calls.push_back(label_ + "." + call); }

}  // namespace tuvimo::app::testing
