#include "app/tray/tray_menu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/window_events.h"
#include "call_controls/sync.h"

namespace tuvimo::app::tray {
namespace {

using platform::MenuHandle;

using call_controls::kCallControlEvent;

struct ItemAction {
  std::string_view id;
  std::string_view action;
};

// Items that only hand their action to the web client.
constexpr std::array<ItemAction, 8> kEventItems{{
    {"mute", "toggle-mute"},
    {"deafen", "toggle-deafen"},
    {"camera", "toggle-camera"},
    {"leave", "leave-call"},
    {"status-online", "set-status-online"},
    {"status-idle", "set-status-idle"},
    {"status-dnd", "set-status-dnd"},
    {"status-invisible", "set-status-invisible"},
}};

}  // namespace

std::expected<TrayMenu, std::string> build_tray_menu(platform::Tray& tray) {
  TrayMenu out;
  auto& h = out.handles;
  h.tray = &tray;
  h.input_device_marker = "-";
  h.output_device_marker = "-";

  auto take = [](std::expected<MenuHandle, std::string> made, MenuHandle& into) -> std::expected<void, std::string> {
    if (!made) return std::unexpected(made.error());
    into = *made;
    return {};
  };
  // Each step stops the build at its first failure.
  std::expected<void, std::string> step;
  auto run = [&](auto&& make) {
    if (step) step = make();
  };
  run([&] { return take(tray.create_item("show", "Показать Tuvimo", true), h.show); });
  run([&] { return take(tray.create_check_item("mute", "Микрофон", false, false), h.mute); });
  run([&] { return take(tray.create_check_item("deafen", "Звук", false, false), h.deafen); });
  run([&] { return take(tray.create_check_item("camera", "Камера", false, false), h.camera); });
  run([&] { return take(tray.create_item("leave", "Покинуть звонок", false), h.leave); });
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kStatuses{{
      {"status-online", "В сети"},
      {"status-idle", "Неактивен"},
      {"status-dnd", "Не беспокоить"},
      {"status-invisible", "Невидимый"},
  }};
  for (const auto& [id, label] : kStatuses) {
    run([&] {
      MenuHandle item = 0;
      auto made = take(tray.create_check_item(std::string(id), std::string(label), true, false), item);
      if (made) h.status_items.push_back(item);
      return made;
    });
  }
  run([&] { return take(tray.create_submenu("Статус", true, h.status_items), h.status_submenu); });
  run([&] { return take(tray.create_submenu("Микрофон", true, {}), h.input_device_submenu); });
  run([&] { return take(tray.create_submenu("Устройство вывода", true, {}), h.output_device_submenu); });
  run([&] { return take(tray.create_item("settings", "Настройки", true), h.settings); });
  run([&] { return take(tray.create_item("quit", "Выход", true), h.quit); });
  std::array<MenuHandle, 3> separators{};
  for (auto& separator : separators) {
    run([&] { return take(tray.create_separator(), separator); });
  }
  if (!step) return std::unexpected(step.error());

  const std::array<MenuHandle, 13> entries{
      h.show,     separators[0], h.mute,   h.deafen,      h.camera,  h.leave, h.input_device_submenu,
      h.output_device_submenu, separators[1], h.status_submenu, h.settings, separators[2], h.quit};
  auto menu = tray.create_menu(entries);
  if (!menu) return std::unexpected(menu.error());
  out.menu = *menu;
  return out;
}

std::expected<void, std::string> build_tray_icon(platform::Tray& tray, MenuHandle menu, framework::Application& app) {
  platform::TrayIconSpec spec;
  spec.id = std::string(kTrayIconId);
  spec.image = tray_icon_image();
  spec.tooltip = std::string(kTrayTooltip);
  spec.menu = menu;
  spec.menu_on_left_click = false;
  spec.on_icon_event = [&app](const platform::TrayIconEvent& event) { on_tray_icon_event(app, event); };
  tray.set_menu_listener([&app](const std::string& id) { on_tray_menu_event(app, id); });
  return tray.create_icon(std::move(spec));
}

void on_tray_menu_event(framework::Application& app, std::string_view id) {
  if (id == "show") {
    show_main_window(app);
  } else if (id == "quit") {
    app.exit(0);
  } else if (id == "settings") {
    show_main_window(app);
    app.emit(kCallControlEvent, "open-settings");
  } else {
    for (const auto& item : kEventItems) {
      if (item.id == id) {
        app.emit(kCallControlEvent, std::string(item.action));
        return;
      }
    }
    for (std::string_view kind : {std::string_view("input"), std::string_view("output")}) {
      const std::string prefix = std::string(kind) + "-device:";
      if (id.starts_with(prefix)) {
        if (auto action = call_controls::device_selection(call_controls::device_menu_ids(), kind,
                                                          id.substr(prefix.size()))) {
          app.emit(kCallControlEvent, *action);
        }
        return;
      }
    }
  }
}

void on_tray_icon_event(framework::Application& app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEventKind::Click && event.button == platform::TrayButton::Left &&
      event.state == platform::TrayButtonState::Up) {
    show_main_window(app);
  }
}

platform::TrayImage tray_icon_image() {
  constexpr int kSize = 32;
  constexpr int kSamples = 4;  // per axis, for smooth edges
  platform::TrayImage image{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};

  // Coverage of each shape at a point; the shapes are drawn back to front.
  auto rounded_square = [](double x, double y) {
    constexpr double kHalf = 15.0, kRadius = 7.0, kCentre = 16.0;
    const double dx = std::max(std::abs(x - kCentre) - (kHalf - kRadius), 0.0);
    const double dy = std::max(std::abs(y - kCentre) - (kHalf - kRadius), 0.0);
    return dx * dx + dy * dy <= kRadius * kRadius;
  };
  auto white_mark = [](double x, double y) {
    const double dx = x - 16.0, dy = y - 16.0;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r <= 2.6) return true;  // the dot
    // Arcs opening left and right, within 50 degrees of the horizontal.
    if (std::abs(dy) > std::abs(dx) * std::tan(50.0 * 3.14159265358979 / 180.0)) return false;
    return std::abs(r - 6.5) <= 1.1 || std::abs(r - 11.0) <= 1.1;
  };

  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      int square = 0, mark = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          if (rounded_square(x, y)) {
            ++square;
            if (white_mark(x, y)) ++mark;
          }
        }
      }
      constexpr int kAll = kSamples * kSamples;
      if (!square) continue;
      // Blue #2F6BFF under white, blended by the mark's share of the covered samples.
      const double white = static_cast<double>(mark) / square;
      auto channel = [white](int blue_value) {
        return static_cast<std::uint8_t>(std::lround(blue_value + (255 - blue_value) * white));
      };
      std::uint8_t* p = &image.rgba[(py * kSize + px) * 4];
      p[0] = channel(0x2F);
      p[1] = channel(0x6B);
      p[2] = channel(0xFF);
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * square / kAll));
    }
  }
  return image;
}

}  // namespace tuvimo::app::tray
