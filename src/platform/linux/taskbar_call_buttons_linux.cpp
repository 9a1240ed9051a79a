// Linux task bars have no thumbnail toolbar: the tray menu carries the call controls alone. The
// buttons' models are taken and nothing is shown.

#include "platform/taskbar_call_buttons.h"

namespace tuvimo::platform {
namespace {

class NoTaskbarCallButtons final : public TaskbarCallButtons {
 public:
  bool install(std::string_view, std::function<void(const std::string&)>) override { return false; }
  bool has_thumbnail_buttons() const override { return false; }
};

}  // namespace

std::unique_ptr<TaskbarCallButtons> make_system_taskbar_call_buttons() {
  return std::make_unique<NoTaskbarCallButtons>();
}

}  // namespace tuvimo::platform
