#pragma once
// Call buttons on the main window's taskbar entry (thumbnail toolbar buttons where the desktop has
// them). The call-controls feature decides what they show; start-up only hooks them up.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tuvimo::platform {

class TaskbarCallButtons {
 public:
  virtual ~TaskbarCallButtons() = default;
  // Adds the buttons to the window's taskbar entry as soon as the desktop has created it; a
  // pressed button reports its action id. Installs at most once; false where the desktop has no
  // such buttons.
  virtual bool install(std::string_view window_label, std::function<void(const std::string& action)> on_pressed) = 0;
};

std::unique_ptr<TaskbarCallButtons> make_system_taskbar_call_buttons();

}  // namespace tuvimo::platform
