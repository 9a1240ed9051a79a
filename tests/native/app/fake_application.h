#pragma once
// An Application and its windows without a display, for the extra-window features: windows live
// in a map by label, destroying one removes it at once, and creating one can be made to fail.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/application.h"

namespace tuvimo::testing {

using framework::Json;

class FakeApplication;

class FakeWindow final : public framework::Window {
 public:
  FakeWindow(FakeApplication& app, framework::WindowConfig config, std::uint64_t handle)
      : app_(app), config_(std::move(config)), handle_(handle), visible_(config_.visible) {}

  const framework::WindowConfig& config() const { return config_; }
  const std::string& label() const override { return config_.label; }
  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  void set_focus() override {}
  void minimize() override {}
  void unminimize() override {}
  void maximize() override {}
  void unmaximize() override {}
  bool is_visible() const override { return visible_; }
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
  void set_title(const std::string&) override {}
  std::string title() const override { return config_.title; }
  void request_attention() override {}
  void start_dragging() override {}
  void close() override {}
  void destroy() override;
  std::string url() const override { return config_.url; }
  void navigate(const std::string&) override {}
  std::optional<std::uint64_t> native_handle() const override { return handle_; }

 private:
  FakeApplication& app_;
  framework::WindowConfig config_;
  std::uint64_t handle_;
  bool visible_;
};

class FakeApplication final : public framework::Application {
 public:
  explicit FakeApplication(framework::Runtime& runtime) : runtime_(runtime) {}

  const framework::AppContext& context() const override { return context_; }
  framework::Runtime& runtime() override { return runtime_; }
  const std::vector<std::string>& arguments() const override { return arguments_; }

  framework::Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  FakeWindow* fake_window(std::string_view label) { return static_cast<FakeWindow*>(window(label)); }
  std::vector<framework::Window*> windows() override {
    std::vector<framework::Window*> out;
    for (auto& [label, w] : windows_) out.push_back(w.get());
    return out;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (auto& [label, w] : windows_) out.push_back(label);
    return out;
  }
  std::expected<framework::Window*, std::string> create_window(const framework::WindowConfig& config) override {
    if (fail_create) return std::unexpected(*fail_create);
    if (windows_.contains(config.label)) return std::unexpected("a window with the label `" + config.label + "` already exists");
    auto made = std::make_unique<FakeWindow>(*this, config, next_handle_++);
    auto* raw = made.get();
    windows_[config.label] = std::move(made);
    created.push_back(config.label);
    return raw;
  }
  void remove(const std::string& label) {
    if (keep_on_destroy) return;
    destroyed.push_back(label);
    // The window object stays valid until the test ends, as the framework's does until its
    // deferred deletion.
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    graveyard_.push_back(std::move(it->second));
    windows_.erase(it);
  }

  void emit(std::string_view, const Json&) override {}
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  int listen(std::string_view, EventListener) override { return 0; }
  void unlisten(int) override {}
  void add_service_command(std::string, ServiceCommand) override {}
  void add_page_script(std::string, std::string) override {}
  void set_new_window_handler(std::function<void(const std::string&)>) override {}
  void observe_window_events(framework::WindowEventHandler) override {}
  void exit(int) override {}
  [[noreturn]] void run(framework::RunEventHandler) override { std::abort(); }

  std::optional<std::string> fail_create;
  bool keep_on_destroy = false;  // a destroy that leaves the window in place
  std::vector<std::string> created, destroyed;

 private:
  framework::Runtime& runtime_;
  framework::AppContext context_;
  std::vector<std::string> arguments_;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
  std::vector<std::unique_ptr<FakeWindow>> graveyard_;
  std::uint64_t next_handle_ = 0x400001;
};

inline void FakeWindow::destroy() { app_.remove(config_.label); }

}  // namespace tuvimo::testing
