#include "framework/application.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QSocketNotifier>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

#include "framework/core_services/core_services.h"
#include "framework/ipc/ipc_bridge.h"
#include "framework/diagnostics/startup_timeline.h"
#include "framework/runtime/engine_switches.h"
#include "framework/runtime/graphics.h"
#include "framework/runtime/qt_runtime.h"
#include "framework/runtime/qt_translations.h"
#include "framework/webview/asset_scheme.h"
#include "framework/webview/file_drop_filter.h"
#include "framework/webview/page_scripts.h"
#include "framework/webview/webview_window.h"
#include "framework/windows/spare_window.h"

namespace tuvimo::framework {

struct Builder::State {
  int& argc;
  char** argv;
  std::vector<std::pair<std::string, PluginSetup>> plugins;
  SetupHook setup;
  WindowEventHandler window_events;
  CommandHandler commands;
};

namespace {

constexpr std::string_view kCloseRequestedEvent = "tuvimo://window-close-requested";

// A termination signal ends the event loop like a quit, so the profile is shut down cleanly and
// storage reaches the disk.
int g_signal_pipe[2] = {-1, -1};

void on_termination_signal(int) {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
}

void quit_on_termination_signals(Application& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [&app] {
    char byte;
    [[maybe_unused]] auto n = ::read(g_signal_pipe[0], &byte, 1);
    app.exit(0);
  });
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// A cache folder that cannot be written costs speed only (nothing is kept between starts); the
// log says so once.
void warn_if_cache_unwritable(const QString& path) {
  QDir dir(path);
  if (dir.mkpath(QStringLiteral(".")) && QFileInfo(path).isWritable()) return;
  std::fprintf(stderr, "[Shell] the cache folder %s cannot be written; pages load without a disk cache\n",
               path.toUtf8().constData());
}

class QtApplication final : public Application {
 public:
  QtApplication(Builder::State& state, AppContext context)
      : context_(std::move(context)), window_events_(state.window_events), setup_(state.setup) {
    for (int i = 0; i < state.argc; ++i) arguments_.emplace_back(state.argv[i]);
    bridge_ = std::make_unique<IpcBridge>(context_, runtime_);
    bridge_->set_command_handler(state.commands);
  }

  std::expected<void, std::string> start_profile() {
    // One persistent named profile: local storage, IndexedDB and cookies survive restarts.
    profile_ = new QWebEngineProfile(QStringLiteral("tuvimo"), qApp);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile_->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile_->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    profile_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    profile_->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    profile_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    if (!context_.assets) return std::unexpected(std::string("the context holds no assets"));
    warn_if_cache_unwritable(profile_->cachePath());
    scheme_ = new AssetSchemeHandler(*context_.assets, context_.config.content_security_policy, bridge_->mailbox(),
                                     profile_);
    profile_->installUrlSchemeHandler(QByteArray(kAssetScheme), scheme_);
    return {};
  }

  IpcBridge& bridge() { return *bridge_; }

  const AppContext& context() const override { return context_; }
  Runtime& runtime() override { return runtime_; }
  const std::vector<std::string>& arguments() const override { return arguments_; }

  Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }

  std::vector<Window*> windows() override {
    std::vector<Window*> out;
    for (auto& [label, w] : windows_) out.push_back(w);
    return out;
  }

