#pragma once
// TaskbarCallButtons for tests: records installs and lets a test press a button.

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
  std::vector<std::string> installs;

 private:
  std::function<void(const std::string&)> pressed_;
};

}  // namespace tuvimo::platform::fake
