#include "framework/webview/webview_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "framework/diagnostics/startup_timeline.h"
#include "framework/ipc/ipc_bridge.h"
#include "framework/webview/frameless_resize.h"
#include "framework/webview/page_scripts.h"
#include "framework/webview/window_hints.h"

namespace tuvimo::framework {
namespace {

constexpr char kInternalsScriptName[] = "tuvimo-internals";
// How long a window opened with no address waits for one before it goes away.
constexpr int kAddresslessWindowMs = 5000;

// Always on top becomes _NET_WM_STATE_ABOVE. Leaving the taskbar is a state of its own (set
// before each show); Qt::Tool would not set it and would make the window a transient utility.
Qt::WindowFlags window_flags_for(const WindowConfig& config) {
  Qt::WindowFlags flags = Qt::Window;
  if (!config.decorations) flags |= Qt::FramelessWindowHint;
  if (config.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (!config.focusable) flags |= Qt::WindowDoesNotAcceptFocus;
  return flags;
}

bool own_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kAssetScheme) && url.host() == QLatin1String(kAssetHost);
}

// Test switch: lets an end-to-end test load a page of another origin into a window.
bool foreign_page_allowed(const QUrl& url) {
#ifdef TUVIMO_TEST_BUILD
  const char* allowed = std::getenv("TUVIMO_TEST_ALLOW_ORIGIN");
  return allowed && *allowed && url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                             QUrl::StripTrailingSlash) == QString::fromUtf8(allowed);
#else
  (void)url;
  return false;
#endif
}

bool log_scripted_dialog(const char* kind, const QString& message) {
  const char* answer = scripted_dialog_answer();
  std::fprintf(stderr, "[Shell] %s dialog answered %s: %s\n", kind, answer, message.toUtf8().constData());
  return std::string_view(answer) == "accept";
}

}  // namespace

QUrl page_url(const std::string& configured) {
  QUrl url(QString::fromStdString(configured));
  if (url.scheme().isEmpty()) {
    QString path = QString::fromStdString(configured);
    if (!path.startsWith('/')) path.prepend('/');
    QUrl own;
    own.setScheme(QString::fromLatin1(kAssetScheme));
    own.setHost(QString::fromLatin1(kAssetHost));
    own.setPath(path);
    return own;
  }
  return url;
}

QUrl stopped_page_url(const QUrl& page) {
  QUrl url = page_url(std::string(kStoppedPagePath));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("page"),
                     QString::fromUtf8(QUrl::toPercentEncoding(page.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority))));
  url.setQuery(query);
  return url;
}

GuardedPage::GuardedPage(QWebEngineProfile* profile, QObject* parent, NewWindowHandler new_window)
    : QWebEnginePage(profile, parent), new_window_(std::move(new_window)) {}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (!is_main_frame) return true;
  if (own_origin(url) || foreign_page_allowed(url)) return true;
  std::fprintf(stderr, "[Shell] navigation refused: %s\n",
               url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toUtf8().constData());
  return false;
}

// A new window never becomes an in-app webview: a throw-away page catches its first address and
// hands it to the new-window handler (the opener), then goes away; one that is given no address
// (window.open() alone) goes away after a while, as the page may still set its location.
QWebEnginePage* GuardedPage::createWindow(WebWindowType) {
  auto* catcher = new QWebEnginePage(profile(), this);
  QTimer::singleShot(kAddresslessWindowMs, catcher, [catcher] { catcher->deleteLater(); });
  auto handler = new_window_;
  QObject::connect(catcher, &QWebEnginePage::urlChanged, catcher, [catcher, handler](const QUrl& url) {
    if (url.isEmpty() || url == QUrl(QStringLiteral("about:blank"))) return;
    if (handler) handler(url.toString().toStdString());
    catcher->deleteLater();
  });
  return catcher;
}

void GuardedPage::javaScriptAlert(const QUrl& origin, const QString& message) {
  if (scripted_dialog_answer()) {
    log_scripted_dialog("alert", message);
    return;
  }
  QWebEnginePage::javaScriptAlert(origin, message);
}

bool GuardedPage::javaScriptConfirm(const QUrl& origin, const QString& message) {
  if (scripted_dialog_answer()) return log_scripted_dialog("confirm", message);
  return QWebEnginePage::javaScriptConfirm(origin, message);
}

bool GuardedPage::javaScriptPrompt(const QUrl& origin, const QString& message, const QString& value,
                                   QString* result) {
  if (scripted_dialog_answer()) {
    const bool accepted = log_scripted_dialog("prompt", message);
    if (accepted && result) *result = value;
    return accepted;
  }
  return QWebEnginePage::javaScriptPrompt(origin, message, value, result);
}

