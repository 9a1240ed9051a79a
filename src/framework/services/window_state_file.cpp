#include "framework/services/window_state_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "framework/json/outside_json.h"

namespace tuvimo::framework::services {
namespace {

// How much of a window must lie on a screen for it to count as reachable there.
constexpr double kVisibleWidth = 64;
constexpr double kVisibleHeight = 32;
constexpr double kLargest = 100'000;

double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

double distance_to(const Area& area, double px, double py) {
  const double dx = std::max({area.x - px, 0.0, px - (area.x + area.width)});
  const double dy = std::max({area.y - py, 0.0, py - (area.y + area.height)});
  return std::hypot(dx, dy);
}

}  // namespace

std::expected<WindowStates, std::string> read_window_states(std::string_view text) {
  auto read = read_outside_json(text);
  if (!read) return std::unexpected(read.error());
  const nlohmann::json& json = *read;
  if (!json.is_object()) return std::unexpected(std::string("not a JSON object"));
  WindowStates states;
  for (const auto& [label, entry] : json.items()) {
    if (!entry.is_object()) continue;
    auto number = [&](const char* key) -> std::optional<double> {
      auto it = entry.find(key);
      if (it == entry.end() || !it->is_number()) return std::nullopt;
      const double v = it->get<double>();
      if (!std::isfinite(v) || std::abs(v) > kLargest) return std::nullopt;
      return v;
    };
    auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
    if (!x || !y || !width || !height || *width < 1 || *height < 1) continue;
    SavedWindowState state{*x, *y, *width, *height, false};
    if (auto m = entry.find("maximized"); m != entry.end() && m->is_boolean()) state.maximized = m->get<bool>();
    states[label] = state;
  }
  return states;
}

std::string write_window_states(const WindowStates& states) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [label, s] : states) {
    json[label] = {{"x", s.x}, {"y", s.y}, {"width", s.width}, {"height", s.height}, {"maximized", s.maximized}};
  }
  return json.dump(2) + "\n";
}

Area keep_on_screens(Area window, const std::vector<Area>& screens) {
  if (screens.empty()) return window;
  const double need_w = std::min(kVisibleWidth, window.width);
  const double need_h = std::min(kVisibleHeight, window.height);
  for (const auto& s : screens) {
    if (overlap(window.x, window.x + window.width, s.x, s.x + s.width) >= need_w &&
        overlap(window.y, window.y + window.height, s.y, s.y + s.height) >= need_h) {
      return window;
    }
  }
  const double cx = window.x + window.width / 2, cy = window.y + window.height / 2;
  const Area* nearest = &screens.front();
  double best = std::numeric_limits<double>::infinity();
  for (const auto& s : screens) {
    const double d = distance_to(s, cx, cy);
    if (d < best) {
      best = d;
      nearest = &s;
    }
  }
  Area placed = window;
  placed.width = std::min(window.width, nearest->width);
  placed.height = std::min(window.height, nearest->height);
  placed.x = std::clamp(window.x, nearest->x, nearest->x + nearest->width - placed.width);
  placed.y = std::clamp(window.y, nearest->y, nearest->y + nearest->height - placed.height);
  return placed;
}

}  // namespace tuvimo::framework::services
