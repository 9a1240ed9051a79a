#pragma once
// TaskbarCallButtons for tests: records installs and every model added or updated, fails a chosen
// number of adds, lets a test press a button and re-create the taskbar entry.

#include <string>
#include <vector>

#include "platform/taskbar_call_buttons.h"

namespace tuvimo::platform::fake {

class FakeTaskbarCallButtons final : public TaskbarCallButtons {
 public:
  bool install(std::string_view window_label, std::function<void(const std::string&)> on_pressed) override {
    installs.emplace_back(window_label);
    pressed_ = std::move(on_pressed);
    return true;
  }
  void press(const std::string& action) {
    if (pressed_) pressed_(action);
  }
  void set_entry_created_listener(std::function<void()> listener) override { created_ = std::move(listener); }
  void recreate_entry() {
    shown.clear();
    if (created_) created_();
  }
  bool has_thumbnail_buttons() const override { return thumbnail_buttons; }
  bool available() override { return reachable; }
  std::expected<void, std::string> add_buttons(std::string_view, const ThumbButtons& buttons) override {
    adds.push_back(buttons);
    if (failing_adds > 0) {
      --failing_adds;
      return std::unexpected(std::string("0x80004005"));
    }
    shown.assign(buttons.begin(), buttons.end());
    return {};
  }
  std::expected<void, std::string> update_buttons(std::string_view, const ThumbButtons& buttons) override {
    updates.push_back(buttons);
    shown.assign(buttons.begin(), buttons.end());
    return {};
  }

  std::vector<std::string> installs;
  std::vector<ThumbButtons> adds, updates;
  std::vector<ThumbButton> shown;  // what the entry holds now
  int failing_adds = 0;
  bool reachable = true;
  bool thumbnail_buttons = true;

 private:
  std::function<void(const std::string&)> pressed_;
  std::function<void()> created_;
};

}  // namespace tuvimo::platform::fake
