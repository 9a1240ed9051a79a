#include "framework/core_services/monitors.h"

#include <QGuiApplication>
#include <QScreen>

namespace tuvimo::framework {
namespace {

Json describe(const QScreen* screen) {
  if (!screen) return nullptr;
  const double s = screen->devicePixelRatio();
  const QRect g = screen->geometry();
  const QRect a = screen->availableGeometry();
  auto rect = [s](const QRect& r) {
    return Json{{"position", {{"x", std::lround(r.x() * s)}, {"y", std::lround(r.y() * s)}}},
                {"size", {{"width", std::lround(r.width() * s)}, {"height", std::lround(r.height() * s)}}}};
  };
  Json out = rect(g);
  out["name"] = screen->name().toStdString();
  out["scaleFactor"] = s;
  out["workArea"] = rect(a);
  return out;
}

}  // namespace

Json monitor_of(const Window& window) {
  const Position p = window.outer_position();
  const Size size = window.outer_size();
  const double scale = window.scale_factor() > 0 ? window.scale_factor() : 1.0;
  const QPoint centre(static_cast<int>((p.x + size.width / 2) / scale), static_cast<int>((p.y + size.height / 2) / scale));
  const QScreen* screen = QGuiApplication::screenAt(centre);
  return describe(screen ? screen : QGuiApplication::primaryScreen());
}

Json primary_monitor() { return describe(QGuiApplication::primaryScreen()); }

Json monitor_at(double x, double y) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    const double s = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    if (x >= g.x() * s && x < (g.x() + g.width()) * s && y >= g.y() * s && y < (g.y() + g.height()) * s) {
      return describe(screen);
    }
  }
  return nullptr;
}

Json available_monitors() {
  Json list = Json::array();
  for (const QScreen* screen : QGuiApplication::screens()) list.push_back(describe(screen));
  return list;
}

}  // namespace tuvimo::framework
