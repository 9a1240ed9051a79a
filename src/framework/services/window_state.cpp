#include "framework/services/window_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "framework/services/atomic_file.h"
#include "framework/services/data_folder.h"
#include "framework/services/service_args.h"
#include "framework/services/window_state_file.h"

namespace tuvimo::framework::services {
namespace {

std::vector<Area> screen_areas() {
  std::vector<Area> areas;
  auto add = [&](QScreen* screen) {
    const QRect r = screen->availableGeometry();
    areas.push_back({double(r.x()), double(r.y()), double(r.width()), double(r.height())});
  };
  if (auto* primary = QGuiApplication::primaryScreen()) add(primary);
  for (auto* screen : QGuiApplication::screens()) {
    if (screen != QGuiApplication::primaryScreen()) add(screen);
  }
  return areas;
}

class WindowStateKeeper final : public QObject {
 public:
  WindowStateKeeper(Application& app, WindowStateOptions options, std::string path)
      : QObject(qApp), app_(app), options_(std::move(options)), path_(std::move(path)) {
    load();
    timer_.setSingleShot(true);
    timer_.setInterval(options_.debounce_ms);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { save_all(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { save_all(); });
    // Restoring on the first show event puts the window in place before it is mapped.
    qApp->installEventFilter(this);
  }

  bool keeps(std::string_view label) const { return options_.filter && options_.filter(label); }

  void on_window_event(Window& window, const WindowEvent& event) {
    if (!keeps(window.label())) return;
    switch (event.kind) {
      case WindowEventKind::Moved:
      case WindowEventKind::Resized:
        if (restored_.contains(window.label())) timer_.start();
        break;
      case WindowEventKind::Destroyed:
        capture(window);
        write();
        break;
      default:
        break;
    }
  }

  void save_all() {
    timer_.stop();
    for (auto* window : app_.windows()) {
      if (keeps(window->label())) capture(*window);
    }
    write();
  }

  void restore(Window& window) {
    auto* widget = dynamic_cast<QWidget*>(&window);
    auto it = states_.find(window.label());
    if (!widget || it == states_.end()) return;
    const auto& saved = it->second;
    const Area placed = keep_on_screens({saved.x, saved.y, saved.width, saved.height}, screen_areas());
    widget->resize(static_cast<int>(placed.width), static_cast<int>(placed.height));
    widget->move(static_cast<int>(placed.x), static_cast<int>(placed.y));
    if (saved.maximized) widget->setWindowState(widget->windowState() | Qt::WindowMaximized);
  }

  const std::string& file_name() const { return options_.file_name; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object->isWidgetType()) {
      if (auto* window = dynamic_cast<Window*>(object); window && keeps(window->label()) &&
                                                         !restored_.contains(window->label())) {
        restored_.insert(window->label());
        restore(*window);
      }
    }
    return false;
  }

 private:
  void load() {
    auto text = read_whole_file(path_);
    if (!text) {
      if (std::filesystem::exists(path_)) {
        std::fprintf(stderr, "[WindowState] %s unreadable (%s): using the defaults\n", path_.c_str(), text.error().c_str());
      }
      return;
    }
    auto states = read_window_states(*text);
    if (!states) {
      std::fprintf(stderr, "[WindowState] %s is %s: using the defaults\n", path_.c_str(), states.error().c_str());
      return;
    }
    states_ = std::move(*states);
    written_ = write_window_states(states_);
  }

  void capture(Window& window) {
    auto* widget = dynamic_cast<QWidget*>(&window);
    if (!widget || widget->isMinimized() || widget->isFullScreen()) return;
    SavedWindowState state;
    state.maximized = widget->isMaximized();
    QRect normal = state.maximized ? widget->normalGeometry() : QRect(widget->pos(), widget->size());
    if (!normal.isValid() || normal.isEmpty()) {
      auto earlier = states_.find(window.label());
      if (earlier == states_.end()) return;
      state.x = earlier->second.x;
      state.y = earlier->second.y;
      state.width = earlier->second.width;
      state.height = earlier->second.height;
    } else {
      state.x = normal.x();
      state.y = normal.y();
      state.width = normal.width();
      state.height = normal.height();
    }
    states_[window.label()] = state;
  }

  void write() {
    const std::string text = write_window_states(states_);
    if (text == written_) return;
    if (auto done = write_file_atomically(path_, text, 0600); !done) {
      std::fprintf(stderr, "[WindowState] %s\n", done.error().c_str());
      return;
    }
    written_ = text;
  }

  Application& app_;
  WindowStateOptions options_;
  std::string path_;
  WindowStates states_;
  std::string written_;
  std::set<std::string, std::less<>> restored_;
  QTimer timer_;
};

}  // namespace

PluginSetup make_window_state_service(WindowStateOptions options) {
  return [options](Application& app) -> std::expected<void, std::string> {
    auto folder = app_data_folder();
    if (!folder) {
      std::fprintf(stderr, "[WindowState] not kept: %s\n", folder.error().c_str());
      return {};
    }
    QPointer<WindowStateKeeper> keeper = new WindowStateKeeper(app, options, *folder + "/" + options.file_name);
    app.observe_window_events([keeper](Application&, Window& window, WindowEvent& event) {
      if (keeper) keeper->on_window_event(window, event);
    });
    app.add_service_command("plugin:window-state|save_window_state", [keeper](Invocation& invocation, const Json&) {
      if (keeper) keeper->save_all();
      (void)invocation.responder->resolve(nullptr);
    });
    app.add_service_command("plugin:window-state|restore_state", [keeper, &app](Invocation& invocation,
                                                                                const Json& args) {
      auto label = string_arg(args, invocation.command, "label");
      if (!label) {
        (void)invocation.responder->reject(label.error());
        return;
      }
      if (auto* window = app.window(*label); window && keeper && keeper->keeps(*label)) keeper->restore(*window);
      (void)invocation.responder->resolve(nullptr);
    });
    app.add_service_command("plugin:window-state|filename", [name = options.file_name](Invocation& invocation,
                                                                                      const Json&) {
      (void)invocation.responder->resolve(name);
    });
    return {};
  };
}

}  // namespace tuvimo::framework::services
