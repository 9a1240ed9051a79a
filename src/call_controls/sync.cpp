#include "call_controls/sync.h"

#include <array>
#include <charconv>

namespace tuvimo::call_controls {
namespace {

using platform::MenuHandle;

std::string signature(const std::string& default_text, const std::string& selected,
                      std::span<const AudioDevice> devices) {
  // Lengths before texts keep any two different inputs apart.
  std::string out = std::to_string(default_text.size()) + ":" + default_text + "|" +
                    std::to_string(selected.size()) + ":" + selected + "|";
  for (const auto& d : devices) {
    out += std::to_string(d.id.size()) + ":" + d.id + "," + std::to_string(d.label.size()) + ":" + d.label + ";";
  }
  return out;
}

// The menu update of a sync, with the handles' lock held.
void update_menu(const CallControlsState& state, CallControlsRuntime& h, DeviceMenuIds& ids) {
  if (!h.tray) return;
  platform::Tray& tray = *h.tray;
  const CallControlLabels& l = state.labels;
  const std::string default_text = label_or(l.default_device, "Как в системе");
  (void)tray.set_text(h.input_device_submenu, label_or(l.input_device, "Микрофон"));
  (void)tray.set_text(h.output_device_submenu, label_or(l.output_device, "Устройство вывода"));

  auto rebuild = [&](std::string& marker, MenuHandle submenu, std::string_view kind,
                     const std::vector<AudioDevice>& devices, const std::string& selected,
                     std::vector<std::string> DeviceMenuIds::*list) {
    std::string sig = signature(default_text, selected, devices);
    if (sig == marker) return;
    auto built = build_device_submenu(tray, submenu, kind, devices, selected, default_text);
    {
      std::lock_guard lock(ids.mutex);
      (ids.*list).swap(built);
    }
    marker = std::move(sig);
  };
  rebuild(h.input_device_marker, h.input_device_submenu, "input", state.input_devices, state.selected_input,
          &DeviceMenuIds::inputs);
  rebuild(h.output_device_marker, h.output_device_submenu, "output", state.output_devices, state.selected_output,
          &DeviceMenuIds::outputs);
  (void)tray.set_enabled(h.input_device_submenu, !state.input_devices.empty());
  (void)tray.set_enabled(h.output_device_submenu, !state.output_devices.empty());

  (void)tray.set_text(h.show, label_or(l.show, "Показать Tuvimo"));
  (void)tray.set_text(h.mute, state.mic_muted ? label_or(l.unmute, "Включить микрофон")
                                              : label_or(l.mute, "Выключить микрофон"));
  (void)tray.set_text(h.deafen, state.deafened ? label_or(l.undeafen, "Включить звук")
                                               : label_or(l.deafen, "Выключить звук"));
  (void)tray.set_text(h.camera, state.camera_on ? label_or(l.camera_off, "Выключить камеру")
                                                : label_or(l.camera_on, "Включить камеру"));
  (void)tray.set_text(h.leave, label_or(l.leave_call, "Покинуть звонок"));
  (void)tray.set_text(h.quit, label_or(l.quit, "Выход"));

  (void)tray.set_checked(h.mute, state.mic_muted);
  (void)tray.set_checked(h.deafen, state.deafened);
  (void)tray.set_checked(h.camera, state.camera_on);
  for (MenuHandle entry : {h.mute, h.deafen, h.camera, h.leave}) (void)tray.set_enabled(entry, state.in_call);

  (void)tray.set_text(h.settings, label_or(l.settings, "Настройки"));
  (void)tray.set_text(h.status_submenu, label_or(l.status, "Статус"));
  const std::array<std::pair<std::string_view, std::string>, 4> statuses{{
      {"online", label_or(l.status_online, "В сети")},
      {"idle", label_or(l.status_idle, "Неактивен")},
      {"dnd", label_or(l.status_dnd, "Не беспокоить")},
      {"invisible", label_or(l.status_invisible, "Невидимый")},
  }};
  for (std::size_t i = 0; i < statuses.size() && i < h.status_items.size(); ++i) {
    (void)tray.set_text(h.status_items[i], statuses[i].second);
    (void)tray.set_checked(h.status_items[i], state.presence == statuses[i].first);
  }
}

}  // namespace

std::vector<std::string> build_device_submenu(platform::Tray& tray, MenuHandle submenu, std::string_view kind,
                                              std::span<const AudioDevice> devices, const std::string& selected,
                                              const std::string& default_text) {
  std::vector<std::string> ids{""};
  std::vector<MenuHandle> entries;
  const std::string prefix = std::string(kind) + "-device:";
  if (auto made = tray.create_check_item(prefix + "0", default_text, true, selected.empty())) entries.push_back(*made);
  if (!devices.empty()) {
    if (auto made = tray.create_separator()) entries.push_back(*made);
  }
  for (const AudioDevice& device : devices) {
    if (ids.size() > kMaxDeviceEntries) break;
    if (device.id.empty() || device.id == "default") continue;
    ids.push_back(device.id);
    std::string text = first_scalars(device.label, 60);
    if (!has_visible_text(text)) text = first_scalars(device.id, 12);
    if (auto made = tray.create_check_item(prefix + std::to_string(ids.size() - 1), std::move(text), true,
                                           selected == device.id)) {
      entries.push_back(*made);
    }
  }
  // The old entries go as the new ones take their place.
  (void)tray.set_submenu_entries(submenu, entries);
  return ids;
}

void sync_call_controls(const CallControlsState& state, SyncTargets targets) {
  {
    std::lock_guard lock(targets.handles.mutex);
    if (targets.handles.runtime) update_menu(state, *targets.handles.runtime, targets.ids);
  }
  if (targets.tray && targets.tray->icon(kTrayIconId)) {
    (void)targets.tray->set_tooltip(kTrayIconId, state.in_call ? "Tuvimo — " + label_or(state.labels.in_call, "в звонке")
                                                               : std::string("Tuvimo"));
  }
  {
    std::lock_guard lock(targets.last.mutex);
    targets.last.state = state;
  }
  if (targets.refresh_taskbar) targets.refresh_taskbar(state);
}

std::optional<std::string> device_selection(DeviceMenuIds& ids, std::string_view kind, std::string_view number) {
  std::string_view digits = number;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  std::string id;
  {
    std::lock_guard lock(ids.mutex);
    const auto& list = kind == "input" ? ids.inputs : ids.outputs;
    if (n >= list.size()) return std::nullopt;
    id = list[n];
  }
  return "select-" + std::string(kind) + "-device:" + id;
}

}  // namespace tuvimo::call_controls
