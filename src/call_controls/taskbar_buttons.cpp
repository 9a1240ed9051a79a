#include "call_controls/taskbar_buttons.h"

#include <cstdio>

namespace tuvimo::call_controls {
namespace {

constexpr std::string_view kWindow = "main";
constexpr std::size_t kTooltipUnits = 259;  // of the desktop's 260-unit field

void log_line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

platform::ThumbButton button(std::uint32_t id, std::string icon, const std::string& tooltip, bool in_call) {
  return {id, std::move(icon), utf16_prefix(tooltip, kTooltipUnits),
          in_call ? platform::kThumbButtonEnabled : platform::kThumbButtonHidden};
}

}  // namespace

platform::ThumbButtons taskbar_buttons_for(const CallControlsState& s) {
  const CallControlLabels& l = s.labels;
  return {
      button(1, s.mic_muted ? "mic-off" : "mic",
             s.mic_muted ? label_or(l.unmute, "Включить микрофон") : label_or(l.mute, "Выключить микрофон"), s.in_call),
      button(2, s.deafened ? "sound-off" : "sound",
             s.deafened ? label_or(l.undeafen, "Включить звук") : label_or(l.deafen, "Выключить звук"), s.in_call),
      button(3, s.camera_on ? "camera" : "camera-off",
             s.camera_on ? label_or(l.camera_off, "Выключить камеру") : label_or(l.camera_on, "Включить камеру"),
             s.in_call),
      button(4, "hangup", label_or(l.leave_call, "Покинуть звонок"), s.in_call),
  };
}

std::string_view taskbar_button_action(std::uint32_t id) {
  switch (id) {
    case 1: return "toggle-mute";
    case 2: return "toggle-deafen";
    case 3: return "toggle-camera";
    case 4: return "leave-call";
    default: return "";
  }
}

void TaskbarButtons::watch_entry() {
  taskbar_.set_entry_created_listener([this] { on_entry_created(); });
}

void TaskbarButtons::apply(const CallControlsState& state) {
  // Hidden buttons are never the first ones added; a desktop without such buttons gets none.
  if ((!added_ && !state.in_call) || !taskbar_.has_thumbnail_buttons()) return;
  const platform::ThumbButtons buttons = taskbar_buttons_for(state);
  if (!taskbar_.available()) {
    log_line("[CallControls] Панель задач недоступна — кнопок в миниатюре не будет");
    return;
  }
  if (added_) {
    if (auto updated = taskbar_.update_buttons(kWindow, buttons); !updated) {
      log_line("[CallControls] Не удалось обновить кнопки миниатюры: " + updated.error());
    }
    return;
  }
  if (auto made = taskbar_.add_buttons(kWindow, buttons); !made) {
    log_line("[CallControls] Не удалось обновить кнопки миниатюры: " + made.error());
    retry(state);
    return;
  }
  added_ = true;
  retries_ = 0;
  log_line("[CallControls] Кнопки в превью окна добавлены");
}

void TaskbarButtons::retry(const CallControlsState& state) {
  if (retries_.fetch_add(1) >= kMaxTaskbarRetries || !schedule_) return;
  schedule_(kTaskbarRetryDelay, [this, state] { apply(state); });
}

void TaskbarButtons::on_entry_created() {
  added_ = false;
  retries_ = 0;
  std::optional<CallControlsState> last;
  {
    std::lock_guard lock(last_.mutex);
    last = last_.state;
  }
  if (last) apply(*last);
}

}  // namespace tuvimo::call_controls
