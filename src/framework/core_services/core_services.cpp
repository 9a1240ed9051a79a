#include "framework/core_services/core_services.h"

#include <QGuiApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include "framework/core_services/monitors.h"
#include "platform/taskbar_badge.h"

namespace tuvimo::framework {
namespace {

Json position_json(Position p) { return {{"x", std::lround(p.x)}, {"y", std::lround(p.y)}}; }
Json size_json(Size s) { return {{"width", std::lround(s.width)}, {"height", std::lround(s.height)}}; }

std::string label_of(const Invocation& inv, const Json& args) {
  auto it = args.find("label");
  if (it != args.end() && it->is_string()) return it->get<std::string>();
  return inv.window_label;
}

double number_or(const Json& args, const char* key, double fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_number() ? it->get<double>() : fallback;
}

// One window command: finds the window by label and answers what `body` returns.
using WindowBody = std::function<std::expected<Json, std::string>(Window&, const Json& args)>;

void window_command(Application& app, const std::string& key, WindowBody body) {
  app.add_service_command(key, [&app, body = std::move(body)](Invocation& inv, const Json& args) {
    Window* w = app.window(label_of(inv, args));
    if (!w) {
      (void)inv.responder->reject("window not found");
      return;
    }
    (void)inv.responder->reply(body(*w, args));
  });
}

WindowBody action(void (Window::*op)()) {
  return [op](Window& w, const Json&) -> std::expected<Json, std::string> {
    (w.*op)();
    return nullptr;
  };
}

// Qt's edges for a resize direction's name; none for an unknown name.
std::optional<Qt::Edges> resize_edges(const std::string& direction) {
  static const std::pair<const char*, Qt::Edges> kDirections[] = {
      {"East", Qt::RightEdge},
      {"West", Qt::LeftEdge},
      {"North", Qt::TopEdge},
      {"South", Qt::BottomEdge},
      {"NorthEast", Qt::TopEdge | Qt::RightEdge},
      {"NorthWest", Qt::TopEdge | Qt::LeftEdge},
      {"SouthEast", Qt::BottomEdge | Qt::RightEdge},
      {"SouthWest", Qt::BottomEdge | Qt::LeftEdge},
  };
  for (const auto& [name, edges] : kDirections) {
    if (direction == name) return edges;
  }
  return std::nullopt;
}

WindowBody query(bool (Window::*op)() const) {
  return [op](Window& w, const Json&) -> std::expected<Json, std::string> { return (w.*op)(); };
}

// Positions and sizes arrive as {"type": "Logical"|"Physical", "data": {…}} or as plain objects.
std::pair<bool, Json> unwrap_dimension(const Json& value) {
  if (value.is_object() && value.contains("data")) {
    return {value.value("type", "Logical") == "Physical", value["data"]};
  }
  return {false, value};
}

void install_window_commands(Application& app) {
  const std::string w = "plugin:window|";
  window_command(app, w + "show", action(&Window::show));
  window_command(app, w + "hide", action(&Window::hide));
  window_command(app, w + "set_focus", action(&Window::set_focus));
  window_command(app, w + "minimize", action(&Window::minimize));
  window_command(app, w + "unminimize", action(&Window::unminimize));
  window_command(app, w + "maximize", action(&Window::maximize));
  window_command(app, w + "unmaximize", action(&Window::unmaximize));
  window_command(app, w + "close", action(&Window::close));
  window_command(app, w + "destroy", action(&Window::destroy));
  window_command(app, w + "start_dragging", action(&Window::start_dragging));
  window_command(app, w + "start_resize_dragging", [](Window& win, const Json& args) -> std::expected<Json, std::string> {
    const Json value = args.value("value", Json());
    auto edges = value.is_string() ? resize_edges(value.get<std::string>()) : std::nullopt;
    if (!edges) return std::unexpected(std::string("invalid args `value` for command `start_resize_dragging`"));
    auto* widget = dynamic_cast<QWidget*>(&win);
    if (QWindow* handle = widget ? widget->windowHandle() : nullptr) handle->startSystemResize(*edges);
    return nullptr;
  });
  window_command(app, w + "toggle_maximize", [](Window& win, const Json&) -> std::expected<Json, std::string> {
    if (win.is_maximized()) win.unmaximize(); else win.maximize();
    return nullptr;
  });
  window_command(app, w + "internal_toggle_maximize", [](Window& win, const Json&) -> std::expected<Json, std::string> {
    if (win.is_maximized()) win.unmaximize(); else win.maximize();
    return nullptr;
  });
  window_command(app, w + "is_maximized", query(&Window::is_maximized));
  window_command(app, w + "is_minimized", query(&Window::is_minimized));
  window_command(app, w + "is_visible", query(&Window::is_visible));
  window_command(app, w + "is_focused", query(&Window::is_focused));
  window_command(app, w + "scale_factor", [](Window& win, const Json&) -> std::expected<Json, std::string> {
    return win.scale_factor();
  });
  window_command(app, w + "inner_position", [](Window& win, const Json&) -> std::expected<Json, std::string> {
    return position_json(win.inner_position());
  });
  window_command(app, w + "outer_position", [](Window& win, const Json&) -> std::expected<Json, std::string> {
    return position_json(win.outer_position());
  });
  window_command(app, w + "inner_size", [](Window& win, const Json&) -> std::expected<Json, std::string> {
    return size_json(win.inner_size());
  });
  window_command(app, w + "outer_size", [](Window& win, const Json&) -> std::expected<Json, std::string> {
    return size_json(win.outer_size());
  });
  window_command(app, w + "title", [](Window& win, const Json&) -> std::expected<Json, std::string> {
    return win.title();
  });
  window_command(app, w + "set_title", [](Window& win, const Json& args) -> std::expected<Json, std::string> {
    auto it = args.find("value");
    if (it == args.end() || !it->is_string()) return std::unexpected(std::string("invalid args `value` for command `set_title`"));
    win.set_title(it->get<std::string>());
    return nullptr;
  });
  window_command(app, w + "set_position", [](Window& win, const Json& args) -> std::expected<Json, std::string> {
    auto [physical, data] = unwrap_dimension(args.value("value", Json()));
    if (!data.is_object()) return std::unexpected(std::string("invalid args `value` for command `set_position`"));
    const double scale = physical ? win.scale_factor() : 1.0;
    win.set_position({number_or(data, "x", 0) / scale, number_or(data, "y", 0) / scale});
    return nullptr;
  });
  window_command(app, w + "set_size", [](Window& win, const Json& args) -> std::expected<Json, std::string> {
    auto [physical, data] = unwrap_dimension(args.value("value", Json()));
    if (!data.is_object()) return std::unexpected(std::string("invalid args `value` for command `set_size`"));
    const double scale = physical ? win.scale_factor() : 1.0;
    win.set_size({number_or(data, "width", 0) / scale, number_or(data, "height", 0) / scale});
    return nullptr;
  });
  window_command(app, w + "request_user_attention", [](Window& win, const Json& args) -> std::expected<Json, std::string> {
    if (!args.value("value", Json()).is_null()) win.request_attention();
    return nullptr;
  });
  // The count on the launcher entry; null or 0 hides it.
  window_command(app, w + "set_badge_count", [](Window&, const Json& args) -> std::expected<Json, std::string> {
    static const auto badge = platform::make_system_taskbar_badge();
    const Json value = args.value("value", Json());
    if (!value.is_null() && !value.is_number_integer()) {
      return std::unexpected(std::string("invalid args `value` for command `set_badge_count`"));
    }
    auto shown = badge->set_launcher_count(value.is_null() ? std::nullopt : std::optional(value.get<std::int64_t>()));
    if (!shown) return std::unexpected(shown.error());
    return nullptr;
  });
  window_command(app, w + "current_monitor", [](Window& win, const Json&) -> std::expected<Json, std::string> {
    return monitor_of(win);
  });
  app.add_service_command(w + "primary_monitor", [](Invocation& inv, const Json&) {
    (void)inv.responder->resolve(primary_monitor());
  });
  app.add_service_command(w + "available_monitors", [](Invocation& inv, const Json&) {
    (void)inv.responder->resolve(available_monitors());
  });
  app.add_service_command(w + "monitor_from_point", [](Invocation& inv, const Json& args) {
    auto x = args.find("x");
    auto y = args.find("y");
    if (x == args.end() || !x->is_number() || y == args.end() || !y->is_number()) {
      (void)inv.responder->reject("invalid args for command `monitor_from_point`: `x` and `y` must be numbers");
      return;
    }
    (void)inv.responder->resolve(monitor_at(x->get<double>(), y->get<double>()));
  });
  app.add_service_command(w + "cursor_position", [](Invocation& inv, const Json&) {
    const QPoint at = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(at);
    const double s = screen ? screen->devicePixelRatio() : 1.0;
    (void)inv.responder->resolve(position_json({at.x() * s, at.y() * s}));
  });
  app.add_service_command(w + "get_all_windows", [&app](Invocation& inv, const Json&) {
    Json labels = Json::array();
    for (auto* win : app.windows()) labels.push_back(win->label());
    (void)inv.responder->resolve(labels);
  });
  app.add_service_command("plugin:webview|get_all_webviews", [&app](Invocation& inv, const Json&) {
    Json list = Json::array();
    for (auto* win : app.windows()) list.push_back({{"label", win->label()}, {"windowLabel", win->label()}});
    (void)inv.responder->resolve(list);
  });
}

void install_app_commands(Application& app) {
  const auto& config = app.context().config;
  auto constant = [&app](std::string key, Json value) {
    app.add_service_command(std::move(key), [value = std::move(value)](Invocation& inv, const Json&) {
      (void)inv.responder->resolve(value);
    });
  };
  constant("plugin:app|version", config.version);
  constant("plugin:app|name", config.product_name);
  constant("plugin:app|identifier", config.identifier);
  constant("plugin:app|framework_version", std::string(qVersion()));
  constant("plugin:app|supports_multiple_windows", true);
  constant("plugin:app|bundle_type", nullptr);
  app.add_service_command("plugin:app|exit", [&app](Invocation& inv, const Json& args) {
    (void)inv.responder->resolve(nullptr);
    app.exit(static_cast<int>(number_or(args, "code", 0)));
  });
  // The desktop has no back button; listeners are accepted and never called.
  constant("plugin:app|register_listener", nullptr);
  constant("plugin:app|remove_listener", nullptr);
}

}  // namespace

void install_core_services(Application& app) {
  install_window_commands(app);
  install_app_commands(app);
  app.observe_window_events([](Application& a, Window& w, WindowEvent& e) {
    if (e.kind == WindowEventKind::Resized) {
      a.emit_to(w.label(), "tuvimo://window-resized", size_json(w.inner_size()));
    } else if (e.kind == WindowEventKind::Moved) {
      a.emit_to(w.label(), "tuvimo://window-moved", position_json(w.outer_position()));
    }
  });
}

}  // namespace tuvimo::framework
