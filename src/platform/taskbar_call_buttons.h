#pragma once
// Call buttons on the main window's taskbar entry (thumbnail toolbar buttons where the desktop has
// them). The call-controls feature decides what they show; start-up only hooks them up.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tuvimo::platform {

// One button as the call controls model it.
struct ThumbButton {
  std::uint32_t id = 0;      // 1 to 4
  std::string icon;          // "mic", "mic-off", "sound", "sound-off", "camera", "camera-off", "hangup"
  std::u16string tooltip;    // at most 259 units
  std::uint32_t flags = 0;   // kThumbButtonEnabled or kThumbButtonHidden
  bool operator==(const ThumbButton&) const = default;
};
inline constexpr std::uint32_t kThumbButtonEnabled = 0;
inline constexpr std::uint32_t kThumbButtonHidden = 0x9;  // disabled and hidden
using ThumbButtons = std::array<ThumbButton, 4>;

class TaskbarCallButtons {
 public:
  virtual ~TaskbarCallButtons() = default;
  // Adds the buttons to the window's taskbar entry as soon as the desktop has created it; a
  // pressed button reports its action id. Installs at most once; false where the desktop has no
  // such buttons.
  virtual bool install(std::string_view window_label, std::function<void(const std::string& action)> on_pressed) = 0;

  // Called on the UI thread whenever the desktop (re-)creates the window's taskbar entry, which
  // then holds no buttons.
  virtual void set_entry_created_listener(std::function<void()> listener) { (void)listener; }
  // False where the desktop has no thumbnail buttons at all (the tray then carries the controls).
  virtual bool has_thumbnail_buttons() const { return true; }
  // False when the desktop's taskbar cannot be reached now.
  virtual bool available() { return true; }
  // The first time, and again after the entry was re-created; the error is the desktop's.
  virtual std::expected<void, std::string> add_buttons(std::string_view window_label, const ThumbButtons& buttons) {
    (void)window_label, (void)buttons;
    return {};
  }
  virtual std::expected<void, std::string> update_buttons(std::string_view window_label, const ThumbButtons& buttons) {
    (void)window_label, (void)buttons;
    return {};
  }
};

std::unique_ptr<TaskbarCallButtons> make_system_taskbar_call_buttons();

}  // namespace tuvimo::platform