WebviewWindow::WebviewWindow(const WindowConfig& config, QWebEngineProfile* profile, IpcBridge* bridge,
                             const std::vector<std::pair<std::string, std::string>>& page_scripts,
                             GuardedPage::NewWindowHandler new_window)
    : QWidget(nullptr),
      label_(config.label),
      resizable_(config.resizable),
      skip_taskbar_(config.skip_taskbar),
      page_address_(config.url) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setObjectName(QString::fromStdString(config.label));
  setWindowTitle(QString::fromStdString(config.title));
  setWindowFlags(window_flags_for(config));
  // A window not focused at creation is not activated when it is shown either; whoever shows it
  // gives it the focus when wanted.
  if (!config.focus) setAttribute(Qt::WA_ShowWithoutActivating);
  if (config.transparent) {
    setAttribute(Qt::WA_TranslucentBackground);
  }

  QColor background = config.transparent ? QColor(0, 0, 0, 0) : QColor(255, 255, 255);
  if (config.background_color) {
    const auto& c = *config.background_color;
    background = QColor(c.r, c.g, c.b, c.a);
  }
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  setPalette(palette);
  setAutoFillBackground(!config.transparent);

  page_ = new GuardedPage(profile, this, std::move(new_window));
  page_->setBackgroundColor(background);
  QWebEngineScript internals;
  internals.setName(QLatin1String(kInternalsScriptName));
  internals.setInjectionPoint(QWebEngineScript::DocumentCreation);
  internals.setWorldId(QWebEngineScript::MainWorld);
  internals.setRunsOnSubFrames(false);
  internals.setSourceCode(QString::fromStdString(internals_script(label_)));
  scripts_.append(internals);
  for (const auto& [name, source] : page_scripts) {
    QWebEngineScript script;
    script.setName(QString::fromStdString(name));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QString::fromStdString(source));
    scripts_.append(script);
  }
  page_->scripts().insert(scripts_);

  if (bridge) {
    channel_ = new QWebChannel(page_);
    endpoint_ = bridge->endpoint_for(this, page_);
    channel_->registerObject(QStringLiteral("tuvimo_ipc"), endpoint_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
  }

  view_ = new QWebEngineView(this);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_);

  apply_geometry(config);

  // Calls use the microphone and the camera: the main window's own page gets them without a
  // prompt; any other window or origin is refused, so no request is left waiting.
  connect(page_, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            if (feature != QWebEnginePage::MediaAudioCapture && feature != QWebEnginePage::MediaVideoCapture &&
                feature != QWebEnginePage::MediaAudioVideoCapture) {
              return;
            }
            const bool granted = label_ == "main" && own_origin(origin);
            if (!granted) {
              std::fprintf(stderr, "[Shell] window `%s`: capture refused to %s\n", label_.c_str(),
                           origin.toString().toUtf8().constData());
            }
            page_->setFeaturePermission(origin, feature,
                                        granted ? QWebEnginePage::PermissionGrantedByUser
                                                : QWebEnginePage::PermissionDeniedByUser);
          });

  // A video or call tile asking for full screen (requestFullscreen) takes the whole window to
  // full screen; without this the engine refuses every such request.
  page_->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  connect(page_, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
    request.accept();
    on_fullscreen_request(request.toggleOn());
  });

  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
            on_renderer_gone(static_cast<int>(status), exit_code);
          });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (ok) check_bridge();
  });
  // about: documents come without a navigation request to refuse (location = "about:blank"
  // from the page): the window's page is loaded again instead of showing nothing.
  connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    if (destroying_ || url.scheme() != QLatin1String("about")) return;
    std::fprintf(stderr, "[Shell] navigation refused: %s\n", url.toString().toUtf8().constData());
    QTimer::singleShot(0, this, [this] { page_->load(page_url(page_address_)); });
  });

  install_frameless_resize(this);
  if (startup_timeline_enabled()) {
    connect(page_, &QWebEnginePage::loadFinished, this, [label = label_](bool ok) {
      startup_mark("page loaded", label + (ok ? "" : ", failed"));
    });
  }
  startup_mark("page requested", label_);
  page_->load(page_url(config.url));
  if (config.visible) {
    if (config.maximized) showMaximized(); else QWidget::show();
    if (config.focus) {
      raise();
      activateWindow();
    }
  } else if (config.maximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

WebviewWindow::~WebviewWindow() = default;

void WebviewWindow::apply_geometry(const WindowConfig& config) {
  resizable_ = config.resizable;
  setMinimumSize(static_cast<int>(config.min_width.value_or(0)), static_cast<int>(config.min_height.value_or(0)));
  setMaximumSize(static_cast<int>(config.max_width.value_or(QWIDGETSIZE_MAX)),
                 static_cast<int>(config.max_height.value_or(QWIDGETSIZE_MAX)));
  resize(static_cast<int>(config.width), static_cast<int>(config.height));
  if (!config.resizable) setFixedSize(size());
  if (config.x && config.y) {
    move(static_cast<int>(*config.x), static_cast<int>(*config.y));
  } else if (config.center) {
    if (auto* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - rect().center());
    }
  }
}

