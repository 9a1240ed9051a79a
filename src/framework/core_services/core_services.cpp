#include "framework/core_services/core_services.h"

#include <QGuiApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include "framework/core_services/monitors.h"
#include "framework/ipc/args.h"
#include "platform/taskbar_badge.h"

namespace tuvimo::framework {
namespace {

Json position_json(Position p) { return {{"x", std::lround(p.x)}, {"y", std::lround(p.y)}}; }
Json size_json(Size s) { return {{"width", std::lround(s.width)}, {"height", std::lround(s.height)}}; }

// One window command: finds the window by its `label` (the calling window when absent) and
// answers what `body` returns.
using WindowBody = std::function<std::expected<Json, std::string>(Window&, const ArgReader& args)>;

void window_command(Application& app, const std::string& key, WindowBody body) {
  app.add_service_command(key, [&app, body = std::move(body)](Invocation& inv, const Json& args) {
    const ArgReader reader(inv.command, args);
    auto label = reader.optional_string("label");
    if (!label) {
      (void)inv.responder->reject(label.error());
      return;
    }
    Window* w = app.window(label->value_or(inv.window_label));
    if (!w) {
      (void)inv.responder->reject("window not found");
      return;
    }
    (void)inv.responder->reply(body(*w, reader));
  });
}

WindowBody action(void (Window::*op)()) {
  return [op](Window& w, const ArgReader&) -> std::expected<Json, std::string> {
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
  return [op](Window& w, const ArgReader&) -> std::expected<Json, std::string> { return (w.*op)(); };
}

// Positions and sizes arrive as {"type": "Logical"|"Physical", "data": {…}} or as plain objects;
// answers whether they are physical and the two numbers.
Read<std::tuple<bool, double, double>> read_dimension(const Json& value, std::string_view name, const char* a,
                                                      const char* b) {
  TUVIMO_READ(object, record_object(value, name));
  bool physical = false;
  const Json* data = object;
  if (auto inner = object->find("data"); inner != object->end()) {
    auto type = FieldReader(*object).optional("type", read_string);
    if (!type) return std::unexpected(std::move(type.error()));
    physical = type->value_or("Logical") == "Physical";
    TUVIMO_READ(inner_object, record_object(*inner, name));
    data = inner_object;
  }
  FieldReader fields(*data);
  TUVIMO_READ(first, fields.required(a, read_number));
  TUVIMO_READ(second, fields.required(b, read_number));
  return std::tuple{physical, first, second};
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
  window_command(app, w + "start_resize_dragging", [](Window& win, const ArgReader& args) -> std::expected<Json, std::string> {
    TUVIMO_READ(value, args.string("value"));
    auto edges = resize_edges(value);
    if (!edges) return std::unexpected(args.invalid_args("value", "unknown variant `" + value + "`"));
    auto* widget = dynamic_cast<QWidget*>(&win);
    if (QWindow* handle = widget ? widget->windowHandle() : nullptr) handle->startSystemResize(*edges);
    return nullptr;
  });
  window_command(app, w + "toggle_maximize", [](Window& win, const ArgReader&) -> std::expected<Json, std::string> {
    if (win.is_maximized()) win.unmaximize(); else win.maximize();
    return nullptr;
  });
  window_command(app, w + "internal_toggle_maximize", [](Window& win, const ArgReader&) -> std::expected<Json, std::string> {
    if (win.is_maximized()) win.unmaximize(); else win.maximize();
    return nullptr;
  });
  window_command(app, w + "is_maximized", query(&Window::is_maximized));
  window_command(app, w + "is_minimized", query(&Window::is_minimized));
  window_command(app, w + "is_fullscreen", query(&Window::is_fullscreen));
  window_command(app, w + "is_visible", query(&Window::is_visible));
  window_command(app, w + "is_focused", query(&Window::is_focused));
  window_command(app, w + "scale_factor", [](Window& win, const ArgReader&) -> std::expected<Json, std::string> {
    return win.scale_factor();
  });
  window_command(app, w + "inner_position", [](Window& win, const ArgReader&) -> std::expected<Json, std::string> {
    return position_json(win.inner_position());
  });
  window_command(app, w + "outer_position", [](Window& win, const ArgReader&) -> std::expected<Json, std::string> {
    return position_json(win.outer_position());
  });
  window_command(app, w + "inner_size", [](Window& win, const ArgReader&) -> std::expected<Json, std::string> {
    return size_json(win.inner_size());
  });
  window_command(app, w + "outer_size", [](Window& win, const ArgReader&) -> std::expected<Json, std::string> {
    return size_json(win.outer_size());
  });
  window_command(app, w + "title", [](Window& win, const ArgReader&) -> std::expected<Json, std::string> {
    return win.title();
  });
  window_command(app, w + "set_title", [](Window& win, const ArgReader& args) -> std::expected<Json, std::string> {
    TUVIMO_READ(value, args.string("value"));
    win.set_title(value);
    return nullptr;
  });
  window_command(app, w + "set_position", [](Window& win, const ArgReader& args) -> std::expected<Json, std::string> {
    TUVIMO_READ(value, args.required("value", [](const Json& v) { return read_dimension(v, "Position", "x", "y"); }));
    auto [physical, x, y] = value;
    const double scale = physical ? win.scale_factor() : 1.0;
    win.set_position({x / scale, y / scale});
    return nullptr;
  });
  window_command(app, w + "set_size", [](Window& win, const ArgReader& args) -> std::expected<Json, std::string> {
    TUVIMO_READ(value, args.required("value", [](const Json& v) { return read_dimension(v, "Size", "width", "height"); }));
    auto [physical, width, height] = value;
    const double scale = physical ? win.scale_factor() : 1.0;
    win.set_size({width / scale, height / scale});
    return nullptr;
  });
  window_command(app, w + "set_always_on_top", [](Window& win, const ArgReader& args) -> std::expected<Json, std::string> {
    TUVIMO_READ(value, args.required("value", read_bool));
    win.set_always_on_top(value);
    return nullptr;
  });
  window_command(app, w + "set_min_size", [](Window& win, const ArgReader& args) -> std::expected<Json, std::string> {
    TUVIMO_READ(value, args.optional("value", [](const Json& v) { return read_dimension(v, "Size", "width", "height"); }));
    if (!value) {
      win.set_min_size(std::nullopt);
      return nullptr;
    }
    auto [physical, width, height] = *value;
    const double scale = physical ? win.scale_factor() : 1.0;
    win.set_min_size(Size{width / scale, height / scale});
    return nullptr;
  });
  window_command(app, w + "request_user_attention", [](Window& win, const ArgReader& args) -> std::expected<Json, std::string> {
    TUVIMO_READ(value, args.optional("value", read_u32));
    if (value) win.request_attention();
    return nullptr;
  });
  // The count on the launcher entry; null or 0 hides it.
  window_command(app, w + "set_badge_count", [](Window&, const ArgReader& args) -> std::expected<Json, std::string> {
    static const auto badge = platform::make_system_taskbar_badge();
    TUVIMO_READ(value, args.optional_i64("value"));
    auto shown = badge->set_launcher_count(value);
    if (!shown) return std::unexpected(shown.error());
    return nullptr;
  });
  window_command(app, w + "current_monitor", [](Window& win, const ArgReader&) -> std::expected<Json, std::string> {
    return monitor_of(win);
  });
  app.add_service_command(w + "primary_monitor", [](Invocation& inv, const Json&) {
    (void)inv.responder->resolve(primary_monitor());
  });
  app.add_service_command(w + "available_monitors", [](Invocation& inv, const Json&) {
    (void)inv.responder->resolve(available_monitors());
  });
  app.add_service_command(w + "monitor_from_point", [](Invocation& inv, const Json& args) {
    const ArgReader reader(inv.command, args);
    auto x = reader.number("x");
    auto y = x ? reader.number("y") : x;
    if (!x || !y) {
      (void)inv.responder->reject(!x ? x.error() : y.error());
      return;
    }
    (void)inv.responder->resolve(monitor_at(*x, *y));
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
    auto code = ArgReader(inv.command, args).optional_i32("code");
    if (!code) {
      (void)inv.responder->reject(code.error());
      return;
    }
    (void)inv.responder->resolve(nullptr);
    app.exit(code->value_or(0));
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
