#pragma once
// An Application and its windows without a display. It records what the code under test asks of
// it: window calls ("<label>.<call>"), "create <label>" and "destroy <label>" in call order,
// emitted events and the exit code. Windows live in a map by label; a destroyed window object
// stays valid until the test ends, as the framework's does until its deferred deletion.

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/application.h"

namespace tuvimo::testing {

using framework::Json;

class FakeApplication;

class FakeWindow final : public framework::Window {
 public:
  FakeWindow(FakeApplication& app, framework::WindowConfig config, std::uint64_t handle)
      : visible(config.visible), app_(app), config_(std::move(config)), title_(config_.title), handle_(handle) {}

  const framework::WindowConfig& config() const { return config_; }
  const std::string& label() const override { return config_.label; }
  void show() override {
    record("show");
    visible = true;
  }
  void hide() override {
    record("hide");
    visible = false;
  }
  void set_focus() override { record("set_focus"); }
  void activate(const std::string& activation_token) override { record("activate " + activation_token); }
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
  framework::Size outer_size() const override { return {config_.width, config_.height}; }
  framework::Size inner_size() const override { return {config_.width, config_.height}; }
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
  std::string url() const override { return config_.url; }
  void navigate(const std::string&) override {}
  std::optional<std::uint64_t> native_handle() const override { return handle_; }

  bool visible;

 private:
  void record(const std::string& call);
  FakeApplication& app_;
  framework::WindowConfig config_;
  std::string title_;
  std::uint64_t handle_;
};

class InlineRuntime final : public framework::Runtime {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void spawn_blocking(std::function<void()> work) override { work(); }
  void post_to_main(std::function<void()> work) override { work(); }
};

class FakeApplication final : public framework::Application {
 public:
  // Runs all work inline, or on the runtime the test hands in.
  FakeApplication() : FakeApplication(inline_runtime_) {}
  explicit FakeApplication(framework::Runtime& runtime) : runtime_(runtime) {
    context_.config.identifier = "com.tuvimo.app";
    context_.config.product_name = "Tuvimo";
  }

  std::vector<std::string> calls;
  std::vector<std::pair<std::string, Json>> emitted;
  std::optional<int> exit_code;
  std::vector<framework::WindowConfig> created;
  std::vector<std::string> destroyed;
  std::optional<std::string> fail_create;
  bool keep_on_destroy = false;  // a destroy that leaves the window in place
  std::vector<std::string> args = {"/usr/bin/tuvimo"};
  std::map<std::string, ServiceCommand> service_commands;  // the plugins' commands, by key

  // A window that exists before the code under test runs (not recorded as created).
  FakeWindow& add_window(const std::string& label) {
    framework::WindowConfig config;
    config.label = label;
    return place(std::move(config));
  }
  void remove_window(const std::string& label) {
    calls.push_back("destroy " + label);
    if (keep_on_destroy) return;
    destroyed.push_back(label);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    gone_.push_back(std::move(it->second));
    windows_.erase(it);
  }
  FakeWindow* fake_window(std::string_view label) { return static_cast<FakeWindow*>(window(label)); }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_) out.push_back(label);
    return out;
  }
  std::vector<std::string> created_labels() const {
    std::vector<std::string> out;
    for (const auto& config : created) out.push_back(config.label);
    return out;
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
    if (windows_.contains(config.label)) {
      return std::unexpected("a window with the label `" + config.label + "` already exists");
    }
    created.push_back(config);
    return &place(config);
  }
  void emit(std::string_view event, Json payload) override { emitted.emplace_back(event, std::move(payload)); }
  void emit_to(std::string_view, std::string_view event, const Json& payload) override {
    emitted.emplace_back(event, payload);
  }
  int listen(std::string_view, EventListener) override { return 1; }
  void unlisten(int) override {}
  void add_service_command(std::string key, ServiceCommand command) override { service_commands[key] = std::move(command); }
  void add_page_script(std::string, std::string) override {}
  void set_new_window_handler(std::function<void(const std::string&)>) override {}
  void observe_window_events(framework::WindowEventHandler) override {}
  void exit(int code) override { exit_code = code; }
  [[noreturn]] void run(framework::RunEventHandler) override { std::abort(); }

 private:
  FakeWindow& place(framework::WindowConfig config) {
    auto& slot = windows_[config.label];
    slot = std::make_unique<FakeWindow>(*this, std::move(config), next_handle_++);
    return *slot;
  }

  InlineRuntime inline_runtime_;
  framework::Runtime& runtime_;
  framework::AppContext context_;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
  std::vector<std::unique_ptr<FakeWindow>> gone_;
  std::uint64_t next_handle_ = 0x400001;
};

inline void FakeWindow::destroy() { app_.remove_window(config_.label); }
inline void FakeWindow::record(const std::string& call) { app_.calls.push_back(config_.label + "." + call); }

}  // namespace tuvimo::testing