bool WebviewWindow::waiting_as_spare() const {
  return !destroying_ && endpoint_ && endpoint_->waiting_as_spare() && own_origin(page_->url());
}

void WebviewWindow::become(const WindowConfig& config) {
  label_ = config.label;
  skip_taskbar_ = config.skip_taskbar;
  setObjectName(QString::fromStdString(config.label));
  setWindowTitle(QString::fromStdString(config.title));
  // The spare was made with the frame, focus and transparency the request shares; only being kept
  // above may differ, set on the native window when there is one (new flags would re-create it).
  set_always_on_top(config.always_on_top);
  apply_geometry(config);
  // A later load of the page (a reload, a renderer that ended) comes up as this window at once.
  for (auto& script : scripts_) {
    if (script.name() == QLatin1String(kInternalsScriptName)) {
      script.setSourceCode(QString::fromStdString(internals_script(label_)));
    }
  }
  page_->scripts().clear();
  page_->scripts().insert(scripts_);
  if (endpoint_) endpoint_->become_window(label_);
}

void WebviewWindow::show() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  QWidget::show();
}
void WebviewWindow::hide() { QWidget::hide(); }
void WebviewWindow::set_focus() {
  raise();
  activateWindow();
  view_->setFocus();
}
void WebviewWindow::activate(const std::string& activation_token) {
  // Only Wayland's activation uses the token, and Qt reads it from the environment. It is there for
  // this one request: nothing on X11, and gone again before anything else runs on this thread, so
  // no program started later inherits it.
  const bool hand_token = !activation_token.empty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (hand_token) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activation_token));
  set_focus();
  if (hand_token) qunsetenv("XDG_ACTIVATION_TOKEN");
}
void WebviewWindow::minimize() { showMinimized(); }
void WebviewWindow::unminimize() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  if (!isVisible()) QWidget::show();
}
void WebviewWindow::maximize() { showMaximized(); }
void WebviewWindow::unmaximize() { showNormal(); }
bool WebviewWindow::is_visible() const { return isVisible(); }
bool WebviewWindow::is_minimized() const { return isMinimized(); }
bool WebviewWindow::is_maximized() const { return isMaximized(); }
bool WebviewWindow::is_fullscreen() const { return isFullScreen(); }

void WebviewWindow::on_fullscreen_request(bool on) {
  if (on == isFullScreen()) return;
  if (on) {
    maximized_before_fullscreen_ = isMaximized();
    showFullScreen();
  } else if (maximized_before_fullscreen_) {
    showMaximized();
  } else {
    showNormal();
  }
}
bool WebviewWindow::is_focused() const { return isActiveWindow(); }
double WebviewWindow::scale_factor() const { return devicePixelRatioF(); }
Position WebviewWindow::outer_position() const {
  const double s = scale_factor();
  return {frameGeometry().x() * s, frameGeometry().y() * s};
}
Position WebviewWindow::inner_position() const {
  const double s = scale_factor();
  return {geometry().x() * s, geometry().y() * s};
}
Size WebviewWindow::outer_size() const {
  const double s = scale_factor();
  return {frameGeometry().width() * s, frameGeometry().height() * s};
}
Size WebviewWindow::inner_size() const {
  const double s = scale_factor();
  return {width() * s, height() * s};
}
void WebviewWindow::set_position(Position logical) { move(static_cast<int>(logical.x), static_cast<int>(logical.y)); }
// A window the user cannot resize still takes sizes from the program.
void WebviewWindow::set_size(Size logical) {
  const QSize size(static_cast<int>(logical.width), static_cast<int>(logical.height));
  if (resizable_) resize(size); else setFixedSize(size);
}
// On the native window only: changing the widget's own flags would re-create it and hide it.
void WebviewWindow::set_always_on_top(bool on) {
  if (auto* handle = windowHandle()) {
    handle->setFlag(Qt::WindowStaysOnTopHint, on);
  } else {
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
  }
}
void WebviewWindow::set_min_size(std::optional<Size> logical) {
  setMinimumSize(logical ? QSize(static_cast<int>(logical->width), static_cast<int>(logical->height)) : QSize(0, 0));
}
void WebviewWindow::set_title(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }
std::string WebviewWindow::title() const { return windowTitle().toStdString(); }
void WebviewWindow::request_attention() { QApplication::alert(this); }
void WebviewWindow::start_dragging() {
  if (auto* handle = windowHandle()) handle->startSystemMove();
}
void WebviewWindow::close() { QWidget::close(); }
void WebviewWindow::destroy() {
  if (destroying_) return;
  destroying_ = true;
  QWidget::hide();
  if (sink_) sink_(*this, WindowEventKind::Destroyed);
  deleteLater();
}
std::string WebviewWindow::url() const { return page_->url().toString().toStdString(); }
void WebviewWindow::navigate(const std::string& url) { page_->load(page_url(url)); }
std::optional<std::uint64_t> WebviewWindow::native_handle() const {
  if (!testAttribute(Qt::WA_WState_Created)) return std::nullopt;
  return static_cast<std::uint64_t>(winId());
}