  std::expected<Window*, std::string> create_window(const WindowConfig& config) override {
    if (config.label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (config.label == kSpareWindowLabel) return std::unexpected("the label `" + config.label + "` is the shell's own");
    if (windows_.contains(config.label)) {
      return std::unexpected("a window with the label `" + config.label + "` already exists");
    }
    WebviewWindow* w = take_spare(config);
    if (!w) w = new_webview_window(config);
    windows_[config.label] = w;
    if (config.label == "main" && spare_delays_) make_spare_when_loaded(*w);
    w->set_close_handler([this](WebviewWindow& window, WindowEvent& event) { on_close_requested(window, event); });
    w->set_event_sink([this](WebviewWindow& window, WindowEventKind kind) { on_window_event(window, kind); });
    if (config.drag_drop_enabled) {
      drop_filters_[config.label] = install_file_drop_reports(w, config.label, [this](RunEvent& event) {
        if (handler_) handler_(*this, event);
      });
    }
    return w;
  }

  // Any thread may emit: the listeners live on the main thread, and one thread's events reach the
  // pages in the order it emitted them (the main thread's queue keeps it).
  void emit(std::string_view event, Json payload) override {
    on_main([this, event = std::string(event), payload = std::move(payload)] {
      bridge_->emit_event(event, payload, nullptr, {});
    });
  }
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    on_main([this, target = std::string(label), event = std::string(event), payload] {
      bridge_->emit_event(event, payload, &target, {});
    });
  }
  int listen(std::string_view event, EventListener listener) override {
    return bridge_->listen_native(event, std::move(listener));
  }
  void unlisten(int id) override {
    on_main([this, id] { bridge_->unlisten_native(id); });
  }
  void add_page_script(std::string name, std::string source) override {
    page_scripts_.push_back({std::move(name), std::move(source)});
  }
  void set_new_window_handler(std::function<void(const std::string& url)> handler) override {
    new_window_handler_ = std::move(handler);
  }
  void observe_window_events(WindowEventHandler observer) override {
    observers_.push_back(std::move(observer));
  }
  void add_service_command(std::string key, ServiceCommand command) override {
    bridge_->add_service_command(std::move(key), std::move(command));
  }

#ifdef TUVIMO_TEST_BUILD
  std::expected<void, std::string> post_test_file_drop(std::string_view label, const std::vector<std::string>& paths,
                                                       double x, double y, TestDropStage stage) override {
    // The events go out from the event loop, as the desktop's do. Sent inside the page's call, the
    // engine's wait for the page to answer the drag could not be served, and held the shell for
    // seconds.
    if (stage == TestDropStage::Drop) {
      // Drops the drag an earlier hover left over the window.
      auto held = std::move(held_test_drag_);
      held_test_drag_ = {};
      if (!held.target || !held.data) return std::unexpected(std::string("no drag is held over a window"));
      QTimer::singleShot(0, held.target, [held] {
        if (held.target) send_test_drop(*held.target, held.at, *held.data);
      });
      return {};
    }
    auto* w = window(label) ? windows_.at(std::string(label)) : nullptr;
    auto filter = drop_filters_.find(std::string(label));
    if (!w || filter == drop_filters_.end() || !filter->second) {
      return std::unexpected("no window `" + std::string(label) + "` takes drops");
    }
    auto data = std::make_shared<QMimeData>();
    QList<QUrl> urls;
    for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data->setUrls(urls);
    // Delivered to the widget under the point, as the desktop's drop would be: the shell's report
    // and the page's own drop events both see it.
    const QPoint in_window = QPointF(x, y).toPoint();
    QWidget* target = w->childAt(in_window);
    if (!target) target = w;
    const HeldTestDrag drag{QPointer<QWidget>(target), target->mapFrom(w, in_window), std::move(data)};
    // The page answers the drag on its own time; a test that waits for its answer drops after.
    if (stage == TestDropStage::Hover) held_test_drag_ = drag;
    QTimer::singleShot(0, target, [drag, stage] {
      if (!drag.target) return;
      QDragEnterEvent enter(drag.at, Qt::CopyAction, drag.data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(drag.target, &enter);
      if (!drag.target) return;
      QDragMoveEvent move(drag.at, Qt::CopyAction, drag.data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(drag.target, &move);
      if (stage == TestDropStage::All && drag.target) send_test_drop(*drag.target, drag.at, *drag.data);
    });
    return {};
  }

  static void send_test_drop(QWidget& target, QPoint at, const QMimeData& data) {
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
  }
#endif

  void exit(int code) override {
    exit_code_ = code;
    QCoreApplication::exit(code);
  }

  [[noreturn]] void run(RunEventHandler handler) override {
    handler_ = std::move(handler);
    quit_on_termination_signals(*this);
    QTimer::singleShot(0, qApp, [this] { on_ready(); });
    const int code = QApplication::exec();
    RunEvent exit_event;
    exit_event.kind = RunEventKind::Exit;
    exit_event.exit_code = code;
    if (handler_) handler_(*this, exit_event);
    runtime_.shutdown();
    shut_down_webviews();
    // The engine's own shutdown runs when the application object goes; it waits for storage
    // (local storage, IndexedDB, cookies) to reach the disk, which ending the process at once
    // would cut short.
    delete QCoreApplication::instance();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
  }

 private:
  void on_ready() {
    startup_mark("event loop running");
    for (const auto& config : context_.config.windows) {
      if (!config.create) continue;
      if (auto made = create_window(config); !made) {
        std::fprintf(stderr, "[Shell] window `%s` failed: %s\n", config.label.c_str(), made.error().c_str());
      }
    }
    if (setup_) {
      if (auto done = setup_(*this); !done) {
        std::fprintf(stderr, "[Shell] setup failed: %s\n", done.error().c_str());
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
    startup_mark("setup step done");
    // Off the start path: the engine's switches are looked up once the first page is on its way.
    QTimer::singleShot(1000, qApp, [] { check_engine_switches_later(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").toStdString()); });
    RunEvent ready;
    ready.kind = RunEventKind::Ready;
    if (handler_) handler_(*this, ready);
  }

  WebviewWindow* new_webview_window(const WindowConfig& config) {
    return new WebviewWindow(config, profile_, bridge_.get(), page_scripts_, [this](const std::string& url) {
      if (new_window_handler_) new_window_handler_(url);
    });
  }

  // ---- The spare window (see spare_window.h): outside the window list, so nothing sees it until
  // it has become a window of its own.
  void make_spare_when_loaded(WebviewWindow& main) {
    auto* once = new QObject(&main);
    QObject::connect(main.page(), &QWebEnginePage::loadFinished, once, [this, once](bool ok) {
      if (!ok) return;
      once->deleteLater();
      make_spare_after(spare_delays_->after_main_loaded_ms);
    });
  }

  void make_spare_after(int delay_ms) {
    if (spare_timer_) return;
    spare_timer_ = new QTimer(qApp);
    spare_timer_->setSingleShot(true);
    QObject::connect(spare_timer_, &QTimer::timeout, qApp, [this] {
      spare_timer_->deleteLater();
      spare_timer_ = nullptr;
      // Only beside a main window: the spare never outlives what it serves.
      if (spare_ || !windows_.contains("main")) return;
      startup_mark("spare window made");
      spare_ = new_webview_window(spare_window_config());
    });
    spare_timer_->start(delay_ms);
  }

  // A spare whose page waits for a window becomes the requested one; a spare still loading stays
  // the spare, and the request is served by a new window as it would be without one.
  WebviewWindow* take_spare(const WindowConfig& config) {
    if (!spare_ || !spare_->waiting_as_spare() || !spare_can_become(config)) return nullptr;
    WebviewWindow* w = std::exchange(spare_, nullptr);
    w->become(config);
    startup_mark("spare window taken over", config.label);
    make_spare_after(spare_delays_->after_take_over_ms);
    return w;
  }

  void on_main(std::function<void()> work) {
    if (QtRuntime::on_main_thread()) {
      work();
    } else {
      runtime_.post_to_main(std::move(work));
    }
  }

  // Pages go before the profile; the profile's end flushes storage and cookies to disk.
  void shut_down_webviews() {
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [label, w] : windows) delete w;
    delete std::exchange(spare_, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete profile_;
    profile_ = nullptr;
  }

  // The handlers see the request first (they may keep the window, as close-to-tray does). While a
  // page listens to the window's close request, the close is the page's: it destroys the window
  // unless it prevented that.
  void on_close_requested(WebviewWindow& window, WindowEvent& event) {
    for (auto& observer : observers_) observer(*this, window, event);
    if (window_events_) window_events_(*this, window, event);
    const std::string label = window.label();
    if (bridge_->has_listener(kCloseRequestedEvent, label)) {
      event.prevent_default = true;
      emit_to(label, kCloseRequestedEvent, nullptr);
    }
  }

  void on_window_event(WebviewWindow& window, WindowEventKind kind) {
    WindowEvent event{kind};
    for (auto& observer : observers_) observer(*this, window, event);
    if (kind == WindowEventKind::Destroyed) {
      const std::string label = window.label();
      if (window_events_) window_events_(*this, window, event);
      windows_.erase(label);
      drop_filters_.erase(label);
      if (label == "main" && spare_) std::exchange(spare_, nullptr)->destroy();
      if (windows_.empty()) {
        // The last window is gone: the application ends.
        RunEvent request;
        request.kind = RunEventKind::ExitRequested;
        if (handler_) handler_(*this, request);
        exit(0);
      }
      return;
    }
    if (window_events_) window_events_(*this, window, event);
  }

  AppContext context_;
  std::vector<std::pair<std::string, std::string>> page_scripts_;
  std::function<void(const std::string&)> new_window_handler_;
  std::vector<WindowEventHandler> observers_;
  WindowEventHandler window_events_;
  SetupHook setup_;
  RunEventHandler handler_;
  std::vector<std::string> arguments_;
  QtRuntime runtime_;
  std::unique_ptr<IpcBridge> bridge_;
  QWebEngineProfile* profile_ = nullptr;
  AssetSchemeHandler* scheme_ = nullptr;
  std::map<std::string, WebviewWindow*> windows_;
  const std::optional<SpareDelays> spare_delays_ = spare_window_delays();
  WebviewWindow* spare_ = nullptr;
  QTimer* spare_timer_ = nullptr;
  std::map<std::string, QPointer<FileDropFilter>> drop_filters_;
#ifdef TUVIMO_TEST_BUILD
  struct HeldTestDrag {
    QPointer<QWidget> target;
    QPoint at;
    std::shared_ptr<QMimeData> data;
  };
  HeldTestDrag held_test_drag_;
#endif
  int exit_code_ = 0;
};

}  // namespace

Builder::Builder(int& argc, char** argv) : state_(std::make_unique<State>(State{argc, argv, {}, {}, {}, {}})) {}
Builder::~Builder() = default;

Builder& Builder::plugin(std::string name, PluginSetup setup) {
  for (const auto& [existing, _] : state_->plugins) {
    if (existing == name) {
      std::fprintf(stderr, "[Shell] service `%s` registered twice\n", name.c_str());
      std::abort();
    }
  }
  state_->plugins.emplace_back(std::move(name), std::move(setup));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  state_->setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  state_->window_events = std::move(handler);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  state_->commands = std::move(handler);
  return *this;
}

std::expected<std::unique_ptr<Application>, std::string> Builder::build(AppContext context) {
  register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QCoreApplication::setApplicationName(QString::fromStdString(context.config.identifier));
  QCoreApplication::setApplicationVersion(QString::fromStdString(context.config.version));
  QGuiApplication::setDesktopFileName(QString::fromStdString(context.config.identifier));
  static QApplication* qt_app = nullptr;
  if (!qt_app) {
    const bool without_opengl = prepare_platform_for_graphics();
    qt_app = new QApplication(state_->argc, state_->argv);
    if (without_opengl) platform_prepared_for_graphics();
    startup_mark("application object");
    install_qt_translations();
  }
  QApplication::setQuitOnLastWindowClosed(false);

  auto app = std::make_unique<QtApplication>(*state_, std::move(context));
  install_core_services(*app);
  for (auto& [name, setup] : state_->plugins) {
    if (!setup) continue;
    if (auto done = setup(*app); !done) return std::unexpected("service " + name + ": " + done.error());
  }
  // After the services: a later start ends in the single-instance service and never opens the
  // profile that the running instance uses.
  startup_mark("services set up");
  // After the services, so a later start that hands over to the running one never probes the
  // driver; before the profile and the first view, which read the choice.
  apply_graphics_choice();
  if (auto profile = app->start_profile(); !profile) return std::unexpected(profile.error());
  startup_mark("profile opened");
  return app;
}

}  // namespace tuvimo::framework