std::optional<std::int64_t> WebviewWindow::renderer_pid() const {
  const qint64 pid = page_->renderProcessPid();
  if (pid <= 0) return std::nullopt;
  return static_cast<std::int64_t>(pid);
}

// The window, its label and its grants stay; only the page is loaded again.
void WebviewWindow::on_renderer_gone(int status, int exit_code) {
  if (destroying_ || status == QWebEnginePage::NormalTerminationStatus) return;
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const bool again = last_renderer_death_ms_ >= 0 && now - last_renderer_death_ms_ < 60'000;
  last_renderer_death_ms_ = now;
  QUrl page = page_->url();
  const bool on_stopped_page = own_origin(page) && page.path() == QLatin1String(kStoppedPagePath.data(), static_cast<qsizetype>(kStoppedPagePath.size()));
  if (!own_origin(page) || on_stopped_page) page = page_url(page_address_);
  std::fprintf(stderr, "[Shell] the page of window `%s` ended (status %d, code %d)%s\n", label_.c_str(), status,
               exit_code, again ? "; showing the stopped page" : "; loading it again");
  const QUrl next = again ? stopped_page_url(page) : page;
  QTimer::singleShot(0, this, [this, next] { page_->load(next); });
}

// A renderer started after a crash sometimes never receives the page's scripts, and every later
// document of that frame comes up without the bridge. Giving the scripts and the channel to the
// page again sends them to the current frame; the page is then loaded once more.
void WebviewWindow::check_bridge() {
  if (destroying_ || !own_origin(page_->url())) return;
  const QString probe = channel_ ? QStringLiteral("!!window.__TUVIMO_INTERNALS__ && !!(window.qt && window.qt.webChannelTransport)")
                                 : QStringLiteral("!!window.__TUVIMO_INTERNALS__");
  page_->runJavaScript(probe, QWebEngineScript::MainWorld, [this, guard = QPointer<WebviewWindow>(this)](const QVariant& present) {
                         if (!guard || destroying_) return;
                         if (present.toBool()) {
                           bridge_repairs_ = 0;
                           return;
                         }
                         if (bridge_repairs_ >= 2) {
                           std::fprintf(stderr, "[Shell] the page of window `%s` still has no bridge\n", label_.c_str());
                           return;
                         }
                         ++bridge_repairs_;
                         std::fprintf(stderr, "[Shell] the page of window `%s` came up without its bridge; loading it again\n",
                                      label_.c_str());
                         page_->scripts().clear();
                         page_->scripts().insert(scripts_);
                         if (channel_) {
                           page_->setWebChannel(nullptr);
                           page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
                         }
                         page_->load(page_->url());
                       });
}

void WebviewWindow::forget_page_scripts() {
  page_->scripts().clear();
  page_->setWebChannel(nullptr);
  page_->triggerAction(QWebEnginePage::Reload);
}

// Runs before the native window is mapped, which is when the window manager reads its states.
void WebviewWindow::showEvent(QShowEvent* event) {
  startup_mark("window shown", label_);
  if (skip_taskbar_ && !set_skip_taskbar_hint(*this)) {
    std::fprintf(stderr, "[Shell] window `%s`: the taskbar hint could not be set\n", label_.c_str());
  }
  QWidget::showEvent(event);
}

void WebviewWindow::closeEvent(QCloseEvent* event) {
  if (destroying_) {
    event->accept();
    return;
  }
  WindowEvent request{WindowEventKind::CloseRequested};
  if (close_handler_) close_handler_(*this, request);
  event->ignore();
  if (!request.prevent_default) destroy();
}

void WebviewWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && sink_) {
    sink_(*this, isActiveWindow() ? WindowEventKind::Focused : WindowEventKind::Unfocused);
  }
  if (event->type() == QEvent::WindowStateChange && sink_) sink_(*this, WindowEventKind::Resized);
}

void WebviewWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (sink_) sink_(*this, WindowEventKind::Moved);
}

void WebviewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (sink_) sink_(*this, WindowEventKind::Resized);
}

}  // namespace tuvimo::framework
